#pragma once
// Small file-system fixtures for scanning tests: unique temporary folders
// (tests run in parallel), files with real data, and running a check as an
// unprivileged user when the tests run as root.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// Writes `bytes` bytes of data (not a hole) and fails the test on error;
// `sync` waits until the blocks are allocated for good.
void writeFile(const std::string& path, size_t bytes, bool sync = true);
void makeDirectory(const std::string& path, unsigned mode = 0755);

// Runs `check` in a forked child; as root the child first drops to the user
// "nobody". The child's exit code is `check`'s result (0 for success).
// Returns -1 with `skipReason` set when no unprivileged user is available.
int runUnprivileged(const std::function<int()>& check, std::string* skipReason);

// For tests that need an unprivileged user while the tests may run as root:
// as root, runs this test program again with only `testName` selected, as the
// user "nobody", and returns its exit status (0 when the test passed there);
// -1 with `skipReason` set when that is impossible. Not root: returns -2 and
// the caller runs its body directly. A fresh process, not a fork of this
// one: the dispatch threads of earlier tests do not survive a fork.
int rerunUnprivileged(const char* testName, std::string* skipReason);

// Runs a program (no shell) and returns its standard output; empty on failure.
std::string runProgram(const std::vector<std::string>& argv);

} // namespace qv::test
