/*
 * Records what an entry was when it was looked at, and later tells whether a fresh status still
 * describes it.
 */
#include "helper/CountedEntry.h"

#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

namespace qv {

CountedEntry CountedEntry::of(const fs::FileStat& status)
{
    // Whatever is not a directory counts as a file, a symbolic link to a folder included.
    return {status.objectType == fs::kObjectDirectory ? Kind::Folder : Kind::File, status.deviceID, status.fileID};
}

bool CountedEntry::matches(const fs::FileStat& status) const
{
    return kind == Kind::NotSeen || of(status) == *this;
}

} // namespace qv
