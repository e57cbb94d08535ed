/*
 * Answers questions about single paths by turning platform and POSIX calls into plain values, and
 * supplies the text handling for paths around them. Control mostly runs one way: a thin query
 * reads attributes once and maps failure to a neutral value, and composed queries build on it, as
 * the restriction tests do on the console user and the display path does on the volume root. Two
 * pieces of state last for the whole process: the installed helper, guarded by a mutex, and the
 * console user, computed on first use and then fixed. The hard-link query turns to the helper only
 * after the local call gave 0, so a helper has to be installed before it can make a difference.
 */
#include "engine/utilities/FileUtilities.h"

#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

// The entry starts with a mask of the attributes that were really returned, and each field is
// copied only when its bit is set. The name is not copied: `out->name` points into the entry's
// memory, so the batch buffer must outlive its use. The returned pointer is the cursor for the
// next call.
const void* DecodeDirectoryEntry(const void* entry, DirectoryEntryAttributes* out)
{
    const auto* e = static_cast<const fs::BulkEntry*>(entry);
    *out = DirectoryEntryAttributes{};
    const uint32_t returned = e->returned;
    if (returned & fs::kAttrName) {
        out->name = e->name();
        out->nameLength = e->nameLength;
    }
    if (returned & fs::kAttrObjectType)
        out->objectType = e->objectType;
    if (returned & fs::kAttrDeviceID)
        out->deviceID = e->deviceID;
    if (returned & fs::kAttrFileID)
        out->fileID = e->fileID;
    // The file ID bit stands for the whole attribute read: an entry that came without it counts as
    // not examined, even if its name and type are present.
    out->examined = (returned & fs::kAttrFileID) != 0;
    if (returned & fs::kAttrLinkCount)
        out->linkCount = e->linkCount;
    if (returned & fs::kAttrMountStatus)
        out->mountStatus = e->mountStatus;
    // Both size attributes share one field, so either bit fills it and the caller has to remember
    // which of the two it asked for.
    if (returned & (fs::kAttrLogicalSize | fs::kAttrAllocatedSize))
        out->size = e->size;
    if (returned & fs::kAttrFlags)
        out->flags = e->flags;
    if (returned & fs::kAttrCloneID) {
        out->cloneID = e->cloneID;
        out->cloneRefCount = e->cloneRefCount;
    }
    return e->next();
}

// --- Counts and sizes ---------------------------------------------------------

uint32_t HardLinkCountAtPath(const char* path, uint64_t* outFileID, uint32_t* outDeviceID)
{
    fs::FileStat st;
    // On failure the out parameters are left untouched, so a caller must look at the count before
    // it uses the key.
    if (!path || fs::statPath(path, &st) != 0)
        return 0;
    if (outFileID)
        *outFileID = st.fileID;
    if (outDeviceID)
        *outDeviceID = st.deviceID;
    // The key is written for a mount root too; only the count is forced to 1.
    return st.isMountRoot ? 1 : st.linkCount;
}

uint32_t CloneCountAtPath(const char*, uint64_t* outCloneID, uint32_t* outDeviceID)
{
    if (outCloneID)
        *outCloneID = 0;
    if (outDeviceID)
        *outDeviceID = 0;
    return 1;
}

uint64_t FileSizeAtPath(const char* path, bool physical)
{
    fs::FileStat st;
    if (!path || fs::statPath(path, &st) != 0 || st.objectType == fs::kObjectDirectory)
        return 0;
    return physical ? st.allocatedSize : st.logicalSize;
}

uint64_t DirectoryEntryCount(const char* path)
{
    return path ? fs::directoryEntryCount(path) : 0;
}

uint64_t VolumeObjectCount(const char* path)
{
    return path ? fs::volumeObjectCount(path) : 0;
}

uint64_t VolumeResourceCount(const std::string& path)
{
    return fs::volumeObjectCount(path.c_str());
}

// --- Helper-backed queries ------------------------------------------------------

namespace {

std::mutex& queriesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold queriesMutex() while they use the returned reference, since it is the shared
// slot itself and not a copy.
std::shared_ptr<PrivilegedFileQueries>& installedQueries()
{
    static std::shared_ptr<PrivilegedFileQueries> queries;
    return queries;
}

// Takes its own reference under the lock and asks isRunning() after releasing it. A slow answer
// then holds up no other thread, and the helper stays alive for the caller even if
// SetPrivilegedFileQueries replaces it meanwhile.
std::shared_ptr<PrivilegedFileQueries> runningQueries()
{
    std::shared_ptr<PrivilegedFileQueries> queries;
    {
        std::lock_guard lock(queriesMutex());
        queries = installedQueries();
    }
    return queries && queries->isRunning() ? queries : nullptr;
}

} // namespace

