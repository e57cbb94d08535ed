/*
 * Runs five visitors over one small tree of items and checks what they conclude: whether an item
 * can be collected or previewed, what a click on it does, whether it is restricted or missing, and
 * which path it has. The fixture builds the tree under a fake source whose answers are set by
 * path, and the tables name items by short keys. An item accepts the visitor first and the answer
 * is read from the visitor afterwards; where the shown directory matters, it is set before the
 * visit. The table tests reuse one visitor for all rows, so an answer left over from one row can
 * show up as a failure in the next.
 */
#include "engine/items/CanBeCollectedItemVisitor.h"
#include "engine/items/CanPreviewItemVisitor.h"
#include "engine/items/ClickItemVisitor.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/IsRestrictedItemVisitor.h"
#include "engine/items/ParentSource.h"
#include "engine/items/PathItemVisitor.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// A source whose answers the test sets by path.
class FakeSource : public ParentSource {
public:
    // The topmost directory takes its path from here and not from its name: the fixture gives root
    // no name, and its path still reads "/vol". The paths below it start with the same prefix, as
    // in "/vol/docs/report.txt".
    std::string path() const override { return "/vol"; }
    int isSystemItemAtPath(const std::string& path) const override
    {
        const auto it = systemTypes.find(path);
        // A path that is not listed answers 0, meaning no system item. The collecting visitor must
        // sort out 0 before it maps the type to a status, since that mapping treats 0 as a
        // programming error.
        return it == systemTypes.end() ? 0 : it->second;
    }
    bool isReadOnly() const override { return readOnly; }
    int itemExistsAtPath(const std::string& path, const Item* item) const override
    {
        // The question is recorded before the lookup, so paths without a set answer are counted
        // too.
        existsQueries.emplace_back(path, item);
        const auto it = existence.find(path);
        // Items exist unless a test says otherwise. The answers in use are 0 for missing, 1 for
        // existing and 2 for an item that is there but counts as fully restricted.
        return it == existence.end() ? 1 : it->second;
    }
    bool isPartiallyRestrictedItemAtPath(const std::string& path) const override
    {
        return partiallyRestricted.contains(path);
    }

    bool readOnly = false;
    std::map<std::string, int> systemTypes;
    std::map<std::string, int> existence;
    std::set<std::string> partiallyRestricted;
    // Mutable because the recording happens in a const method. The item pointers are kept only to
    // be compared and do not hold the items alive.
    mutable std::vector<std::pair<std::string, const Item*>> existsQueries;
};

// Stands in for a tagged cloud file: the only files with a tag.
class TaggedFileItem : public FileItem {
public:
    // Both "locked" and "tagged" are read-only; the tag is what turns ReadOnly into
    // ReadOnlyTagged. No test compares the number itself.
    uint64_t tag() const override { return 7; }
};

// The parent holds the new file as well as the caller, and being its child is what gives the file
// a path and a source. The parent must not be null.
Ref<FileItem> file(DirectoryItem* parent, std::string_view name, bool readOnly = false)
{
    auto item = makeRef<FileItem>();
    item->setName(name);
    item->setReadOnly(readOnly);
    parent->addObjectToChildItems(item);
    return item;
}

Ref<DirectoryItem> directory(DirectoryItem* parent, std::string_view name)
{
    auto item = makeRef<DirectoryItem>();
    item->setName(name);
    parent->addObjectToChildItems(item);
    return item;
}

// The type goes in through the constructor. The result is also a directory, which lets the
// Snapshots item serve as a parent below.
Ref<SpecialItem> special(DirectoryItem* parent, SpecialType type, std::string_view name)
{
    auto item = makeRef<SpecialItem>(type);
    item->setName(name);
    parent->addObjectToChildItems(item);
    return item;
}

// The parent is expected to be the Snapshots item. The name matters here, because the collecting
// visitor tells a backup snapshot from another program's snapshot, and these items differ in
// nothing but their names.
Ref<SnapshotItem> snapshot(DirectoryItem* parent, std::string_view name)
{
    auto item = makeRef<SnapshotItem>();
    item->setName(name);
    parent->addObjectToChildItems(item);
    return item;
}

