/*
 * Tests the volume list, the volume source with its special items and serialized record, and two
 * path helpers, all without a real mount. The list tests feed mount text to a fake disk system and
 * make the list check it at once. The special item tests give a source a small scanned tree and a
 * space summary, then read the sizes it lays out. Observers log notifications as strings, so a
 * comparison covers their order and number as well as their kind. Icons arrive through the main
 * loop, which the test that expects them has to run.
 */
#include "sources/SourceVisitor.h"
#include "sources/SystemItemType.h"
#include "sources/VolumeSourceList.h"
#include "sources/VolumeSpaceSummary.h"
#include "platform/disks/VolumeSpace.h"

#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/disks/tests/support/FakeDiskSystem.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

using test::FakeDiskSystem;

// Insertions carry their index, so a log entry also proves the position. Added invisible sources
// are counted and not logged, which keeps them out of the log comparisons.
struct ListEvents : VolumeSourceListDelegate {
    void volumeSourceListDidInsertSource(VolumeSourceList*, VolumeSource* s, size_t i) override
    {
        log.push_back("insert " + s->path() + " @" + std::to_string(i));
    }
    void volumeSourceListDidRemoveSource(VolumeSourceList*, VolumeSource* s) override { log.push_back("remove " + s->path()); }
    void volumeSourceListDidUnmountSource(VolumeSourceList*, VolumeSource* s) override
    {
        log.push_back("unmount " + s->path());
    }
    void volumeSourceListDidRenameSource(VolumeSourceList*, VolumeSource* s, const std::string& old) override
    {
        log.push_back("rename " + old + " -> " + s->path());
    }
    void volumeSourceListDidAddInvisibleSource(VolumeSourceList*, VolumeSource*) override { ++invisibleAdded; }
    void volumeSourceListDidRemoveInvisibleSource(VolumeSourceList*, VolumeSource* s) override
    {
        log.push_back("remove invisible " + s->path());
    }
    std::vector<std::string> log;
    int invisibleAdded = 0;
};

// Each test starts with a list that has already discovered the fake desktop's volumes, so
// events.log holds those insertions until the test clears it.
class VolumeSourceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system.buildStandardDesktop();
        system.addPartition("sda", "sda5", 8, 5);
        // The added partition is mounted below /mnt/data, which gives one volume nested in another
        // for the parent lookup and a third slice on the same disk.
        mountInfo = FakeDiskSystem::standardMountInfo() + "50 36 8:5 / /mnt/data/inner rw - ext4 /dev/sda5 rw\n";
        system.setMountInfo(mountInfo);
        DiskEnvironment::setCurrent(system.environment());
        // Set before discovery, or the first insertions would go unheard.
        list.setDelegate(&events);
        list.discoverSources();
    }
    void TearDown() override
    {
        // The list is destroyed after TearDown, so it is detached here and can report nothing to
        // the log from then on.
        list.setDelegate(nullptr);
        // The environment is shared by the whole process; left in place, it would point later
        // tests at this fixture's fake system.
        DiskEnvironment::resetToSystem();
    }

    std::vector<std::string> visiblePaths() const
    {
        std::vector<std::string> paths;
        for (const auto& source : list.sources())
            paths.push_back(source->path());
        return paths;
    }
    // The text replaces the whole mount table, so a caller passes the lines that stay as well as
    // the change. The check runs before this returns, and the events can be compared right after
    // it.
    void remount(const std::string& text)
    {
        system.setMountInfo(text);
        list.checkMountsNow();
    }

    // Members are destroyed in reverse order: the list goes first, while the event log and the
    // fake system still exist.
    FakeDiskSystem system;
    std::string mountInfo;
    ListEvents events;
    VolumeSourceList list;
};

