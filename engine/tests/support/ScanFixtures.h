#pragma once
// Small file-system fixtures for scanning tests: unique temporary folders
// (tests run in parallel), files with real data, and running a check as an
// unprivileged user when the tests run as root.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/tests/support/RemoveTree.h"

#include <gtest/gtest.h>

namespace qv::test {

class TempDir {
public:
    TempDir();
    // In `parent` (empty: TMPDIR, else /tmp).
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// removeTree (platform/fs/tests/support/RemoveTree.h): in this process, a
// shell with chmod and rm for each folder took most of the processor time of
// the tests that make hundreds of them.

// Where a test that makes and removes a hundred thousand folders makes
// them: /dev/shm (memory) where it can, else empty (TempDir's own choice).
// Removing a folder on a disk mounted with online discard waits for the
// device, some 3 ms a folder on the build machine.
std::string folderForManyFolders();

// A chain of `depth` folders named `name` below `top`, each inside the last,
// made relative to the last one opened: its paths may be far longer than a
// path the system opens. False (the test failed) when it could not be made.
bool makeFolderChain(const std::string& top, size_t depth, const std::string& name);
// Removes such a chain below `top` (leaving `top`), with two descriptors at
// most whatever its depth; true when none of it is left.
bool removeFolderChain(const std::string& top, const std::string& name);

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

// For a test that needs an unprivileged user: as root, runs this test again
// as "nobody" and ends here with that run's outcome (or skips when no such
// user exists); not root, the body goes on.
#define QV_CONTINUE_UNPRIVILEGED()                                                                    \
    do {                                                                                               \
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();                    \
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();            \
        std::string skip;                                                                              \
        const int rerun = ::qv::test::rerunUnprivileged(name.c_str(), &skip);                                \
        if (rerun == -1)                                                                               \
            GTEST_SKIP() << skip;                                                                      \
        if (rerun >= 0) {                                                                              \
            EXPECT_EQ(rerun, 0) << "the run as 'nobody' failed (see its output above)";                \
            return;                                                                                    \
        }                                                                                              \
    } while (false)
