// Directories, files and fixed-size directories: sizes, collecting, shares,
// ordering, packages.

#include "engine/items/ChildItemsPin.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/FixedDirectoryItem.h"
#include "engine/items/ItemComparators.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "engine/items/SpecialItem.h"
#include "engine/tests/support/ItemTreeFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

std::vector<std::string> names(std::span<const Ref<Item>> items)
{
    std::vector<std::string> result;
    for (const Ref<Item>& item : items)
        result.push_back(item->name());
    return result;
}

// Weight in links is summed from the bottom up: an empty file gives 1, a folder gives the sum of
// its children, and a folder without children counts as 1 itself. So deep adds the 1 of c and
// nothing of its own, which is why root reads 4 and not 5.
TEST(DirectoryItemTest, EmptyTreesWeighInLinks)
{
    // files below: a(1) + b(1) + empty(1) + deep/c(1) = 4
    auto root = directory("root", {
        file("a", 0), file("b", 0), directory("empty"),
        directory("deep", {file("c", 0)}),
    });
    fixture::finish(root.get());
    EXPECT_EQ(root->sizeInBytes(), 0u);
    EXPECT_TRUE(root->hasSizeInLinks());
    EXPECT_EQ(root->sizeInLinks(), 4u);
    EXPECT_EQ(root->originalSizeInLinks(), 4u);
    EXPECT_EQ(static_cast<DirectoryItem*>(fixture::find(root.get(), "empty"))->sizeInLinks(), 1u);

    // Among empty siblings the heavier weight sorts first.
    auto parent = directory("p", {directory("light", {file("x", 0)}),
                                  directory("heavy", {file("x", 0), file("y", 0), file("z", 0)})});
    // light goes in first with weight 1 and heavy second with weight 3, so the expected order
    // shows that finish sorts.
    fixture::finish(parent.get());
    EXPECT_EQ(names(parent->childItems()), (std::vector<std::string>{"heavy", "light"}));
    root->assertSizeInLinksRecursively(true, false);
}

TEST(DirectoryItemTest, APinKeepsTheChildrenThatLeaveUntilItsLastCopyGoes)
{
    // Every way a child leaves its folder, while plain pointers to the
    // children are held under two pins; a reference of the test's own on
    // each shows when the pins let go.
    auto dir = directory("d", {file("a", 4), file("b", 3), file("c", 2), file("e", 1)});
    fixture::finish(dir.get());
    // finish has sorted by size, so the indices follow 4, 3, 2, 1: watched[0] is a, [1] is b, [2]
    // is c and [3] is e. Each copied Ref adds one reference, which keeps the item readable after
    // the folder lets go of it.
    std::vector<Ref<Item>> watched(dir->childItems().begin(), dir->childItems().end());
    const auto counts = [&] {
        std::vector<uint32_t> result;
        for (const Ref<Item>& item : watched)
            result.push_back(item->referenceCount());
        return result;
    };
    auto pin = std::make_unique<ChildItemsPin>(dir.get());
    auto second = std::make_unique<ChildItemsPin>(dir.get());
    dir->removeObjectFromChildItems(watched[0].get());
    dir->replaceObject(watched[1].get(), file("b2", 3));
    // The list is now b2, c, e: a was removed and b2 took the slot of b, so index 1 is c.
    dir->removeObjectFromChildItemsAtIndex(1); // c
    ItemArray released = dir->releaseChildItems(); // b2 and e
    // The returned array holds references of its own. Without clear(), e would count 3 below
    // instead of 2.
    released.clear();
    // Five are kept though four are watched: a, b, c, e and also b2, which joined after both pins
    // were made. The counts of 2 that follow are the test's own reference plus one kept reference,
    // so two pins on a folder share a single reference per child and do not add one each.
    EXPECT_EQ(ChildItemsPin::keptCount(dir.get()), 5u);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 2, 2}));

    second.reset();
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 2, 2})) << "one pin still holds them";
    pin.reset();
    EXPECT_EQ(ChildItemsPin::keptCount(dir.get()), 0u);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 1, 1, 1}));

    // Unpinned, a leaving child goes at once.
    dir->replaceChildItems({watched[0]});
    dir->resetChildItems();
    EXPECT_EQ(watched[0]->referenceCount(), 1u);
    EXPECT_EQ(ChildItemsPin::keptCount(dir.get()), 0u);
}