TEST_F(VolumeSourceListTest, DiscoveryOrdersVisibleVolumesByScore)
{
    EXPECT_EQ(visiblePaths(), (std::vector<std::string>{"/", "/mnt/data", "/mnt/data/inner", "/media/alice/STICK ONE",
                                                        "/mnt/nas"}));
    std::vector<int> scores;
    for (const auto& source : list.sources())
        scores.push_back(list.scoreOfVolume(*source));
    // The scores never rise along the list. /mnt/data and /mnt/data/inner tie at 7, and the test
    // expects the outer volume first.
    EXPECT_EQ(scores, (std::vector<int>{15, 7, 7, 1, 0}));
    EXPECT_EQ(events.log.front(), "insert / @0");
    ASSERT_NE(list.startupVolume(), nullptr);
    EXPECT_EQ(list.startupVolume()->path(), "/");
    EXPECT_FALSE(list.startupVolume()->isReadOnly());

    // Pseudo file systems, /home, /boot, snaps, container layers, a bind of a
    // subfolder and a second mount of the stick are only in the invisible list.
    std::vector<std::string> invisible;
    for (const auto& source : list.invisibleSources())
        invisible.push_back(source->path());
    // Compared in order too, so a line added to the standard mount text or a change in the order
    // of discovery shows up here.
    EXPECT_EQ(invisible, (std::vector<std::string>{"/proc", "/sys", "/dev", "/run", "/home", "/boot/efi",
                                                   "/run/user/1000", "/var/lib/docker/overlay2/4f1c/merged",
                                                   "/snap/core/123", "/mnt/bind", "/mnt/stick-again",
                                                   "/sys/fs/cgroup"}));
    EXPECT_EQ(events.invisibleAdded, 12);

    // Slices: the three volumes of the SSD form one run.
    std::vector<std::pair<bool, bool>> slices;
    for (const auto& source : list.sources())
        slices.emplace_back(source->isFirstSlice(), source->isLastSlice());
    // The pairs are (first, last) in list order: / opens the run, /mnt/data lies inside it and
    // /mnt/data/inner closes it. The stick and the network volume are each a run of one, hence
    // first and last at once.
    EXPECT_EQ(slices, (std::vector<std::pair<bool, bool>>{
                          {true, false}, {false, false}, {false, true}, {true, true}, {true, true}}));

    const VolumeSource* nas = list.sourceFromPath("/mnt/nas");
    ASSERT_NE(nas, nullptr);
    EXPECT_EQ(nas->decoratedNameHost(), "nas.local");
    EXPECT_EQ(nas->decoratedName(), "nas (nas.local)");
    // For this network volume the host takes the place of a disk name, and the persistent id is
    // made of the protocol, the host and the exported path.
    EXPECT_EQ(nas->bestAvailableParentDiskName(), "nas.local");
    EXPECT_EQ(nas->bestAvailablePersistentUniqueID(), "nfs://nas.local/export/media");
    EXPECT_TRUE(nas->supportsParallelScan());
    EXPECT_TRUE(list.sourceFromPath("/")->supportsParallelScan()); // an SSD
}

// A volume matches at a component boundary: /mnt/data/innerx shares all the bytes of
// /mnt/data/inner but the next character is not a slash, so the answer is /mnt/data. /mnt/database
// misses /mnt/data in the same way and falls to the root volume.
TEST_F(VolumeSourceListTest, ParentVolumeIsTheLongestMatchingVolume)
{
    struct Case {
        const char* path;
        const char* volume;
    } cases[] = {
        {"/mnt/data/inner/x", "/mnt/data/inner"},
        {"/mnt/data/inner", "/mnt/data/inner"},
        {"/mnt/data/innerx", "/mnt/data"},
        {"/mnt/data/y", "/mnt/data"},
        {"/mnt/database", "/"},
        {"/media/alice/STICK ONE/DCIM", "/media/alice/STICK ONE"},
        {"/media/alice/stick one/DCIM", "/"}, // exact comparison
        {"/proc/1", "/"},                     // invisible volumes are not parents
    };
    for (const auto& c : cases) {
        VolumeSource* volume = list.parentVolumeFromPath(c.path);
        // The root volume takes whatever no longer path matches, so none of these cases may come
        // back null.
        ASSERT_NE(volume, nullptr) << c.path;
        EXPECT_EQ(volume->path(), c.volume) << c.path;
    }
}

