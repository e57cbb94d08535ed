// The collector, path stacks, the ascendant-directory stack and the integer array.

#include "engine/items/AscendentDirectoryStack.h"
#include "engine/items/Collector.h"
#include "engine/items/ItemPathStack.h"
#include "engine/streams/NSUIntegerArray.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/tests/support/ItemTreeFixture.h"

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

// The sizes the tests count on: raw holds 400, Photos 100 + 200 + 400 = 700, and the root 700 + 50
// + 50 = 800. The two notes files differ only in letter case, to catch comparisons that ignore it.
Ref<DirectoryItem> photoTree()
{
    auto root = directory("root", {
        directory("Photos", {file("a.jpg", 100), file("b.jpg", 200), directory("raw", {file("c.raw", 400)})}),
        file("notes.txt", 50),
        file("Notes.txt", 50),
    });
    fixture::finish(root.get());
    return root;
}

std::vector<std::string> names(const ItemArray& items)
{
    std::vector<std::string> result;
    for (const Ref<Item>& item : items)
        result.push_back(item->name());
    return result;
}

// What the collector view does when items are dropped: mark them, add them,
// and repair the marks of the items the new ones replaced.
void collect(Collector& collector, std::vector<Ref<Item>> items, ItemArray* inserted = nullptr,
             ItemArray* removed = nullptr)
{
    for (auto& item : items)
        item->setCollected(true);
    ItemArray in, out;
    collector.addCollectedItems(items, &in, &out);
    if (!out.empty()) {
        // The order matters for the sizes. The new marks are lifted first, then those of the
        // replaced items, and only then are the new items marked again. Photos is thus marked
        // while none of its replaced files is, and its ancestors lose its full 700 bytes.
        for (auto& item : items)
            item->setCollected(false);
        for (auto& item : out)
            item->setCollected(false);
        for (auto& item : items)
            item->setCollected(true);
    }
    if (inserted)
        *inserted = in;
    if (removed)
        *removed = out;
}

// Collected bytes leave the sizes of the ancestors, so each step checks the root's size as well as
// the collector's content.
TEST(CollectorTest, AFolderReplacesItsCollectedFilesAndCoversLaterOnes)
{
    auto root = photoTree();
    Ref<Item> photos = fixture::find(root.get(), "Photos");
    Ref<Item> a = fixture::find(root.get(), "Photos/a.jpg");
    Ref<Item> c = fixture::find(root.get(), "Photos/raw/c.raw");

    Collector collector;
    ItemArray inserted, removed;
    collect(collector, {a}, &inserted, &removed);
    collect(collector, {c}, &inserted, &removed);
    // Larger items come first, whatever the order of the drops: 400 bytes before 100.
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"c.raw", "a.jpg"}));
    // 800 - 100 - 400 = 300.
    EXPECT_EQ(root->sizeInBytes(), 300u);

    collect(collector, {photos}, &inserted, &removed);
    EXPECT_EQ(names(inserted), (std::vector<std::string>{"Photos"}));
    EXPECT_EQ(names(removed), (std::vector<std::string>{"c.raw", "a.jpg"}));
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"Photos"}));
    EXPECT_FALSE(a->isCollected());
    // 800 - 700 = 100: the two files collected earlier are not subtracted a second time.
    EXPECT_EQ(root->sizeInBytes(), 100u);
    // A collected folder keeps its own size; only the directories above it shrink.
    EXPECT_EQ(photos->sizeInBytes(), 700u);

    // A file inside the collected folder is skipped, and the sizes stay right.
    Ref<Item> b = fixture::find(root.get(), "Photos/b.jpg");
    collect(collector, {b}, &inserted, &removed);
    EXPECT_TRUE(inserted.empty());
    // The helper marked the file before adding it and replaced nothing, so its repair step did not
    // run. The collector itself must take the mark off an item it skips.
    EXPECT_FALSE(b->isCollected());
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"Photos"}));
    EXPECT_EQ(root->sizeInBytes(), 100u);
    EXPECT_EQ(photos->sizeInBytes(), 700u);

    // The same item twice is inserted once.
    collect(collector, {photos}, &inserted, &removed);
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(collector.collectedItems().size(), 1u);
}

TEST(CollectorTest, KeepsSizeThenNameOrderAndRemovesAndPrunes)
{
    auto root = photoTree();
    Collector collector;
    collect(collector, {fixture::find(root.get(), "notes.txt"), fixture::find(root.get(), "Photos/b.jpg")});
    collect(collector, {fixture::find(root.get(), "Notes.txt"), fixture::find(root.get(), "Photos/raw")});
    // Both notes files have 50 bytes, and the lower-case name comes first, the opposite of plain
    // byte order.
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"raw", "b.jpg", "notes.txt", "Notes.txt"}));

    // Marking an item deleted does not take it out of the collector; the prune below does.
    fixture::find(root.get(), "Photos/raw")->setDeleted(true);
    collector.pruneDeletedItems();
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"b.jpg", "notes.txt", "Notes.txt"}));
    collector.removeCollectedItems(std::vector<Ref<Item>>{fixture::find(root.get(), "notes.txt")});
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"b.jpg", "Notes.txt"}));
    collector.reset();
    EXPECT_TRUE(collector.isEmpty());
}

