// Special items, snapshots and the group of smaller items.

#include "engine/items/SmallerItemsGroupItem.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

// The item has no parent yet. An error flag is set apart from the size, so a snapshot whose size
// is unknown can be made with size 0.
Ref<SnapshotItem> snapshot(const char* name, uint64_t size, bool error = false)
{
    auto item = makeRef<SnapshotItem>();
    item->setName(name);
    item->setSizeInBytes(size);
    item->setSizeError(error);
    return item;
}

// A partial failure still gives a usable sum: 100 plus a failed 0 is 100 without an error. An
// empty item has no failed snapshot, so its size is a plain 0.
TEST(SpecialItemTest, SnapshotsItemSumsItsSnapshotsAndReportsErrorsOnlyWhenAllFail)
{
    auto empty = SpecialItemFactory::factorySnapshotsItem();
    empty->calculateSizeInBytes();
    EXPECT_FALSE(empty->isSizeError());
    EXPECT_EQ(empty->sizeInBytes(), 0u);

    auto one = SpecialItemFactory::factorySnapshotsItem();
    one->addObjectToChildItems(snapshot("a", 100));
    one->addObjectToChildItems(snapshot("b", 0, true));
    one->calculateSizeInBytes();
    EXPECT_FALSE(one->isSizeError());
    EXPECT_EQ(one->sizeInBytes(), 100u);

    auto both = SpecialItemFactory::factorySnapshotsItem();
    both->addObjectToChildItems(snapshot("a", 0, true));
    both->addObjectToChildItems(snapshot("b", 0, true));
    both->calculateSizeInBytes();
    EXPECT_TRUE(both->isSizeError());
}

TEST(SpecialItemTest, CollectingASnapshotLowersOnlyTheCurrentSizeOfTheSnapshotsItem)
{
    auto snapshots = SpecialItemFactory::factorySnapshotsItem();
    auto root = directory("root", {snapshots, file("f", 1000)});
    auto a = snapshot("a", 100), b = snapshot("b", 200);
    snapshots->addObjectToChildItems(a);
    snapshots->addObjectToChildItems(b);
    snapshots->calculateSizeInBytes();
    // Equal to the sum of the snapshots, 100 + 200. Together with the 1000 of the file it gives
    // the 1300 expected of root.
    snapshots->setFixedSizeInBytes(300);
    root->calculateSizeInBytes();
    EXPECT_EQ(root->sizeInBytes(), 1300u);

    // Takes effect without a new calculation: 300 - 100 leaves 200 as the current size, while the
    // original size stays at 300.
    a->setCollected(true);
    EXPECT_EQ(snapshots->sizeInBytes(), 200u);
    EXPECT_EQ(snapshots->originalSizeInBytes(), 300u);
    EXPECT_EQ(root->sizeInBytes(), 1300u) << "the fixed size stops the walk";
    // Calculating again must not bring the collected 100 back, nor lower the original size.
    snapshots->calculateSizeInBytes();
    EXPECT_EQ(snapshots->sizeInBytes(), 200u);
    EXPECT_EQ(snapshots->originalSizeInBytes(), 300u);

    // At 500 it is larger than "a" and "b", so it must move from last place to first.
    snapshots->addObjectToChildItems(snapshot("c", 500));
    snapshots->sortChildItemsBySizeNonRecursively();
    EXPECT_EQ(snapshots->childItems()[0]->name(), "c") << "the snapshots item sorts its children";
}

// The creator is the name without its trailing date or number, in its original case:
// "org.example.backup.42" gives "org.example.backup". A name without such an ending is kept whole.
// The third-party check ignores case, as the second row shows.
TEST(SpecialItemTest, SnapshotCreatorsAndThirdParties)
{
    struct Case {
        const char* name;
        const char* creator;
        bool thirdParty;
    } cases[] = {
        {"com.apple.TimeMachine.2026-12-12-101010.local", "com.apple.TimeMachine", false},
        {"COM.APPLE.TIMEMACHINE.2026-12-12-101010.local", "COM.APPLE.TIMEMACHINE", false},
        {"alpha.beta.gamma", "alpha.beta.gamma", true},
        {"org.example.backup.42", "org.example.backup", true},
        {"plain", "plain", true},
    };
    for (const auto& c : cases) {
        auto item = snapshot(c.name, 1);
        EXPECT_EQ(item->creatorName(), std::optional<std::string>(c.creator)) << c.name;
        EXPECT_EQ(item->isThirdParty(), c.thirdParty) << c.name;
        EXPECT_TRUE(item->isSnapshot());
    }
}

