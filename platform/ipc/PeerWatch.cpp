/*
 * Ties a pid to one process and one program image, so that a later check can tell whether either
 * has changed. The start opens a pidfd and then takes a snapshot from /proc; the check takes a
 * second snapshot, compares it with the first, and runs the isolation and mapping checks. Since
 * /proc is read by pid number, the check polls the pidfd both before and after those reads.
 */
#include "platform/ipc/PeerWatch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {
namespace {

bool refuse(std::string* reason, const std::string& message)
{
    if (reason)
        *reason = message;
    return false;
}

std::string who(pid_t pid)
{
    return "The client process " + std::to_string(pid);
}

} // namespace

bool PeerWatch::readImage(pid_t pid, Image& image)
{
    // The indexes are the field numbers of /proc/PID/stat, so index 28 needs at least 29 entries;
    // a shorter result counts as unreadable.
    const auto fields = processStatFields(pid);
    if (!fields || fields->size() <= 28)
        return false;
    image.startTime = (*fields)[22];
    image.startCode = (*fields)[26];
    image.endCode = (*fields)[27];
    image.startStack = (*fields)[28];
    struct stat exe;
    // stat follows the exe link, so device and inode are those of the running program's file, not
    // of the link.
    if (stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &exe) != 0)
        return false;
    image.device = exe.st_dev;
    image.inode = exe.st_ino;
    return true;
}

std::unique_ptr<PeerWatch> PeerWatch::start(const PeerCredentials& peer, uid_t trustedOwner, std::string* error)
{
    // The pidfd names this very process for as long as it is held, whatever
    // pid the system later gives to another.
    const int pidfd = int(syscall(SYS_pidfd_open, peer.pid, 0));
    if (pidfd < 0) {
        refuse(error, who(peer.pid) + " cannot be watched: " + std::strerror(errno));
        return nullptr;
    }
    Image image;
    if (!readImage(peer.pid, image)) {
        // No PeerWatch owns the pidfd yet, so it is closed here; from the constructor on, the
        // destructor does it.
        close(pidfd);
        refuse(error, who(peer.pid) + " is gone");
        return nullptr;
    }
    return std::unique_ptr<PeerWatch>(new PeerWatch(peer, trustedOwner, pidfd, image));
}

PeerWatch::PeerWatch(const PeerCredentials& peer, uid_t trustedOwner, int pidfd, const Image& image)
    : peer_(peer), trustedOwner_(trustedOwner), pidfd_(pidfd), image_(image)
{
}

PeerWatch::~PeerWatch()
{
    close(pidfd_);
}

bool PeerWatch::check(std::string* reason) const
{
    const pid_t pid = peer_.pid;
    // A pidfd turns readable when its process has ended.
    pollfd ended{pidfd_, POLLIN, 0};
    // With a timeout of 0 the poll returns at once. Only 0, nothing to report, lets the check go
    // on; a failing poll (-1) refuses too.
    if (poll(&ended, 1, 0) != 0)
        return refuse(reason, who(pid) + " has ended");
    Image now;
    if (!readImage(pid, now))
        return refuse(reason, who(pid) + " has ended");
    if (now.startTime != image_.startTime)
        return refuse(reason, who(pid) + " is no longer the process that was checked");
    if (now.device != image_.device || now.inode != image_.inode)
        return refuse(reason, who(pid) + " runs another program than the one that was checked");
    // Start time and file already match here, so only the code or stack addresses can differ.
    if (!(now == image_))
        return refuse(reason, who(pid) + " has started a program anew since it was checked");
    // These read by pid as well, so the last poll must stay below them: a process still alive then
    // has held its pid throughout.
    if (!checkClientIsolation(peer_, reason) || !checkClientMappings(pid, trustedOwner_, reason))
        return false;
    // Everything above was read from the process the pidfd names.
    if (poll(&ended, 1, 0) != 0)
        return refuse(reason, who(pid) + " has ended");
    return true;
}

} // namespace qv
