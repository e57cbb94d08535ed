/*
 * Classifies a path by rules tried in a fixed order, where the first match decides. Exact system
 * folders and home entries come first, then the longest system prefix is weighed against the
 * longest user prefix, and the backup folder comes last.
 */
#include "sources/SystemItemType.h"

#include "engine/items/XString.h"
#include "platform/disks/MountInfo.h"

#include <array>
#include <string_view>

namespace qv {
namespace {

constexpr std::array<std::string_view, 9> kSystemFolders = {"/",    "/home", "/media", "/mnt", "/opt",
                                                            "/srv", "/tmp",  "/root",  "/run/media"};
// These are compared with what follows the home path, so the empty entry is the home folder
// itself.
constexpr std::array<std::string_view, 7> kHomeEntries = {"", "/Desktop", "/.config", "/.local", "/.local/share",
                                                          "/.cache", "/.ssh"};
constexpr std::array<std::string_view, 17> kSystemPrefixes = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc",
    "/run", "/sbin", "/sys",  "/usr", "/var", "/snap", "/lost+found", "/efi"};
constexpr std::array<std::string_view, 6> kUserPrefixes = {"/var/tmp", "/var/log", "/var/cache", "/usr/local",
                                                           "/var/mail", "/run/media"};

size_t longestMatch(std::string_view path, const auto& prefixes)
{
    size_t longest = 0;
    for (std::string_view prefix : prefixes)
        if (prefix.size() > longest && pathIsInFolder(path, prefix))
            longest = prefix.size();
    return longest;
}

} // namespace

int SystemItemTypeAtPath(const std::string& path, bool isOnStartupVolume, const std::string& volumePath,
                         const std::string& homeDirectory)
{
    if (!isOnStartupVolume)
        return 0;
    std::string_view tested = path;
    // Stops at one character, so "/" survives.
    while (tested.size() > 1 && tested.back() == '/')
        tested.remove_suffix(1);

    for (std::string_view folder : kSystemFolders)
        if (tested == folder)
            return 1;

    // The size test keeps an empty home or "/" from claiming every path.
    if (homeDirectory.size() > 1 && pathIsInFolder(tested, homeDirectory)) {
        const std::string_view rest = tested.substr(homeDirectory.size());
        for (std::string_view entry : kHomeEntries)
            if (rest == entry)
                return 1;
    }

    const size_t system = longestMatch(tested, kSystemPrefixes);
    // The longer prefix wins: "/var/log/x" matches "/var" (4) and "/var/log" (8), so it stays
    // ordinary, while "/var/lib" matches only "/var" and is a system item.
    if (system > 0 && system > longestMatch(tested, kUserPrefixes))
        return 1;

    if (pathIsInFolder(tested, AppendingPathComponent(volumePath, "Backups.backupdb")))
        return 2;
    return 0;
}

} // namespace qv
