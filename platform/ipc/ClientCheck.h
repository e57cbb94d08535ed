#pragma once
// The helper's check of each connecting client: the process at the other end
// of the socket must run the recorded application executable (by path, owner,
// permissions and SHA-256 digest) as the recorded user or as an administrator,
// must run no code but root's files (no injection variable at its start, no
// tracer, not dumpable, every executable mapping from a root-owned file), and
// must be the same process before and after the check. PeerWatch checks the
// same process again later.

#include "platform/ipc/ClientRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// SO_PEERCRED of a connected Unix-domain socket.
std::optional<PeerCredentials> peerCredentials(int fd);
// SO_PEERGROUPS: the peer's supplementary groups when it connected.
std::optional<std::vector<gid_t>> peerGroups(int fd);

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

// Makes this process impossible to enter for its own user: not dumpable, so
// that no debugger of that user can attach to it, and /proc shows its memory
// to root alone. The application calls it before it first connects to the
// helper, which refuses a peer that did not.
bool sealClientProcess();

// The variables through which the dynamic loader runs code of the caller's
// choosing inside a program.
inline constexpr const char* kLoaderInjectionVariables[] = {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"};

// Whether code other than the program's own can run inside the peer: refused
// when it is still dumpable (another process of its user could attach), when
// a tracer is attached to it, or when its initial environment names one of
// the loader's injection variables. false with `error` naming the reason.
// A peer running as root is not judged dumpable: only root can enter it.
bool checkClientIsolation(const PeerCredentials& peer, std::string* error);

// Whether all code the process can run comes from files that only root can
// change: every executable mapping (/proc/PID/maps) must be a regular file
// owned by root (or by `trustedOwner`, for tests without privileges) with no
// group or other write bit, judged by the mapped file itself
// (/proc/PID/map_files), not by what its path names now. Refused: code from
// a file in memory (memfd) or a deleted file, and any other file; the
// kernel's own pages ([vdso], [vsyscall], [uprobes]) and anonymous memory
// (which the application's libraries make for code of their own) pass.
// false with `error` naming the mapping.
bool checkClientMappings(pid_t pid, uid_t trustedOwner, std::string* error);

// The fields of /proc/PID/stat, indexed by their number in proc(5) (fields
// 1-3, the pid, name and state, read 0). The addresses among them (26-28,
// 45-51) read 0 unless the caller may trace the process or is root.
std::optional<std::vector<uint64_t>> processStatFields(pid_t pid);

// Checks the peer of `fd`. false with `error` describing the refusal.
bool checkClient(int fd, const ClientCheckOptions& options, std::string* error);

// The same for a known peer (the socket-independent part, for tests): the
// user, the executable and its digest, then checkClientIsolation() and
// checkClientMappings().
bool checkClientProcess(const PeerCredentials& peer, const ClientCheckOptions& options, std::string* error);

} // namespace qv
