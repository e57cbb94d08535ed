/*
 * Turns the errnos and locking flags met by a deletion into the reason a collected item stayed,
 * and keeps one reason per item. An errno first becomes a kind; a permission refusal can then be
 * narrowed by reading the flags of the entry and of its parent folder. Those lock checks go by
 * path at the moment of the call, so their answer can differ from what the removal met. The
 * recorder needs its collected paths before the first failure is filed, since filing looks up the
 * path among them; its public methods share one mutex.
 */
#include "engine/deletion/DeletionFailure.h"

#include "engine/deletion/DeletionDirectory.h"
#include "engine/utilities/FileUtilities.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/UnlockRule.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>

namespace qv {

namespace {

// Root lifts no lock whose object, or its name, a user could change once it
// is off: the same rule as root's own (UnlockRule.h).
bool lockRootLeavesOn(const std::string& object)
{
    return fs::lockKeepsAUserOutAt(AT_FDCWD, object.c_str());
}

} // namespace

DeletionFailureKind DeletionFailureKindOfError(int error, bool whileReading)
{
    // The named errnos keep their kind even while a folder is being read: EACCES from opening one
    // is still PermissionDenied. `whileReading` only settles the rest, so EIO gives Unreadable
    // from a read and Other from a removal.
    switch (error) {
    case EACCES:
    case EPERM:
        return DeletionFailureKind::PermissionDenied;
    case EXDEV:
        return DeletionFailureKind::MountPoint;
    case ELOOP:
    case ENOTDIR:
    case ESTALE:
        return DeletionFailureKind::ChangedSinceScan;
    case EBUSY:
    case ETXTBSY:
        return DeletionFailureKind::InUse;
    default:
        return whileReading ? DeletionFailureKind::Unreadable : DeletionFailureKind::Other;
    }
}

bool IsDeletionLockedAtPath(const std::string& path)
{
    return fs::isLockedAt(AT_FDCWD, path.c_str());
}

DeletionFailureKind DeletionFailureKindOfRefusal(DeletionFailureKind kind, const std::string& path,
                                                std::string* outLockedPath)
{
    if (kind != DeletionFailureKind::PermissionDenied || path.empty())
        return kind;
    std::string locked;
    if (IsDeletionLockedAtPath(path)) {
        locked = path;
    } else {
        // The folder is looked at only when the entry itself carries no lock, so with both locked
        // the entry is the one named.
        const std::string folder = DeletionParentPath(path);
        if (!folder.empty() && IsDeletionLockedAtPath(folder))
            locked = folder;
    }
    if (locked.empty())
        return kind;
    if (outLockedPath)
        *outLockedPath = std::move(locked);
    return DeletionFailureKind::Locked;
}

DeletionFailureKind DeletionFailureKindOfHelperRefusal(int error, const std::string& path)
{
    uint32_t flags = 0;
    // Flags that cannot be read count as not unlocked, so EPERM then still gives Locked.
    const bool readsUnlocked = fs::getFileFlags(path.c_str(), &flags) == 0
                               && (flags & fs::kLockingFileFlags) == 0;
    return error == EPERM && !readsUnlocked ? DeletionFailureKind::Locked : DeletionFailureKind::RefusedByHelper;
}

std::string DeletionLockBeyondRoot(const std::string& path, bool folderMayUnlock)
{
    // A lock on the entry that root can lift does not end the search: the folder may still hold a
    // lock that root cannot pass.
    if (IsDeletionLockedAtPath(path) && lockRootLeavesOn(path))
        return path;
    const std::string folder = DeletionParentPath(path);
    if (!folder.empty() && IsDeletionLockedAtPath(folder) && (!folderMayUnlock || lockRootLeavesOn(folder)))
        return folder;
    return {};
}

// `record` uses this to decide which kept reasons may give way. HelperUnavailable is not a
// refusal, so `record` tests for it separately.
bool IsDeletionRefusal(DeletionFailureKind kind)
{
    return kind == DeletionFailureKind::PermissionDenied || kind == DeletionFailureKind::Locked
           || kind == DeletionFailureKind::RefusedByHelper;
}

bool DeletionHelperCouldRemove(DeletionFailureKind kind, const std::string& path, const std::string& collectedPath)
{
    switch (kind) {
    case DeletionFailureKind::PermissionDenied:
    case DeletionFailureKind::HelperUnavailable:
        return true;
    case DeletionFailureKind::Locked:
        // Below the collected item the folder that locks is one the helper
        // unlocks; at the collected item only its own flags are cleared, and
        // the folder above it is never unlocked.
        if (!path.empty() && !collectedPath.empty() && !IsPathAtOrBelow(path, collectedPath))
            return false;
        if (!path.empty() && lockRootLeavesOn(path))
            return false;
        // With "/u/x" collected, a lock filed at "/u/x/f" gives true. Filed at "/u/x" itself it
        // gives true only while that item carries the flag; otherwise the lock was its folder's,
        // or is already off.
        return path.empty() || path != collectedPath || IsDeletionLockedAtPath(path);
    default:
        return false;
    }
}

const char* DeletionFailureKindName(DeletionFailureKind kind)
{
    switch (kind) {
    case DeletionFailureKind::PermissionDenied:
        return "permission-denied";
    case DeletionFailureKind::RefusedByHelper:
        return "refused-by-helper";
    case DeletionFailureKind::MountPoint:
        return "mount-point";
    case DeletionFailureKind::ChangedSinceScan:
        return "changed-since-scan";
    case DeletionFailureKind::InUse:
        return "in-use";
    case DeletionFailureKind::Unreadable:
        return "unreadable";
    case DeletionFailureKind::Locked:
        return "locked";
    case DeletionFailureKind::NotAskedFor:
        return "not-asked-for";
    case DeletionFailureKind::HelperAnswerLost:
        return "helper-answer-lost";
    case DeletionFailureKind::LockedBeyondRoot:
        return "locked-beyond-root";
    case DeletionFailureKind::HelperUnavailable:
        return "helper-unavailable";
    // Leaves the switch for the shared return below, which also gives a value outside the enum a
    // name.
    case DeletionFailureKind::Other:
        break;
    }
    return "other";
}

void DeletionFailureRecorder::setCollectedPaths(std::vector<std::string> paths)
{
    std::lock_guard lock(mutex_);
    paths_ = std::move(paths);
    // Lookups compare whole texts cut before a slash, so "/a/b/" would never match unless stored
    // as "/a/b". The root keeps its single slash.
    for (std::string& path : paths_)
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
    // Only the indexes are sorted. `paths_` and `slots_` stay in the caller's order, which the
    // indexes given out refer to.
    order_.resize(paths_.size());
    std::iota(order_.begin(), order_.end(), size_t(0));
    std::sort(order_.begin(), order_.end(), [this](size_t a, size_t b) { return paths_[a] < paths_[b]; });
    slots_.assign(paths_.size(), Slot());
}

// Expects the caller to hold `mutex_` and takes no lock itself: `record` calls it while holding
// that mutex, which is not recursive.
size_t DeletionFailureRecorder::collectedIndexOfPath(std::string_view path) const
{
    // The innermost collected item whose path is the path or one of its
    // folders: each prefix ending before a '/' is looked up, longest first.
    std::string_view candidate = path;
    while (!candidate.empty()) {
        const auto found = std::lower_bound(order_.begin(), order_.end(), candidate,
                                            [this](size_t index, std::string_view key) { return paths_[index] < key; });
        if (found != order_.end() && paths_[*found] == candidate)
            return *found;
        const size_t slash = candidate.rfind('/');
        if (slash == std::string_view::npos || slash == 0)
            break;
        // "/a/b/c" is tried as "/a/b/c", "/a/b" and "/a". Cutting at slashes keeps a collected
        // "/a/b" from claiming "/a/bc".
        candidate = candidate.substr(0, slash);
    }
    // The loop stops before trying "/" for a longer path, so a collected root is looked for here,
    // after every deeper item had its chance.
    if (path.size() > 1 && path.front() == '/') {
        const auto root = std::find_if(order_.begin(), order_.end(), [this](size_t i) { return paths_[i] == "/"; });
        if (root != order_.end())
            return *root;
    }
    return paths_.size();
}

size_t DeletionFailureRecorder::collectedIndexOf(std::string_view path) const
{
    std::lock_guard lock(mutex_);
    return collectedIndexOfPath(path);
}

bool DeletionFailureRecorder::isCollectedPath(std::string_view path) const
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::lock_guard lock(mutex_);
    const size_t index = collectedIndexOfPath(path);
    // The index may belong to a folder above `path`, so the texts must match as well.
    return index < paths_.size() && paths_[index] == path;
}

