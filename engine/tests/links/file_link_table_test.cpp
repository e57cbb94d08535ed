/*
 * These cases check the tables that group files and folders sharing a link key into sets, each
 * with one primary and possibly some secondaries. Most build a small tree in memory, give items a
 * key with an unsettled type, and add them to a table, which picks the primary by path. Settling
 * then writes the primary or secondary type back to the items and collects the folders whose sums
 * changed, so that the caller can recompute them deepest first. Removing a primary leaves its set
 * dirty, with the children parked, until a fixing step promotes the next item. The last case
 * compares settling on several threads with the serial steps.
 */
#include "engine/items/AscendentDirectoryStack.h"
#include "engine/links/FileLinkTable.h"
#include "platform/core/Log.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/tests/support/ItemStreamFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>

namespace qv {
namespace {

using fixtures::addDirectory;
using fixtures::addFile;

// A tree rooted at "/V" (the root's name is its path: it has no source).
Ref<DirectoryItem> volume()
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setName("/V");
    return root;
}

// The key goes onto the item only; no table knows the file until add or addItem is called. The
// type starts as Unsettled because primary or secondary is decided by the set, when setModelFlags
// runs.
Ref<FileItem> linkedFile(DirectoryItem& parent, const std::string& name, uint64_t size, LinkKey key)
{
    Ref<FileItem> file = addFile(parent, name, size);
    file->setHardlink(LinkType::Unsettled, key.devID, key.id);
    return file;
}

// The children a directory holds when it joins a table matter, since the set moves, keeps or
// disposes of them at that moment. Cases that need children therefore add them before calling add.
Ref<DirectoryItem> linkedDirectory(DirectoryItem& parent, const std::string& name, LinkKey key)
{
    Ref<DirectoryItem> directory = addDirectory(parent, name);
    directory->setHardlink(LinkType::Unsettled, key.devID, key.id);
    return directory;
}

// The table itself reads the key from the item, so the same helper serves hard links and clones.
// The path is taken as it is now, and passing nullptr leaves it to the table to find or create the
// record for the key.
void add(FileLinkTable& table, const Ref<Item>& item)
{
    table.addItem(item, table.getLinkKeyFromItem(*item), item->fullPath(), nullptr);
}

std::vector<std::string> paths(const ItemArray& items)
{
    std::vector<std::string> result;
    for (const Ref<Item>& item : items)
        result.push_back(item->fullPath());
    return result;
}

// The identifier comes first and the device second, the reverse of the setHardlink and setClone
// arguments: this is identifier 42 on device 7.
const LinkKey kKey{42, 7};

TEST(FileLinkTableRecordTest, JoinsPathPartsWithOneSlash)
{
    // One slash joins the parts whether or not the first already ends in one. An empty first part
    // still gives a leading slash, so "" and "a" become "/a", the same as "/" and "a".
    struct Case {
        const char* part1;
        const char* part2;
        const char* joined;
    } cases[] = {
        {"/base", "a/b", "/base/a/b"},
        {"/base/", "a", "/base/a"},
        {"/", "a", "/a"},
        {"", "a", "/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileLinkTableRecord::joinPath(c.part1, c.part2), c.joined);
}

TEST(FileLinkTableTest, ThePrimaryIsTheSmallestPathByteForByte)
{
    struct Case {
        const char* first;
        const char* second;
        const char* primary;
    } cases[] = {
        {"b", "A", "A"},   // the classic order agrees here
        {"a", "B", "B"},   // case counts: "B" (0x42) sorts before "a" (0x61)
        {"x", "x2", "x"},  // a prefix sorts first
        {"\xC3\xA9", "z", "z"}, // UTF-8 bytes above ASCII sort last
    };
    // Both files are named "x", so only the parent folder decides. For "x" and "x2" the compared
    // paths are "/V/x/x" and "/V/x2/x", which first differ at "/" (0x2F) against "2" (0x32). In
    // the last pair 0xC3 must count as larger than "z" (0x7A); compared as signed chars it would
    // be negative and win.
    for (const Case& c : cases) {
        Ref<DirectoryItem> root = volume();
        Ref<FileItem> first = linkedFile(*addDirectory(*root, c.first), "x", 10, kKey);
        Ref<FileItem> second = linkedFile(*addDirectory(*root, c.second), "x", 10, kKey);
        FileHardLinkTable table;
        add(table, first);
        add(table, second);
        const FileLinkTableRecordRef record = table.recordForKey(kKey);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->primaryItem()->parentDirectory()->name(), c.primary) << c.first << " / " << c.second;
        EXPECT_EQ(record->linkCount(), 2u);
        EXPECT_EQ(*record->primaryPathCache(), record->primaryItem()->fullPath());
    }
}

TEST(FileLinkTableTest, EqualPathsKeepTheFirstAsPrimary)
{
    Ref<DirectoryItem> root = volume();
    Ref<FileItem> first = linkedFile(*root, "x", 10, kKey);
    Ref<FileItem> second = linkedFile(*root, "y", 10, kKey);
    FileHardLinkTable table;
    // The paths are passed by hand because two items of one folder cannot really share one. A
    // newcomer takes the lead only with a strictly smaller path, so the order of adding decides a
    // tie.
    table.addItem(first, kKey, "/same", nullptr);
    table.addItem(second, kKey, "/same", nullptr);
    EXPECT_EQ(table.recordForKey(kKey)->primaryItem().get(), first.get());
}

TEST(FileLinkTableTest, SettlingCountsSharedBytesOnceAndReportsTheDirectories)
{
    Ref<DirectoryItem> root = volume();
    Ref<DirectoryItem> b = addDirectory(*root, "b");
    Ref<DirectoryItem> a = addDirectory(*root, "A");
    // The file under "b" is added first but must end as the secondary: "/V/A/x" sorts before
    // "/V/b/x" because "A" is 0x41 and "b" is 0x62.
    Ref<FileItem> later = linkedFile(*b, "x", 1000, kKey);
    Ref<FileItem> earlier = linkedFile(*a, "x", 1000, kKey);
    addFile(*a, "plain", 1);
    FileHardLinkTable table;
    add(table, later);
    add(table, earlier);

    // Settling changes the types of the items but leaves the folder sums to the caller. This stack
    // gathers the folders whose sums are now out of date, ancestors included, here "b", "A" and
    // the root.
    AscendentDirectoryStack modified;
    table.setModelFlags(modified);
    EXPECT_EQ(earlier->isHardlink(), LinkType::Primary);
    EXPECT_EQ(later->isHardlink(), LinkType::Secondary);
    EXPECT_EQ(later->sizeInBytes(), 0u);
    EXPECT_EQ(modified.directories().size(), 3u) << "both parents and the root above them";

    // The folders must be ordered deepest first before summing, because a parent adds up the sums
    // of its children. "A" becomes 1000 + 1, "b" becomes 0, and only then does the root get 1001.
    modified.sortAndReset();
    for (const auto& directory : modified.directories())
        directory->calculateSizeInBytes();
    EXPECT_EQ(root->sizeInBytes(), 1001u) << "the shared 1000 bytes count once";

    AscendentDirectoryStack again;
    table.setModelFlags(again);
    EXPECT_TRUE(again.directories().empty()) << "types that already match change nothing";
}

// The device is compared as a signed 32-bit number, so 0xFFFFFFFF is -1 and comes before 0, while
// the identifier stays unsigned and UINT64_MAX comes last within its device. The five keys are
// added out of order to show that enumeration sorts them.
TEST(FileLinkTableTest, KeysAreOrderedBySignedDeviceThenIdentifier)
{
    Ref<DirectoryItem> root = volume();
    FileHardLinkTable table;
    const LinkKey keys[] = {{5, 0}, {1, 0xFFFFFFFFu}, {UINT64_MAX, 0xFFFFFFFFu}, {2, 0}, {0, 1}};
    int n = 0;
    for (const LinkKey& key : keys)
        add(table, linkedFile(*root, "f" + std::to_string(n++), 1, key));
    std::vector<std::pair<int32_t, uint64_t>> order;
    table.enumerateTable([&](const LinkKey& key, FileLinkTableRecord&, bool&) {
        order.emplace_back(int32_t(key.devID), key.id);
    });
    const std::vector<std::pair<int32_t, uint64_t>> expected{{-1, 1}, {-1, UINT64_MAX}, {0, 2}, {0, 5}, {1, 0}};
    EXPECT_EQ(order, expected);

    int visited = 0;
    // The flag is set during the second call, and the enumeration must end there, with three of
    // the five sets not visited.
    table.enumerateTable([&](const LinkKey&, FileLinkTableRecord&, bool& stop) { stop = ++visited == 2; });
    EXPECT_EQ(visited, 2);

    EXPECT_FALSE(table.recordForKey({9, 9}));
    EXPECT_EQ(table.count(), 5u) << "looking up a missing key adds nothing";
    // This starts as true so that the false expected below can only come from the call having
    // written it.
    bool existed = true;
    FileLinkTableRecordRef created = table.getOrCreateEmptyRecordForKey({9, 9}, &existed);
    EXPECT_FALSE(existed);
    EXPECT_EQ(table.getOrCreateEmptyRecordForKey({9, 9}, &existed), created);
    EXPECT_TRUE(existed);
    // An empty record counts as a set as soon as it is created, so a caller that ends up adding
    // nothing has to discard it. That brings the count back to 5.
    table.discardEmptyRecord(*created, {9, 9});
    EXPECT_EQ(table.count(), 5u);
}

TEST(FileLinkTableTest, LinkedDirectoriesKeepTheirChildrenUnderThePrimary)
{
    // The first directory added holds the children, the second (smaller path)
    // has none: the children move to the new primary, nothing is disposed.
    {
        Ref<DirectoryItem> root = volume();
        Ref<DirectoryItem> first = linkedDirectory(*root, "b", kKey);
        addFile(*first, "inside", 5);
        Ref<DirectoryItem> second = linkedDirectory(*root, "a", kKey);
        FileHardLinkTable table;
        add(table, first);
        ItemArray disposed;
        // The item is added through the record rather than the table, because the record hands
        // back the list of disposed children that this case has to look at.
        table.recordForKey(kKey)->addItem(second, second->fullPath(), &disposed);
        EXPECT_TRUE(disposed.empty());
        EXPECT_EQ(table.recordForKey(kKey)->primaryItem().get(), second.get());
        // A child's full path is built from its present parent, so "/V/a/inside" shows that the
        // child was moved under the new primary and not merely listed there.
        EXPECT_EQ(paths(ItemArray(second->childItems().begin(), second->childItems().end())),
                  std::vector<std::string>{"/V/a/inside"});
        EXPECT_TRUE(first->childItems().empty());
    }
    // Both hold children: those of the directory that lost are disposed, and
    // their own links leave the table.
    {
        Ref<DirectoryItem> root = volume();
        Ref<DirectoryItem> first = linkedDirectory(*root, "b", kKey);
        Ref<FileItem> innerLink = linkedFile(*first, "inner", 5, {1, 1});
        Ref<FileItem> outsideLink = linkedFile(*root, "outside", 5, {1, 1});
        Ref<DirectoryItem> second = linkedDirectory(*root, "a", kKey);
        addFile(*second, "own", 7);
        FileHardLinkTable table;
        // The inner set is filled first, with "/V/b/inner" as its primary since it sorts before
        // "/V/outside". When "/V/a" later wins over "/V/b", the children of "b" are dropped, so
        // the inner set loses its primary and has to promote the outside link without a separate
        // call to fix it.
        add(table, innerLink);
        add(table, outsideLink);
        add(table, first);
        add(table, second);
        EXPECT_EQ(table.recordForKey(kKey)->primaryItem().get(), second.get());
        ASSERT_EQ(second->childItems().size(), 1u);
        EXPECT_EQ(second->childItems()[0]->name(), "own");
        const FileLinkTableRecordRef inner = table.recordForKey({1, 1});
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->linkCount(), 1u) << "the disposed child's link left its set";
        EXPECT_EQ(inner->primaryItem().get(), outsideLink.get()) << "and the set was fixed";
    }
}

TEST(FileLinkTableTest, RemovingThePrimaryParksItsChildrenUntilFixDirtyPromotesTheNext)
{
    // The child travels with the lead. It starts in "a", moves to "B" when that directory joins
    // with a smaller path, is parked in the record when "B" is removed, and returns to "a" when
    // the set is fixed.
    Ref<DirectoryItem> root = volume();
    Ref<DirectoryItem> a = linkedDirectory(*root, "a", kKey);
    addFile(*a, "child", 3);
    Ref<DirectoryItem> lower = linkedDirectory(*root, "c", kKey);
    Ref<DirectoryItem> upper = linkedDirectory(*root, "B", kKey);
    FileHardLinkTable table;
    add(table, a);
    add(table, lower);
    add(table, upper);
    FileLinkTableRecordRef record = table.recordForKey(kKey);
    EXPECT_EQ(record->primaryItem().get(), upper.get()) << "\"B\" sorts before \"a\" byte for byte";

    // Removing a primary does not choose a successor at once. Until fixDirty runs, the record has
    // no primary, so code that reads primaryItem on a dirty record must expect null; the two
    // remaining links still count.
    ASSERT_TRUE(record->removeItem(upper.get()));
    EXPECT_TRUE(record->isDirty());
    EXPECT_FALSE(record->primaryItem());
    EXPECT_EQ(record->dirtyChildItems().size(), 1u);
    EXPECT_EQ(record->linkCount(), 2u);
    record->fixDirty();
    EXPECT_FALSE(record->isDirty());
    EXPECT_EQ(record->primaryItem().get(), a.get()) << "of \"a\" and \"c\", \"a\" sorts first";
    ASSERT_EQ(a->childItems().size(), 1u);
    EXPECT_EQ(a->childItems()[0]->fullPath(), "/V/a/child") << "the parked children moved in";
    EXPECT_TRUE(record->dirtyChildItems().empty());
    EXPECT_EQ(record->secondaryItems().size(), 1u);
    EXPECT_FALSE(record->removeItem(upper.get())) << "no longer in the set";
}

TEST(FileLinkTableTest, RemovingLinksDescendsOnlyIntoChildrenNoSetKeeps)
{
    // Removing a secondary directory descends into nothing: it holds no children.
    Ref<DirectoryItem> root = volume();
    Ref<DirectoryItem> primary = linkedDirectory(*root, "a", kKey);
    Ref<FileItem> nested = linkedFile(*primary, "nested", 1, {2, 2});
    Ref<DirectoryItem> secondary = linkedDirectory(*root, "b", kKey);
    FileHardLinkTable table;
    add(table, nested);
    add(table, primary);
    add(table, secondary);
    table.removeAllLinksInItems({Ref<Item>(secondary)});
    EXPECT_EQ(table.recordForKey(kKey)->linkCount(), 1u);
    EXPECT_TRUE(table.recordForKey({2, 2})) << "the nested link stays";

    // Removing the primary while a secondary remains parks the children (and
    // their links) for the next primary.
    Ref<DirectoryItem> third = linkedDirectory(*root, "c", kKey);
    add(table, third);
    // Without the second argument the set is left dirty, which lets several removals be followed
    // by a single fixing pass. Passing true, as further down, has the dirty sets fixed within the
    // call.
    table.removeAllLinksInItems({Ref<Item>(primary)});
    EXPECT_TRUE(table.recordForKey({2, 2})) << "parked, not removed";
    EXPECT_TRUE(table.recordForKey(kKey)->isDirty());
    // Only "c" is left to promote, since "b" was removed above. It receives the parked child,
    // which is what makes the nested link reachable again for the next removal.
    table.fixDirtyRecords();
    EXPECT_EQ(table.recordForKey(kKey)->primaryItem().get(), third.get());
    ASSERT_EQ(third->childItems().size(), 1u);

    // Removing the last item of the set descends into the parked children.
    table.removeAllLinksInItems({Ref<Item>(third)}, true);
    EXPECT_FALSE(table.recordForKey(kKey)) << "the emptied set left the table";
    EXPECT_FALSE(table.recordForKey({2, 2})) << "and took the nested link with it";
    EXPECT_TRUE(table.isEmpty());
}

// The links of a rescanned folder leave the table however deep they lie: a
// walk per folder as a call per folder would end the process past some depth.
TEST(FileLinkTableTest, RemovingLinksReachesTheBottomOfAChainFarDeeperThanTheStack)
{
    Ref<DirectoryItem> root = volume();
    // A plain pointer is enough here because each folder is owned by its parent, and the root is
    // held for the whole case.
    DirectoryItem* deepest = root.get();
    for (size_t i = 0; i < 300'000; ++i)
        deepest = addDirectory(*deepest, "d").get();
    Ref<FileItem> first = linkedFile(*deepest, "f", 1, kKey);
    Ref<FileItem> second = linkedFile(*root, "g", 1, kKey);
    FileHardLinkTable table;
    table.addItem(first, kKey, "/V/deep/f", nullptr); // a path of its own: the real one is 600 KB
    add(table, second);
    // This relies on the chain's top folder being the root's first child, as it was added before
    // "g". The folders of the chain carry no link themselves, so the walk has to pass through
    // 300,000 plain folders to reach the one link.
    table.removeAllLinksInItems({root->childItems()[0]}, true);
    ASSERT_TRUE(table.recordForKey(kKey));
    EXPECT_EQ(table.recordForKey(kKey)->linkCount(), 1u) << "the link at the bottom of the chain left the set";
}

// Parent steps from `item` up to the root; fails past `limit`, which only a
// cycle can reach.
size_t depthBelowRoot(const Item& item, size_t limit = 1000)
{
    size_t depth = 0;
    // An item at "/V/x/sub/s" gives 3. Without the limit a cycle would keep this loop running
    // forever, so the failure is returned as SIZE_MAX, which the callers compare against.
    for (const Item* step = &item; step->parentDirectory(); step = step->parentDirectory())
        if (++depth > limit)
            return SIZE_MAX;
    return depth;
}

TEST(FileLinkTableTest, ASetNestedInsideItselfNeverMakesATreeCycle)
{
    // "/V/x" and "/V/x/sub/s" share a key, which no file system allows. When
    // "x" leaves, its children wait for the next primary, "s": handing them
    // to "s" would put "s" inside itself.
    Ref<DirectoryItem> root = volume();
    Ref<DirectoryItem> x = linkedDirectory(*root, "x", kKey);
    Ref<DirectoryItem> sub = addDirectory(*x, "sub");
    Ref<DirectoryItem> s = linkedDirectory(*sub, "s", kKey);
    FileHardLinkTable table;
    add(table, s);
    // "/V/x" is a prefix of "/V/x/sub/s" and so sorts first: "x" takes the lead from "s", although
    // "s" lies inside it.
    add(table, x);
    ASSERT_EQ(table.recordForKey(kKey)->primaryItem().get(), x.get());
    table.removeAllLinksInItems({Ref<Item>(x)}, true);
    EXPECT_EQ(table.recordForKey(kKey)->primaryItem().get(), s.get());
    EXPECT_TRUE(s->childItems().empty()) << "the parked children were not handed to their own descendant";
    EXPECT_EQ(table.recordForKey(kKey)->dirtyChildItems().size(), 1u) << "they stay parked";
    EXPECT_NE(depthBelowRoot(*s), SIZE_MAX);

    // The same when a directory joins whose children hold the primary.
    Ref<DirectoryItem> root2 = volume();
    Ref<DirectoryItem> outer = linkedDirectory(*root2, "z", kKey);
    Ref<DirectoryItem> in = addDirectory(*outer, "in");
    Ref<DirectoryItem> inner = linkedDirectory(*in, "a", kKey);
    FileHardLinkTable second;
    // By their real paths "/V/z" would sort before "/V/z/in/a" and the outer directory would lead.
    // The made-up paths reverse this, so the outer directory joins as the loser while its own
    // children contain the primary.
    second.addItem(inner, kKey, "/V/a", nullptr); // paths as a stale cache could have them
    second.addItem(outer, kKey, "/V/z", nullptr);
    // The joining directory's children went away with the primary inside
    // them, and the set's remaining directory took the lead.
    EXPECT_EQ(second.recordForKey(kKey)->primaryItem().get(), outer.get());
    EXPECT_EQ(second.recordForKey(kKey)->linkCount(), 1u);
    EXPECT_TRUE(outer->childItems().empty());
    EXPECT_TRUE(inner->childItems().empty());
    EXPECT_NE(depthBelowRoot(*inner), SIZE_MAX);
}

TEST(FileLinkTableTest, PruningDropsDeletedItemsAndEmptiedSets)
{
    Ref<DirectoryItem> root = volume();
    Ref<FileItem> a = linkedFile(*root, "a", 1, kKey);
    Ref<FileItem> b = linkedFile(*root, "b", 1, kKey);
    Ref<FileItem> c = linkedFile(*root, "c", 1, kKey);
    Ref<FileItem> x = linkedFile(*root, "x", 1, {1, 1});
    Ref<FileItem> y = linkedFile(*root, "y", 1, {1, 1});
    FileHardLinkTable table;
    for (const Ref<Item>& item : {Ref<Item>(a), Ref<Item>(b), Ref<Item>(c), Ref<Item>(x), Ref<Item>(y)})
        add(table, item);
    // The mark alone changes nothing in the table; the items stay in their sets until pruning. One
    // set loses only its primary, the other loses both of its items, which covers promotion and
    // removal of the record.
    a->setDeleted(true);
    x->setDeleted(true);
    y->setDeleted(true);
    table.pruneDeletedItems();
    EXPECT_FALSE(table.recordForKey({1, 1})) << "every item of the set was deleted";
    const FileLinkTableRecordRef record = table.recordForKey(kKey);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->primaryItem().get(), b.get()) << "the deleted primary's successor";
    EXPECT_EQ(paths(record->secondaryItems()), std::vector<std::string>{"/V/c"});
    EXPECT_FALSE(record->pruneDeletedItems()) << "nothing left to prune";
}

TEST(FileLinkTableTest, MergingTablesTakesNewSetsAndJoinsSharedOnes)
{
    Ref<DirectoryItem> root = volume();
    Ref<FileItem> mine = linkedFile(*root, "m", 1, kKey);
    Ref<FileItem> theirs = linkedFile(*root, "a", 1, kKey);
    Ref<FileItem> theirSecondary = linkedFile(*root, "z", 1, kKey);
    Ref<FileItem> onlyTheirs = linkedFile(*root, "o", 1, {1, 1});
    FileHardLinkTable source, request;
    add(source, mine);
    add(request, theirs);
    add(request, theirSecondary);
    add(request, onlyTheirs);
    // The record is kept so that its identity can be compared after the merge: a key that is new
    // to the receiving table takes over this very record, not a copy.
    const FileLinkTableRecordRef theirRecord = request.recordForKey({1, 1});

    source.mergeWithTable(request);
    EXPECT_EQ(source.recordForKey({1, 1}), theirRecord) << "a new key takes the record itself";
    const FileLinkTableRecordRef merged = source.recordForKey(kKey);
    EXPECT_EQ(merged->primaryItem().get(), theirs.get()) << "\"/V/a\" sorts before \"/V/m\"";
    EXPECT_EQ(merged->linkCount(), 3u);
    // Merging is not a read-only use of the other table. Its record for a shared key is emptied of
    // secondaries, so that table should not be used afterwards as if it still described its sets.
    EXPECT_TRUE(request.recordForKey(kKey)->secondaryItems().empty()) << "the other record gave its secondaries";

    FileHardLinkTable replacement;
    add(replacement, linkedFile(*root, "r", 1, {3, 3}));
    // Replacing swaps the contents, so the two former sets, the shared one and the one with key
    // {1, 1}, end up in the other table. With nullptr there is nothing to swap in, and the table
    // is simply emptied.
    source.mergeWithTableByReplacingAll(&replacement);
    EXPECT_EQ(source.count(), 1u);
    EXPECT_TRUE(source.recordForKey({3, 3}));
    EXPECT_EQ(replacement.count(), 2u) << "the other table holds the former sets";
    source.mergeWithTableByReplacingAll(nullptr);
    EXPECT_TRUE(source.isEmpty());
}

TEST(FileLinkTableTest, ClonesUseTheCloneKeyAndType)
{
    Ref<DirectoryItem> root = volume();
    Ref<FileItem> both = addFile(*root, "both", 10);
    // The item carries both links on device 7, with identifier 1 for the hard link and 2 for the
    // clone. The clone table must therefore file it under {2, 7} and leave the hard link's type
    // alone.
    both->setHardlink(LinkType::Unsettled, 7, 1);
    both->setClone(LinkType::Unsettled, 7, 2);
    Ref<FileItem> clone = addFile(*root, "clone", 10);
    clone->setClone(LinkType::Unsettled, 7, 2);
    FileCloneTable clones;
    add(clones, both);
    add(clones, clone);
    EXPECT_TRUE(clones.recordForKey({2, 7}));
    AscendentDirectoryStack modified;
    clones.setModelFlags(modified);
    EXPECT_EQ(both->isClone(), LinkType::Primary);
    EXPECT_EQ(both->isHardlink(), LinkType::Unsettled) << "the hard link is the other table's business";
    EXPECT_EQ(clone->isClone(), LinkType::Secondary);
}

TEST(FileLinkTableTest, TheReportSumsSetsLinksAndBytes)
{
    std::mutex mutex;
    std::vector<std::string> logged;
    setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    });
    Ref<DirectoryItem> root = volume();
    Ref<FileItem> a = linkedFile(*root, "a", 100, kKey);
    Ref<FileItem> b = linkedFile(*root, "b", 100, kKey);
    Ref<DirectoryItem> d1 = linkedDirectory(*root, "d1", {1, 1});
    addFile(*d1, "f", 50);
    // The folder's sum has to be computed before the report, because the 50 bytes listed for
    // folders come from it.
    d1->calculateSizeInBytes();
    Ref<DirectoryItem> d2 = linkedDirectory(*root, "d2", {1, 1});
    FileHardLinkTable table;
    for (const Ref<Item>& item : {Ref<Item>(a), Ref<Item>(b), Ref<Item>(d1), Ref<Item>(d2)})
        add(table, item);
    AscendentDirectoryStack modified;
    table.setModelFlags(modified);
    const std::string log = table.getLog("Test");
    // The sink refers to local variables, so it is taken out before the checks, one of which could
    // otherwise log through it.
    setLogSink(nullptr);

    // Two sets hold four links, hence the average of 2. The space is 100 for "/V/a" plus 50 for
    // "/V/d1"; "/V/b" adds 0 as a settled secondary and "d2" is empty. The lines for single files
    // go to the log sink and are not part of the returned text.
    EXPECT_EQ(log,
              "============= Test links report ========================================\n"
              "dir link: /V/d1\n"
              "=========== found 2 link sets, consisting of 4 links (2 files + 2 dirs), total space 150 "
              "(100 files + 50 dirs, 0 secondary), average set size 2.000000 ==========================\n");
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const std::string& line) { return line.find("primary file /V/a, 100") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const std::string& line) { return line.find("secondary file /V/b, 0") != std::string::npos; }));
}

