#include "engine/deletion/HeldDeletionEntry.h"

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/items/ScannedIdentity.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

uint32_t linkCountOf(int fd)
{
    fs::FileStat status;
    // A descriptor that cannot be read says nothing: as if every link stayed.
    return fs::statOpen(fd, &status) == 0 ? status.linkCount : UINT32_MAX;
}

} // namespace

HeldDeletionEntry::HeldDeletionEntry(const DeletionTarget& target, bool isDirectory)
{
    const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    const int fd = target.parent && target.name ? ::openat(target.parent->fd(), target.name, flags)
                   : target.path                ? ::open(target.path, flags)
                                                : -1;
    if (fd < 0)
        return;
    fs::FileStat status;
    if (fs::statOpen(fd, &status) != 0 || (status.objectType == fs::kObjectDirectory) != isDirectory
        || !MatchesScannedIdentity(status, target.expected)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    linkCount_ = status.linkCount;
}

HeldDeletionEntry::~HeldDeletionEntry()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool HeldDeletionEntry::hasLeftTheDisk() const
{
    return fd_ >= 0 && linkCountOf(fd_) == 0;
}

bool HeldDeletionEntry::hasLostALink() const
{
    return fd_ >= 0 && linkCountOf(fd_) < linkCount_;
}

} // namespace qv
