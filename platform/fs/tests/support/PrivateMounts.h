#pragma once
// Mounts a test makes for itself: a child process in a mount namespace of
// its own, whose mounts no other test sees and which go with it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

// What runInPrivateMounts answers where the system makes no namespace (not
// root, or a container that forbids it).
constexpr int kNoPrivateMounts = 77;

// Runs `body` in a child process with a private mount namespace (nothing
// it mounts propagates back). The child's test failures are printed as it
// meets them; the result is the child's status: 0 when it met none,
// kNoPrivateMounts when no namespace could be made, else non-zero.
inline int runInPrivateMounts(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(kNoPrivateMounts);
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace qv::test