// Takes one stick through four changes: unmounted while locked, mounted again, unmounted without a
// lock, and moved to another mount point. The steps build on each other, and the log is cleared
// before each so that it holds the events of that step alone.
TEST_F(VolumeSourceListTest, FollowsUnmountsMovesAndReinstatesLockedVolumes)
{
    // Has to equal the fake's own line byte for byte, with the space in the path written as \040
    // as mountinfo does.
    const std::string stickLine =
        "32 26 8:17 / /media/alice/STICK\\040ONE rw,nosuid,nodev,relatime shared:600 - vfat /dev/sdb1 "
        "rw,uid=1000,gid=1000\n";
    std::string withoutStick = mountInfo;
    // Were the line not found, find would return npos and erase would throw std::out_of_range,
    // ending the test here.
    withoutStick.erase(withoutStick.find(stickLine), stickLine.size());
    ASSERT_NE(withoutStick, mountInfo);

    // A shared pointer, not the raw one from sourceFromPath, because the source is looked at again
    // after the list has removed it.
    std::shared_ptr<VolumeSource> stick;
    for (const auto& source : list.sources())
        if (source->path() == "/media/alice/STICK ONE")
            stick = source;
    ASSERT_NE(stick, nullptr);
    auto tree = fixture::directory("STICK ONE", {fixture::file("photo.jpg", 4096)});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    stick->setTopmostDirectory(tree);

    // Locked (a scan runs): the row stays, marked unmounted.
    events.log.clear();
    list.lockSource(stick.get());
    remount(withoutStick);
    EXPECT_TRUE(stick->isUnmounted());
    EXPECT_EQ(list.sourceFromPath("/media/alice/STICK ONE"), stick.get());
    // There is no "remove" entry: a locked source is reported as unmounted but keeps its place in
    // the list.
    EXPECT_EQ(events.log, std::vector<std::string>{"unmount /media/alice/STICK ONE"});

    // The same stick (name and UUID) comes back: the kept source, tree and all.
    events.log.clear();
    remount(mountInfo);
    EXPECT_FALSE(stick->isUnmounted());
    EXPECT_EQ(stick->topmostDirectory(), tree.get());
    // Coming back is silent in this log, neither an insertion nor a rename. The message is
    // evaluated only on failure, when the log has a first entry.
    EXPECT_TRUE(events.log.empty()) << events.log.front();
    // Guards against a second source being made for the path beside the kept one.
    EXPECT_EQ(std::count_if(list.sources().begin(), list.sources().end(),
                            [&](const auto& s) { return s->path() == "/media/alice/STICK ONE"; }),
              1);

    // Not locked: removed at once; mounting it again makes a new source.
    list.unlockSource(stick.get());
    events.log.clear();
    remount(withoutStick);
    // Without a lock both events arrive, the removal before the unmount.
    EXPECT_EQ(events.log, (std::vector<std::string>{"remove /media/alice/STICK ONE", "unmount /media/alice/STICK ONE"}));
    EXPECT_EQ(list.sourceFromPath("/media/alice/STICK ONE"), nullptr);
    // The test's own reference still keeps the tree alive, so null here means that the source
    // dropped it.
    EXPECT_EQ(stick->topmostDirectory(), nullptr) << "a removed source lets go of its tree";
    events.log.clear();
    remount(mountInfo);
    ASSERT_EQ(events.log.size(), 1u);
    // Index 3 is the stick's old place, behind /, /mnt/data and /mnt/data/inner, so a later
    // arrival is sorted in and not appended.
    EXPECT_EQ(events.log[0], "insert /media/alice/STICK ONE @3");
    // Comparing addresses is sound because the test still holds the old source, so its memory
    // cannot have been reused for the new one.
    EXPECT_NE(list.sourceFromPath("/media/alice/STICK ONE"), stick.get());

    // Moved to another mount point: the volume is renamed.
    events.log.clear();
    std::string moved = mountInfo;
    // Only the mount point changes; the device and the rest of the line stay the same. That is why
    // one rename is expected and not a removal followed by an insertion.
    moved.replace(moved.find("/media/alice/STICK\\040ONE"), std::string("/media/alice/STICK\\040ONE").size(),
                  "/media/alice/RENAMED");
    remount(moved);
    EXPECT_EQ(events.log, std::vector<std::string>{"rename /media/alice/STICK ONE -> /media/alice/RENAMED"});
    EXPECT_EQ(list.sourceFromPath("/media/alice/RENAMED")->displayName(), "RENAMED");

    // A mount event for a path that is a mounted source adds nothing.
    EXPECT_EQ(list.addOrReinstateSourceAtPath("/mnt/nas"), nullptr);
}

