#pragma once
// A scratch folder for the file system's tests, removed with all it holds
// when the test is done, whatever locks a failed test left on it.

#include "platform/fs/FileAttributes.h"

#include <cstdlib>
#include <ftw.h>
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
    ~TempDir()
    {
        // Locks off first: an immutable entry or folder would stay.
        nftw(path_.c_str(), [](const char* path, const struct stat* status, int, FTW*) {
            if (S_ISDIR(status->st_mode) || S_ISREG(status->st_mode))
                fs::setFileFlags(path, 0);
            return 0;
        }, 16, FTW_PHYS);
        std::system(("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace qv::test
