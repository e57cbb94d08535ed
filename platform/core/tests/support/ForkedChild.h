#pragma once
// A forked child of a test that leaves nothing behind however the test ends
// (a failed ASSERT returns early): killed and reaped when this goes unless
// it was waited for, and killed by the kernel when the test program ends
// first. For every module's tests; header only.
//
//   test::ForkedChild child;
//   ASSERT_GE(child.pid(), 0);
//   if (child.isChild()) { ...; _exit(0); }

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

class ForkedChild {
public:
    ForkedChild() : parent_(getpid()), pid_(fork()) {}
    ~ForkedChild() { end(); }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // Whether this is the child; in it, it also ends with the test program
    // (or right away, when the program ended before it could say so).
    bool isChild() const
    {
        if (pid_ != 0)
            return false;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent_)
            _exit(127);
        return true;
    }
    // In the test: the child's pid; -1 when the fork failed or it was reaped.
    pid_t pid() const { return pid_; }
    // Waits until it ends by itself and reaps it: its waitpid status, -1
    // when there was nothing to wait for.
    int wait()
    {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) != pid_)
            status = -1;
        pid_ = -1;
        return status;
    }
    // Kills and reaps it (nothing when it was reaped).
    void end()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t parent_;
    pid_t pid_;
};

} // namespace qv::test
