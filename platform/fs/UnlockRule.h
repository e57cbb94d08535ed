#pragma once
// Which locks root may lift. Clearing an immutable or append-only flag frees
// the object for as long as it stays off, and a user can stretch that moment
// at will (a removal held in the kernel behind a lock the user holds, or a
// process that dies before it puts the flag back). So root clears a lock only
// where lifting it opens nothing to any user, counting every name the lock
// pins: the object's own entries (for a folder) and its name in its parent
// folder, which a locked object keeps (it cannot be renamed, exchanged or
// removed). Both the object and that parent must already keep every user but
// root out by their permissions alone, and the object must have no other
// name (a hard-linked file: the folders of its other names cannot be found
// without walking the file system) and be no mount's root (its name lives in
// a folder of its own file system, which nothing read through the mount
// point finds: a bind mount shows a user's folder inside root's closed one).
// An object a user could change once unlocked keeps its lock, and what it
// keeps is reported "locked" at that object.

namespace qv::fs {

// Whether the lock of the object at `name` in `directoryFD` (AT_FDCWD and an
// absolute path will do; a final symbolic link is not followed) is all that
// keeps some user other than root from changing it or its name: the object
// or the folder holding its name is not root's, its group or others may
// write to it, or an ACL entry grants writing (to a named user, a named
// group or the owning group); or the object is not a folder and has more
// than one name; or the folder holding its name cannot be read from it: the
// object (a file too) is the root of a mount, or lies on another mount than
// the folder read as its parent (statx's mount root attribute, mount IDs).
// True also when any of that cannot be read: nothing is unlocked on a guess.
// Needs only the right to reach the object, not to read it. The folder
// holding a folder's name is its "..", that of another object the folder its
// path names it in.
bool lockKeepsAUserOutAt(int directoryFD, const char* name);

// The same for an open object (any descriptor, O_PATH included) whose name
// is in the folder open as `parentFD` (any descriptor, O_PATH included).
bool lockKeepsAUserOut(int fd, int parentFD);

// The ACL part of the rule, for an access ACL as the system stores it (the
// "system.posix_acl_access" attribute): true when an entry for a named user,
// a named group or the owning group grants writing, or the bytes do not read
// as an ACL.
bool aclGrantsWritingToAUser(const void* bytes, long length);

} // namespace qv::fs