// /vol                     the topmost directory of the fake source
//   docs/report.txt
//   docs/locked.txt        read-only
//   docs/tagged            read-only, tagged
//   System/                a system item (type 1)
//   Backups.backupdb/      the backup database (type 2)
//   .git/                  a package, shown collapsed
//   gone/, unreadable/, partial/
//   free, available, hidden, purgeable, reserved, unknown space
//   snapshots/ with a backup snapshot and another program's snapshot
//   and a group of smaller items over docs (not among its children)
class ItemVisitorsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test may change the source's answers,
    // expand a package or detach the tree without affecting the others.
    ItemVisitorsTest()
    {
        root = makeRef<DirectoryItem>();
        root->setIsTopmostDirectory(true);
        // The tree gets only the address of the source. Items further down reach it through their
        // parents, so it is set on the topmost directory alone.
        root->setParentSource(&source);
        docs = directory(root.get(), "docs");
        report = file(docs.get(), "report.txt");
        locked = file(docs.get(), "locked.txt", true);
        // Built by hand because file() makes a plain FileItem, which would not have the tag.
        tagged = makeRef<TaggedFileItem>();
        tagged->setName("tagged");
        tagged->setReadOnly(true);
        docs->addObjectToChildItems(tagged);
        system = directory(root.get(), "System");
        backups = directory(root.get(), "Backups.backupdb");
        git = directory(root.get(), ".git");
        gone = directory(root.get(), "gone");
        unreadable = directory(root.get(), "unreadable");
        partial = directory(root.get(), "partial");
        free = special(root.get(), SpecialType::FreeSpace, "Free");
        available = special(root.get(), SpecialType::AvailableSpace, "Available");
        hidden = special(root.get(), SpecialType::HiddenSpace, "Hidden");
        purgeable = special(root.get(), SpecialType::PurgeableSpace, "Purgeable");
        reserved = special(root.get(), SpecialType::ReservedSpace, "Reserved");
        unknown = special(root.get(), SpecialType::UnknownSpace, "Unknown");
        snapshots = special(root.get(), SpecialType::Snapshots, "Snapshots");
        backupSnapshot = snapshot(snapshots.get(), "com.apple.TimeMachine.2024-01-02-030405.local");
        otherSnapshot = snapshot(snapshots.get(), "alpha.beta.gamma");
        // special() is not used here, as it would add the group to a parent's children. Setting
        // only the parent directory lets the group find docs while docs does not list it.
        group = makeRef<SpecialItem>(SpecialType::SmallerItemsGroup);
        group->setName("Smaller");
        group->setParentDirectory(docs.get());

        // The keys are full paths, so they must match the source's path plus the item names given
        // above; a misspelled key would quietly leave the item with the default answer.
        source.systemTypes = {{"/vol/System", 1}, {"/vol/Backups.backupdb", 2}};
        source.existence = {{"/vol/gone", 0}, {"/vol/unreadable", 2}};
        // "/vol/gone" is listed here as well as being missing, so that a test can show which of
        // the two answers wins.
        source.partiallyRestricted = {"/vol/gone", "/vol/partial"};
    }

    // The item kinds, by name, for the tables.
    Item* item(const std::string& name)
    {
        // Built anew on each call from borrowed pointers; the fixture's members keep the items
        // alive.
        const std::map<std::string, Item*> items = {
            {"root", root.get()},
            {"docs", docs.get()},
            {"report", report.get()},
            {"locked", locked.get()},
            {"tagged", tagged.get()},
            {"system", system.get()},
            {"backups", backups.get()},
            {"git", git.get()},
            {"gone", gone.get()},
            {"unreadable", unreadable.get()},
            {"partial", partial.get()},
            {"free", free.get()},
            {"available", available.get()},
            {"hidden", hidden.get()},
            {"purgeable", purgeable.get()},
            {"reserved", reserved.get()},
            {"unknown", unknown.get()},
            {"snapshots", snapshots.get()},
            {"group", group.get()},
            {"backupSnapshot", backupSnapshot.get()},
            {"otherSnapshot", otherSnapshot.get()},
        };
        // A misspelled name in a table throws std::out_of_range here instead of giving a null
        // item.
        return items.at(name);
    }

    // Declared before the items on purpose of order: members are destroyed in reverse, so the
    // source is still there while the items that point to it go away.
    FakeSource source;
    Ref<DirectoryItem> root, docs, system, backups, git, gone, unreadable, partial;
    Ref<FileItem> report, locked, tagged;
    Ref<SpecialItem> free, available, hidden, purgeable, reserved, unknown, snapshots, group;
    Ref<SnapshotItem> backupSnapshot, otherSnapshot;
};

