#pragma once
// What removing one entry of a deletion would touch and what it frees, read
// just before the removal relative to the entry's open folder.
//
// A mount point is never removed: it stands for another volume, and neither
// unlink nor rmdir nor an administrator can take it away (EISDIR, EBUSY).
// Freed bytes count a file once, when its last link goes: a file with other
// links left (inside the collection or outside it) frees nothing yet, and a
// file that was already gone frees nothing at all. A folder frees its own
// size as the scan counted it (the target's `ownSize`), not what the folder
// measures at its removal: by then its entries are gone, and some file
// systems shrink a folder with each entry removed (tmpfs counts 20 bytes an
// entry in its logical size).

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include "engine/deletion/HeldDeletionEntry.h"
#include "platform/fs/FileAttributes.h"

namespace qv {

class DeletionDirectory;
struct DeletionTarget;

// A folder's own size as its deletion counts it, taken before anything
// inside it is removed: what the scan counted, or, where the tree keeps none
// (`scannedOwnSize` 0: a tree read from a file, the names the privileged
// helper is sent), what the open `folder` measures now. Allocated size when
// `physical`, else the logical length, as the scan reads it.
uint64_t DeletionFolderOwnSize(uint64_t scannedOwnSize, const DeletionDirectory* folder, bool physical);

// The files of one deletion whose last link it removed, so that two links
// removed at once on two branches count their file once.
class DeletionFreedFiles {
public:
    // True the first time for a file.
    bool claim(uint64_t deviceID, uint64_t fileID);

private:
    std::mutex mutex_;
    std::set<std::pair<uint64_t, uint64_t>> files_;
};

class DeletionEntryMeter {
public:
    DeletionEntryMeter() = default;
    DeletionEntryMeter(const DeletionEntryMeter&) = delete;
    DeletionEntryMeter& operator=(const DeletionEntryMeter&) = delete;

    // Reads the entry (without following a link). Sizes are allocated sizes
    // when `physical`, else logical lengths.
    void measure(const DeletionTarget& target, bool physical);

    bool exists() const { return exists_; }
    // Why it could not be read: ENOENT when nothing is there; 0 when read.
    int readError() const { return readError_; }
    bool isMountPoint() const { return isMountPoint_; }
    bool isDirectory() const { return isDirectory_; }
    uint64_t deviceID() const { return deviceID_; }
    uint64_t fileID() const { return fileID_; }
    // Another object took the place of the entry the target names (another
    // kind, file ID or birth than the scan's, see ScannedIdentity): it is
    // left alone.
    bool isSubstitute(const DeletionTarget& target, bool isDirectory) const;

    // After the entry was removed: the bytes that freed (0 for an entry that
    // was already gone, and while other links of the file stay).
    uint64_t freedBytes(DeletionFreedFiles& freed);

    // The entry's object, held from its measure when it is a file with other
    // links; a removal that goes to the privileged helper takes hold of it
    // here too (HeldDeletionEntry::hold), so that one hold serves both.
    HeldDeletionEntry& held() { return held_; }

private:
    bool exists_ = false;
    int readError_ = ENOENT;
    bool isMountPoint_ = false;
    bool isDirectory_ = false;
    uint32_t linkCount_ = 0;
    uint64_t deviceID_ = 0;
    uint64_t fileID_ = 0;
    uint64_t size_ = 0;
    fs::FileStat status_;
    HeldDeletionEntry held_; // a file with other links: tells after the removal whether any is left
};

} // namespace qv
