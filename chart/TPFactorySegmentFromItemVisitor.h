#pragma once
// Makes the chart segment of an item: give it the ring and the span, let the
// item accept it, take `producedSegment`. Each visit drops the previous
// segment first. Directories and the snapshots item give a
// TPDirectorySegment, free and available space a TPFreeSpaceSegment; files,
// snapshots, the other special items and the smaller-items group a
// TPFileSegment.

#include "chart/TPRing.h"
#include "chart/TPSegment.h"
#include "chart/TPSpan.h"
#include "engine/items/ItemVisitorProtocol.h"

namespace qv {

class TPFactorySegmentFromItemVisitor final : public ItemVisitorProtocol {
public:
    // Drops the produced segment.
    void reset() { producedSegment_.reset(); }
    const TPRingRef& ring() const { return ring_; }
    void setRing(TPRingRef ring) { ring_ = std::move(ring); }
    TPSpan span() const { return span_; }
    void setSpan(TPSpan span) { span_ = span; }
    // The segment of the last visit; null after reset or an invalid item.
    const TPSegmentRef& producedSegment() const { return producedSegment_; }

    void visitFileItem(FileItem* item) override;
    void visitDirectoryItem(DirectoryItem* item) override;
    void visitSpecialItem(SpecialItem* item) override;
    void visitSnapshotItem(SnapshotItem* item) override;

private:
    template <class Segment>
    void produce(Item* item);

    TPSegmentRef producedSegment_;
    TPRingRef ring_;
    TPSpan span_;
};

} // namespace qv