// The shown directory changes the answer for the same item: root is CurrentDirectory when it is
// shown itself and Collectable when docs is shown. Being the shown directory also wins over a
// read-only source, as the row for docs in docs shows.
TEST_F(ItemVisitorsTest, CollectableStatusOfEveryKind)
{
    using S = CollectableStatus;
    struct Case {
        const char* item;
        const char* current;
        bool readOnlySource;
        S expected;
    } cases[] = {
        {"report", "docs", false, S::Collectable},
        {"docs", "docs", false, S::CurrentDirectory},
        {"root", "root", false, S::CurrentDirectory},  // topmost and current
        {"root", "docs", false, S::Collectable},
        {"git", "root", false, S::Collectable},
        {"locked", "docs", false, S::ReadOnly},
        {"tagged", "docs", false, S::ReadOnlyTagged},
        {"system", "root", false, S::SystemItem},
        {"backups", "root", false, S::BackupDatabase},
        {"free", "root", false, S::FreeSpace},
        {"available", "root", false, S::AvailableSpace},
        {"hidden", "root", false, S::HiddenSpace},
        {"purgeable", "root", false, S::Collectable},
        {"reserved", "root", false, S::ReservedSpace},
        {"unknown", "root", false, S::UnknownSpace},
        {"snapshots", "root", false, S::Collectable},
        {"group", "docs", false, S::SmallerItemsGroup},
        {"backupSnapshot", "snapshots", false, S::Collectable},
        {"otherSnapshot", "snapshots", false, S::ThirdPartySnapshot},
        // A read-only source refuses before the item's own flag is looked at;
        // a system path is refused as such whatever the read-only flags.
        {"report", "docs", true, S::ReadOnlyVolume},
        {"locked", "docs", true, S::ReadOnlyVolume},
        {"tagged", "docs", true, S::ReadOnlyVolume},
        {"docs", "docs", true, S::CurrentDirectory},
        {"docs", "root", true, S::ReadOnlyVolume},
        {"system", "root", true, S::SystemItem},
        {"backups", "root", true, S::BackupDatabase},
        {"free", "root", true, S::FreeSpace},
        {"purgeable", "root", true, S::ReadOnly},
        {"snapshots", "root", true, S::ReadOnly},
        {"group", "docs", true, S::SmallerItemsGroup},
        {"backupSnapshot", "snapshots", true, S::ReadOnly},
        {"otherSnapshot", "snapshots", true, S::ReadOnly},
    };
    CanBeCollectedItemVisitor visitor;
    for (const auto& c : cases) {
        // Set for every row, since the flag stays in the source from one row to the next.
        source.readOnly = c.readOnlySource;
        // The lookup gives a plain Item pointer, so it is wrapped in a Ref and cast. The cast
        // relies on each "current" name in the table being a directory; the Snapshots item counts
        // as one.
        visitor.setCurrentDirectory(refCast<DirectoryItem>(Ref<Item>(item(c.current))));
        item(c.item)->acceptVisitor(visitor);
        EXPECT_EQ(visitor.collectableStatus(), c.expected)
            << c.item << " in " << c.current << (c.readOnlySource ? " (read-only source)" : "");
    }

    // A read-only system file is still a system item.
    source.readOnly = false;
    // The same file gave ReadOnly in the table. With its path listed as type 1 it gives
    // SystemItem, so the system check has to come before the item's own read-only flag.
    source.systemTypes["/vol/docs/locked.txt"] = 1;
    locked->acceptVisitor(visitor);
    EXPECT_EQ(visitor.collectableStatus(), S::SystemItem);
}