void SetPrivilegedFileQueries(std::shared_ptr<PrivilegedFileQueries> queries)
{
    std::lock_guard lock(queriesMutex());
    installedQueries() = std::move(queries);
}

uint32_t HardLinkCountAtPathWithHelper(const char* path, uint64_t* outFileID, uint32_t* outDeviceID)
{
    const uint32_t count = HardLinkCountAtPath(path, outFileID, outDeviceID);
    // The null test matters as much as the count: the helper takes a std::string, which must not
    // be built from a null pointer.
    if (count != 0 || !path)
        return count;
    if (auto helper = runningQueries())
        return helper->hardLinkCountAtPath(path, outFileID, outDeviceID);
    return 0;
}

uint32_t CloneCountAtPathWithHelper(const char* path, uint64_t* outCloneID, uint32_t* outDeviceID)
{
    const uint32_t count = CloneCountAtPath(path, outCloneID, outDeviceID);
    if (count != 0 || !path)
        return count;
    if (auto helper = runningQueries())
        return helper->cloneCountAtPath(path, outCloneID, outDeviceID);
    return 0;
}

bool IsPackageAtPath(const std::string&)
{
    return false;
}

// --- Console user and permissions ------------------------------------------------

ConsoleUser ConsoleUserForUserID(uid_t userID)
{
    ConsoleUser user;
    user.present = true;
    user.userID = userID;
    // gid_t(-1) marks a group that is not known yet. For the process's own user the real group is
    // a usable fallback if the account lookup below fails; for another user there is none, and the
    // group list then stays empty.
    user.groupID = userID == getuid() ? getgid() : gid_t(-1);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fixed size. The strings in
    // `entry` point into this buffer, so it must live as long as `found` is used.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(userID, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        user.groupID = found->pw_gid;
        int count = 256;
        gid_t groups[256];
        // When the user has more than 256 groups the call returns -1 and may set `count` to the
        // number needed. The failure branch therefore copies the array's 256 entries and must not
        // use `count`, which could run past its end.
        if (getgrouplist(found->pw_name, found->pw_gid, groups, &count) >= 0)
            user.groups.assign(groups, groups + count);
        else
            user.groups.assign(groups, groups + 256);
    } else if (user.groupID != gid_t(-1)) {
        user.groups.push_back(user.groupID);
    }
    return user;
}

ConsoleUser ConsoleUserFromSeatFile(const char* seatFile)
{
    std::ifstream in(seatFile);
    std::string line;
    while (std::getline(in, line)) {
        // The prefix is 11 characters long, which is the offset used below. A file that cannot be
        // opened yields no lines and ends in an absent user.
        if (line.rfind("ACTIVE_UID=", 0) == 0) {
            char* end = nullptr;
            const unsigned long uid = std::strtoul(line.c_str() + 11, &end, 10);
            // Accepts a number only if at least one digit was read and nothing follows it:
            // "ACTIVE_UID=1000" passes, "ACTIVE_UID=" and "ACTIVE_UID=10x" do not. UINT_MAX is
            // excluded because as a uid_t it is the "no user" value. After a rejected line the
            // search goes on.
            if (end != line.c_str() + 11 && *end == 0 && uid < UINT_MAX)
                return ConsoleUserForUserID(uid_t(uid));
        }
    }
    return ConsoleUser{};
}

const ConsoleUser& ConsoleUserLoad()
{
    // The static's initialiser runs once even when threads race for it, so a later change of the
    // active user is not noticed until the process restarts.
    static const ConsoleUser user = [] {
        ConsoleUser seat = ConsoleUserFromSeatFile("/run/systemd/seats/seat0");
        return seat.present ? seat : ConsoleUserForUserID(getuid());
    }();
    return user;
}

bool IsConsoleUserCurrentUser()
{
    const ConsoleUser& user = ConsoleUserLoad();
    return user.present && user.userID == getuid();
}

bool IsPathRestrictedForUser(const char* path, const ConsoleUser& user)
{
    if (!user.present)
        return true;
    fs::FileStat st;
    // This comes before the test for root, so a path whose attributes cannot be read is restricted
    // for root as well.
    if (!path || fs::statPath(path, &st) != 0)
        return true;
    // Root may be the user at the machine here; it reads everything.
    if (user.userID == 0)
        return false;
    if (st.mode & S_IROTH)
        return false;
    if ((st.mode & S_IRUSR) && st.ownerID == user.userID)
        return false;
    if (st.mode & S_IRGRP) {
        // For example, mode 0640 with group 50 is readable for a user whose list contains 50,
        // whether as primary or as supplementary group.
        for (gid_t group : user.groups)
            if (group == st.groupID)
                return false;
    }
    return true;
}