// A collected item leaves the current size of its folder but not the original size: the links fall
// from 2 to 1 and come back to 2, while the original stays at 2.
TEST(DirectoryItemTest, CollectingAnEmptyFileLowersTheCurrentWeightOnly)
{
    auto dir = directory("d", {file("a", 0), file("b", 0)});
    fixture::finish(dir.get());
    EXPECT_EQ(dir->sizeInLinks(), 2u);
    fixture::find(dir.get(), "a")->setCollected(true);
    EXPECT_EQ(dir->sizeInLinks(), 1u);
    EXPECT_EQ(dir->originalSizeInLinks(), 2u);
    fixture::find(dir.get(), "a")->setCollected(false);
    EXPECT_EQ(dir->sizeInLinks(), 2u);

    auto other = directory("o", {file("a", 5)});
    // The 5 bytes of the child do not matter here: writing 0 into both sizes is enough to put the
    // current and the original size into links.
    other->setBothSizesInBytesToBytes(0);
    EXPECT_TRUE(other->hasSizeInLinks());
    EXPECT_TRUE(other->hasOriginalSizeInLinks());
    EXPECT_EQ(other->sizeInBytes(), 0u);
}

// A fixed-size directory carries two numbers: the fixed value it gives to its parent, and the sum
// of its children, which sizeInBytes returns. Collecting f changes the sums up to and including
// fixed, 150 - 100 = 50, and root goes on counting the fixed 500.
TEST(DirectoryItemTest, CollectingAdjustsAncestorsUpToTheFirstFixedSize)
{
    auto fixed = makeRef<FixedDirectoryItem>();
    fixed->setName("fixed");
    auto root = directory("root", {fixed, file("other", 1000)});
    auto inner = directory("inner", {file("f", 100), file("g", 50)});
    fixed->addObjectToChildItems(inner);
    fixture::finish(root.get());
    // The fixed value is set after finish has summed the tree, so root has to be summed again: 500
    // + 1000 = 1500, where the children of fixed would give 150 + 1000 = 1150.
    fixed->setFixedSizeInBytes(500);
    root->calculateSizeInBytes();
    EXPECT_EQ(root->sizeInBytes(), 1500u);
    EXPECT_TRUE(fixture::find(root.get(), "fixed/inner/f")->isInsideFixedSize());

    Item* f = fixture::find(root.get(), "fixed/inner/f");
    f->setCollected(true);
    EXPECT_EQ(inner->sizeInBytes(), 50u);
    EXPECT_EQ(fixed->sizeInBytes(), 50u);
    EXPECT_EQ(root->sizeInBytes(), 1500u) << "the walk stops at the fixed-size directory";
    EXPECT_EQ(inner->originalSizeInBytes(), 150u);
    // setCollected acts on a change of state. If a repeated call subtracted again, inner would go
    // from 50 to 50 - 100 and wrap around, since sizes are unsigned.
    f->setCollected(true); // again: nothing changes
    EXPECT_EQ(inner->sizeInBytes(), 50u);
    f->setCollected(false);
    EXPECT_EQ(inner->sizeInBytes(), 150u);
    EXPECT_EQ(fixed->sizeInBytes(), 150u);

    // Without a fixed value, fixedSizeInBytes falls back to the sum of the children, 150.
    fixed->resetFixedSizeInBytes();
    EXPECT_FALSE(f->isInsideFixedSize());
    EXPECT_EQ(fixed->fixedSizeInBytes(), 150u);
}

TEST(DirectoryItemTest, CollectingBelowACollectedFolderLeavesTheFoldersAboveAlone)
{
    // root(100) > K(60) > N(50); collecting K then N must not take N's bytes
    // out of root a second time (which would underflow).
    auto root = directory("root", {directory("K", {file("N", 50), file("m", 10)}), file("other", 40)});
    fixture::finish(root.get());
    Item* K = fixture::find(root.get(), "K");
    Item* N = fixture::find(root.get(), "K/N");
    // K takes its 60 out of root, 100 - 60 = 40. From then on a change of N ends at K, whose own
    // sum drops to 60 - 50 = 10.
    K->setCollected(true);
    EXPECT_EQ(root->sizeInBytes(), 40u);
    N->setCollected(true);
    EXPECT_EQ(K->sizeInBytes(), 10u);
    EXPECT_EQ(root->sizeInBytes(), 40u);
    // N comes back first, while K is still collected, so its 50 go to K alone. K then returns its
    // full 60 and root reads 100; had root taken the 50 as well, it would end at 150.
    N->setCollected(false);
    K->setCollected(false);
    EXPECT_EQ(root->sizeInBytes(), 100u);
    EXPECT_EQ(K->sizeInBytes(), 60u);
}

