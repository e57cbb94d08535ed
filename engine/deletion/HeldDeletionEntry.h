#pragma once
// The object a deletion entry names, held while its removal is with the
// privileged helper: when the helper's answer never comes, the object itself
// tells whether it left the disk (no link left), never the name, which a
// rename takes away as well as a removal.
//
// Held without following a link and without reading it (O_PATH), only
// while it is still the object the scan read; where the user cannot reach it
// nothing is held, and nothing can be told.

#include <cstdint>

namespace qv {

struct DeletionTarget;

class HeldDeletionEntry {
public:
    HeldDeletionEntry(const DeletionTarget& target, bool isDirectory);
    ~HeldDeletionEntry();
    HeldDeletionEntry(const HeldDeletionEntry&) = delete;
    HeldDeletionEntry& operator=(const HeldDeletionEntry&) = delete;

    bool isHeld() const { return fd_ >= 0; }
    // The object has no link left: it left the disk.
    bool hasLeftTheDisk() const;
    // Fewer links than when it was taken: one of its names was removed (a
    // hard link of a file whose other links stay).
    bool hasLostALink() const;

private:
    int fd_ = -1;
    uint32_t linkCount_ = 0;
};

} // namespace qv