TEST_F(ItemVisitorsTest, CollectableStatusWithoutCurrentDirectoryOrSource)
{
    CanBeCollectedItemVisitor visitor;
    source.readOnly = true;
    // Special items and snapshots ask the current directory's source: without
    // one they are not refused as read-only.
    purgeable->acceptVisitor(visitor);
    // With root as the shown directory and the same read-only source, the table expects ReadOnly
    // for this item.
    EXPECT_EQ(visitor.collectableStatus(), CollectableStatus::Collectable);
    backupSnapshot->acceptVisitor(visitor);
    EXPECT_EQ(visitor.collectableStatus(), CollectableStatus::Collectable);

    // A detached item has no source and only its own flag counts.
    auto loose = makeRef<FileItem>();
    loose->setName("loose");
    loose->setReadOnly(true);
    loose->acceptVisitor(visitor);
    EXPECT_EQ(visitor.collectableStatus(), CollectableStatus::ReadOnly);

    // setCurrentDirectory resets the answer.
    visitor.setCurrentDirectory(docs);
    // The last visit ended in ReadOnly, so Collectable here can only come from the reset and not
    // from a leftover answer.
    EXPECT_EQ(visitor.collectableStatus(), CollectableStatus::Collectable);
    EXPECT_EQ(visitor.currentDirectory(), docs);
}

// No shown directory is set, because a preview depends on the item alone. The rows switch from
// true to false and back, as with report, tagged and docs, so a result that stuck in either
// direction would be caught.
TEST_F(ItemVisitorsTest, PreviewOfEveryKind)
{
    struct Case {
        const char* item;
        bool canPreview;
    } cases[] = {
        {"report", true},     {"tagged", false},   {"docs", true},      {"root", true},
        {"git", true},        {"free", false},     {"available", false}, {"hidden", false},
        {"purgeable", false}, {"reserved", false}, {"unknown", false},  {"snapshots", false},
        {"group", false},     {"backupSnapshot", false}, {"otherSnapshot", false},
    };
    CanPreviewItemVisitor visitor;
    for (const auto& c : cases) {
        item(c.item)->acceptVisitor(visitor);
        EXPECT_EQ(visitor.canPreview(), c.canPreview) << c.item;
    }
}

TEST_F(ItemVisitorsTest, ClickOnEveryKind)
{
    // Being unclickable and having nowhere to go are separate answers: root shown as itself is
    // clickable but leads nowhere. The group is unclickable and expandable at once, so a caller
    // has to ask for both.
    struct Case {
        const char* item;
        const char* current;
        bool unclickable;
        // Names the expected directory. It is the clicked item itself when going down and its
        // parent when levelUp is true, as for docs in docs, which leads to root.
        const char* moveTo; // nullptr: nowhere
        bool levelUp;
        bool expandable;
    } cases[] = {
        {"report", "docs", true, nullptr, false, false},
        {"docs", "docs", false, "root", true, false},     // the shown directory: one level up
        {"root", "root", false, nullptr, false, false},   // at the top: nothing
        {"docs", "root", false, "docs", false, false},
        {"system", "root", false, "system", false, false},
        {"git", "root", true, nullptr, false, false},     // collapsed package
        {"hidden", "root", false, "hidden", false, false},
        {"snapshots", "root", false, "snapshots", false, false},
        {"snapshots", "snapshots", false, "root", true, false},
        {"free", "root", true, nullptr, false, false},
        {"available", "root", true, nullptr, false, false},
        {"purgeable", "root", true, nullptr, false, false},
        {"reserved", "root", true, nullptr, false, false},
        {"unknown", "root", true, nullptr, false, false},
        {"group", "docs", true, nullptr, false, true},
        {"backupSnapshot", "snapshots", true, nullptr, false, false},
        {"otherSnapshot", "snapshots", true, nullptr, false, false},
    };
    ClickItemVisitor visitor;
    for (const auto& c : cases) {
        visitor.setCurrentDirectory(refCast<DirectoryItem>(Ref<Item>(item(c.current))));
        item(c.item)->acceptVisitor(visitor);
        const std::string context = std::string(c.item) + " in " + c.current;
        EXPECT_EQ(visitor.isUnclickable(), c.unclickable) << context;
        // Compares identity, not names. The check for null comes first because item() takes a
        // std::string, which must not be built from a null pointer.
        EXPECT_EQ(visitor.directoryToMoveTo().get(), c.moveTo ? item(c.moveTo) : nullptr) << context;
        EXPECT_EQ(visitor.isLevelUp(), c.levelUp) << context;
        EXPECT_EQ(visitor.isExpandable(), c.expandable) << context;
    }
}

