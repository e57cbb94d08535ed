#pragma once
// The helper's watch over the client it serves, for the length of the
// connection: the client passed the check (ClientCheck) once, at accept, but
// the same pid may later run something else. PeerWatch notes the process as
// it was checked (a pidfd, its start time, the file it runs, where that
// program's image lies in memory) and checks it again on request, before the
// consent call and before each operation:
//
// - still running (the pidfd) and the same process (the start time);
// - the same executable file (device and inode of /proc/PID/exe): an exec of
//   another program changes it;
// - the same image: the addresses of the program's code and of its first
//   stack (/proc/PID/stat fields 26-28, readable to root) are chosen afresh
//   by address-space randomisation at every exec, so an exec of the same
//   program changes them too;
// - still sealed, untraced, no loader injection variable in its initial
//   environment (checkClientIsolation), and every executable mapping from a
//   root-owned file (checkClientMappings).
//
// What a process does with the socket is not the process: who writes to the
// connection is the connection's to tell (IpcConnection's writer check).

#include "platform/ipc/ClientCheck.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class PeerWatch {
public:
    // Notes the process `peer` names as it is now. Null, with `error` set,
    // when it is gone or cannot be read. `trustedOwner` as in
    // ClientCheckOptions::executableOwner.
    static std::unique_ptr<PeerWatch> start(const PeerCredentials& peer, uid_t trustedOwner, std::string* error);

    ~PeerWatch();
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    // Whether the peer is still the process that was noted, running nothing
    // but root's code. false with `reason` naming the change.
    bool check(std::string* reason) const;

    const PeerCredentials& peer() const { return peer_; }
    uint64_t startTime() const { return image_.startTime; }

private:
    struct Image {
        uint64_t startTime = 0;
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t startCode = 0;
        uint64_t endCode = 0;
        uint64_t startStack = 0;
        bool operator==(const Image&) const = default;
    };
    static bool readImage(pid_t pid, Image& image);

    PeerWatch(const PeerCredentials& peer, uid_t trustedOwner, int pidfd, const Image& image);

    const PeerCredentials peer_;
    const uid_t trustedOwner_;
    const int pidfd_;
    const Image image_;
};

} // namespace qv
