#include "chart/TPLayout.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "chart/ColorSchemeProtocol.h"
#include "chart/TPFactorySegmentFromItemVisitor.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemPrefetch.h"
#include "engine/items/SiblingSizeBound.h"
#include "engine/items/SmallerItemsGroupItem.h"
#include "engine/items/SpecialItemFactory.h"

namespace qv {

struct TPLayout::BuildContext {
    const DirectoryItem* baseDirectory = nullptr;
    TPFactorySegmentFromItemVisitor factory;
    double minRelativeSize = 0.0;
    std::size_t insertionIndex = TPNotFound; // TPNotFound: append
    const Item* removedItem = nullptr;
};

TPLayout::TPLayout()
{
    rebuildRings();
}

TPLayout::~TPLayout() = default;

void TPLayout::rebuildRings()
{
    const bool creating = rings_.empty();
    double radius = 0.0;
    for (std::size_t i = 0; i < TPRingTable::ringCount; ++i) {
        const TPRingTableRow row = TPRingTable::row(i);
        radius += row.gapBefore;
        if (creating) {
            auto ring = std::make_shared<TPRing>(rings_.size());
            ring->setLower(radius);
            ring->setWidth(row.width);
            rings_.push_back(ring);
            minRings_.push_back(ring->copy());
        } else if (i < minRings_.size()) {
            minRings_[i]->setLower(radius);
            minRings_[i]->setWidth(row.width);
        }
        radius += row.width;
    }
    // Scale 0 matches no real diameter, so the next one is always applied.
    scaleFactor_ = 0.0;
    setScaledDiameter(scaledDiameter());
}

double TPLayout::scaledDiameter() const
{
    return 2.0 * TPRingTable::outerRadius() * scaleFactor_;
}

void TPLayout::setScaledDiameter(double diameter)
{
    const double scale = diameter * 0.5 / TPRingTable::outerRadius();
    if (std::fabs(scale - scaleFactor_) < 1e-6)
        return;
    scaleFactor_ = scale;
    const std::size_t count = std::min(rings_.size(), minRings_.size());
    for (std::size_t i = 0; i < count; ++i) {
        rings_[i]->setLower(minRings_[i]->lower() * scale);
        rings_[i]->setWidth(minRings_[i]->width() * scale);
    }
    if (host_)
        host_->layoutWillRescale();
    recalculateAllSegments();
    if (host_)
        host_->layoutNeedsDisplay();
}

void TPLayout::replaceRings(std::vector<TPRingRef> rings)
{
    rings_ = std::move(rings);
}

void TPLayout::rebuild(DirectoryItem* currentDirectory)
{
    childTotals_.clear();
    rebuildSegmentsForDirectory(currentDirectory, 0, currentDirectory);
    recalculateAllSegments();
}

void TPLayout::rebuildSegmentsForDirectory(DirectoryItem* directory, uint64_t ringIndex,
                                           DirectoryItem* baseDirectory)
{
    if (host_)
        host_->layoutWillRebuildSegments();
    segments_.clear();
    smallerItemsGroupSegments_.clear();
    if (!directory)
        return;

    BuildContext context;
    context.baseDirectory = baseDirectory;
    context.minRelativeSize = minVisualizableRelativeSize_;
    context.removedItem = host_ ? host_->removedItem() : nullptr;
    placeItem(context, directory, ringIndex, TPSpan{0.0, 1.0});
    colorGroupSegments();
    if (host_)
        host_->layoutDidRebuildSegments();
}

std::optional<TPLayout::ItemSegments> TPLayout::rebuildItemSegments(Item* item, DirectoryItem* currentDirectory)
{
    childTotals_.clear();
    std::size_t oldIndex = TPNotFound;
    const TPSegmentRef old = segmentFromItem(item, false, &oldIndex);
    if (!old || oldIndex == TPNotFound)
        return std::nullopt;

    const std::size_t countBefore = segments_.size();
    BuildContext context;
    context.baseDirectory = currentDirectory;
    context.minRelativeSize = minVisualizableRelativeSize_;
    context.insertionIndex = oldIndex;
    context.removedItem = host_ ? host_->removedItem() : nullptr;
    const bool placed = placeItem(context, item, old->ring()->index(), old->span());
    colorGroupSegments();
    if (!placed)
        return ItemSegments{oldIndex, 0};

    const std::size_t added = segments_.size() - countBefore;
    std::erase(smallerItemsGroupSegments_, old);
    segments_.erase(segments_.begin() + std::ptrdiff_t(oldIndex + added));
    recalculateSegmentsInRange(oldIndex, added);
    return ItemSegments{oldIndex, added};
}

bool TPLayout::isVisible(const BuildContext& context, const Item* item) const
{
    if (item->hidden())
        return false;
    if (item->sizeRelativeToDirectory(context.baseDirectory, false) >= context.minRelativeSize)
        return true;
    // The ancestors of an item being removed keep their segments while it
    // shrinks away.
    return context.removedItem && item->isDirectory()
           && context.removedItem->isDescendentOf(static_cast<const DirectoryItem*>(item));
}

const Item* TPLayout::childKeptByRemoval(const BuildContext& context, const DirectoryItem* directory)
{
    if (!context.removedItem)
        return nullptr;
    for (const DirectoryItem* p = context.removedItem->parentDirectory(); p; p = p->parentDirectory())
        if (p->parentDirectory() == directory)
            return p;
    return nullptr;
}

// What a folder's walk leaves for its group.
struct TPLayout::LeftOvers {
    bool any = false;
    // Of the folder's span.
    double share = 0.0;
    SmallerItemsGroupItem::Rest rest;
    // Every child walked that is neither collected nor hidden, placed or not.
    uint64_t offeredCurrentSizeInBytes = 0;
    uint64_t offeredOriginalSizeInBytes = 0;