// Visits different kinds in turn with one visitor, picking pairs where the second answer must
// clear what the first one set.
TEST_F(ItemVisitorsTest, ClickAnswersDoNotLeakIntoTheNextVisit)
{
    ClickItemVisitor visitor;
    visitor.setCurrentDirectory(root);
    docs->acceptVisitor(visitor);
    // An assertion that stops the test: if no directory were set here, the null expected after the
    // next visit would prove nothing.
    ASSERT_EQ(visitor.directoryToMoveTo(), docs);
    available->acceptVisitor(visitor);
    EXPECT_EQ(visitor.directoryToMoveTo(), nullptr);
    EXPECT_TRUE(visitor.isUnclickable());

    group->acceptVisitor(visitor);
    // Needed for the same reason, before the next visit has to turn the flag off again.
    ASSERT_TRUE(visitor.isExpandable());
    system->acceptVisitor(visitor);
    EXPECT_FALSE(visitor.isExpandable());
    EXPECT_FALSE(visitor.isUnclickable());

    // An expanded package opens like any directory.
    git->setPackageExpanded(true);
    // In the table this package is unclickable while root is shown. Root is still the shown
    // directory, so only the expanded flag makes the difference.
    git->acceptVisitor(visitor);
    EXPECT_EQ(visitor.directoryToMoveTo(), git);

    // The visitor keeps the shown directory alive.
    Ref<DirectoryItem> shown = makeRef<DirectoryItem>();
    // Taken before the move, since "shown" gives up its reference in the next statement.
    DirectoryItem* raw = shown.get();
    visitor.setCurrentDirectory(std::move(shown));
    EXPECT_EQ(visitor.currentDirectory().get(), raw);
    // A count of 1 means the visitor holds the only reference. The Ref returned by
    // currentDirectory() above is a temporary and is already gone by now.
    EXPECT_EQ(raw->referenceCount(), 1u);
}

TEST_F(ItemVisitorsTest, RestrictedAndMissingOfEveryKind)
{
    // In every row "restricted" equals fully or partially restricted, and not missing. For
    // "partial" that is false or true, and not false, giving true; for "gone" it is false or true,
    // and not true, giving false.
    struct Case {
        const char* item;
        bool fully, partially, missing, restricted;
    } cases[] = {
        {"report", false, false, false, false},
        {"docs", false, false, false, false},
        {"unreadable", true, false, false, true},
        {"partial", false, true, false, true},
        {"gone", false, true, true, false},  // gone: missing, and no longer restricted
        {"hidden", true, true, false, true},
        {"purgeable", true, true, false, true},
        {"unknown", true, true, false, true},
        {"snapshots", true, true, false, true},
        {"free", false, false, false, false},
        {"available", false, false, false, false},
        {"reserved", false, false, false, false},
        {"group", false, false, false, false},
    };
    IsRestrictedItemVisitor visitor;
    for (const auto& c : cases) {
        item(c.item)->acceptVisitor(visitor);
        EXPECT_EQ(visitor.isFullyRestricted(), c.fully) << c.item;
        EXPECT_EQ(visitor.isPartiallyRestricted(), c.partially) << c.item;
        EXPECT_EQ(visitor.isMissing(), c.missing) << c.item;
        EXPECT_EQ(visitor.isRestricted(), c.restricted) << c.item;
    }
}

