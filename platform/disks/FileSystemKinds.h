#pragma once
// What a file-system type name says about a mount: whether its data lives on
// another machine, and for network mounts the address a user would recognise.

#include <string>
#include <string_view>

namespace qv {

// nfs, nfs4, cifs, smb3, smbfs, fuse.sshfs, 9p, davfs, afs, ceph, glusterfs...
bool isNetworkFileSystem(std::string_view fsType);

// File systems that only present kernel or runtime state (proc, sysfs, cgroup,
// tmpfs, overlay, squashfs of snaps...): never a volume the user stores data on.
bool isVirtualFileSystem(std::string_view fsType);

// The remount address of a network mount as a URL: "nfs://server/export",
// "smb://server/share", "sftp://user@host/path", the davfs URL itself. Empty
// when the source names no host.
std::string networkAddressForMount(std::string_view fsType, std::string_view source);

// The host part of such an address ("server"), empty when there is none.
std::string hostOfNetworkAddress(std::string_view url);

} // namespace qv
