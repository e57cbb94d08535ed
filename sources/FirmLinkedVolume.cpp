/*
 * Turns descriptions of sibling volumes into volume objects and answers path questions about them.
 * Both static builders filter the descriptions by group and give data volumes a tree read from the
 * scanned volume's list file. The constructor splits the mount path once, and the lookups compare
 * against those stored pieces. No method here changes a volume after construction, but fixedSize
 * asks the file system anew on each call.
 */
#include "sources/FirmLinkedVolume.h"

#include "platform/disks/VolumeSpace.h"
#include "sources/DiskProperties.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace qv {
namespace {

// An empty ID on either side counts as a match, so siblings with an unknown group are kept. "AB12"
// and "ab12" are the same group.
bool groupsDiffer(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && strcasecmp(a.c_str(), b.c_str()) != 0;
}

} // namespace

std::vector<std::string> PathComponents(const std::string& path)
{
    // Empty components are dropped: "/a//b/" gives {"/", "a", "b"}, the same as "/a/b". Without a
    // leading slash there is no "/" entry, so "a/b" never compares equal to "/a/b". "." and ".."
    // are kept as they stand.
    std::vector<std::string> components;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        components.push_back("/");
        pos = 1;
    }
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos)
            components.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return components;
}

FirmLinkedVolume::FirmLinkedVolume(std::string volumePath, const std::string& mountPath, uint64_t role,
                                   FirmLinkNodeRef rootNode, bool hasFixedSize)
    : volumePath_(std::move(volumePath)), mountPath_(mountPath), mountPathComps_(PathComponents(mountPath)),
      role_(role), hasFixedSize_(hasFixedSize), rootNode_(std::move(rootNode))
{
    // "/a/b" splits into folder "/a" and name "b". For "/a" the slash is at 0, where a plain
    // substr would leave the folder empty, so "/" is set instead. A path without a slash has an
    // empty folder.
    const auto slash = mountPath.rfind('/');
    if (slash == std::string::npos) {
        mountName_ = mountPath;
    } else {
        mountFolder_ = slash == 0 ? std::string("/") : mountPath.substr(0, slash);
        mountName_ = mountPath.substr(slash + 1);
    }
}

FirmLinkedVolumes FirmLinkedVolume::firmLinkedVolumesForVolumeAtPath(const std::string& path,
                                                                     const std::string& groupID,
                                                                     const FirmLinkedVolumeDescriptions& descriptions)
{
    FirmLinkedVolumes volumes;
    for (const auto& description : descriptions) {
        if (!description || groupsDiffer(description->groupID(), groupID))
            continue;
        // The list file is read from the scanned volume's path, not the sibling's, and once per
        // matching data description, so each data volume holds the result of its own read.
        if (description->role() == VolumeRoleData)
            volumes.push_back(std::make_shared<const FirmLinkedVolume>(path, description->path(), description->role(),
                                                                       rootNodeFromVolumePath(path), false));
        else
            volumes.push_back(std::make_shared<const FirmLinkedVolume>(path, description->path(), description->role(),
                                                                       nullptr, description->role() != 0));
    }
    return volumes;
}

FirmLinkedVolumes FirmLinkedVolume::firmLinkedDataVolumesAtPath(const std::string& path, const std::string& groupID,
                                                                const FirmLinkedVolumeDescriptions& descriptions)
{
    FirmLinkedVolumes volumes;
    for (const auto& description : descriptions)
        if (description && description->role() == VolumeRoleData && !groupsDiffer(description->groupID(), groupID))
            volumes.push_back(std::make_shared<const FirmLinkedVolume>(path, description->path(), description->role(),
                                                                       rootNodeFromVolumePath(path), false));
    return volumes;
}