    void add(uint64_t current, uint64_t original, double size)
    {
        any = true;
        share += size;
        rest.currentSizeInBytes = saturatingAdd(rest.currentSizeInBytes, current);
        rest.originalSizeInBytes = saturatingAdd(rest.originalSizeInBytes, original);
    }
};

void TPLayout::addChildrenAfterBound(LeftOvers& leftOvers, const DirectoryItem* directory, std::size_t from,
                                     double spanSize) const
{
    const auto children = directory->childItems();
    const uint64_t directorySize = directory->sizeInBytes();
    if (directorySize == 0 || directory->hasFixedSizeInBytes() || directory->isInsideFixedSize()) {
        // Shares in links or through a fixed size: child by child.
        for (std::size_t i = from; i < children.size(); ++i) {
            const Item* child = children[i].get();
            if (child->isCollected() || child->hidden())
                continue;
            leftOvers.add(child->fixedSizeInBytes(), child->fixedOriginalSizeInBytes(),
                          child->sizeRelativeToDirectory(directory, false) * spanSize);
        }
        return;
    }
    // Shares are bytes over the folder's bytes, so the rest's share follows
    // from the rest's bytes. Those are the folder's prepared totals less what
    // the walk offered, when the totals are there and unsaturated (every
    // partial sum is then exact); else the children after the bound are
    // summed here.
    uint64_t current = 0, original = 0;
    const TPChildTotals::Totals* totals = childTotals_.totalsFor(directory);
    if (totals && totals->currentSizeInBytes != UINT64_MAX && totals->originalSizeInBytes != UINT64_MAX
        && totals->currentSizeInBytes >= leftOvers.offeredCurrentSizeInBytes
        && totals->originalSizeInBytes >= leftOvers.offeredOriginalSizeInBytes) {
        current = totals->currentSizeInBytes - leftOvers.offeredCurrentSizeInBytes;
        original = totals->originalSizeInBytes - leftOvers.offeredOriginalSizeInBytes;
    } else {
        const TPChildTotals::Totals rest = TPChildTotals::sumShared(children, from, children.size());
        current = rest.currentSizeInBytes;
        original = rest.originalSizeInBytes;
    }
    leftOvers.add(current, original, std::min(double(current) / double(directorySize), 1.0) * spanSize);
}

void TPLayout::addSegment(BuildContext& context, TPSegmentRef segment)
{
    if (context.insertionIndex == TPNotFound) {
        segments_.push_back(std::move(segment));
    } else {
        segments_.insert(segments_.begin() + std::ptrdiff_t(context.insertionIndex), std::move(segment));
        ++context.insertionIndex;
    }
}

bool TPLayout::placeItem(BuildContext& context, Item* item, uint64_t ringIndex, TPSpan span)
{
    const std::size_t ringCount = rings_.size();
    if (ringIndex >= ringCount)
        return false;
    // Visibility first: most children of a large directory get no segment,
    // and making one only to drop it would dominate the layout's cost.
    if (!isVisible(context, item))
        return false;
    context.factory.setRing(rings_[ringIndex]);
    context.factory.setSpan(span);
    item->acceptVisitor(context.factory);
    TPSegmentRef segment = context.factory.producedSegment();
    context.factory.reset();
    if (!segment)
        return false; // an item of no known kind
    addSegment(context, std::move(segment));

    if (ringIndex + 1 >= ringCount || !item->isDirectory())
        return true;
    if (item->shouldHideChildItems() && ringIndex != 0)
        return true; // a package shows its contents only as the current directory

    auto* directory = static_cast<DirectoryItem*>(item);
    double position = span.position;
    bool someChildVisible = false;
    // The left-overs are summed here, in the one walk over the children; the
    // group stands for every child neither placed, collected nor hidden and
    // gathers them only when asked for its members. For a folder of a million
    // files a second walk taking a reference to each would cost as much as
    // the rest of its layout.
    LeftOvers leftOvers;
    // Children come by original size, largest first (special items lead);
    // segments go by current size, which collecting, deletion and rescans
    // lower below the order. The walk stops offering segments only where it
    // knows no later sibling can reach the minimum (see
    // LaterSiblingsBelowShare); from there every child is a
    // left-over. A running removal keeps the child on the way to the item it
    // shrinks however small that child is, so the walk stops only past it.
    std::size_t afterBound = TPNotFound;
    const Item* keptByRemoval = childKeptByRemoval(context, directory);
    const auto children = directory->childItems();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i + ItemPrefetchDistance < children.size())
            prefetchItem(children[i + ItemPrefetchDistance].get());
        const Ref<Item>& child = children[i];
        if (child.get() == keptByRemoval)
            keptByRemoval = nullptr;
        if (child->isCollected() || child->hidden())
            continue;
        const uint64_t current = child->fixedSizeInBytes();
        const uint64_t original = child->fixedOriginalSizeInBytes();
        leftOvers.offeredCurrentSizeInBytes = saturatingAdd(leftOvers.offeredCurrentSizeInBytes, current);
        leftOvers.offeredOriginalSizeInBytes = saturatingAdd(leftOvers.offeredOriginalSizeInBytes, original);
        const double size = child->sizeRelativeToDirectory(directory, false) * span.size;
        if (placeItem(context, child.get(), ringIndex + 1, TPSpan{position, size})) {
            position += size;
            someChildVisible = true;
            leftOvers.rest.placed.push_back(child.get());
            continue;
        }
        leftOvers.add(current, original, size);
        if (!keptByRemoval
            && LaterSiblingsBelowShare(*child, context.baseDirectory, context.minRelativeSize)) {
            afterBound = i + 1;
            break;
        }
    }

    if (ringIndex != 0 && !someChildVisible)
        return true; // no group either: the children after the bound need no look
    if (afterBound != TPNotFound)
        addChildrenAfterBound(leftOvers, directory, afterBound, span.size);
    if (leftOvers.any) {
        Ref<SmallerItemsGroupItem> group =
            SpecialItemFactory::factorySmallerItemsGroupItemOverRest(directory, std::move(leftOvers.rest));
        if (isVisible(context, group.get())) {
            context.factory.setRing(rings_[ringIndex + 1]);
            context.factory.setSpan(TPSpan{position, leftOvers.share});
            group->acceptVisitor(context.factory);
            TPSegmentRef segment = context.factory.producedSegment();
            context.factory.reset();
            if (segment) {
                smallerItemsGroupSegments_.push_back(segment);
                addSegment(context, std::move(segment));
            }
        }
    }
    if (ringIndex == 0 && segments_.size() <= 1) {
        // Nothing around the centre: fill ring 1 with free space.
        Ref<SpecialItem> freeSpace = SpecialItemFactory::factoryFreeSpaceItem();
        freeSpace->setBothSizesInBytesToBytes(directory->sizeInBytes());
        if (colorScheme_)
            colorScheme_->cacheColorForFreeSpace(freeSpace.get());
        placeItem(context, freeSpace.get(), 1, span);
    }
    return true;
}