bool IsPathRestrictedForConsoleUser(const char* path)
{
    return IsPathRestrictedForUser(path, ConsoleUserLoad());
}

bool IsPartiallyRestrictedItemAtPath(const std::string& path)
{
    if (!IsPathRestrictedForConsoleUser(path.c_str()))
        return false;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // A failed readlink normally means that the item is no link, so the restriction found above
    // stands.
    if (n < 0)
        return true;
    // readlink writes no terminating NUL, so the length has to come from `n`. Only a link whose
    // target text equals its own path remains restricted.
    return std::string_view(target, size_t(n)) == path;
}

bool IsFullyRestrictedItemAtPath(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == EACCES;
}

int ItemExistsAtPath(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return 1;
    if (errno == EACCES)
        return 2;
    // Only the two "not there" errors deny existence. Another failure, such as an I/O error, says
    // nothing about absence and is reported as 1.
    return errno == ENOENT || errno == ENOTDIR ? 0 : 1;
}

bool IsAccessDeniedAtPath(const char* path)
{
    return IsAccessDeniedAt(AT_FDCWD, path);
}

bool IsAccessDeniedAt(int folderFD, const char* name)
{
    // One call asks for all three rights, so a refusal of any one is enough. Failures with another
    // errno, such as a missing entry or a read-only file system, are not denials.
    return faccessat(folderFD, name, R_OK | W_OK | X_OK, 0) != 0 && errno == EACCES;
}

bool IsCurrentUserAdmin()
{
    const ConsoleUser user = ConsoleUserForUserID(getuid());
    if (user.groups.empty())
        return false;
    for (const char* name : {"sudo", "admin", "wheel"}) {
        long size = sysconf(_SC_GETGR_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
        group entry;
        group* found = nullptr;
        if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            continue;
        // Compares group IDs rather than the group's member list, so a user whose primary group is
        // one of these is found too.
        for (gid_t id : user.groups)
            if (id == found->gr_gid)
                return true;
    }
    return false;
}

// --- Locks ------------------------------------------------------------------------------

bool PathIsImmutable(const char* path)
{
    uint32_t flags = 0;
    return fs::getFileFlags(path, &flags) == 0 && (flags & fs::kFileFlagImmutable);
}

// --- Paths and names -------------------------------------------------------------------

std::string VolumeRootPathForPath(const std::string& path)
{
    std::string current = path;
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    while (current.size() > 1) {
        fs::FileStat st;
        // A failed stat does not stop the walk, so a path that no longer exists still gets the
        // root of its nearest usable ancestor.
        if (fs::statPath(current.c_str(), &st) == 0 && st.isMountRoot)
            return current;
        const size_t slash = current.rfind('/');
        if (slash == std::string::npos)
            break;
        // Cuts the last component but keeps the slash of "/": "/mnt/x" becomes "/mnt", then "/",
        // whose length of 1 ends the loop.
        current.resize(slash == 0 ? 1 : slash);
    }
    return "/";
}

std::string FileDisplayNameAtPath(const std::string& path)
{
    std::string_view view(path);
    while (view.size() > 1 && view.back() == '/')
        view.remove_suffix(1);
    const size_t slash = view.rfind('/');
    // A view of length 1 is kept whole, so "/" is its own name instead of an empty one.
    if (slash == std::string_view::npos || view.size() == 1)
        return std::string(view);
    return std::string(view.substr(slash + 1));
}

std::string DisplayPathRelativeToVolume(const std::string& path)
{
    if (path.empty())
        return "";
    const std::string root = VolumeRootPathForPath(path);
    std::vector<std::string> names;
    std::string current = path;
    // Collects names from the item upwards, to be joined in reverse. With the root "/mnt/d", the
    // path "/mnt/d/a/b" gives b, a and then d, and so "d/a/b".
    while (current != root) {
        names.push_back(FileDisplayNameAtPath(current));
        const size_t slash = current.rfind('/');
        const std::string up = slash == std::string::npos ? current
            : current.substr(0, slash == 0 ? 1 : slash);
        // A path without a slash has no parent to go to; without this test the loop would never
        // end.
        if (up == current)
            break;
        current = up;
    }
    names.push_back(FileDisplayNameAtPath(root));
    std::string result;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // The name of the root "/" already ends in a slash, so "/" and "home" join to "/home" and
        // not "//home".
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += *it;
    }
    return result;
}