// A finished scan settles its own tree on all its threads: the types, sizes
// and orders must be those of settling it on one thread, and of the serial
// steps the source takes (marks, deepest first, sum, sort). The tree is big
// enough for the helper threads to start (run under ./test.sh tsan).
TEST(FileLinkTableTest, SettlingAnOwnTreeOnManyThreadsGivesTheSerialTree)
{
    struct Tree {
        Ref<DirectoryItem> root;
        FileHardLinkTable hardLinks;
        FileCloneTable clones;
    };
    auto make = [](Tree& tree) {
        // The seed is fixed so that each call builds the same tree; the comparison at the end
        // depends on it. Any new draw must happen in the same order for all three trees.
        std::mt19937_64 random(7);
        tree.root = volume();
        std::vector<DirectoryItem*> folders;
        for (int a = 0; a < 30; ++a) {
            Ref<DirectoryItem> top = addDirectory(*tree.root, "t" + std::to_string(a));
            for (int b = 0; b < 12; ++b)
                folders.push_back(addDirectory(*top, "s" + std::to_string(b)).get());
        }
        // Few distinct sizes, many of 0: equal keys are common.
        auto size = [&] { return random() % 3 == 0 ? 0 : 4096 * (random() % 6); };
        for (DirectoryItem* folder : folders)
            for (int f = 0; f < 60; ++f)
                addFile(*folder, "f" + std::to_string(f), size());
        for (uint64_t id = 1; id <= 3000; ++id) {
            // The size is drawn once for each set, since links to one file share its size. About
            // four draws in nine give 0: a third directly, and a sixth of the remaining two
            // thirds.
            const uint64_t bytes = size();
            for (int copy = 0; copy < 2 + int(id % 2); ++copy) {
                DirectoryItem& folder = *folders[random() % folders.size()];
                add(tree.hardLinks, linkedFile(folder, "l" + std::to_string(id) + "-" + std::to_string(copy), bytes,
                                               LinkKey{id, 1}));
            }
        }
        // Every folder summed and sorted as if it had no links below.
        tree.root->calculateSizeInBytesRecursively();
        // At this point the unsettled links still count in full in each folder, so these sums and
        // orders are deliberately those from before settling, and settling has to redo both.
        tree.root->sortChildItemsBySizeRecursively();
    };

    Tree serial, one, many;
    make(serial);
    make(one);
    make(many);

    AscendentDirectoryStack modified;
    serial.hardLinks.fixDirtyRecords();
    serial.hardLinks.setModelFlags(modified);
    modified.sortAndReset();
    for (const auto& directory : modified.directories())
        directory->calculateSizeInBytes();
    // Sorting compares the children's sizes, so it comes after the sums. One level for each folder
    // is enough, because folders above a changed link are in the list themselves.
    for (const auto& directory : modified.directories())
        directory->sortChildItemsBySizeNonRecursively();

    // No tree is passed: the folders to recompute are found from the items in the tables. The
    // clone tables are empty here, and the last argument is the number of threads.
    SettleLinkTablesOnOwnTree(one.hardLinks, one.clones, 1);
    SettleLinkTablesOnOwnTree(many.hardLinks, many.clones, 8);

    const std::vector<uint8_t> expected = writeItemStreamFull(*serial.root);
    EXPECT_EQ(writeItemStreamFull(*one.root), expected);
    EXPECT_EQ(writeItemStreamFull(*many.root), expected);
    int secondaries = 0;
    many.hardLinks.enumerateTable([&](const LinkKey&, FileLinkTableRecord& record, bool&) {
        EXPECT_EQ(record.primaryItem()->isHardlink(), LinkType::Primary);
        for (const Ref<Item>& item : record.secondaryItems())
            secondaries += item->isHardlink() == LinkType::Secondary;
    });
    // Of the 3000 sets, the 1500 with an odd identifier have three links and so two secondaries,
    // and the 1500 with an even one have two links and one secondary: 3000 + 1500 = 4500.
    EXPECT_EQ(secondaries, 4500);
    for (const auto& directory : modified.directories())
        EXPECT_FALSE(directory->needsRecalculation());
}

} // namespace
} // namespace qv
