/*
 * Both ends of systemd's socket activation protocol: one function prepares a child to pass on a
 * listening socket, the other collects such descriptors in the started program. They meet in
 * LISTEN_PID, LISTEN_FDS and the fixed first descriptor number.
 */
#include "platform/ipc/SocketActivation.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv {
namespace {

// Digits only, no sign, no overflow.
bool parseUnsigned(const char* text, unsigned long* value)
{
    if (!text || !*text)
        return false;
    unsigned long result = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        // Checked before multiplying: at the limit, ten times the result plus a digit of 9 still
        // fits. The few values just below ULONG_MAX are refused with the larger ones.
        if (result > (ULONG_MAX - 9) / 10)
            return false;
        result = result * 10 + unsigned(*c - '0');
    }
    *value = result;
    return true;
}

} // namespace

std::vector<int> takeActivationDescriptors()
{
    std::vector<int> descriptors;
    unsigned long pid = 0;
    unsigned long count = 0;
    const bool valid = parseUnsigned(std::getenv("LISTEN_PID"), &pid)
        && parseUnsigned(std::getenv("LISTEN_FDS"), &count)
        && pid == static_cast<unsigned long>(getpid()) && count > 0 && count <= 64;
    // Removed even when invalid, so that programs started later do not inherit them and a second
    // call returns an empty list.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!valid)
        return descriptors;
    for (unsigned long i = 0; i < count; ++i) {
        const int fd = kFirstActivationDescriptor + int(i);
        const int flags = fcntl(fd, F_GETFD);
        // A number that is not open is skipped, so the list can be shorter than LISTEN_FDS.
        if (flags < 0)
            continue;
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        descriptors.push_back(fd);
    }
    return descriptors;
}

bool prepareActivationInChild(int listeningFd)
{
    // dup2 onto the same number changes nothing and would leave close-on-exec set, so that case
    // clears the flag itself.
    if (listeningFd != kFirstActivationDescriptor) {
        if (dup2(listeningFd, kFirstActivationDescriptor) < 0)
            return false;
    } else if (fcntl(listeningFd, F_SETFD, 0) < 0) {
        return false;
    }
    // dup2 clears close-on-exec on the new descriptor.
    char pid[32];
    // The pid survives exec but not fork, so this must run in the child itself for the receiver's
    // comparison to hold.
    std::snprintf(pid, sizeof pid, "%ld", long(getpid()));
    return setenv("LISTEN_PID", pid, 1) == 0 && setenv("LISTEN_FDS", "1", 1) == 0;
}

} // namespace qv
