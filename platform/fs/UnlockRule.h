#pragma once
// Which locks root may lift. Clearing an immutable or append-only flag frees
// the object for as long as it stays off, and a user can stretch that moment
// at will (a removal held in the kernel behind a lock the user holds, or a
// process that dies before it puts the flag back). So root clears a lock only
// where lifting it opens nothing to any user: the object's permissions alone
// must already keep every user but root from changing it (from changing its
// entries, for a folder). An object a user could change once unlocked keeps
// its lock, and what it keeps is reported "locked" at that object.

namespace qv::fs {

// Whether the lock of the object at `name` in `directoryFD` (AT_FDCWD and an
// absolute path will do; a final symbolic link is not followed) is all that
// keeps some user other than root from changing it: its owner is not root,
// its group or others may write to it, or an ACL entry grants writing to a
// user or group. True also when that cannot be read: nothing is unlocked on
// a guess. Needs only the right to reach the object, not to read it.
bool lockKeepsAUserOutAt(int directoryFD, const char* name);

// The same for an open object (any descriptor, O_PATH included).
bool lockKeepsAUserOut(int fd);

// The ACL part of the rule, for an access ACL as the system stores it (the
// "system.posix_acl_access" attribute): true when an entry for a named user
// or a group grants writing, or the bytes do not read as an ACL.
bool aclGrantsWritingToAUser(const void* bytes, long length);

} // namespace qv::fs
