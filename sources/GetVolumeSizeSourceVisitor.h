#pragma once
// The "used" figure of a source, and the size of an item, as the gauges and
// the summary show them. An item answers its own fixed size, except the
// topmost directory of a tree, which stands for its whole source: then the
// source is asked. A volume's used space is what its space summary says,
// less what the tree lost since the scan (collected and deleted bytes); a
// network volume, whose summary says little about this user's files, uses
// its tree's current size. Main thread only.

#include <cstdint>

#include "sources/SourceVisitor.h"

namespace qv {

class Item;
class Source;

class GetVolumeSizeSourceVisitor final : public SourceVisitor {
public:
    void reset();
    void visitItem(const Item* item);

    void visitVolumeSource(VolumeSource* source) override;
    void visitDirectorySource(DirectorySource* source) override;
    void visitCloudSource(CloudSource* source) override;

    uint64_t sizeInBytes() const { return sizeInBytes_; }
    bool isSizeError() const { return isSizeError_; }

private:
    // The tree's current size, 0 without a tree.
    void takeTreeSize(const Source& source);

    bool isSizeError_ = false;
    uint64_t sizeInBytes_ = 0;
};

} // namespace qv
