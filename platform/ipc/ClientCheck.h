#pragma once
// The helper's check of each connecting client: the process at the other end
// of the socket must run the recorded application executable (by path, owner,
// permissions and SHA-256 digest) as the recorded user or as an administrator,
// and must be the same process before and after the check.

#include "platform/ipc/ClientRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qv {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// SO_PEERCRED of a connected Unix-domain socket.
std::optional<PeerCredentials> peerCredentials(int fd);

// Start time of a process in clock ticks after boot (/proc/PID/stat, field
// 22): together with the pid it names one process, whatever pids get reused.
std::optional<uint64_t> processStartTime(pid_t pid);

// Names of the groups whose members administer the machine.
inline constexpr const char* kAdministratorGroups[] = {"sudo", "admin", "wheel"};

// Whether the user is a member (primary or supplementary) of an
// administrators' group. A user or group missing from the databases is not.
bool isAdministrator(uid_t uid);

struct ClientCheckOptions {
    ClientRecord record;
    // Owner that the executable must have: root, except in tests that run
    // without privileges.
    uid_t executableOwner = 0;
};

// Checks the peer of `fd`. false with `error` describing the refusal.
bool checkClient(int fd, const ClientCheckOptions& options, std::string* error);

// The same for a known peer (the socket-independent part, for tests).
bool checkClientProcess(const PeerCredentials& peer, const ClientCheckOptions& options, std::string* error);

} // namespace qv