DeletionFailureRecorder::Filing DeletionFailureRecorder::record(DeletionFailureKind kind, std::string_view path,
                                                                std::string_view shownPath)
{
    std::lock_guard lock(mutex_);
    const size_t index = collectedIndexOfPath(path);
    if (index >= slots_.size())
        return Filing::NoItem;
    // An entry that is no longer the one the scan found is why its item
    // stays, whatever refused it before that was known: a refusal of the
    // helper or of the system met the substitute, not the scanned item.
    // And an entry the helper may still remove tells more than a refusal or
    // the helper's absence, whichever came first: the item's size is not
    // known any more.
    const bool truerReason = slots_[index].filled
                             && (kind == DeletionFailureKind::ChangedSinceScan || kind == DeletionFailureKind::HelperAnswerLost)
                             && (IsDeletionRefusal(slots_[index].kind)
                                 || slots_[index].kind == DeletionFailureKind::HelperUnavailable);
    // After PermissionDenied, ChangedSinceScan replaces it and returns First; a HelperAnswerLost
    // after that is a Repeat, because ChangedSinceScan is no refusal.
    if (slots_[index].filled && !truerReason)
        return Filing::Repeat;
    slots_[index].filled = true;
    slots_[index].kind = kind;
    // `shownPath` plays no part in choosing the item, so it may name a folder above the collected
    // one.
    slots_[index].path = std::string(shownPath.empty() ? path : shownPath);
    return Filing::First;
}

bool DeletionFailureRecorder::failureForItem(size_t index, DeletionFailureKind* outKind, std::string* outPath) const
{
    std::lock_guard lock(mutex_);
    // The outputs are left untouched when there is no failure to give.
    if (index >= slots_.size() || !slots_[index].filled)
        return false;
    if (outKind)
        *outKind = slots_[index].kind;
    if (outPath)
        *outPath = slots_[index].path;
    return true;
}

} // namespace qv
