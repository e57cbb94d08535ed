// The cloud link table: copies of one object under several folders, one of
// them counted; the cases it shares with the file hard-link table run on both.

#include "cloud/links/CloudHardLinkTable.h"
#include "engine/items/AscendentDirectoryStack.h"
#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/CloudFileItem.h"
#include "engine/links/FileLinkTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace qv {
namespace {

// An item made without a parent stays detached, which the tests use for trees outside the root. Id
// and name are separate arguments, and giving two items the same id is what makes them copies of
// one object.
Ref<CloudDirectoryIDItem> folder(const std::string& name, const std::string& id, DirectoryItem* parent = nullptr)
{
    auto item = Item::makeWithName<CloudDirectoryIDItem>(name, id);
    if (parent)
        parent->addObjectToChildItems(item);
    return item;
}

// The default size of 10 is the value the merge test expects back once the surviving copy counts
// again.
Ref<CloudFileIDItem> file(const std::string& name, const std::string& id, DirectoryItem* parent, uint64_t size = 10)
{
    auto item = Item::makeWithName<CloudFileIDItem>(name, id);
    item->setSizeInBytes(size);
    if (parent)
        parent->addObjectToChildItems(item);
    return item;
}

// The role stays open here; setModelFlags later turns it into Primary or Secondary. Both numbers
// can be 0 because the cloud table is keyed by item id, not by the hardlink key.
void markLinked(Item& item) { item.setHardlink(LinkType::Unsettled, 0, 0); }

Ref<CloudDirectoryIDItem> root()
{
    auto top = folder("My Drive", "root");
    top->setIsTopmostDirectory(true);
    return top;
}

// One link set built the way each kind of table builds it: the copies in
// path order (the file table's primary is the smallest path, the cloud
// table's the first copy met, and these agree here).
struct Kind {
    const char* name;
    std::function<std::unique_ptr<LinkTableProtocol>()> make;
    // Marks the item as an unsettled link before adding it, so callers pass plain items. The item
    // must already hang in its tree, since the file kind also reads its full path.
    std::function<void(LinkTableProtocol&, const Ref<Item>&)> add;
    std::function<uint64_t(LinkTableProtocol&, const Ref<Item>&)> linkCount;
    std::function<Ref<Item>(LinkTableProtocol&, const Ref<Item>&)> primary;
};

// The static casts are unchecked, so these functions may only get a table that came from this
// Kind's own make.
Kind cloudKind()
{
    return {"cloud", [] { return std::make_unique<CloudHardLinkTable>(); },
            [](LinkTableProtocol& table, const Ref<Item>& item) {
                markLinked(*item);
                static_cast<CloudHardLinkTable&>(table).addItemForItemID(item, *item->itemID(), nullptr);
            },
            [](LinkTableProtocol& table, const Ref<Item>& item) {
                return static_cast<CloudHardLinkTable&>(table).linkCountForItemID(*item->itemID());
            },
            [](LinkTableProtocol& table, const Ref<Item>& item) -> Ref<Item> {
                auto record = static_cast<CloudHardLinkTable&>(table).recordForItemID(*item->itemID());
                return record ? record->primaryItem() : nullptr;
            }};
}

// Follows the same steps as the cloud kind, but goes through the hardlink key. A key without a
// record gives a count of 0 and a null primary.
Kind fileKind()
{
    return {"file", [] { return std::make_unique<FileHardLinkTable>(); },
            [](LinkTableProtocol& table, const Ref<Item>& item) {
                // The file table groups by key, so the key is derived from the item id: two items
                // with id "R" hash alike and, with the same 7, land in one set. This has to come
                // before the next line, which reads the key back.
                item->setHardlink(LinkType::Unsettled, 7, std::hash<std::string>()(*item->itemID()));
                static_cast<FileHardLinkTable&>(table).addItem(item, item->hardlinkKey(), item->fullPath(), nullptr);
            },
            [](LinkTableProtocol& table, const Ref<Item>& item) -> uint64_t {
                auto record = static_cast<FileHardLinkTable&>(table).recordForKey(item->hardlinkKey());
                return record ? record->linkCount() : 0;
            },
            [](LinkTableProtocol& table, const Ref<Item>& item) -> Ref<Item> {
                auto record = static_cast<FileHardLinkTable&>(table).recordForKey(item->hardlinkKey());
                return record ? record->primaryItem() : nullptr;
            }};
}

TEST(LinkTableTest, TheCasesBothKindsShare)
{
    // The tree is rebuilt for each kind because adding and settling change the items themselves:
    // link type, key and size would otherwise carry over into the second round.
    for (const Kind& kind : {cloudKind(), fileKind()}) {
        SCOPED_TRACE(kind.name);
        auto top = root();
        auto a = folder("a", "A", top.get());
        auto b = folder("b", "B", top.get());
        auto first = file("report", "R", a.get(), 100);
        auto second = file("report", "R", b.get(), 100);
        auto table = kind.make();
        kind.add(*table, first);
        kind.add(*table, second);

        // A second copy: count 2, the first one primary.
        EXPECT_EQ(kind.linkCount(*table, first), 2u);
        EXPECT_EQ(kind.primary(*table, first).get(), first.get());

        // Settling counts the primary and adds both parents to the recomputation.
        AscendentDirectoryStack modified;
        // Until this call the copies are only grouped; here their roles and sizes are written into
        // the items, and the folders whose totals change are collected in the stack.
        table->setModelFlags(modified);
        EXPECT_EQ(first->isHardlink(), LinkType::Primary);
        EXPECT_EQ(second->isHardlink(), LinkType::Secondary);
        // The secondary copy reports 0 while the primary stands for the object's 100, so adding up
        // both folders gives 100 and not 200.
        EXPECT_EQ(second->sizeInBytes(), 0u);
        EXPECT_EQ(modified.directories().size(), 3u) << "a, b and their parent";
    }
}

// Follows one set of two copies down to one. A single copy is no longer a link, so its record goes
// and the copy gets back the 100 bytes that settling had set to 0.
TEST(CloudLinkTableTest, APruneLeavesASingleCopyUnlinked)
{
    auto top = root();
    auto a = folder("a", "A", top.get());
    auto b = folder("b", "B", top.get());
    auto first = file("report", "R", a.get(), 100);
    auto second = file("report", "R", b.get(), 100);
    CloudHardLinkTable table;
    for (const Ref<Item>& item : std::initializer_list<Ref<Item>>{first, second}) {
        markLinked(*item);
        table.addItem(item, "R");
    }
    AscendentDirectoryStack modified;
    table.setModelFlags(modified);
    modified.reset();
    // Brings the folder totals in line with the settled sizes: b holds only the secondary copy and
    // so sums to 0.
    top->calculateSizeInBytesRecursively();
    EXPECT_EQ(b->sizeInBytes(), 0u);
    // This only flags the copy; pruneDeletedItems is the step that takes it out of its set.
    first->setDeleted(true);
    table.pruneDeletedItems();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(second->isHardlink(), LinkType::None);
    EXPECT_EQ(second->sizeInBytes(), 100u);
    // The folder of the copy that now counts is recomputed with the next settling.
    AscendentDirectoryStack afterPrune;
    // The table has no records left by now, yet it still reports b. Pruning therefore has to
    // remember the affected folders until the next settling, or b would keep its old total of 0.
    table.setModelFlags(afterPrune);
    ASSERT_FALSE(afterPrune.directories().empty());
    EXPECT_EQ(afterPrune.directories()[0].get(), b.get());
}

TEST(CloudLinkTableTest, RemovingThePrimaryFolderMovesItsChildrenToTheNextCopy)
{
    auto top = root();
    auto a = folder("a", "A", top.get());
    auto b = folder("b", "B", top.get());
    auto shared1 = folder("shared", "S", a.get());
    // Only the first copy gets a child. The second stays empty, so a child found there later can
    // only have been moved.
    auto inside = file("inside", "I", shared1.get());
    auto shared2 = folder("shared", "S", b.get());
    CloudHardLinkTable table;
    markLinked(*shared1);
    markLinked(*shared2);
    table.addItem(shared1, "S");
    table.addItem(shared2, "S");
    ASSERT_EQ(table.itemForID("S")->primaryItem().get(), shared1.get());

    // The folder is detached from its parent first, then the table is told to forget the links in
    // it.
    a->removeObjectFromChildItems(shared1.get());
    table.removeAllLinksInItems({shared1}, true);
    const CloudHardLinkTableRecord* record = table.itemForID("S");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->primaryItem().get(), shared2.get());
    // A set cut down to one copy keeps its record here, unlike after pruneDeletedItems, where the
    // record disappears.
    EXPECT_EQ(record->linkCount(), 1u);
    ASSERT_EQ(shared2->childCount(), 1u);
    EXPECT_EQ(shared2->childItems()[0].get(), inside.get());
    // Both directions of the tree link are checked: the new folder lists the child, and the
    // child's parent points to the new folder.
    EXPECT_EQ(inside->parentDirectory(), shared2.get());
}

