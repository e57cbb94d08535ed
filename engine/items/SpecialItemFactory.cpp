/*
 * Makes the special items, each with its type and a localised name, and leaves the sizes of all
 * but the groups to the caller. Free and available space also copy the shared default text colour
 * as it stands at that moment, so it has to be set before they are made. A raw type number goes
 * through isCreatableByType first, then factorySpecialItemByType, which asserts and returns null
 * for a type it does not make.
 */
#include "engine/items/SpecialItemFactory.h"

#include <atomic>

#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"

namespace qv {

namespace {

// Bit 32 marks a colour as set; the low 32 bits hold it.
std::atomic<uint64_t> defaultTextColorWord{0};

Ref<SpecialItem> make(SpecialType type, const char* key)
{
    auto item = makeRef<SpecialItem>(type);
    item->setName(localizedString("ReportPageView", key));
    return item;
}

} // namespace

void SpecialItemFactory::setDefaultTextColor(std::optional<RGBA> color)
{
    // The marker bit keeps a set colour of value 0 (stored as 0x100000000) apart from no colour
    // (stored as 0). Flag and colour share one atomic word, so a reader on another thread never
    // sees one without the other.
    defaultTextColorWord.store(color ? (uint64_t(1) << 32 | color->value) : 0);
}

std::optional<RGBA> SpecialItemFactory::defaultTextColor()
{
    const uint64_t word = defaultTextColorWord.load();
    if (!(word >> 32))
        return std::nullopt;
    // The cast drops the marker bit: 0x1FF102030 gives 0xFF102030.
    return RGBA{uint32_t(word)};
}

Ref<SpecialItem> SpecialItemFactory::factoryFreeSpaceItem()
{
    auto item = make(SpecialType::FreeSpace, "Report_FreeSpace");
    item->setTextColor(defaultTextColor());
    return item;
}

Ref<SpecialItem> SpecialItemFactory::factoryAvailableSpaceItem()
{
    auto item = make(SpecialType::AvailableSpace, "Report_AvailableSpace");
    item->setTextColor(defaultTextColor());
    item->setIconType(3);
    return item;
}

Ref<SpecialItem> SpecialItemFactory::factoryHiddenSpaceItem()
{
    auto item = make(SpecialType::HiddenSpace, "Report_HiddenSpace");
    item->setAlwaysRestricted(true);
    // Hidden space gets its size by summing its children, unlike the plain space items, which hold
    // none here.
    item->makeChildItems();
    return item;
}

Ref<SpecialItem> SpecialItemFactory::factoryPurgeableSpaceItem()
{
    return make(SpecialType::PurgeableSpace, "Report_PurgeableSpace");
}

Ref<SpecialItem> SpecialItemFactory::factoryReservedSpaceItem()
{
    return make(SpecialType::ReservedSpace, "Report_ReservedSpace");
}

Ref<SpecialItem> SpecialItemFactory::factoryOtherUsersSpaceItem()
{
    return make(SpecialType::OtherUsersSpace, "Report_OtherUsersSpace");
}

Ref<SpecialItem> SpecialItemFactory::factoryUnknownSpaceItem()
{
    return make(SpecialType::UnknownSpace, "Report_UnknownSpace");
}

Ref<SpecialItem> SpecialItemFactory::factorySnapshotsItem()
{
    auto item = make(SpecialType::Snapshots, "Report_Snapshots");
    // As for hidden space, the size is a sum over the children.
    item->makeChildItems();
    return item;
}

Ref<SmallerItemsGroupItem> SpecialItemFactory::factorySmallerItemsGroupItem(DirectoryItem* parentDirectory,
                                                                            std::span<const Ref<Item>> smallerItems)
{
    auto group = makeRef<SmallerItemsGroupItem>(parentDirectory, smallerItems);
    group->setName(localizedString("ReportPageView", "Report_SmallerObjects"));
    return group;
}

// The sizes in `rest` are taken as given, so they must already leave out the placed, collected and
// hidden children; otherwise the group's size disagrees with the members gathered later. Moving
// `rest` on spares a copy of a long placed list.
Ref<SmallerItemsGroupItem> SpecialItemFactory::factorySmallerItemsGroupItemOverRest(DirectoryItem* parentDirectory,
                                                                                    SmallerItemsGroupItem::Rest rest)
{
    auto group = makeRef<SmallerItemsGroupItem>(parentDirectory, std::move(rest));
    group->setName(localizedString("ReportPageView", "Report_SmallerObjects"));
    return group;
}

// Takes the raw number, so a value that is no known type answers false. The six types here are the
// ones factorySpecialItemByType makes: a type added to one switch has to be added to the other.
bool SpecialItemFactory::isCreatableByType(uint8_t type)
{
    switch (SpecialType(type)) {
    case SpecialType::FreeSpace:
    case SpecialType::AvailableSpace:
    case SpecialType::HiddenSpace:
    case SpecialType::PurgeableSpace:
    case SpecialType::ReservedSpace:
    case SpecialType::UnknownSpace:
        return true;
    default:
        return false;
    }
}

Ref<SpecialItem> SpecialItemFactory::factorySpecialItemByType(SpecialType type)
{
    switch (type) {
    case SpecialType::FreeSpace:
        return factoryFreeSpaceItem();
    case SpecialType::AvailableSpace:
        return factoryAvailableSpaceItem();
    case SpecialType::HiddenSpace:
        return factoryHiddenSpaceItem();
    case SpecialType::PurgeableSpace:
        return factoryPurgeableSpaceItem();
    case SpecialType::ReservedSpace: // a cloud tree's other users' space shares the type
        return factoryReservedSpaceItem();
    case SpecialType::UnknownSpace:
        return factoryUnknownSpaceItem();
    // A group needs its directory and its members, which a type alone cannot give.
    case SpecialType::SmallerItemsGroup:
        QV_ASSERT(false, "Cannot create smaller items group by special item type");
        return nullptr;
    // Snapshots and OtherUsersSpace end here too, as their items come only from their own
    // factories.
    default:
        QV_ASSERT(false, "Invalid case %d for special item type", int(type));
        return nullptr;
    }
}

} // namespace qv
