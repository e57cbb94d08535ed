#pragma once
// Socket activation: a service manager (systemd, or our own activator where
// none runs) listens on the helper's socket and starts the helper when the
// first client connects, passing the listening descriptor as descriptor 3 with
// LISTEN_FDS=1 and LISTEN_PID set to the helper's process id.

#include <vector>

namespace qv {

// The first descriptor passed by socket activation.
constexpr int kFirstActivationDescriptor = 3;

// The descriptors passed to this process, made close-on-exec, and the
// LISTEN_* variables removed so that children do not inherit them. Empty when
// the variables are missing, malformed, or meant for another process.
std::vector<int> takeActivationDescriptors();

// For the activator, in a forked child before exec: moves `listeningFd` to
// descriptor 3, keeps it open across exec and sets LISTEN_FDS=1 and
// LISTEN_PID to the child's process id (the activator has one thread, so the
// environment may be changed after fork). false when the descriptor cannot be
// moved.
bool prepareActivationInChild(int listeningFd);

} // namespace qv