void TPLayout::colorGroupSegments()
{
    if (!colorScheme_)
        return;
    for (const TPSegmentRef& segment : smallerItemsGroupSegments_)
        colorScheme_->cacheColorForSmallerItemsGroup(static_cast<SpecialItem*>(segment->item()));
}

void TPLayout::recalculateSegmentsInRange(std::size_t location, std::size_t length)
{
    const std::size_t end = std::min(segments_.size(), location + std::min(length, segments_.size()));
    for (std::size_t i = location; i < end; ++i) {
        TPSegment& segment = *segments_[i];
        const TPSpan span = segment.span();
        segment.calculateWithSpan(TPSpan{span.position * displaySpan_.size + displaySpan_.position,
                                         span.size * displaySpan_.size});
    }
    if (host_)
        host_->layoutDidRecalculateSegments();
}

void TPLayout::recalculateAllSegments()
{
    recalculateSegmentsInRange(0, segments_.size());
}

std::size_t TPLayout::indexOfSegment(const TPSegment* segment) const
{
    const auto it = std::find_if(segments_.begin(), segments_.end(),
                                 [segment](const TPSegmentRef& s) { return s.get() == segment; });
    return it == segments_.end() ? TPNotFound : std::size_t(it - segments_.begin());
}

TPSegmentRef TPLayout::segmentFromItem(const Item* item, bool lookIntoSmallerGroups,
                                       std::size_t* outSegmentIndex) const
{
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i]->item() == item) {
            if (outSegmentIndex)
                *outSegmentIndex = i;
            return segments_[i];
        }
    }

    TPSegmentRef fallback;
    TPSegmentRef selected = host_ ? host_->selectedSegment() : nullptr;
    if (item && selected && selected->item() == item) {
        fallback = std::move(selected);
    } else if (item && item->specialType() == SpecialType::SmallerItemsGroup) {
        fallback = smallerItemsGroupSegmentFromItem(item);
    } else if (item && lookIntoSmallerGroups) {
        fallback = smallerItemsGroupSegmentHolding(item);
    }
    if (outSegmentIndex)
        *outSegmentIndex = fallback ? indexOfSegment(fallback.get()) : TPNotFound;
    return fallback;
}

