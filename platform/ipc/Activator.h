#pragma once
// Our own socket activation for machines where systemd does not run
// (containers, CI): listen on the helper's socket, and when a client
// connects, start the helper with the listening descriptor passed the way
// systemd passes it (LISTEN_FDS/LISTEN_PID), so the helper runs unchanged.
// While the helper runs it owns the connections; when it exits the activator
// listens again.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The line the activator writes to its readiness descriptor once its socket
// is in place and listens; any other line it writes there is why it could
// not, and then it ends.
inline constexpr std::string_view kActivatorListening = "listening";

struct ActivatorOptions {
    std::string socketPath;
    std::string helperPath;
    std::vector<std::string> helperArguments;
    std::string pidFile;        // written with the activator's pid, when set
    // Where the activator tells whoever started it (the installer) that it
    // listens, or why it could not: one line, then the descriptor is closed.
    // -1: nobody waits for it.
    int readyFd = -1;
    bool once = false;          // end after the first helper run, with its status
};

// Runs until a signal ends it (or after one helper run with `once`). The
// socket's folder must be root-owned and closed to other writers, and so must
// every folder above it (ensureRootFolder); the helper must be a file only
// root can change (checkRootExecutable), at the start and at every run, or
// it is not run and the reason is logged. Answers the
// process exit status: with `once` the helper's own status (128 + signal when
// a signal ended it), else 1 when listening failed.
int runActivator(const ActivatorOptions& options);

} // namespace qv
