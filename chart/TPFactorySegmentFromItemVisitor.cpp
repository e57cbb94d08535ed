/*
 * Turns an item into a chart segment by double dispatch: the item's type picks the visit method,
 * which drops the earlier result and has produce() build the matching segment class from the ring
 * and span set beforehand. Special items are told apart once more by their specialType().
 */
#include "chart/TPFactorySegmentFromItemVisitor.h"

#include "chart/TPFreeSpaceSegment.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"

namespace qv {

template <class Segment>
void TPFactorySegmentFromItemVisitor::produce(Item* item)
{
    // ring_ and span_ stay set, so a further visit without new values reuses them.
    producedSegment_ = std::make_shared<Segment>(Ref<Item>(item), ring_, span_);
}

void TPFactorySegmentFromItemVisitor::visitFileItem(FileItem* item)
{
    reset();
    produce<TPFileSegment>(item);
}

void TPFactorySegmentFromItemVisitor::visitDirectoryItem(DirectoryItem* item)
{
    reset();
    produce<TPDirectorySegment>(item);
}

void TPFactorySegmentFromItemVisitor::visitSpecialItem(SpecialItem* item)
{
    // Cleared before the switch, so a type that matches no case leaves null rather than the
    // previous item's segment.
    reset();
    switch (item->specialType()) {
    case SpecialType::FreeSpace:
    case SpecialType::AvailableSpace:
        produce<TPFreeSpaceSegment>(item);
        break;
    case SpecialType::Snapshots:
        produce<TPDirectorySegment>(item);
        break;
    case SpecialType::HiddenSpace:
    case SpecialType::PurgeableSpace:
    case SpecialType::ReservedSpace:
    case SpecialType::UnknownSpace:
    case SpecialType::SmallerItemsGroup:
        produce<TPFileSegment>(item);
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for special item type", int(item->specialType()));
        break;
    }
}

void TPFactorySegmentFromItemVisitor::visitSnapshotItem(SnapshotItem* item)
{
    reset();
    produce<TPFileSegment>(item);
}

} // namespace qv