TEST_F(VolumeSourceListTest, TheOnlyVolumeOfADiskIsEjectedWithIt)
{
    VolumeSource* stick = list.sourceFromPath("/media/alice/STICK ONE");
    VolumeSource* data = list.sourceFromPath("/mnt/data");
    EXPECT_TRUE(stick->isFirstSlice() && stick->isLastSlice());
    // /mnt/data sits in the middle of its disk's run, so it is neither first nor last.
    EXPECT_FALSE(data->isFirstSlice() && data->isLastSlice());
    EXPECT_FALSE(list.startupVolume()->isUnmountable());
    EXPECT_TRUE(stick->isUnmountable());
}

// A path change logs its two flags in the entry: "path name" means the name changed with it and
// the icon did not. With neither flag set the entry is "path " with the trailing space.
struct Counter : VolumeSourceObserver {
    void sourceIconDidChange(Source*) override { log.push_back("icon"); }
    void sourceTopmostDirectoryDidChange(Source*) override { log.push_back("tree"); }
    void sourceDisplayNameDidChange(Source*) override { log.push_back("name"); }
    void sourceIsStarredDidChange(Source*) override { log.push_back("starred"); }
    void sourcePathDidChange(Source*, bool icon, bool name) override
    {
        log.push_back(std::string("path ") + (icon ? "icon " : "") + (name ? "name" : ""));
    }
    void sourceIsUnmountedDidChange(Source*) override { log.push_back("unmounted"); }
    void volumeSourceSliceDidChange(VolumeSource*) override { log.push_back("slice"); }
    void volumeSourceSpaceSummaryDidChange(VolumeSource*) override { log.push_back("summary"); }
    std::vector<std::string> log;
};

TEST(VolumeSourceTest, PathAndNameChangesReachObserversOnce)
{
    auto source = VolumeSource::create("/media/u/OLD");
    auto counter = std::make_shared<Counter>();
    source->addObserver(counter);
    // Looks for an entry anywhere in the log, so the waits below do not depend on what else was
    // reported first.
    const auto heard = [&](const char* what) {
        return std::find(counter->log.begin(), counter->log.end(), what) != counter->log.end();
    };
    // The icon read when the source was made arrives on its own time.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return heard("icon"); }, std::chrono::seconds(20)));
    // Drops the initial icon entry, which would otherwise spoil the exact comparisons that follow.
    counter->log.clear();

    source->setDisplayName("Same");
    source->setDisplayName("Same");
    // Two calls, one entry: setting the name it already has is not announced.
    EXPECT_EQ(counter->log, std::vector<std::string>{"name"});

    counter->log.clear();
    source->setPath("/media/u/NEW");
    // A new path also replaces the name set by hand: "Same" gives way to the last component.
    EXPECT_EQ(source->displayName(), "NEW");
    EXPECT_EQ(counter->log, std::vector<std::string>{"path name"}) << "no separate name notification";
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return heard("icon"); }, std::chrono::seconds(20)));
    // The path is announced at once and its icon follows when the main loop delivers it, so the
    // order is fixed.
    EXPECT_EQ(counter->log, (std::vector<std::string>{"path name", "icon"}));

    // Letter case makes a different path here.
    counter->log.clear();
    source->setPath("/media/u/new");
    EXPECT_EQ(counter->log.front(), "path name");
    // Waits for this path's icon before the log is cleared, so nothing from this change is
    // outstanding when the same path is set again.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return heard("icon"); }, std::chrono::seconds(20)));
    counter->log.clear();
    source->setPath("/media/u/new");
    EXPECT_TRUE(counter->log.empty());

    source->setStarred(true);
    // Starring records a time and unstarring puts it back to zero, so zero goes with a source that
    // is not starred.
    EXPECT_GT(source->starredTime(), 0.0);
    source->setStarred(false);
    EXPECT_EQ(source->starredTime(), 0.0);
    source->removeObserver(counter);
}