// Random drops on a tree: the collector never holds an item with its
// descendant, every item in it is marked, and the sizes of the directories
// always equal what the uncollected files hold.
TEST(CollectorTest, NeverHoldsAnItemTogetherWithItsDescendant)
{
    auto root = directory("root");
    std::vector<Ref<Item>> all;
    for (int i = 0; i < 3; ++i) {
        auto d = directory("d" + std::to_string(i));
        for (int j = 0; j < 3; ++j) {
            auto e = directory("e" + std::to_string(j));
            for (int k = 0; k < 3; ++k) {
                // Gives each of the 27 files its own size, from 1 to 223: i = 2, j = 1, k = 0
                // gives 211. Names repeat across folders, so items can be told apart only by
                // identity or path.
                auto f = file("f" + std::to_string(k), uint64_t(1 + i * 100 + j * 10 + k));
                e->addObjectToChildItems(f);
                all.push_back(f);
            }
            d->addObjectToChildItems(e);
            all.push_back(e);
        }
        root->addObjectToChildItems(d);
        all.push_back(d);
    }
    fixture::finish(root.get());
    const uint64_t total = root->sizeInBytes();

    // The fixed seed repeats the same drops on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    Collector collector;
    for (int round = 0; round < 300; ++round) {
        Ref<Item> pick = all[random() % all.size()];
        // Every fifth round takes something out instead; when the collector is empty the round
        // falls through to a drop.
        if (round % 5 == 4 && !collector.isEmpty()) {
            Ref<Item> victim = collector.collectedItems()[random() % collector.collectedItems().size()];
            collector.removeCollectedItems(std::vector<Ref<Item>>{victim});
            // The mark must be down before the size check below, because the victim's bytes count
            // towards the root again.
            victim->setCollected(false);
        } else if (!pick->isAscenderCollected() || round % 2) {
            // Odd rounds also drop items that lie inside a collected folder, which the collector
            // has to skip. Even rounds drop only items with no collected ancestor.
            collect(collector, {pick});
        }
        uint64_t collectedBytes = 0;
        for (const Ref<Item>& a : collector.collectedItems()) {
            ASSERT_TRUE(a->isCollected());
            collectedBytes += a->originalSizeInBytes();
            // The pairs include each folder with itself, so a folder must not count as its own
            // descendant.
            for (const Ref<Item>& b : collector.collectedItems())
                ASSERT_FALSE(a->isDirectory() && b->isDescendentOf(static_cast<DirectoryItem*>(a.get())))
                    << b->fullPath() << " inside " << a->fullPath();
        }
        // Plain subtraction is right only because no collected item contains another; an overlap
        // would subtract the same bytes twice.
        ASSERT_EQ(root->sizeInBytes(), total - collectedBytes) << "round " << round;
    }
}

// Saves the collected items as paths below one root and looks them up below another, as after a
// rescan. The pointers are compared with the new tree's items, so holding on to the old ones would
// fail.
TEST(PathStackTest, FindsItemsAgainInARebuiltTreeByExactNames)
{
    auto old = photoTree();
    Collector collector;
    collect(collector, {fixture::find(old.get(), "Photos/raw/c.raw"), fixture::find(old.get(), "notes.txt")});
    collector.savePathStacksToAscendentItem(old.get());

    auto rebuilt = photoTree();
    collector.resolveSavedPathStacksFromAscendentItem(rebuilt.get(), {});
    ASSERT_EQ(collector.collectedItems().size(), 2u);
    EXPECT_EQ(collector.collectedItems()[0].get(), fixture::find(rebuilt.get(), "Photos/raw/c.raw"));
    EXPECT_EQ(collector.collectedItems()[1].get(), fixture::find(rebuilt.get(), "notes.txt"))
        << "not its sibling Notes.txt";
    // Resolving uses up the saved paths, so they must be saved again before the next rebuild.
    EXPECT_FALSE(collector.hasSavedPathStacks());

    // A rescan that finds "photos" where "Photos" was: a different folder.
    collector.savePathStacksToAscendentItem(rebuilt.get());
    auto renamed = photoTree();
    // Only the folder is renamed. The file c.raw is lost because its path goes through "Photos",
    // while notes.txt sits directly under the root and is still found.
    fixture::find(renamed.get(), "Photos")->setName("photos");
    collector.resolveSavedPathStacksFromAscendentItem(renamed.get(), {});
    EXPECT_EQ(names(collector.collectedItems()), (std::vector<std::string>{"notes.txt"}));
}

