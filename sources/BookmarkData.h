#pragma once
// Bookmarks of folders: what identifies a folder beside its path, kept in the
// settings with the path. Here a bookmark is the folder's path, the id of its
// file system and its inode number; it resolves when the folder at that path
// is still the same object. A folder that was moved is not followed: its
// bookmark no longer resolves and the stored path is tried instead.

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

struct Bookmark {
    std::string path;
    uint64_t fileSystemID = 0;
    uint64_t inode = 0;

    // Bytes for the settings; `parse` rejects anything else with nullopt.
    std::string serialize() const;
    static std::optional<Bookmark> parse(const std::string& data);
    // The bookmark of the object at `path` now, nullopt when it cannot be read.
    static std::optional<Bookmark> make(const std::string& path);
};

struct ResolvedBookmark {
    // The folder's present path; nullopt when nothing resolved.
    std::optional<std::string> path;
    // A fresh bookmark, made only when the stored one did not resolve.
    std::optional<std::string> newBookmarkData;
};

// The stored path and bookmark of a folder -> its present path and, when the
// old bookmark was absent or stale, a new one. Runs on any thread.
ResolvedBookmark ResolveBookmarkedPath(const std::string& storedPath, const std::optional<std::string>& bookmarkData);

} // namespace qv
