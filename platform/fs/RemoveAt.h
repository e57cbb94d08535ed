#pragma once
// Removing entries relative to open directories, for deletions that must
// touch nothing outside the folders they were given: every directory on the
// way down is opened with O_NOFOLLOW | O_DIRECTORY relative to its parent's
// descriptor, so a folder swapped for a symbolic link after it was listed
// refuses to open instead of leading elsewhere, and a directory on another
// mount (the root of a mount met on the way) is refused as well.

#include "platform/fs/ClearedLock.h"

#include <cstdint>
#include <functional>

namespace qv::fs {

// Opens the directory `name` inside `parentFD` for reading its entries,
// without following a symbolic link. 0 and the descriptor, or the errno:
// ELOOP for a symbolic link, ENOTDIR for another kind of object.
int openDirectoryAt(int parentFD, const char* name, int* outFD);

// What identifies the mount an open object lives on: the mount ID where the
// kernel gives one (it tells bind mounts of one file system apart), else the
// device. 0 when it cannot be read.
uint64_t mountIdentity(int fd);

// Removes `name` from `parentFD` (rmdir when `isDirectory`). When the system
// refuses with EPERM, the item's immutable and append-only flags are cleared
// and the removal retried; when it is refused again and `canUnlockParent`,
// the flags of the folder itself ("." of parentFD) are cleared once per
// folder (`*hasUnlockedParent` tells whether that happened already, and is
// set when it does) and the removal retried a last time. Neither lock is
// cleared where that would open the object or its name to a user (the item's
// name in parentFD, the folder's in its ".."; lockKeepsAUserOut,
// UnlockRule.h), nor where the process cannot write it down (ClearedLock):
// the removal is then refused with EPERM, the lock on. Each lock cleared is
// on the list of cleared objects (pathsWithClearedFlags) from before it goes.
// An item that stays gets its own flags back: the very object whose flags
// were cleared, held open meanwhile, wherever it stays (at its name, moved
// away, or by another hard link); never an object that took its name after
// it went. The folder's stay cleared for the folder's other entries:
// `onParentUnlocked` (when given) is handed the folder's cleared lock as
// soon as its flags are off, before the retry that may never return (a file
// system that stopped answering), for the caller to keep until it is done
// with the folder (the lock puts the flags back unless the folder went);
// without it they go back before this returns.
// Once a lock is cleared (the entry's or its folder's), the removal is
// judged by the entry as it was while locked, held open: right before it,
// its name must still hold that object, and after it, the object must have
// lost that name. Otherwise (another object took the name, or the entry was
// given another name, in the moment the lock was off) ESTALE: the entry
// stays, and whatever took its name may have gone in its place, or stays
// too where the removal refused it (a folder in a file's place).
// 0 when this call removed the entry, ENOENT when nothing was there to
// remove (gone, or moved away, before the removal: the caller counts nothing
// as freed for it), ESTALE as above, else the errno of the last attempt
// (EPERM when a flag could not be cleared).
int removeAtWithUnlock(int parentFD, const char* name, bool isDirectory, bool canUnlockParent,
                       bool* hasUnlockedParent,
                       const std::function<void(ClearedLock lock)>& onParentUnlocked = {});

} // namespace qv::fs
