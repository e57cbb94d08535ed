#pragma once
// Small file-system fixtures for scanning tests: unique temporary folders
// (tests run in parallel), files with real data, and running a check as an
// unprivileged user when the tests run as root.

#include <cstddef>
#include <functional>
#include <string>

namespace qv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `bytes` bytes of data (not a hole) and fails the test on error.
void writeFile(const std::string& path, size_t bytes);
void makeDirectory(const std::string& path, unsigned mode = 0755);

// Runs `check` in a forked child; as root the child first drops to the user
// "nobody". The child's exit code is `check`'s result (0 for success).
// Returns -1 with `skipReason` set when no unprivileged user is available.
int runUnprivileged(const std::function<int()>& check, std::string* skipReason);

} // namespace qv::test