TEST(DirectoryItemTest, SharesOfADirectoryNeverExceedOne)
{
    auto dir = directory("d", {file("big", 60), file("small", 40)});
    fixture::finish(dir.get());
    Item* big = fixture::find(dir.get(), "big");
    // The flag picks the sizes compared: false takes the current ones, true the original ones.
    // Here that is 60 / 100.
    EXPECT_DOUBLE_EQ(big->sizeRelativeToDirectory(dir.get(), false), 0.6);
    big->setCollected(true); // the directory now holds 40 bytes
    // The plain quotient would be 60 / 40 = 1.5, so the share is capped at 1.0. The original sizes
    // still give 60 / 100.
    EXPECT_DOUBLE_EQ(big->sizeRelativeToDirectory(dir.get(), false), 1.0);
    EXPECT_DOUBLE_EQ(big->sizeRelativeToDirectory(dir.get(), true), 0.6);
    EXPECT_DOUBLE_EQ(big->uncollectedSizeRelativeToDirectory(dir.get()), 0.6);

    // Inside a fixed size: the fixed value counts, and the share stays <= 1.
    auto fixed = makeRef<FixedDirectoryItem>();
    auto top = directory("top", {fixed, file("x", 100)});
    fixed->addObjectToChildItems(file("inside", 300));
    // Sums are taken by hand from the bottom up: fixed first with its 300, then top, which counts
    // the fixed 100 and the 100 of x.
    fixed->calculateSizeInBytes();
    fixed->setFixedSizeInBytes(100);
    top->calculateSizeInBytes();
    Item* inside = fixed->childItems()[0].get();
    EXPECT_LE(inside->sizeRelativeToDirectory(top.get(), false), 1.0);
    EXPECT_DOUBLE_EQ(fixed->sizeRelativeToDirectory(top.get(), false), 0.5);
    EXPECT_DOUBLE_EQ(inside->sizeRelativeToDirectory(fixed.get(), false), 1.0);
}

// A share through a fixed-size directory is a product: the share within fixed times the share of
// fixed in top. For f1 that is 30 / 100 * 100 / 200 = 0.15.
TEST(DirectoryItemTest, SharesThroughAFixedSizeDirectoryAndSignificance)
{
    // top(200) > [F fixed 100 > [f1 30, f2 70], x 100]
    auto fixed = makeRef<FixedDirectoryItem>();
    fixed->addObjectToChildItems(file("f1", 30));
    fixed->addObjectToChildItems(file("f2", 70));
    fixed->calculateSizeInBytes();
    fixed->setFixedSizeInBytes(100);
    auto top = directory("top", {fixed, file("x", 100)});
    top->calculateSizeInBytes();
    // The indices rely on insertion order. calculateSizeInBytes sums without sorting; a sort by
    // size would put f2 with 70 ahead of f1 with 30.
    Item* f1 = fixed->childItems()[0].get();
    Item* f2 = fixed->childItems()[1].get();
    Item* x = top->childItems()[1].get();

    EXPECT_DOUBLE_EQ(f1->uncollectedSizeRelativeToDirectory(top.get()), 0.15);
    f1->setCollected(true);
    EXPECT_EQ(fixed->sizeInBytes(), 70u);
    EXPECT_EQ(top->sizeInBytes(), 200u);
    // The share stays put while the item leaves, so its segment can animate.
    EXPECT_DOUBLE_EQ(f1->uncollectedSizeRelativeToDirectory(top.get()), 0.15);
    // The current share divides by what is left in fixed, 70 instead of 100, so it jumps from 0.15
    // to about 0.214 when f1 is collected.
    EXPECT_DOUBLE_EQ(f1->sizeRelativeToDirectory(top.get(), false), 30.0 / 70.0 * 0.5);

    f1->setCollected(false);
    // f1 is significant while something else under top is still uncollected. With f2 gone x
    // remains; with x gone too f1 stands alone and the answer turns false.
    EXPECT_TRUE(f1->isSignificantChildRelativeToDirectory(top.get()));
    f2->setCollected(true);
    EXPECT_TRUE(f1->isSignificantChildRelativeToDirectory(top.get())) << "x still shows";
    x->setCollected(true);
    EXPECT_FALSE(f1->isSignificantChildRelativeToDirectory(top.get()));
}

