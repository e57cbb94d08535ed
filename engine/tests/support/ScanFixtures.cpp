/*
 * Makes folders and files for scan tests and runs code or programs in child processes. The file
 * helpers report trouble as failures of the running test, while the two unprivileged runners
 * return a code the caller must tell apart from a test result. Users are switched only in a forked
 * child, so the test process keeps its own rights for the tests that follow.
 */
#include "engine/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::test {

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& parent)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (!parent.empty() ? parent : std::string(base && *base ? base : "/tmp")) + "/qv-engine-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a null
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        ADD_FAILURE() << "mkdtemp failed";
    path_ = buffer.data();
    chmod(path_.c_str(), 0755); // an unprivileged child must reach it
}

TempDir::~TempDir()
{
    if (!removeTree(path_))
        ADD_FAILURE() << "could not remove " << path_;
}

std::string folderForManyFolders()
{
    struct stat status;
    // Creating entries in a folder takes both write and search permission. The empty string makes
    // TempDir fall back to TMPDIR or /tmp.
    return stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK | X_OK) == 0
        ? "/dev/shm"
        : std::string();
}

bool makeFolderChain(const std::string& top, size_t depth, const std::string& name)
{
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // One descriptor moves down the chain, with the next opened before the last is closed, so two
    // are open at most. A failed step, including a folder that already exists, leaves next at -1,
    // which ends the loop and is reported below. A depth of 0 makes nothing and succeeds if `top`
    // opens.
    for (size_t i = 0; i < depth && fd >= 0; ++i) {
        int next = -1;
        if (mkdirat(fd, name.c_str(), 0755) == 0)
            next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd < 0) {
        ADD_FAILURE() << "could not make a chain of " << depth << " folders in " << top;
        return false;
    }
    close(fd);
    return true;
}

bool removeFolderChain(const std::string& top, const std::string& name)
{
    return removeTree(top + "/" + name);
}

// The ASSERT macros return from this function only, so the calling test goes on after a failure
// unless it checks for one.
void writeFile(const std::string& path, size_t bytes, bool sync)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::vector<char> data(bytes, 'q');
    size_t done = 0;
    // write may take fewer bytes than asked, so each pass goes on from where the last one stopped.
    while (done < bytes) {
        const ssize_t n = write(fd, data.data() + done, bytes - done);
        ASSERT_GT(n, 0) << path;
        done += size_t(n);
    }
    if (sync)
        fsync(fd); // allocated sizes settle before they are compared
    close(fd);
}

void makeDirectory(const std::string& path, unsigned mode)
{
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    // The umask can take bits away from the mode given to mkdir; chmod sets it exactly.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Besides the result of `check`, 120 means the child could not drop its rights and 121 that it did
// not exit normally. Only the low eight bits of an exit code arrive, so a `check` that returned
// 256 would read as success.
int runUnprivileged(const std::function<int()>& check, std::string* skipReason)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            *skipReason = "running as root and there is no user 'nobody' to drop to";
            return -1;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    const pid_t child = fork();
    if (child < 0) {
        *skipReason = "fork failed";
        return -1;
    }
    if (child == 0) {
        // Groups go first and the user last, because after setuid the child no longer has the
        // right to change its groups. A uid of 0 here means the process was not root and has
        // nothing to drop.
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(120);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 121;
    return WEXITSTATUS(status);
}

int rerunUnprivileged(const char* testName, std::string* skipReason)
{
    if (geteuid() != 0)
        return -2;
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) {
        *skipReason = "running as root and there is no user 'nobody' to drop to";
        return -1;
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        *skipReason = "cannot find this test program again";
        return -1;
    }
    // readlink adds no null byte, which is why one byte of the buffer was held back above.
    exe[n] = 0;
    const std::string filter = std::string("--gtest_filter=") + testName;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = fork();
    if (child < 0) {
        *skipReason = "fork failed";
        return -1;
    }
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(120);
        char* argv[] = {exe, const_cast<char*>(filter.c_str()), nullptr};
        execv(exe, argv);
        // Reached only when execv fails. In this function 121 means that, and 122 that the child
        // did not exit normally.
        _exit(121);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 122;
    return WEXITSTATUS(status);
}

std::string runProgram(const std::vector<std::string>& argv)
{
    int pipeFDs[2];
    if (pipe2(pipeFDs, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The copy on descriptor 1 does not inherit O_CLOEXEC and so survives execvp, while both
        // original pipe ends close there.
        dup2(pipeFDs[1], 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must give up its write end, or the read loop below would never see the end of the
    // output.
    close(pipeFDs[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(pipeFDs[0]);
    int status = 0;
    // Waiting comes after reading: a child with more output than the pipe holds would block on its
    // write and never exit.
    waitpid(child, &status, 0);
    return out;
}

} // namespace qv::test
