/*
 * Lets the special type decide how an item is sized, weighed in links and sorted. Hidden space and
 * snapshots add up their children, the smaller items group sums as a directory, and the other
 * types keep the size imposed on them. The type can be changed later, so it is tested at each
 * call.
 */
#include "engine/items/SpecialItem.h"

#include "engine/items/ItemVisitorProtocol.h"

namespace qv {

std::optional<RGBA> SpecialItem::defaultTextColor() const
{
    if (textColor_)
        return textColor_;
    return RGBA{rawColor().value | 0xFF000000u};
}

uint64_t SpecialItem::sizeInLinks() const
{
    return weighsAsDirectory() ? DirectoryItem::sizeInLinks() : 1;
}

uint64_t SpecialItem::originalSizeInLinks() const
{
    return weighsAsDirectory() ? DirectoryItem::originalSizeInLinks() : 1;
}

void SpecialItem::sortChildItemsBySizeRecursively()
{
    if (specialType_ == SpecialType::Snapshots)
        DirectoryItem::sortChildItemsBySizeRecursively();
}

void SpecialItem::sortChildItemsBySizeNonRecursively()
{
    if (specialType_ == SpecialType::Snapshots)
        DirectoryItem::sortChildItemsBySizeNonRecursively();
}

void SpecialItem::calculateSizeInBytes()
{
    switch (specialType_) {
    case SpecialType::HiddenSpace:
    case SpecialType::Snapshots: {
        isSizeError_ = false;
        uint64_t current = 0, original = 0;
        // False without children, so an empty snapshots item is not in error; one child without an
        // error is enough to clear it.
        bool allInError = !childItems_.empty();
        for (const Ref<Item>& child : childItems_) {
            // A collected child leaves the current size but stays in the original one: children of
            // 3 and 5 bytes, the second collected, give 3 and 8.
            if (!child->isCollected())
                current = saturatingAdd(current, child->fixedSizeInBytes());
            original = saturatingAdd(original, child->fixedOriginalSizeInBytes());
            allInError = allInError && child->isSizeError();
        }
        setCurrentSizeInBytes(current);
        setOriginalSizeInBytes(original);
        // Hidden space ends with the flag clear even when all its children are in error.
        if (specialType_ == SpecialType::Snapshots && allInError)
            isSizeError_ = true;
        break;
    }
    case SpecialType::SmallerItemsGroup:
        DirectoryItem::calculateSizeInBytes();
        break;
    default:
        setBothSizesInBytesToBytes(hasFixedSizeInBytes() ? fixedSizeInBytes() : 0);
        break;
    }
}

void SpecialItem::acceptVisitor(ItemVisitorProtocol& visitor)
{
    visitor.visitSpecialItem(this);
}

} // namespace qv