// With 0 bytes everywhere a share in bytes would divide zero by zero, so the weight in links has
// to supply both numbers.
TEST(DirectoryItemTest, UncollectedShareOfAnEmptyTreeUsesLinks)
{
    auto dir = directory("d", {file("a", 0), file("b", 0), file("c", 0)});
    fixture::finish(dir.get());
    Item* a = fixture::find(dir.get(), "a");
    EXPECT_DOUBLE_EQ(a->uncollectedSizeRelativeToDirectory(dir.get()), 1.0 / 4.0); // 1 / (3 + 1)
    EXPECT_TRUE(a->isSignificantChildRelativeToDirectory(dir.get()));
    fixture::find(dir.get(), "b")->setCollected(true);
    fixture::find(dir.get(), "c")->setCollected(true);
    EXPECT_FALSE(a->isSignificantChildRelativeToDirectory(dir.get()));
}

TEST(DirectoryItemTest, SortOrdersPutSpecialItemsFirst)
{
    auto freeSpace = makeRef<SpecialItem>(SpecialType::FreeSpace);
    freeSpace->setName("Free");
    freeSpace->setFixedSizeInBytes(5);
    auto dir = directory("d", {file("ten", 10), freeSpace, file("twenty", 20)});
    // Special items come first whatever their size: Free has 5 bytes, less than either file. The
    // files then go from large to small.
    dir->sortChildItemsBySizeNonRecursively();
    EXPECT_EQ(names(dir->childItems()), (std::vector<std::string>{"Free", "twenty", "ten"}));

    auto b = file("b", 7), A = file("A", 7), c = file("c", 7);
    // All three files have 7 bytes, so size alone gives 0, a tie that a stable sort leaves in
    // place. The second comparator breaks the tie by name, so b comes after A and A before c.
    EXPECT_EQ(CompareItemsBySize(b.get(), A.get()), 0);
    EXPECT_EQ(CompareItemsBySizeThenName(b.get(), A.get()), 1);
    EXPECT_EQ(CompareItemsBySizeThenName(A.get(), c.get()), -1);
    EXPECT_EQ(CompareItemsBySizeThenName(freeSpace.get(), A.get()), -1);

    std::vector<Ref<Item>> list = {c, freeSpace, file("Zed", 1), A, b};
    // Names are compared without regard to case: plain byte order would put Zed before b, since
    // capitals sort ahead of small letters. Sizes play no part among the files.
    std::stable_sort(list.begin(), list.end(), ItemsBySortableName());
    EXPECT_EQ(names(list), (std::vector<std::string>{"Free", "A", "b", "c", "Zed"}));
}

