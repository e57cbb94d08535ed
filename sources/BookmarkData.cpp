/*
 * Writes, reads and checks folder bookmarks. ResolveBookmarkedPath() parses the stored text, makes
 * a bookmark of whatever is at that path now and compares the two identities; if they differ, it
 * falls back to the stored path and makes a new bookmark for the caller to keep. It holds no
 * shared state.
 */
#include "sources/BookmarkData.h"

#include <charconv>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace qv {

namespace {

constexpr std::string_view kMagic = "qvbookmark1";

// The whole text must be one decimal number: "12x", "-1", an empty text and a value beyond 64 bits
// all fail.
bool parseNumber(std::string_view text, uint64_t& out)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string Bookmark::serialize() const
{
    // The path comes last because it may itself contain newlines; parse() takes everything after
    // the third newline as the path.
    return std::string(kMagic) + '\n' + std::to_string(fileSystemID) + '\n' + std::to_string(inode) + '\n' + path;
}

std::optional<Bookmark> Bookmark::parse(const std::string& data)
{
    std::string_view rest(data);
    auto line = [&rest](std::string_view& out) {
        const size_t newline = rest.find('\n');
        if (newline == std::string_view::npos)
            return false;
        out = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        return true;
    };
    std::string_view magic, fsid, inode;
    if (!line(magic) || magic != kMagic || !line(fsid) || !line(inode))
        return std::nullopt;
    Bookmark bookmark;
    if (!parseNumber(fsid, bookmark.fileSystemID) || !parseNumber(inode, bookmark.inode))
        return std::nullopt;
    // A zero byte would cut the path short at c_str(), so that stat() would look at a different
    // path than the one stored.
    if (rest.empty() || rest.front() != '/' || rest.find('\0') != std::string_view::npos)
        return std::nullopt;
    bookmark.path = std::string(rest);
    return bookmark;
}

std::optional<Bookmark> Bookmark::make(const std::string& path)
{
    struct stat st;
    struct statvfs vfs;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    return Bookmark{path, uint64_t(vfs.f_fsid), uint64_t(st.st_ino)};
}

ResolvedBookmark ResolveBookmarkedPath(const std::string& storedPath, const std::optional<std::string>& bookmarkData)
{
    ResolvedBookmark result;
    std::optional<std::string> url;
    bool wantsNewBookmark = false;
    if (bookmarkData) {
        if (auto stored = Bookmark::parse(*bookmarkData)) {
            auto now = Bookmark::make(stored->path);
            // Both ids must match, since inode numbers are unique only within one file system.
            if (now && now->fileSystemID == stored->fileSystemID && now->inode == stored->inode)
                url = stored->path;
        }
    }
    if (!url) {
        if (storedPath.empty())
            return result;
        url = storedPath;
        wantsNewBookmark = true;
    }
    // The fallback path is returned even if nothing exists there; make() then fails and the result
    // carries no new bookmark.
    result.path = url;
    if (wantsNewBookmark)
        if (auto fresh = Bookmark::make(*url))
            result.newBookmarkData = fresh->serialize();
    return result;
}

} // namespace qv