// Gives each test a source with a scanned tree but no summary yet; the test sets the summary whose
// figures it wants to see laid out.
class VolumeSpecialItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = VolumeSource::create("/mnt/fixture");
        auto properties = std::make_shared<DiskProperties>();
        properties->setFileSystemName("EXT4");
        source->setDiskProperties(properties);
        // The two files add up to 600 bytes, the scanned figure in the sums of the tests below.
        tree = fixture::directory("fixture", {fixture::file("a", 400), fixture::file("b", 200)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        source->setTopmostDirectory(tree);
    }
    SpecialItem* item(SpecialType type) { return source->specialItem(type); }
    std::shared_ptr<VolumeSource> source;
    Ref<DirectoryItem> tree;
};

TEST_F(VolumeSpecialItemsTest, ItemsAreSizedFromTheSummary)
{
    auto counter = std::make_shared<Counter>();
    source->addObserver(counter);
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 50));
    EXPECT_EQ(counter->log, std::vector<std::string>{"summary"});
    // A different object with the same figures, so it is the values that are compared and not the
    // pointers.
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 50));
    EXPECT_EQ(counter->log.size(), 1u) << "an equal summary is not announced";

    // Free space leads and hidden space follows it, as every special item
    // leads its folder once sized (at the end it fell among the smallest).
    ASSERT_EQ(tree->childCount(), 4u);
    EXPECT_EQ(tree->childItems().front().get(), item(SpecialType::FreeSpace));
    EXPECT_EQ(tree->childItems()[1].get(), item(SpecialType::HiddenSpace));

    // Free: every free block; available: what a user may write, the
    // reserve (free less available) being root's.
    EXPECT_FALSE(item(SpecialType::FreeSpace)->hidden());
    EXPECT_EQ(item(SpecialType::FreeSpace)->sizeInBytes(), 200u);
    EXPECT_FALSE(item(SpecialType::AvailableSpace)->hidden());
    // 200 free less 50 reserved.
    EXPECT_EQ(item(SpecialType::AvailableSpace)->sizeInBytes(), 150u);
    EXPECT_EQ(item(SpecialType::AvailableSpace)->parentDirectory(), nullptr) << "never in the tree";
    EXPECT_FALSE(item(SpecialType::ReservedSpace)->hidden());
    EXPECT_EQ(item(SpecialType::ReservedSpace)->fixedSizeInBytes(), 50u);
    EXPECT_EQ(item(SpecialType::ReservedSpace)->parentDirectory(), nullptr) << "inside the free space, not the hidden";
    // hidden = capacity - free - scanned = 1000 - 200 - 600: used and not
    // scanned; nothing of it is known, so no unknown item.
    EXPECT_FALSE(item(SpecialType::HiddenSpace)->hidden());
    EXPECT_EQ(item(SpecialType::HiddenSpace)->fixedSizeInBytes(), 200u);
    EXPECT_TRUE(item(SpecialType::UnknownSpace)->hidden());
    EXPECT_TRUE(item(SpecialType::PurgeableSpace)->hidden());
    EXPECT_TRUE(item(SpecialType::Snapshots)->hidden()) << "ext4 keeps no snapshots";
    EXPECT_EQ(item(SpecialType::HiddenSpace)->childCount(), 3u);
    // Free 200, hidden 200 and scanned 600 make up the capacity of 1000. The reserved 50 lie
    // within the free 200 and are not added a second time.
    EXPECT_EQ(tree->sizeInBytes(), 1000u);
}

