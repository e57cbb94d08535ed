#pragma once
// The object a deletion entry names, held from where the deletion found it:
// while its removal is with the privileged helper (when the helper's answer
// never comes, the object itself tells whether it left the disk, never the
// name, which a rename takes away as well as a removal), and while a file
// with other links is removed (whether its last link went).
//
// Held without following a link and without reading it (O_PATH), only
// while it is still the object the scan read; where the user cannot reach it
// nothing is held, and nothing can be told. It is found in the folder the
// deletion holds open, or, where the user could not open that folder, in the
// folder the scan read, held here by its path while it is still that one:
// whether this very link of a hard-linked file went is read there, by the
// entry's name, never by a path the user can change.

#include <cstdint>
#include <string>

namespace qv {

struct DeletionTarget;

class HeldDeletionEntry {
public:
    HeldDeletionEntry() = default;
    ~HeldDeletionEntry();
    HeldDeletionEntry(const HeldDeletionEntry&) = delete;
    HeldDeletionEntry& operator=(const HeldDeletionEntry&) = delete;

    // Takes hold of the entry `target` names when nothing is held yet. The
    // target's open folder, when it has one, must outlive the hold.
    void hold(const DeletionTarget& target, bool isDirectory);

    bool isHeld() const { return fd_ >= 0; }
    // The object has no link left: it left the disk.
    bool hasLeftTheDisk() const;
    // The link the entry names went, the object's other links staying: it
    // has fewer links than when it was taken, and its name in the folder it
    // was found in leads to nothing or to another object. False where that
    // cannot be told (nothing held, or no folder the scan read to look in).
    bool hasLostThisLink() const;

private:
    int fd_ = -1;
    int folderFD_ = -1;    // the folder it was found in: the deletion's, or ownFolderFD_
    int ownFolderFD_ = -1; // the scan's folder, held here by its path
    std::string name_;
    uint32_t linkCount_ = 0;
};

} // namespace qv