// A special item is stored by its type and an ordinary one by its name, so a file that happens to
// be called "FreeSpace" cannot be mistaken for the free-space item.
TEST(PathStackTest, MarkersStandForSpecialItemsAndNeverForNames)
{
    auto freeSpace = SpecialItemFactory::factoryFreeSpaceItem();
    auto root = directory("root", {freeSpace, file("FreeSpace", 10)});
    auto stack = ItemPathStack::pathStackForItem(freeSpace.get(), root.get());
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->pathComponents(), (std::vector<ItemPathStack::Component>{ItemPathStack::Component::marker(SpecialType::FreeSpace)}));
    auto fileStack = ItemPathStack::pathStackForItem(fixture::find(root.get(), "FreeSpace"), root.get());
    EXPECT_EQ(fileStack->pathComponents()[0], ItemPathStack::Component::named("FreeSpace"));

    auto newFree = SpecialItemFactory::factoryFreeSpaceItem();
    auto rebuilt = directory("root", {file("FreeSpace", 10), newFree});
    SpecialItemMap specials{{SpecialType::FreeSpace, newFree}};
    // A marker is resolved through the map passed in, not by searching the children: with an empty
    // map the same tree gives null, although the new item is there.
    EXPECT_EQ(stack->resolveFromAscendentItem(rebuilt.get(), false, specials), newFree.get());
    EXPECT_EQ(stack->resolveFromAscendentItem(rebuilt.get(), false, {}), nullptr);
    EXPECT_EQ(fileStack->resolveFromAscendentItem(rebuilt.get(), false, specials), rebuilt->childItems()[0].get());

    // The ancestor itself, items elsewhere, and a file where a folder is required.
    EXPECT_TRUE(ItemPathStack::pathStackForItem(root.get(), root.get())->pathComponents().empty());
    // An empty path means the ancestor itself, and this holds even when a folder is required,
    // since the root is one.
    EXPECT_EQ(ItemPathStack().resolveFromAscendentItem(rebuilt.get(), true, {}), rebuilt.get());
    auto elsewhere = directory("elsewhere", {file("x", 1)});
    // An item outside the ancestor gives no stack at all, unlike the ancestor itself, which gives
    // an empty one.
    EXPECT_FALSE(ItemPathStack::pathStackForItem(elsewhere->childItems()[0].get(), root.get()));
    // The path does lead to a file, but the second argument asks for a folder, so the result is
    // null.
    EXPECT_EQ(fileStack->resolveFromAscendentItem(rebuilt.get(), true, specials), nullptr);
    // Inner components must be folders.
    ItemPathStack through({ItemPathStack::Component::named("FreeSpace"), ItemPathStack::Component::named("x")});
    // In the rebuilt tree "FreeSpace" is a file, so the lookup cannot descend to "x" and ends with
    // null.
    EXPECT_EQ(through.resolveFromAscendentItem(rebuilt.get(), false, {}), nullptr);
}

TEST(AscendentDirectoryStackTest, SiblingsShareTheirAncestorsOnceAndTheDeepestComesFirst)
{
    auto root = directory("root", {directory("a", {directory("b", {file("f", 1)}), directory("c")})});
    auto* a = static_cast<DirectoryItem*>(fixture::find(root.get(), "a"));
    auto* b = static_cast<DirectoryItem*>(fixture::find(root.get(), "a/b"));
    auto* c = static_cast<DirectoryItem*>(fixture::find(root.get(), "a/c"));
    AscendentDirectoryStack stack;
    // Adds c and its ancestors a and root; the next call finds those two already present and adds
    // only b.
    stack.addUniqueAscend(c);
    stack.addUniqueAscend(b);
    ASSERT_EQ(stack.directories().size(), 4u); // c, a, root, b
    // Sorts by depth and clears each directory's recalculation flag. Parents end up after their
    // children, so work done in list order can build a folder's values from finished ones.
    stack.sortAndReset();
    std::vector<DirectoryItem*> order;
    for (const auto& d : stack.directories()) {
        order.push_back(d.get());
        EXPECT_FALSE(d->needsRecalculation());
    }
    // At equal depth the order of adding is kept: c was added before b.
    EXPECT_EQ(order, (std::vector<DirectoryItem*>{c, b, a, root.get()}));
}

TEST(NSUIntegerArrayTest, GrowsByAppendingAndKeepsValuesWhenResized)
{
    NSUIntegerArray empty(0);
    empty.appendItem(42);
    // Appending to a full array grows it by exactly one slot, so the capacity doubles as the
    // number of items: 1 here and 1001 after the loop.
    ASSERT_EQ(empty.capacity(), 1u);
    EXPECT_EQ(empty.items()[0], 42u);
    for (uint64_t i = 0; i < 1000; ++i)
        empty.appendItem(i);
    EXPECT_EQ(empty.capacity(), 1001u);
    // Index 0 still holds 42, so the loop's last value, 999, sits at index 1000.
    EXPECT_EQ(empty[1000], 999u);

    NSUIntegerArray array(3);
    for (uint64_t i = 0; i < 3; ++i)
        array.items()[i] = i * 10;
    // Shrinking drops values from the end: 0, 10, 20 becomes 0, 10.
    array.setCapacity(2);
    EXPECT_EQ(array.capacity(), 2u);
    EXPECT_EQ(array[1], 10u);
    NSUIntegerArray moved = std::move(array);
    EXPECT_EQ(moved.capacity(), 2u);
    // A moved-from array reports no capacity, so it does not claim the storage it gave away.
    EXPECT_EQ(array.capacity(), 0u);
}

} // namespace
} // namespace qv
