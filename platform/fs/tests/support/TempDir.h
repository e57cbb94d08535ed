#pragma once
// A scratch folder for the file system's tests, removed with all it holds
// when the test is done, whatever locks a failed test left on it.

#include "platform/fs/tests/support/RemoveTree.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::test {

class TempDir {
public:
    // Under $TMPDIR (else /tmp), mode 0755.
    TempDir() : TempDir(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") {}
    // Under `folder` (another file system's), mode 0755.
    explicit TempDir(const std::string& folder)
    {
        std::string pattern = folder + "/qv-fs-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        path_ = mkdtemp(buffer.data());
        chmod(path_.c_str(), 0755);
    }
    ~TempDir() { removeTree(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace qv::test