TPSegmentRef TPLayout::smallerItemsGroupSegmentHolding(const Item* item) const
{
    // A folded item keeps its directory as its parent (the group is a view
    // over the directory's left-overs, not their parent), so the group that
    // holds it is found among the groups over that directory.
    const DirectoryItem* parent = item->parentDirectory();
    for (const TPSegmentRef& group : smallerItemsGroupSegments_) {
        const Item* groupItem = group->item();
        if (parent == groupItem)
            return group;
        if (!parent || groupItem->parentDirectory() != parent)
            continue;
        const auto folded = groupItem->childItems();
        if (std::find(folded.begin(), folded.end(), item) != folded.end())
            return group;
    }
    return nullptr;
}

TPSegmentRef TPLayout::smallerItemsGroupSegmentFromItem(const Item* group) const
{
    for (const TPSegmentRef& segment : smallerItemsGroupSegments_) {
        if (segment->item() == group)
            return segment;
    }
    return nullptr;
}

TPSegmentRef TPLayout::smallerItemsGroupSegmentFromParentDirectory(const DirectoryItem* directory) const
{
    for (const TPSegmentRef& segment : smallerItemsGroupSegments_) {
        if (segment->item()->parentDirectory() == directory)
            return segment;
    }
    return nullptr;
}

} // namespace qv