TEST(DirectoryItemTest, SortBySizeGivesTheComparatorsStableOrder)
{
    // Many equal sizes, empty folders weighed in links, secondary links of
    // 0 bytes and special items, in a fixed pseudo-random mix: the directory's
    // own sort must give exactly what a stable sort with the comparator gives.
    for (size_t count : {2u, 7u, 64u, 65u, 1000u}) {
        // The seed depends on the count alone, so each round has its own sequence and a failure
        // repeats on the next run.
        uint64_t seed = 12345 + count;
        // A linear congruential generator, relying on uint64_t wrapping around. The shift keeps
        // the upper 31 bits, because the low bits of such a generator repeat in short cycles and
        // the small remainders taken below would show it.
        auto next = [&] { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
        ItemArray children;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "item" + std::to_string(i);
            switch (next() % 5) {
            case 0: children.push_back(file(name, next() % 4 * 100)); break;
            case 1: {
                auto dir = directory(name);
                // The folder gets 0, 1 or 2 empty files and so weighs 1, 1 or 2 links, which makes
                // folders tie with each other too.
                for (uint64_t k = next() % 3; k > 0; --k)
                    dir->addObjectToChildItems(file(name + "-" + std::to_string(k), 0));
                dir->calculateSizeInBytesRecursively();
                children.push_back(dir);
                break;
            }
            case 2: {
                auto linked = file(name, 300);
                linked->setHardlink(next() % 2 ? LinkType::Secondary : LinkType::Primary, 1, i);
                children.push_back(linked);
                break;
            }
            case 3: {
                auto special = makeRef<SpecialItem>(next() % 2 ? SpecialType::FreeSpace : SpecialType::HiddenSpace);
                special->setName(name);
                special->setFixedSizeInBytes(next() % 3);
                children.push_back(special);
                break;
            }
            default: children.push_back(file(name, next() % 2 ? 7 : 0)); break;
            }
        }
        // The copy shares its items with children and differs in order alone. Names are unique
        // within a round, so comparing names also shows whether equal items kept their insertion
        // order.
        ItemArray expected = children;
        std::stable_sort(expected.begin(), expected.end(), ItemsBySize());
        auto parent = directory("parent");
        for (const Ref<Item>& child : children)
            parent->addObjectToChildItems(child);
        parent->sortChildItemsBySizeNonRecursively();
        EXPECT_EQ(names(parent->childItems()), names(expected)) << count << " children";
    }
}

TEST(DirectoryItemTest, GitFoldersArePackagesDeterminedOnce)
{
    for (const char* name : {".git", ".GIT", ".Git"}) {
        auto dir = directory(name);
        EXPECT_TRUE(dir->isPackage()) << name;
        // The package state occupies a few bits inside flags: the mask isolates them, then the
        // shift brings them down to the value of the enum.
        EXPECT_EQ((dir->flags() & ItemFlag::PackageMask) >> ItemFlag::PackageShift, uint32_t(PackageState::Collapsed));
        EXPECT_TRUE(dir->shouldHideChildItems());
        // Two different colours reveal which one color() picks: the package colour while
        // collapsed, the raw one once expanded.
        dir->setRawColor(RGBA{1});
        dir->setRawPackageColor(RGBA{2});
        EXPECT_EQ(dir->color(), RGBA{2});
        dir->setPackageExpanded(true);
        EXPECT_TRUE(dir->isPackageExpanded());
        EXPECT_EQ(dir->color(), RGBA{1});
    }
    auto plain = directory("git");
    EXPECT_FALSE(plain->isPackage());
    plain->setName(".git"); // determined once: the answer stays
    EXPECT_FALSE(plain->isPackage());
    plain->setPackageExpanded(true);
    EXPECT_FALSE(plain->isPackageExpanded());
}

TEST(DirectoryItemTest, FixedDirectoryContributesItsFixedSize)
{
    auto fixed = makeRef<FixedDirectoryItem>(500);
    fixed->addObjectToChildItems(file("a", 7));
    auto parent = directory("p", {fixed});
    // finish sums the children of fixed to 7 but keeps the 500 given to the constructor, and the
    // parent takes the 500.
    fixture::finish(parent.get());
    EXPECT_EQ(parent->sizeInBytes(), 500u);
    EXPECT_EQ(fixed->sizeInBytes(), 7u);
    // This clears the fixed value and the sum together, so fixedSizeInBytes has nothing to fall
    // back on and reads 0, though a is still a child. The zero is one of bytes: it does not switch
    // the folder to links.
    fixed->resetAllSizes();
    EXPECT_FALSE(fixed->hasFixedSizeInBytes());
    EXPECT_EQ(fixed->fixedSizeInBytes(), 0u);
    EXPECT_FALSE(fixed->hasSizeInLinks());
}