FirmLinkNodeRef FirmLinkedVolume::rootNodeFromVolumePath(const std::string& volumePath)
{
    // The slash is added only when missing, so both "/" and "/mnt/x" give a well-formed path.
    std::string listPath = volumePath;
    if (listPath.empty() || listPath.back() != '/')
        listPath += '/';
    listPath += "usr/share/firmlinks";
    FILE* file = std::fopen(listPath.c_str(), "re");
    if (!file)
        return nullptr;
    FirmLinkNodeRef root = FirmLinkNodeCreate();
    char line[2064];
    while (std::fgets(line, sizeof line, file)) {
        if (char* newline = std::strrchr(line, '\n'))
            *newline = 0;
        // What follows the first tab is the folder path to add; a line without a tab is skipped.
        // The last line may lack a newline.
        const char* tab = std::strchr(line, '\t');
        if (!tab)
            continue;
        // Each line starts again at the root and descends one level per component: "a/b" adds "a"
        // under the root and "b" under that. A null node ends this line's walk, and the next line
        // is still read.
        FirmLinkNodeRef node = root;
        std::string rest(tab + 1);
        size_t pos = 0;
        while (pos < rest.size() && node) {
            size_t end = rest.find('/', pos);
            if (end == std::string::npos)
                end = rest.size();
            // "a//b" and a leading "/" would make nameless nodes: skip them.
            if (end > pos)
                node = FirmLinkNodeAddChild(node, rest.substr(pos, end - pos).c_str());
            pos = end + 1;
        }
    }
    std::fclose(file);
    return root;
}

std::vector<std::string> FirmLinkedVolume::snapshotPathsFromVolumePath(const std::string& volumePath,
                                                                       uint64_t volumeRole,
                                                                       const FirmLinkedVolumes& volumes)
{
    // A volume of any other role stands for itself. For the system role the data and role 1
    // siblings are listed instead, without the volume's own path, so the result is empty when
    // there are none.
    if (volumeRole != DiskProperties::systemRole())
        return {volumePath};
    std::vector<std::string> paths;
    for (const auto& volume : volumes)
        if (volume->role() == VolumeRoleData || volume->role() == 1)
            paths.push_back(volume->mountPath());
    return paths;
}

bool FirmLinkedVolume::isPathInMountPath(const std::vector<std::string>& pathComponents) const
{
    // Whole components are compared, so "/a/bc" is not inside "/a/b" as a string prefix test would
    // say. The mount path itself counts as inside.
    if (pathComponents.size() < mountPathComps_.size())
        return false;
    for (size_t i = 0; i < mountPathComps_.size(); ++i)
        if (pathComponents[i] != mountPathComps_[i])
            return false;
    return true;
}

FirmLinkNodeRef FirmLinkedVolume::childNodeWithPath(const std::string& path) const
{
    const auto components = PathComponents(path);
    if (!isPathInMountPath(components))
        return nullptr;
    // The walk starts after the mount path's components: with mount path "/m", "/m/a/b" looks up
    // "a", then "b". The mount path itself yields the root node, and a volume without a tree
    // yields nullptr.
    FirmLinkNodeRef node = rootNode_;
    for (size_t i = mountPathComps_.size(); i < components.size() && node; ++i)
        node = FirmLinkNodeGetChild(node, components[i].c_str());
    return node;
}

std::string FirmLinkedVolume::firmLinkedPathForPath(const std::string& path) const
{
    return path == mountPath_ ? volumePath_ : std::string();
}

bool FirmLinkedVolume::matchMountPointAtFolderPath(const std::string& folderPath, const std::string& mountName) const
{
    if (role_ == DiskProperties::systemRole())
        return false;
    return folderPath == mountFolder_ && mountName == mountName_;
}

uint64_t FirmLinkedVolume::fixedSize() const
{
    if (!hasFixedSize_)
        return 0;
    // A failed query also gives 0, so callers can't tell it from an empty volume. The comparison
    // below keeps the unsigned subtraction from wrapping: capacity 100 and free 30 give 70.
    const auto space = volumeSpaceAtPath(mountPath_);
    if (!space)
        return 0;
    // Used = everything that is not free for root either.
    return space->capacityBytes >= space->freeBytes ? space->capacityBytes - space->freeBytes : 0;
}

} // namespace qv