TEST_F(ItemVisitorsTest, RestrictedAsksTheSourceAboutTheRightPath)
{
    IsRestrictedItemVisitor visitor;
    report->acceptVisitor(visitor);
    // One visit asks exactly one question about existence. This must hold before the first entry
    // is read.
    ASSERT_EQ(source.existsQueries.size(), 1u);
    // The cast gives the expected pair the same pointer type as the recorded ones.
    EXPECT_EQ(source.existsQueries[0], std::make_pair(std::string("/vol/docs/report.txt"), (const Item*)report.get()));

    // A path given by the caller replaces the item's own.
    visitor.setItemPath("/vol/gone");
    // The override applies to whatever item is passed in, so it has to be cleared before the
    // visitor moves on to other items.
    EXPECT_EQ(visitor.fullPathForItem(*report), "/vol/gone");
    report->acceptVisitor(visitor);
    EXPECT_TRUE(visitor.isMissing());
    EXPECT_EQ(source.existsQueries.back().first, "/vol/gone");
    // Without this the visits below would still ask about "/vol/gone" and read as missing.
    visitor.setItemPath(std::nullopt);

    // A snapshot is neither fully restricted nor missing and keeps the
    // partial answer of the previous visit.
    partial->acceptVisitor(visitor);
    // The answer for a snapshot therefore depends on the order of visits: after "partial" it is
    // true here, and after "report" it is false below.
    backupSnapshot->acceptVisitor(visitor);
    EXPECT_FALSE(visitor.isFullyRestricted());
    EXPECT_FALSE(visitor.isMissing());
    EXPECT_TRUE(visitor.isPartiallyRestricted());
    report->acceptVisitor(visitor);
    otherSnapshot->acceptVisitor(visitor);
    EXPECT_FALSE(visitor.isPartiallyRestricted());

    // Outside a source's tree nothing confirms the item: it reads as missing.
    auto loose = makeRef<DirectoryItem>();
    loose->setName("loose");
    loose->acceptVisitor(visitor);
    // An item without a source cannot be asked about, and missing overrules restricted, so the
    // second answer is false.
    EXPECT_TRUE(visitor.isMissing());
    EXPECT_FALSE(visitor.isRestricted());
}

TEST_F(ItemVisitorsTest, PathOfEveryKind)
{
    struct Case {
        const char* item;
        // No value means that the kind has no path at all, which differs from a path where nothing
        // exists.
        std::optional<std::string> path;
    } cases[] = {
        {"report", "/vol/docs/report.txt"},
        {"docs", "/vol/docs"},
        {"root", "/vol"},
        {"git", "/vol/.git"},
        {"group", "/vol/docs"},  // the directory it folds
        {"free", std::nullopt},
        {"available", std::nullopt},
        {"hidden", std::nullopt},
        {"purgeable", std::nullopt},
        {"reserved", std::nullopt},
        {"unknown", std::nullopt},
        {"snapshots", std::nullopt},
        {"backupSnapshot", std::nullopt},
    };
    PathItemVisitor visitor;
    for (const auto& c : cases) {
        item(c.item)->acceptVisitor(visitor);
        EXPECT_EQ(visitor.path(), c.path) << c.item;
        // The visitor remembers the visited item even when it has no path, and finds the source
        // through it.
        EXPECT_EQ(visitor.item().get(), item(c.item)) << c.item;
        EXPECT_EQ(visitor.source(), &source) << c.item;
        // The listed paths have no set answer in the source and get the default 1; without a path
        // the result is 0.
        EXPECT_EQ(visitor.pathExists(), c.path ? 1 : 0) << c.item;
    }
}