TEST(CloudLinkTableTest, AForcedMergeReplacesThePrimarysChildrenAndUnlinksTheOldOnes)
{
    // The source's tree: folder S in a and b; inside S a file L that is also in c.
    auto top = root();
    auto a = folder("a", "A", top.get());
    auto b = folder("b", "B", top.get());
    auto c = folder("c", "C", top.get());
    auto s1 = folder("S", "S", a.get());
    auto s2 = folder("S", "S", b.get());
    auto oldLinked = file("L", "L", s1.get());
    auto elsewhere = file("L", "L", c.get());
    CloudHardLinkTable source;
    // The order of this list decides the primaries: s1 comes before s2 for S, and oldLinked before
    // elsewhere for L.
    for (const Ref<Item>& item : std::initializer_list<Ref<Item>>{s1, s2, oldLinked, elsewhere}) {
        markLinked(*item);
        source.addItemForItemID(item, *item->itemID(), nullptr);
    }
    AscendentDirectoryStack ignored;
    // Settling now gives oldLinked the 10 bytes and elsewhere 0, so the 10 expected of elsewhere
    // at the end shows a real change of role.
    source.setModelFlags(ignored);

    // A rescan of b found S with one new file.
    auto rescanned = folder("b", "B");
    auto s3 = folder("S", "S", rescanned.get());
    auto fresh = file("new", "N", s3.get());
    CloudHardLinkTable scanned;
    markLinked(*s3);
    scanned.addItem(s3, "S");

    // S exists in both tables. The source's primary s1 stays primary but takes over the children
    // of s3, while its former child L is dropped from the link table along with its place in the
    // tree.
    source.mergeWithTable(scanned);
    const CloudHardLinkTableRecord* record = source.itemForID("S");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->primaryItem().get(), s1.get());
    ASSERT_EQ(s1->childCount(), 1u);
    EXPECT_EQ(s1->childItems()[0].get(), fresh.get());
    EXPECT_EQ(s3->childCount(), 0u);
    // The two copies already known plus the rescanned one: s1, s2 and s3.
    EXPECT_EQ(record->linkCount(), 3u);
    // The old child L left its set; the copy elsewhere takes over and counts.
    ASSERT_NE(source.itemForID("L"), nullptr);
    EXPECT_EQ(source.linkCountForItemID("L"), 1u);
    EXPECT_EQ(source.itemForID("L")->primaryItem().get(), elsewhere.get());
    // The takeover in L's set reaches the item's own type and size through another settling.
    source.setModelFlags(ignored);
    EXPECT_EQ(elsewhere->isHardlink(), LinkType::Primary);
    EXPECT_EQ(elsewhere->sizeInBytes(), 10u);
}