TEST_F(VolumeSpecialItemsTest, FreeAndAvailableSpaceAreEachTheirOwnFigure)
{
    // The issue's disk: 242 GB free, 74.7 GB available, through statvfs.
    struct statvfs figures {};
    figures.f_frsize = 4096;
    figures.f_blocks = 1'000'000'000'000 / 4096;
    // Integer division drops part of a block: 242,000,000,000 / 4096 is 59,082,031.25, which
    // leaves 59,082,031 blocks or 241,999,998,976 bytes. The expected sizes are therefore
    // multiplied back from the block counts and not written out as round numbers.
    figures.f_bfree = 242'000'000'000 / 4096;
    figures.f_bavail = 74'700'000'000 / 4096;
    const VolumeSpace space = volumeSpaceFromStatvfs(figures);
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(space.capacityBytes, space.freeBytes, 0,
                                                                 space.reservedBytes));
    const uint64_t free = uint64_t(figures.f_bfree) * 4096, available = uint64_t(figures.f_bavail) * 4096;
    EXPECT_EQ(item(SpecialType::FreeSpace)->sizeInBytes(), free);
    EXPECT_EQ(item(SpecialType::AvailableSpace)->sizeInBytes(), available);
    EXPECT_EQ(item(SpecialType::ReservedSpace)->sizeInBytes(), free - available);
    // The tree spans the capacity: free, scanned and hidden (used, not scanned).
    EXPECT_EQ(item(SpecialType::HiddenSpace)->fixedSizeInBytes(), space.capacityBytes - free - 600);
    EXPECT_EQ(tree->sizeInBytes(), space.capacityBytes);
}

// The summaries are applied one after another to the same source, so each must also undo what the
// one before it showed, such as hidden space falling from 200 to 0.
TEST_F(VolumeSpecialItemsTest, EdgeCasesOfTheSummary)
{
    // No reserve: no reserved item, and available is free.
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 0));
    EXPECT_EQ(item(SpecialType::HiddenSpace)->fixedSizeInBytes(), 200u);
    EXPECT_TRUE(item(SpecialType::ReservedSpace)->hidden());
    EXPECT_TRUE(item(SpecialType::UnknownSpace)->hidden());
    EXPECT_EQ(item(SpecialType::AvailableSpace)->sizeInBytes(), 200u);

    // More scanned than used (hard links counted elsewhere...): no hidden bytes.
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 500, 0, 50));
    // Used is 1000 - 500 = 500, less than the 600 scanned. The difference of -100 would wrap to a
    // huge number in unsigned arithmetic, so the figure has to stop at zero.
    EXPECT_EQ(item(SpecialType::HiddenSpace)->fixedSizeInBytes(), 0u);
    EXPECT_TRUE(item(SpecialType::UnknownSpace)->hidden());

    // Capacity not above free: only the free item shows.
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(100, 100, 0, 0));
    EXPECT_FALSE(item(SpecialType::FreeSpace)->hidden());
    // With capacity equal to free nothing counts as used, although the tree still holds 600
    // scanned bytes.
    for (auto type : {SpecialType::HiddenSpace, SpecialType::ReservedSpace, SpecialType::UnknownSpace,
                      SpecialType::AvailableSpace, SpecialType::Snapshots})
        EXPECT_TRUE(item(type)->hidden()) << int(type);
    EXPECT_EQ(item(SpecialType::HiddenSpace)->fixedSizeInBytes(), 0u);

    // The items survive a new tree and move into it.
    auto next = fixture::directory("fixture", {fixture::file("c", 10)});
    fixture::finish(next.get());
    next->setIsTopmostDirectory(true);
    // Kept to show that the very same item, not a new one of its kind, turns up in the next tree.
    SpecialItem* freeSpace = item(SpecialType::FreeSpace);
    source->setTopmostDirectory(next);
    EXPECT_EQ(next->childItems().front().get(), freeSpace);
    EXPECT_EQ(tree->findChildItemByName(freeSpace->name(), true), nullptr);

    // A tree only the source held: its special items leave it before it goes
    // (they named it as their parent; under the address sanitizer a use after
    // free before).
    tree = nullptr;
    auto last = fixture::directory("fixture", {fixture::file("d", 5)});
    fixture::finish(last.get());
    last->setIsTopmostDirectory(true);
    next = nullptr;
    source->setTopmostDirectory(last);
    // The pointer taken two trees ago is still valid here, so the items must not be owned by the
    // tree alone.
    EXPECT_EQ(freeSpace->parentDirectory(), last.get());
}