std::string LinkFreeFolderPath(const std::string& path)
{
    std::string body = path;
    while (body.size() > 1 && body.back() == '/')
        body.pop_back();
    const size_t slash = body.rfind('/');
    if (body.empty() || body.front() != '/' || slash == std::string::npos)
        return {};
    if (body == "/")
        return body;
    const std::string name = body.substr(slash + 1);
    // These names would lead to another folder than the resolved one, so the result could not be
    // the folder plus a plain entry name.
    if (name == "." || name == "..")
        return {};
    const std::string folder = slash == 0 ? "/" : body.substr(0, slash);
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result = resolved;
    std::free(resolved);
    if (result.back() != '/')
        result += '/';
    return result + name;
}

bool IsPathAtOrBelow(const std::string& path, const std::string& folder)
{
    auto body = [](const std::string& text) {
        size_t length = text.size();
        while (length > 1 && text[length - 1] == '/')
            --length;
        return std::string_view(text).substr(0, length);
    };
    const std::string_view asked = body(path), consented = body(folder);
    if (consented.empty() || asked.substr(0, consented.size()) != consented)
        return false;
    // A matching prefix must end at a component border: for the folder "/a", the character at
    // index 2 is '/' in "/a/b" but 'b' in "/ab". "/" needs its own case because its slash is
    // already part of the prefix.
    return asked.size() == consented.size() || consented == "/" || asked[consented.size()] == '/';
}

std::string PathByResolvingLinksAndAliases(const std::string& path)
{
    std::string current = path;
    char target[PATH_MAX];
    // Forty links take forty passes, and one more pass is needed to find that the last path is not
    // a link, hence `<=`.
    for (int hops = 0; hops <= 40; ++hops) {
        const ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
        if (n < 0)
            return current;
        std::string next(target, size_t(n));
        // A relative target counts from the folder of the link: "/a/l" pointing to "../b" becomes
        // "/a/../b". The dots stay in the text and are left to the kernel.
        if (next.empty() || next[0] != '/') {
            const size_t slash = current.rfind('/');
            next = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = std::move(next);
    }
    return path; // a cycle, or a chain too long to be meant
}

std::string UserHomeDirectoryFromPasswd()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return {};
    return found->pw_dir;
}

char* PathBufferCopy(const char* bytes, size_t length)
{
    auto* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, bytes, length);
    buffer[length] = 0;
    return buffer;
}

char* DuplicateCString(const char* string)
{
    return string ? PathBufferCopy(string, std::strlen(string)) : nullptr;
}

char* PathBufferJoin(const char* parent, size_t parentLength, const char* name, size_t nameLength,
                     size_t* outLength)
{
    // An empty parent also gets a slash, so "" and "x" give "/x". "/a" and "b" give a length of 2
    // + 1 + 1 = 4, with one more byte allocated for the NUL.
    const bool slash = parentLength == 0 || parent[parentLength - 1] != '/';
    const size_t length = parentLength + (slash ? 1 : 0) + nameLength;
    auto* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, parent, parentLength);
    size_t at = parentLength;
    if (slash)
        buffer[at++] = '/';
    std::memcpy(buffer + at, name, nameLength);
    buffer[length] = 0;
    if (outLength)
        *outLength = length;
    return buffer;
}

// --- Firm-link nodes -------------------------------------------------------------------

FirmLinkNodeRef FirmLinkNodeCreate()
{
    return std::make_shared<FirmLinkNode>();
}

FirmLinkNodeRef FirmLinkNodeAddChild(const FirmLinkNodeRef& node, const char* name)
{
    if (!node || !name)
        return nullptr;
    // An existing child is returned as it is, so paths with a common beginning share their nodes.
    // Adding the first child also ends the parent's state as a leaf.
    auto& child = node->children[name];
    if (!child)
        child = FirmLinkNodeCreate();
    return child;
}

FirmLinkNodeRef FirmLinkNodeGetChild(const FirmLinkNodeRef& node, const char* name)
{
    if (!node || !name)
        return nullptr;
    // Uses find because operator[] would insert the missing name, and a mere lookup would then
    // turn a leaf into an inner node.
    const auto it = node->children.find(std::string_view(name));
    return it == node->children.end() ? nullptr : it->second;
}

bool FirmLinkNodeIsLeaf(const FirmLinkNodeRef& node)
{
    // Null is not a leaf, so the result of FirmLinkNodeGetChild can be passed in without a test.
    return node && node->children.empty();
}

} // namespace qv
