#pragma once
// Why a collected item stayed after a deletion, in kinds the user can act on,
// with the first path at or below it that resisted. The deletion's tasks
// report every entry that stays (`DeletionFailureRecorder::record`); the
// request keeps one reason per collected item and hands the reasons of the
// survivors to its delegate in `DeletionOutcome::survivorReasons`.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Ref.h"

namespace qv {

class Item;

enum class DeletionFailureKind : uint8_t {
    // The system refused (permissions or locking flags) and no administrator
    // stepped in: the prompt was cancelled.
    PermissionDenied = 1,
    // The privileged helper was asked and refused or failed, or its client
    // check refused this application.
    RefusedByHelper = 2,
    // Another volume is mounted there; it is never entered nor removed.
    MountPoint = 3,
    // Another file or folder, or a symbolic link, took the scanned one's place.
    ChangedSinceScan = 4,
    // The system said the entry is busy.
    InUse = 5,
    // A folder could not be read, so nothing in it was known to be gone.
    Unreadable = 6,
    // Any other error (a read-only volume, an input/output error...).
    Other = 7,
    // The system refused because the entry, or its folder, carries the
    // immutable or append-only flag, which only an administrator may clear
    // (even the entry's owner may not).
    Locked = 8,
    // It needed the administrator, who was not asked about it: the
    // administrator refused an earlier question of the deletion, or no
    // question can name it.
    NotAskedFor = 9,
    // The privileged helper was asked and its answer never came (it went, or
    // the deletion stopped while it worked): it may have removed some or all
    // of it, or may still, and what it freed may be counted in part only.
    HelperAnswerLost = 10,
    // Locked, by a lock the administrator's deletion leaves on as well (one
    // a user could change once it is off, or the folder holding a collected
    // item): only lifting it by hand lets the item go. Told apart from
    // Locked on the survivor's reason, never filed by a removal.
    LockedBeyondRoot = 11,
    // The system refused, and the privileged helper that would have removed
    // it could not be had (not installed, not reached, or gone before it was
    // asked; one that refused this application is RefusedByHelper): the
    // window says why, and another try asks for it again.
    HelperUnavailable = 12,
};

constexpr DeletionFailureKind kDeletionFailureKinds[] = {
    DeletionFailureKind::PermissionDenied, DeletionFailureKind::RefusedByHelper, DeletionFailureKind::MountPoint,
    DeletionFailureKind::ChangedSinceScan, DeletionFailureKind::InUse,           DeletionFailureKind::Unreadable,
    DeletionFailureKind::Other,            DeletionFailureKind::Locked,           DeletionFailureKind::NotAskedFor,
    DeletionFailureKind::HelperAnswerLost,
    DeletionFailureKind::LockedBeyondRoot, DeletionFailureKind::HelperUnavailable,
};

// The kind of an errno that kept an entry. `whileReading`: the error came
// from opening or reading a folder, not from removing an entry.
DeletionFailureKind DeletionFailureKindOfError(int error, bool whileReading);
// A refusal (PermissionDenied) becomes Locked when `path` or its folder
// carries a locking flag, and `*outLockedPath` (when given) then names the
// object that carries it: the reason names what is locked, the folder when
// only the folder is. Any other kind stays as it is, and names nothing.
DeletionFailureKind DeletionFailureKindOfRefusal(DeletionFailureKind kind, const std::string& path,
                                                std::string* outLockedPath = nullptr);
// The kind of the helper's refusal `error` (an errno it answered) for the
// entry at `path`: root is refused EPERM by a lock it leaves on, and names a
// locked folder itself (kAdminDeleteFolderLocked), so EPERM is the entry's
// own lock (Locked, named at `path`) unless its flags read without one.
// Anything else is RefusedByHelper.
DeletionFailureKind DeletionFailureKindOfHelperRefusal(int error, const std::string& path);
// A refusal: of the system (PermissionDenied, Locked) or of the helper.
bool IsDeletionRefusal(DeletionFailureKind kind);
// The entry at `path` carries the immutable or append-only flag.
bool IsDeletionLockedAtPath(const std::string& path);
// The object whose lock keeps the entry at `path` from root as well, so that
// asking the administrator would change nothing: the entry itself when it
// carries a lock that root leaves on (fs::lockKeepsAUserOutAt: a user could
// change it, or its name in its folder, once unlocked), else its folder when that carries a lock and is
// never unlocked for the entry (not `folderMayUnlock`: the folder holding a
// collected item) or its lock is one root leaves on. Empty when neither
// holds, and where the flags cannot be read (the helper, once asked, says).
std::string DeletionLockBeyondRoot(const std::string& path, bool folderMayUnlock);
// Whether the privileged helper could remove what a survivor of this kind
// left at `path`, under the collected item at `collectedPath`: a refusal
// without an administrator could go, and so could a locked entry, whose
// flags the helper clears, or an entry of a locked folder inside the
// collection, which it unlocks; never what the folder holding the collected
// item itself keeps (that folder is never unlocked: a lock filed at a path
// above the item), nor a lock that root leaves on (one whose object cannot
// be read included), nor any other kind. Reads the entry's flags again.
bool DeletionHelperCouldRemove(DeletionFailureKind kind, const std::string& path, const std::string& collectedPath);
// A stable English word for logs and tests ("permission-denied"...); the page
// shows localised texts instead.
const char* DeletionFailureKindName(DeletionFailureKind kind);

// One collected item that stayed, and why.
struct DeletionSurvivorReason {
    // The item as the tree holds it after the deletion: the survivor's fresh
    // tree from the rescan, or the collected item itself when it was kept as
    // it was.
    Ref<Item> item;
    DeletionFailureKind kind = DeletionFailureKind::Other;
    // The first path at or below the collected item that resisted (the
    // item's own path when nothing below it was named).
    std::string path;
    // The privileged helper could have removed it (DeletionHelperCouldRemove):
    // only such survivors are worth the advice to make the helper work.
    bool helperCouldRemove = false;
};

// Files each reported failure under the collected item that holds its path,
// keeping the first one per item, except that an entry found changed since
// the scan (ChangedSinceScan), or one whose answer was lost (HelperAnswerLost),
// takes the place of a refusal or of the helper's absence kept before it.
// Bounded by the number of collected items, however many entries fail below
// them.
class DeletionFailureRecorder {
public:
    // The collected items' paths, as the deletion names them (link-free);
    // set before any task runs.
    void setCollectedPaths(std::vector<std::string> paths);
    enum class Filing { First, Repeat, NoItem };
    // First: the failure its collected item keeps now (the first, or a change
    // since the scan in a refusal's place); Repeat: another is kept; NoItem:
    // the path lies under no collected item. `shownPath`, when not empty,
    // is the path the reason names instead of `path` (the folder that keeps
    // the entry).
    Filing record(DeletionFailureKind kind, std::string_view path, std::string_view shownPath = {});
    // The first failure filed for the collected item at `index` (in the order
    // given to setCollectedPaths), or false.
    bool failureForItem(size_t index, DeletionFailureKind* outKind, std::string* outPath) const;
    // The index of the innermost collected item at or above `path`, or the
    // number of collected items when none is.
    size_t collectedIndexOf(std::string_view path) const;
    // `path` is a collected item's own path.
    bool isCollectedPath(std::string_view path) const;

private:
    struct Slot {
        bool filled = false;
        DeletionFailureKind kind = DeletionFailureKind::Other;
        std::string path;
    };
    size_t collectedIndexOfPath(std::string_view path) const;

    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    std::vector<size_t> order_; // indexes of paths_, sorted by path
    std::vector<Slot> slots_;
};

} // namespace qv
