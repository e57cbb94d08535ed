#pragma once
// Unix-domain stream sockets: the listening end of the privileged helper and
// the application's end that connects to it. Every descriptor is close-on-exec
// and writes never raise SIGPIPE.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace qv {

// Binds and listens on `path` with the socket file's permission bits set to
// `mode`, with SO_PASSCRED set before any client can connect (see
// passWriterCredentials). A stale socket file left at `path` is replaced; any
// other kind of file there is an error. Answers the descriptor, or -1 with
// `error` set.
int listenOnUnixSocket(const std::string& path, mode_t mode, std::string* error);

// Connects to the socket at `path`; -1 with `error` set when nobody listens.
int connectToUnixSocket(const std::string& path, std::string* error);

// Writes the whole buffer, retrying after interruptions and short writes.
// false when the peer is gone or the socket fails.
bool writeAll(int fd, const void* bytes, size_t length);

// One send that never waits, retrying after interruptions: the bytes the
// socket took, 0 when its buffer is full, -1 when the peer is gone or the
// socket fails.
ssize_t writeSome(int fd, const void* bytes, size_t length);

// One read that retries after interruptions: the byte count, 0 at the end of
// the stream, -1 on error.
ssize_t readSome(int fd, void* bytes, size_t length);

// Whether the peer of the connected stream socket `fd` has closed it (or
// both its directions were shut down), without reading: true also while
// bytes it sent are unread. A peer that only shut its writing down is
// still there.
bool peerHasHungUp(int fd);

// Asks the kernel to name, with every read of `fd` below, the process that
// wrote the bytes read (SO_PASSCRED). false when the socket refuses.
bool passWriterCredentials(int fd);

// readSome() on a socket set up with passWriterCredentials(): `writer` is
// the pid of the process that wrote these bytes, as the kernel tells it (one
// read never joins bytes of two writers), 0 when the kernel named none.
ssize_t readSomeFromWriter(int fd, void* bytes, size_t length, pid_t* writer);

} // namespace qv