TEST_F(VolumeSpecialItemsTest, TheSourceRecordRoundTripsAndRejectsBadInput)
{
    MemoryByteWriter writer;
    ASSERT_TRUE(source->serialize(writer));
    // The length is worked out separately from the writing, so the two have to change together
    // whenever the record does.
    EXPECT_EQ(writer.data().size(), source->calculateSerializationLength());
    EXPECT_EQ(writer.data().front(), 'V');

    MemoryByteReader reader(writer.data().data(), writer.data().size());
    std::string error;
    auto copy = Source::deserializeSource(reader, &error);
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_TRUE(copy->isVolume());
    EXPECT_EQ(copy->path(), "/mnt/fixture");
    ASSERT_NE(copy->topmostDirectory(), nullptr);
    // The topmost mark has to be there after reading, since the copy gets no setIsTopmostDirectory
    // call as the fixture's tree did.
    EXPECT_TRUE(copy->topmostDirectory()->isTopmostDirectory());
    EXPECT_NE(copy->topmostDirectory()->findChildItemByName("a", false), nullptr);

    // Damaged records are errors, not assertions.
    std::vector<uint8_t> bytes = writer.data();
    bytes[0] = 'Q';
    MemoryByteReader badMarker(bytes.data(), bytes.size());
    EXPECT_EQ(Source::deserializeSource(badMarker, &error), nullptr);
    EXPECT_NE(error.find("marker"), std::string::npos);
    bytes[0] = 'S'; // folder sources are not registered in this program
    MemoryByteReader folder(bytes.data(), bytes.size());
    EXPECT_EQ(Source::deserializeSource(folder, &error), nullptr);
    // Cuts before the marker, right after it, a few bytes in and one byte short of the end. The
    // last shows that even the final byte is needed and a nearly complete record is not accepted.
    for (size_t cut : {size_t(0), size_t(1), size_t(5), writer.data().size() - 1}) {
        MemoryByteReader truncated(writer.data().data(), cut);
        EXPECT_EQ(Source::deserializeSource(truncated, &error), nullptr) << cut;
    }
}

// A path on the volume keeps its tail behind the new prefix. Any other yields no value rather than
// the unchanged path, so a caller can tell "not on this volume" from a rewritten path.
TEST(RewriteLeadingPathTest, OnlyPathsOnTheRenamedVolumeMove)
{
    struct Case {
        const char* path;
        std::optional<std::string> result;
    } cases[] = {
        {"/media/u/OLD", "/media/u/NEW"},
        {"/media/u/OLD/Photos/2024", "/media/u/NEW/Photos/2024"},
        {"/media/u/OLDER/Photos", std::nullopt}, // not a component boundary
        {"/media/u/old/Photos", std::nullopt},   // exact comparison
        {"/home/u/Photos", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewriteLeadingPath(c.path, "/media/u/OLD", "/media/u/NEW"), c.result) << c.path;
}

// For several folders the folder itself and its contents differ: /tmp gives 1 but /tmp/build gives
// 0, and /home/alice/.config gives 1 but .config/app below it gives 0. Under /usr and /etc the
// contents count like the folder, apart from longer prefixes such as /usr/local.
TEST(SystemItemTypeTest, SystemFoldersOfTheStartupVolume)
{
    // Passed in explicitly, so the results do not depend on the account that runs the tests.
    const std::string home = "/home/alice";
    struct Case {
        const char* path;
        int type;
    } cases[] = {
        {"/", 1},
        {"/home", 1},
        {"/home/alice", 1},
        {"/home/alice/", 1},
        {"/home/alice/Desktop", 1},
        {"/home/alice/.config", 1},
        {"/home/alice/Documents", 0},
        {"/home/alice/.config/app", 0},
        {"/usr/bin/ls", 1},
        {"/usr2/file", 0},           // a component boundary, not a byte prefix
        {"/usr/local/share/thing", 0}, // the longer user prefix wins
        {"/var/tmp/x", 0},
        {"/var/lib/dpkg", 1},
        {"/etc", 1},
        {"/ETC/passwd", 0},          // exact comparison
        {"/tmp", 1},
        {"/tmp/build", 0},
        {"/Backups.backupdb/x", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemItemTypeAtPath(c.path, true, "/", home), c.type) << c.path;
    // With the flag false, a path that lies under /usr and would otherwise count as 1 gives 0.
    EXPECT_EQ(SystemItemTypeAtPath("/usr/bin", false, "/mnt/other", home), 0) << "another volume";
}

} // namespace
} // namespace qv
