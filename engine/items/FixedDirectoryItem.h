#pragma once
// A directory whose size is imposed from outside (free space, hidden space,
// snapshots...): with a fixed size it contributes that value to its parent
// whatever its children hold, and its descendants are marked inside a fixed
// size (collecting one of them stops adjusting sizes at this directory).

#include <cstdint>

#include "engine/items/DirectoryItem.h"

namespace qv {

class FixedDirectoryItem : public DirectoryItem {
public:
    FixedDirectoryItem() = default;
    explicit FixedDirectoryItem(uint64_t fixedSizeInBytes) { setFixedSizeInBytes(fixedSizeInBytes); }

    bool hasFixedSizeInBytes() const override { return hasFixedSizeInBytes_; }
    uint64_t fixedSizeInBytes() const override { return hasFixedSizeInBytes_ ? fixedSizeInBytes_ : sizeInBytes(); }
    uint64_t fixedOriginalSizeInBytes() const override
    {
        return hasFixedSizeInBytes_ ? fixedSizeInBytes_ : originalSizeInBytes();
    }
    // Stores the value and marks every descendant inside a fixed size.
    void setFixedSizeInBytes(uint64_t size);
    // No fixed value; descendants are marked outside unless this directory
    // itself lies inside a fixed size.
    void resetFixedSizeInBytes();
    // Current and original size 0 (without sizes in links), then no fixed size.
    void resetAllSizes();

private:
    uint64_t fixedSizeInBytes_ = 0;
    bool hasFixedSizeInBytes_ = false;
};

} // namespace qv