TEST(CloudLinkTableTest, PruningForTheTopmostDirectoryDropsCopiesOutsideIt)
{
    auto top = root();
    auto inTree = file("x", "X", top.get());
    auto stray = folder("elsewhere", "E");
    auto outside = file("x", "X", stray.get());
    auto onlyOutside = file("y", "Y", stray.get());
    CloudHardLinkTable table;
    // The copy outside the tree is added first on purpose, which makes it primary; the prune then
    // has to choose a new primary as well as lower the count from 2 to 1.
    for (const Ref<Item>& item : std::initializer_list<Ref<Item>>{outside, inTree, onlyOutside}) {
        markLinked(*item);
        table.addItemForItemID(item, *item->itemID(), nullptr);
    }
    ASSERT_EQ(table.itemForID("X")->primaryItem().get(), outside.get());

    table.pruneForTopmostDirectory(top.get());
    EXPECT_EQ(table.itemForID("X")->primaryItem().get(), inTree.get());
    EXPECT_EQ(table.linkCountForItemID("X"), 1u);
    ASSERT_NE(table.itemForID("Y"), nullptr) << "records left without copies stay";
    // A record that is found may thus have no copies at all, so callers have to look at the count
    // and not just at the pointer.
    EXPECT_EQ(table.linkCountForItemID("Y"), 0u);
}

TEST(CloudLinkTableTest, TheReportNamesFolderSetsAndSumsUp)
{
    auto top = root();
    auto a = folder("a", "A", top.get());
    auto b = folder("b", "B", top.get());
    auto s1 = folder("S", "S", a.get());
    auto s2 = folder("S", "S", b.get());
    file("big", "BIG", s1.get(), 500);
    // The report takes a folder's size as last calculated, so the 500 must be summed up before
    // getLog.
    s1->calculateSizeInBytesRecursively();
    CloudHardLinkTable table;
    markLinked(*s1);
    markLinked(*s2);
    table.addItem(s1, "S");
    table.addItem(s2, "S");
    const std::string log = table.getLog("ignored");
    // The set's space counts once, 500 and not 1000, and the path shown is the primary's. The
    // average is links per set: 2 / 1 = 2.
    EXPECT_EQ(log,
              "============= cloud links report ========================================\n"
              "dir link: " + s1->fullPath() + "\n"
              "=========== found 1 link sets, consisting of 2 links (0 files + 2 dirs), total space 500 "
              "(0 files + 500 dirs), average set size 2.000000 ==========================\n");
}

// EXPECT_DEATH runs each merge in a child process and matches the text against its error output,
// so the tables here survive. The last pair shows that hard links and clones are different kinds
// too, although both belong to the file side.
TEST(LinkTableDeathTest, TablesOfDifferentKindsNeverMerge)
{
    CloudHardLinkTable cloud;
    FileHardLinkTable hardLinks;
    FileCloneTable clones;
    EXPECT_DEATH(cloud.mergeWithTable(hardLinks), "different kinds");
    EXPECT_DEATH(hardLinks.mergeWithTable(cloud), "different kinds");
    EXPECT_DEATH(hardLinks.mergeWithTableByReplacingAll(&clones), "different kinds");
}

} // namespace
} // namespace qv