TEST(SpecialItemTest, FactoryMakesEachKindWithItsNameAndSetUp)
{
    test::ScopedEnglishTexts texts;
    // The default colour belongs to the factory and not to one item. It is set before the items
    // are made and has to be cleared again, or it would carry over into later tests.
    SpecialItemFactory::setDefaultTextColor(RGBA{0xFF112233});
    struct Case {
        Ref<SpecialItem> item;
        SpecialType type;
        const char* name;
    } cases[] = {
        {SpecialItemFactory::factoryFreeSpaceItem(), SpecialType::FreeSpace, "Free Space"},
        {SpecialItemFactory::factoryAvailableSpaceItem(), SpecialType::AvailableSpace, "Available Space"},
        {SpecialItemFactory::factoryHiddenSpaceItem(), SpecialType::HiddenSpace, "Hidden Space"},
        {SpecialItemFactory::factoryPurgeableSpaceItem(), SpecialType::PurgeableSpace, "Purgeable Space"},
        {SpecialItemFactory::factoryReservedSpaceItem(), SpecialType::ReservedSpace, "Reserved Space"},
        {SpecialItemFactory::factoryOtherUsersSpaceItem(), SpecialType::OtherUsersSpace, "Other Users' Space"},
        {SpecialItemFactory::factoryUnknownSpaceItem(), SpecialType::UnknownSpace, "Unknown Space"},
        {SpecialItemFactory::factorySnapshotsItem(), SpecialType::Snapshots, "Snapshots"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item->specialType(), c.type);
        EXPECT_EQ(c.item->name(), c.name);
        EXPECT_EQ(c.item->displayName(), c.name);
        EXPECT_FALSE(c.item->isSortable());
        EXPECT_FALSE(c.item->isCollapsibleInSmallerItems());
        EXPECT_FALSE(c.item->isPackage());
        EXPECT_EQ(c.item->isRestricted(), c.type == SpecialType::HiddenSpace);
        // Only these two kinds have a text colour after the factory has made them; the others
        // report none.
        const bool coloured = c.type == SpecialType::FreeSpace || c.type == SpecialType::AvailableSpace;
        EXPECT_EQ(c.item->textColor().has_value(), coloured);
    }
    EXPECT_EQ(cases[1].item->iconType(), 3);

    // The numeric value must select the same kind as the named factory method does, here reserved
    // space for 16.
    auto byType = SpecialItemFactory::factorySpecialItemByType(SpecialType(16));
    EXPECT_EQ(byType->name(), "Reserved Space");
    EXPECT_FALSE(SpecialItemFactory::isCreatableByType(128));
    EXPECT_FALSE(SpecialItemFactory::isCreatableByType(3));
    EXPECT_TRUE(SpecialItemFactory::isCreatableByType(32));

    // Sizes: fixed kinds take their fixed size, weigh 1, and print.
    auto freeSpace = SpecialItemFactory::factoryFreeSpaceItem();
    // Set before the calculation, which takes over 4096 as both the current and the original size.
    freeSpace->setFixedSizeInBytes(4096);
    freeSpace->calculateSizeInBytes();
    EXPECT_EQ(freeSpace->sizeInBytes(), 4096u);
    EXPECT_EQ(freeSpace->originalSizeInBytes(), 4096u);
    EXPECT_EQ(freeSpace->sizeInLinks(), 1u);
    freeSpace->setRawColor(RGBA{0x00445566});
    // With both the factory's default and the item's own colour cleared, the raw colour is what
    // remains. Its top byte is filled in, so 0x00445566 becomes 0xFF445566.
    SpecialItemFactory::setDefaultTextColor(std::nullopt);
    freeSpace->setTextColor(std::nullopt);
    EXPECT_EQ(freeSpace->defaultTextColor(), RGBA{0xFF445566});
}

// The group only borrows its items: they are listed in it, but their parent stays the real
// directory, also when they are taken out of the group and put back.
TEST(SpecialItemTest, SmallerItemsKeepTheirDirectoryAsParent)
{
    test::ScopedEnglishTexts texts;
    fixture::PathSource source("/data");
    auto dir = directory("data", {file("big", 1000), file("s1", 3), file("s2", 5)});
    dir->setIsTopmostDirectory(true);
    dir->setParentSource(&source);
    fixture::finish(dir.get());
    // Skips the first child, which relies on "big" being in front at this point. What is left is
    // "s2" with 5 and "s1" with 3, making the 8 bytes expected below.
    std::vector<Ref<Item>> small(dir->childItems().begin() + 1, dir->childItems().end());
    auto group = SpecialItemFactory::factorySmallerItemsGroupItem(dir.get(), small);

    EXPECT_EQ(group->specialType(), SpecialType::SmallerItemsGroup);
    EXPECT_EQ(group->sizeInBytes(), 8u);
    EXPECT_EQ(group->childItems()[0]->name(), "s2") << "the given order is kept";
    EXPECT_EQ(group->parentDirectory(), dir.get());
    EXPECT_EQ(dir->childCount(), 3u) << "the group is not one of the directory's children";
    for (const Ref<Item>& item : group->childItems())
        EXPECT_EQ(item->parentDirectory(), dir.get());
    // The group's own fullPath() adds its name to the directory's path, whereas PathItemVisitor
    // answers with the path of the directory alone.
    EXPECT_EQ(group->fullPath(), "/data/Smaller Objects");

    // The Ref keeps the item at hand across the removal, so it can be checked and added back.
    Ref<Item> s1 = group->childItems()[1];
    group->removeObjectFromChildItems(s1.get());
    EXPECT_EQ(s1->parentDirectory(), dir.get());
    group->addObjectToChildItems(s1);
    EXPECT_EQ(s1->parentDirectory(), dir.get());
    EXPECT_EQ(group->childCount(), 2u);
    // Detaches the tree from the source, which is a local object of this test.
    dir->setParentSource(nullptr);
}

} // namespace
} // namespace qv