TEST_F(ItemVisitorsTest, PathExistsAsksTheSourceForPathAndItem)
{
    PathItemVisitor visitor;
    gone->acceptVisitor(visitor);
    // Starts the count after the first visit. The total of 2 below then means that each
    // pathExists() asks once and that visiting "unreadable" asks nothing.
    source.existsQueries.clear();
    EXPECT_EQ(visitor.pathExists(), 0);
    unreadable->acceptVisitor(visitor);
    EXPECT_EQ(visitor.pathExists(), 2);
    ASSERT_EQ(source.existsQueries.size(), 2u);
    EXPECT_EQ(source.existsQueries[1], std::make_pair(std::string("/vol/unreadable"), (const Item*)unreadable.get()));

    // No path, no question.
    free->acceptVisitor(visitor);
    EXPECT_EQ(visitor.pathExists(), 0);
    EXPECT_EQ(source.existsQueries.size(), 2u);

    // A group without a directory has no path; a detached item no source.
    auto orphanGroup = makeRef<SpecialItem>(SpecialType::SmallerItemsGroup);
    // Unlike the fixture's group it has no parent directory whose path it could borrow.
    orphanGroup->acceptVisitor(visitor);
    EXPECT_EQ(visitor.path(), std::nullopt);
    auto loose = makeRef<FileItem>();
    loose->setName("loose");
    loose->acceptVisitor(visitor);
    // With no parent and no source the path is just the name. A path alone is not enough for
    // pathExists(), which gives 0 because there is nobody to ask.
    EXPECT_EQ(visitor.path(), "loose");
    EXPECT_EQ(visitor.source(), nullptr);
    EXPECT_EQ(visitor.pathExists(), 0);

    // The source is read through the item: once the tree leaves its source,
    // the visitor no longer reaches it.
    report->acceptVisitor(visitor);
    // The change is made two levels above the visited file, after the visit. A visitor that had
    // stored the source pointer would still return it.
    root->setParentSource(nullptr);
    EXPECT_EQ(visitor.source(), nullptr);
    EXPECT_EQ(visitor.pathExists(), 0);
}

// Types 1 and 2 map to a status, while 0 and 3 stop the program. EXPECT_DEATH runs its statement
// in a child process and matches the text as a regular expression against the error output, so the
// test itself carries on.
TEST(ItemVisitorsDeathTest, UnknownTypesAreProgrammingErrors)
{
#if QV_ASSERTIONS_ENABLED
    EXPECT_EQ(CanBeCollectedItemVisitor::collectableStatusFromSystemItemType(1), CollectableStatus::SystemItem);
    EXPECT_EQ(CanBeCollectedItemVisitor::collectableStatusFromSystemItemType(2), CollectableStatus::BackupDatabase);
    EXPECT_DEATH(CanBeCollectedItemVisitor::collectableStatusFromSystemItemType(0), "Wrong case SystemIte_None");
    EXPECT_DEATH(CanBeCollectedItemVisitor::collectableStatusFromSystemItemType(3), "Invalid case of system item type 3");
    // The cast makes a value that none of the four visitors below has a case for. Building the
    // item is fine; it is the visit that fails.
    auto odd = makeRef<SpecialItem>(SpecialType(3));
    ClickItemVisitor click;
    EXPECT_DEATH(odd->acceptVisitor(click), "Invalid case 3 for special item type");
    IsRestrictedItemVisitor restricted;
    EXPECT_DEATH(odd->acceptVisitor(restricted), "Invalid case 3 for special item type");
    PathItemVisitor path;
    EXPECT_DEATH(odd->acceptVisitor(path), "Invalid case 3 for special item type");
    CanBeCollectedItemVisitor collect;
    EXPECT_DEATH(odd->acceptVisitor(collect), "Invalid case 3 for special item type");
#else
    // Without assertions nothing would stop the program, so the test reports itself as skipped
    // instead of passing without a check.
    GTEST_SKIP() << "assertions are compiled out";
#endif
}

} // namespace
} // namespace qv
