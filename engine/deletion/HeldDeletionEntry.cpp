#include "engine/deletion/HeldDeletionEntry.h"

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/items/ScannedIdentity.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <cerrno>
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

// The folder the scan read the entry in, held by its path only while it is
// still that folder (a folder renamed into its place is another one); -1
// where the scan kept no identity to hold it to.
int holdScannedFolder(const DeletionTarget& target)
{
    if (!target.path || target.expectedParent.fileID == 0)
        return -1;
    const std::string path = target.parentPath ? std::string(target.parentPath) : DeletionParentPath(target.path);
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ScannedIdentity expected = target.expectedParent;
    expected.isDirectory = true;
    expected.isHardLink = false;
    fs::FileStat status;
    if (fs::statOpen(fd, &status) != 0 || !MatchesScannedIdentity(status, expected)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HeldDeletionEntry::~HeldDeletionEntry()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (ownFolderFD_ >= 0)
        ::close(ownFolderFD_);
}

void HeldDeletionEntry::hold(const DeletionTarget& target, bool isDirectory)
{
    if (fd_ >= 0)
        return;
    int folder = target.parent && target.name ? target.parent->fd() : -1;
    int ownFolder = -1;
    if (folder < 0 && target.name)
        folder = ownFolder = holdScannedFolder(target);
    const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    // Where no folder could be held, the entry is still held by its path for
    // what the object itself tells; which of its links went is not told then.
    const int fd = folder >= 0 ? ::openat(folder, target.name, flags)
                   : target.path ? ::open(target.path, flags)
                                 : -1;
    fs::FileStat status;
    if (fd < 0 || fs::statOpen(fd, &status) != 0 || (status.objectType == fs::kObjectDirectory) != isDirectory
        || !MatchesScannedIdentity(status, target.expected)) {
        if (fd >= 0)
            ::close(fd);
        if (ownFolder >= 0)
            ::close(ownFolder);
        return;
    }
    fd_ = fd;
    linkCount_ = status.linkCount;
    folderFD_ = folder;
    ownFolderFD_ = ownFolder;
    if (folder >= 0)
        name_ = target.name;
}

bool HeldDeletionEntry::hasLeftTheDisk() const
{
    return fd_ >= 0 && linkCountOf(fd_) == 0;
}

bool HeldDeletionEntry::hasLostThisLink() const
{
    if (fd_ < 0 || folderFD_ < 0)
        return false;
    fs::FileStat held;
    if (fs::statOpen(fd_, &held) != 0 || held.linkCount >= linkCount_)
        return false;
    fs::FileStat named;
    const int error = fs::statAt(folderFD_, name_.c_str(), &named);
    if (error == ENOENT)
        return true;
    if (error != 0)
        return false;
    return named.deviceID != held.deviceID || named.fileID != held.fileID;
}

} // namespace qv
