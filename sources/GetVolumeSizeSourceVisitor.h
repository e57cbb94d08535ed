#pragma once
// The "used" figure of a source and the shown size of an item: what the
// chart's size label, the gauges and the summary print. A topmost directory
// stands for its whole source (a volume's used space rather than what the
// scan could read); any other item for its own fixed size.

#include <cstdint>

#include "sources/SourceVisitor.h"

namespace qv {

class Item;
class Source;

class GetVolumeSizeSourceVisitor final : public SourceVisitor {
public:
    // Size 0, no error.
    void reset();
    void visitItem(const Item* item);

    // A network volume: its tree's current size (0 without a tree). Any other
    // volume: capacity - free (0 when free >= capacity), less what the tree
    // lost since its scan (collected and deleted bytes), not below 0.
    void visitVolumeSource(VolumeSource* source) override;
    // Its tree's current size (0 without a tree).
    void visitDirectorySource(DirectorySource* source) override;
    // The used bytes of the account less the tree's original size plus its
    // current size; 0 without a summary.
    void visitCloudSource(CloudSource* source) override;

    uint64_t sizeInBytes() const { return sizeInBytes_; }
    bool isSizeError() const { return isSizeError_; }

private:
    void visitFolderTree(const Source& source);

    bool isSizeError_ = false;
    uint64_t sizeInBytes_ = 0;
};

} // namespace qv
