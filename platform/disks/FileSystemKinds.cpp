/*
 * Classifies file-system type names by exact lookup in two fixed lists, turns a network mount's
 * type and source into a URL, and takes the host back out of such a URL. networkAddressForMount
 * picks a branch by type: sources of the form host:path go through splitHostColonPath and joinURL,
 * while SMB and WebDAV sources are already close to an address. No function keeps state or reads
 * the system, so each result depends on its arguments alone.
 */
#include "platform/disks/FileSystemKinds.h"

#include <array>

namespace qv {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts the count to what is there, so a text shorter than the prefix just compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// "server:/export" or "[fe80::1]:/export" -> host and path.
bool splitHostColonPath(std::string_view source, std::string_view& host, std::string_view& path)
{
    size_t colon;
    // An IPv6 address has colons of its own, so the separator must be the one right after the
    // bracket. In "[fe80::1]:/export" the bracket closes at 8 and the colon is at 9; the host
    // keeps its brackets.
    if (!source.empty() && source[0] == '[') {
        const size_t close = source.find(']');
        if (close == std::string_view::npos || close + 1 >= source.size() || source[close + 1] != ':')
            return false;
        colon = close + 1;
    } else {
        colon = source.find(':');
        if (colon == std::string_view::npos)
            return false;
    }
    host = source.substr(0, colon);
    path = source.substr(colon + 1);
    // An empty path is accepted ("server:"), an empty host is not (":/export").
    return !host.empty();
}

std::string joinURL(std::string_view scheme, std::string_view host, std::string_view path)
{
    std::string url(scheme);
    url += "://";
    url += host;
    if (path.empty() || path[0] != '/')
        url += '/';
    url += path;
    return url;
}

} // namespace

bool isNetworkFileSystem(std::string_view fsType)
{
    static constexpr std::array<std::string_view, 19> types = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "smb2", "fuse.sshfs", "sshfs", "9p", "davfs",
        "fuse.davfs2", "afs", "ceph", "glusterfs", "fuse.glusterfs", "ncpfs", "fuse.s3fs",
        "fuse.rclone", "fuse.curlftpfs"};
    for (auto type : types)
        if (fsType == type)
            return true;
    return false;
}

bool isVirtualFileSystem(std::string_view fsType)
{
    static constexpr std::array<std::string_view, 33> types = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "securityfs", "cgroup", "cgroup2",
        "pstore", "bpf", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs",
        "autofs", "binfmt_misc", "efivarfs", "overlay", "squashfs", "nsfs", "rpc_pipefs",
        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "selinuxfs", "rootfs", "aufs",
        "fuse.snapfuse", "nfsd", "sockfs"};
    for (auto type : types)
        if (fsType == type)
            return true;
    return false;
}

std::string networkAddressForMount(std::string_view fsType, std::string_view source)
{
    std::string_view host, path;
    if (startsWith(fsType, "nfs")) {
        if (splitHostColonPath(source, host, path))
            return joinURL("nfs", host, path);
        return {};
    }
    if (fsType == "cifs" || startsWith(fsType, "smb")) {
        // "//server/share/sub"
        if (startsWith(source, "//") && source.size() > 2)
            return "smb:" + std::string(source);
        return {};
    }
    if (fsType == "fuse.sshfs" || fsType == "sshfs") {
        if (splitHostColonPath(source, host, path))
            return joinURL("sftp", host, path);
        return {};
    }
    if (fsType == "davfs" || fsType == "fuse.davfs2") {
        if (startsWith(source, "http://") || startsWith(source, "https://"))
            return std::string(source);
        return {};
    }
    if (fsType == "glusterfs" || fsType == "fuse.glusterfs" || fsType == "ceph") {
        if (splitHostColonPath(source, host, path))
            return joinURL(fsType == "ceph" ? "ceph" : "glusterfs", host, path);
        return {};
    }
    // Types such as 9p, afs and fuse.rclone count as network file systems but have no address form
    // here.
    return {};
}

std::string hostOfNetworkAddress(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    // The path is cut off before the search for '@', so an '@' in a folder name is not taken for
    // the end of the user name.
    rest = rest.substr(0, rest.find('/'));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    // Brackets are dropped here, and the colons inside are not read as a port: "[fe80::1]:2049"
    // gives "fe80::1", while "user@host:22" gives "host".
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

} // namespace qv
