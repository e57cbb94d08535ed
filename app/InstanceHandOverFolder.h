#pragma once
// Where the hand-over socket and its lock live, and the lock itself. The
// folder must be this user's alone: in a folder others can write, another
// user could plant the lock (stalling every start) or a socket of their own.
// $XDG_RUNTIME_DIR is used when it is our own folder of mode 0700; otherwise
// $XDG_CACHE_HOME/Quorvanta/handover, a folder nothing else makes (created
// 0700), which is refused when it is a link, another user's or open to
// others. Both are checked through a descriptor opened without following a
// link. The host name is part of the
// socket's name, as a cache folder may be shared by machines over the network.

#include <QString>

#include <chrono>

namespace qv {

// Whether `folder` is a real folder (not a link), owned by this user, that
// nobody else may enter; `why` tells when not.
bool InstanceHandOverIsPrivateFolder(const QString& folder, QString* why = nullptr);
// "quorvanta-<host>.socket", the host name cut to letters, digits, "-", "_" and ".".
QString InstanceHandOverSocketName();
// The socket's path: in $XDG_RUNTIME_DIR when it is private, else in the
// cache folder (made when missing). The cache path is answered even when it
// is not private: the start then checks it and refuses.
QString InstanceHandOverDefaultSocketPath();
// Whether the path fits a Unix socket's address.
bool InstanceHandOverFitsSocketAddress(const QString& path);

// An exclusive lock on a file of ours, never reached through a link, waited
// for `wait` at most; released when this goes.
class InstanceHandOverLock {
public:
    InstanceHandOverLock(const QString& path, std::chrono::milliseconds wait);
    ~InstanceHandOverLock();
    InstanceHandOverLock(const InstanceHandOverLock&) = delete;
    InstanceHandOverLock& operator=(const InstanceHandOverLock&) = delete;

    bool isHeld() const { return held_; }
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    bool held_ = false;
    QString error_;
};

} // namespace qv