TEST(DirectoryItemTest, ChildArrayOperationsKeepParentsRight)
{
    auto a = directory("a", {file("x", 1), file("y", 2)});
    auto b = directory("b", {file("z", 3)});
    // Import moves the items: z is appended behind x and y, gets a as its parent and leaves b
    // empty, so it is never listed in two folders.
    a->importChildItemsFromDirectory(b.get());
    EXPECT_EQ(names(a->childItems()), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(a->childItems()[2]->parentDirectory(), a.get());
    EXPECT_TRUE(b->childItems().empty());

    // This reference keeps x alive after the folder drops it; without it the parent check below
    // could read a freed object.
    Ref<Item> old = a->childItems()[0];
    auto replacement = file("w", 9);
    a->replaceObject(old.get(), replacement);
    EXPECT_EQ(old->parentDirectory(), nullptr);
    EXPECT_EQ(replacement->parentDirectory(), a.get());
    EXPECT_EQ(a->childItems()[0].get(), replacement.get());

    EXPECT_EQ(a->findChildItemByName("y", false), a->childItems()[1].get());
    EXPECT_EQ(a->findChildItemByName("Y", false), nullptr) << "names match exactly";
    EXPECT_EQ(a->findChildItemByName("y", true), nullptr);

    Ref<Item> y = a->childItems()[1];
    a->removeObjectFromChildItems(y.get());
    EXPECT_EQ(y->parentDirectory(), nullptr);
    EXPECT_EQ(a->childCount(), 2u);

    // a holds w and z by now. z returns to b, where it began, and its parent pointer has to
    // follow.
    ItemArray released = a->releaseChildItems();
    EXPECT_EQ(released.size(), 2u);
    b->replaceChildItems(std::move(released));
    EXPECT_EQ(b->childItems()[1]->parentDirectory(), b.get());
}

// Writes one letter per visit, so the type and order of the visited items can be read from one
// string.
struct RecordingVisitor : ItemVisitorProtocol {
    std::string seen;
    void visitFileItem(FileItem*) override { seen += "F"; }
    void visitDirectoryItem(DirectoryItem*) override { seen += "D"; }
    void visitSpecialItem(SpecialItem*) override { seen += "S"; }
    void visitSnapshotItem(SnapshotItem*) override { seen += "N"; }
};

// A folder's scan record holds its scan start time and why it was not read
// (with its change time then): each is set and cleared alone, the other
// kept, and a folder is never marked by another's record.
TEST(DirectoryItemTest, TheScanRecordKeepsEachFactApart)
{
    auto folder = directory("folder");
    auto other = directory("other");
    EXPECT_EQ(folder->scanStartTime(), 0);
    EXPECT_FALSE(folder->isTooLargeForAdminScan());
    folder->setUnread(UnreadReason::TooDeepForAdminScan, 98);
    EXPECT_TRUE(folder->isTooLargeForAdminScan()) << "too deep is past a bound too";
    // The second mark replaces both the reason and the change time of the first, 98 by 99.
    // isTooLargeForAdminScan is true for either reason, so unreadReason is needed to tell them
    // apart.
    folder->setUnread(UnreadReason::TooLargeForAdminScan, 99);
    EXPECT_EQ(folder->unreadReason(), UnreadReason::TooLargeForAdminScan) << "the bound it passed last";
    EXPECT_TRUE(folder->isTooLargeForAdminScan());
    EXPECT_EQ(folder->unreadChangeTime(), 99);
    EXPECT_EQ(folder->scanStartTime(), 0) << "too large, never read: no start time";
    folder->setScanStartTime(42);
    folder->setScanStartTime(0);
    EXPECT_TRUE(folder->isTooLargeForAdminScan()) << "clearing the start time keeps the mark";
    folder->setScanStartTime(7);
    folder->setUnread(UnreadReason::None);
    EXPECT_FALSE(folder->isTooLargeForAdminScan());
    EXPECT_EQ(folder->unreadChangeTime(), 0) << "a folder read keeps no change time";
    EXPECT_EQ(folder->scanStartTime(), 7) << "clearing the mark keeps the start time";
    EXPECT_FALSE(other->isTooLargeForAdminScan());
    EXPECT_EQ(other->scanStartTime(), 0);
}

// Whether a folder below was left unread is worked out with the sums, from
// each child's own record: every folder on the way up says so, no other
// does, and a sum after the unread folder is read or deleted forgets it.
TEST(DirectoryItemTest, AFolderLeftUnreadIsKnownToEveryFolderAboveIt)
{
    // A file of an odd size past the inline limits sets its own class bit
    // 22, which for a folder means a scan record: it must not count.
    auto root = directory("root", {
        directory("a", {directory("b", {directory("big"), file("f", 10)})}),
        directory("clean", {file("huge", (uint64_t(1) << 40) + 1)}),
    });
    auto* a = static_cast<DirectoryItem*>(fixture::find(root.get(), "a"));
    auto* b = static_cast<DirectoryItem*>(fixture::find(root.get(), "a/b"));
    auto* big = static_cast<DirectoryItem*>(fixture::find(root.get(), "a/b/big"));
    auto* clean = static_cast<DirectoryItem*>(fixture::find(root.get(), "clean"));
    big->setUnread(UnreadReason::TooLargeForAdminScan, 5);
    root->calculateSizeInBytesRecursively();
    for (DirectoryItem* folder : {root.get(), a, b})
        EXPECT_TRUE(folder->hasUnreadBelow()) << folder->name();
    EXPECT_FALSE(big->hasUnreadBelow()) << "the folder itself says it was not read, by its reason";
    EXPECT_FALSE(clean->hasUnreadBelow()) << "a large file is no unread folder";
    EXPECT_EQ(big->unreadChangeTime(), 5) << "the folder's own record is kept beside the new fact";

    // Each way a sum is taken sees it the same way.
    b->calculateSizeInBytesAndSortChildItems();
    EXPECT_TRUE(b->hasUnreadBelow());
    b->calculateSizeInBytesWithoutCollected();
    EXPECT_TRUE(b->hasUnreadBelow());

    // Read at last: the recompute up the modified folders forgets it.
    big->setUnread(UnreadReason::None);
    // The order matters: calculateSizeInBytes works from the direct children, so b must be summed
    // before a and a before root. Taken first, root would pick up the old answer of a.
    for (DirectoryItem* folder : {b, a, root.get()})
        folder->calculateSizeInBytes();
    for (DirectoryItem* folder : {root.get(), a, b})
        EXPECT_FALSE(folder->hasUnreadBelow()) << folder->name();

    // Unread again, then deleted: the same.
    big->setUnread(UnreadReason::UnreadableByAdminScan);
    for (DirectoryItem* folder : {b, a, root.get()})
        folder->calculateSizeInBytes();
    EXPECT_TRUE(root->hasUnreadBelow());
    // big is a plain pointer and the test holds no reference to the folder, so big is not used
    // past this removal.
    b->removeObjectFromChildItems(big);
    for (DirectoryItem* folder : {b, a, root.get()})
        folder->calculateSizeInBytes();
    for (DirectoryItem* folder : {root.get(), a, b})
        EXPECT_FALSE(folder->hasUnreadBelow()) << folder->name();
}

TEST(DirectoryItemTest, FixtureTreeIsCollectedUncollectedAndPrinted)
{
    auto root = directory("root", {
        file("notes.txt", 300),
        directory("photos", {file("a.jpg", 1000), file("b.jpg", 2000)}),
        directory("empty"),
    });
    fixture::finish(root.get());
    // Each level is indented by one space, and children appear in sorted order: 3000, 300, then
    // empty. The size 1 with flags 1 on the last line is a weight of one link, not one byte.
    EXPECT_EQ(root->debugTree(0),
              "dir: root size: 3300 flags: 0 original size: 3300 original flags: 0 hardlink: 0 clone 0\n"
              " dir: photos size: 3000 flags: 0 original size: 3000 original flags: 0 hardlink: 0 clone 0\n"
              "  file: b.jpg size: 2000 hardlink: 0 clone 0\n"
              "  file: a.jpg size: 1000 hardlink: 0 clone 0\n"
              " file: notes.txt size: 300 hardlink: 0 clone 0\n"
              " dir: empty size: 1 flags: 1 original size: 1 original flags: 1 hardlink: 0 clone 0\n");

    Item* photos = fixture::find(root.get(), "photos");
    photos->setCollected(true);
    EXPECT_EQ(root->sizeInBytes(), 300u);
    EXPECT_EQ(root->originalSizeInBytes(), 3300u);
    EXPECT_NE(root->debugTree(0).find("dir: root size: 300 flags: 0 original size: 3300"), std::string::npos);
    photos->setCollected(false);
    EXPECT_EQ(root->sizeInBytes(), 3300u);

    RecordingVisitor visitor;
    // Direct children alone are visited: photos, notes.txt and empty give D, F, D. The two
    // pictures inside photos would add two more F if acceptVisitor descended.
    for (const Ref<Item>& child : root->childItems())
        child->acceptVisitor(visitor);
    EXPECT_EQ(visitor.seen, "DFD");
}

} // namespace
} // namespace qv
