// A real ext4 volume on a loop device (root only; skipped elsewhere with the
// reason): it appears as a volume source with its space from statvfs, goes
// away when unmounted through the ejection request, and a locked source is
// reinstated with its tree when the same volume mounts again.

#include "sources/VolumeSourceList.h"

#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/disks/tests/support/LoopImage.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/statvfs.h>

namespace qv {
namespace {

constexpr auto kWait = std::chrono::seconds(60);

TEST(VolumeLoopTest, ALoopVolumeComesGoesAndIsReinstated)
{
    // Volumes below the home folder are shown: make the temporary folder,
    // where the image is mounted, count as home for this test.
    DiskEnvironment environment;
    environment.homeDir = std::filesystem::temp_directory_path().string();
    DiskEnvironment::setCurrent(environment);
    VolumeSourceList list;
    list.discoverSources();

    test::LoopImage image;
    if (const std::string why = image.create(); !why.empty()) {
        DiskEnvironment::resetToSystem();
        GTEST_SKIP() << "Loop-mounted ext4 volume not possible here: " << why;
    }

    // The kernel's mount signal brings it in; nobody asks.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return list.sourceFromPath(image.mountPoint()) != nullptr; }, kWait));
    std::shared_ptr<VolumeSource> source;
    for (const auto& candidate : list.sources())
        if (candidate->path() == image.mountPoint())
            source = candidate;
    ASSERT_NE(source, nullptr);
    const auto& properties = *source->diskProperties();
    EXPECT_EQ(properties.fileSystemName(), "EXT4");
    EXPECT_EQ(properties.diskType(), DiskTypeDiskImage);
    EXPECT_EQ(properties.uniqueID().size(), 36u);
    EXPECT_TRUE(properties.isScannableAsAdmin());
    EXPECT_TRUE(source->isFirstSlice() && source->isLastSlice());

    // Space from statvfs, reserved space included.
    source->startSummaryRequestWithInvisibleVolumes({});
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return source->hasSummary(); }, kWait));
    struct statvfs figures;
    ASSERT_EQ(::statvfs(image.mountPoint().c_str(), &figures), 0);
    const auto& summary = *source->spaceSummary();
    EXPECT_EQ(summary.capacityBytes(), uint64_t(figures.f_blocks) * figures.f_frsize);
    EXPECT_EQ(summary.freeBytes(), uint64_t(figures.f_bfree) * figures.f_frsize);
    EXPECT_EQ(summary.availableBytes(), uint64_t(figures.f_bavail) * figures.f_frsize);
    EXPECT_EQ(summary.reservedBytes(), uint64_t(figures.f_bfree - figures.f_bavail) * figures.f_frsize);
    EXPECT_GT(summary.reservedBytes(), 0u);
    EXPECT_EQ(summary.purgeableBytes(), 0u);

    auto tree = fixture::directory("mnt", {fixture::file("lost+found", 12288)});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    source->setTopmostDirectory(tree);
    source->setSpaceSummary(source->spaceSummary());
    SpecialItem* reserved = source->specialItem(SpecialType::ReservedSpace);
    EXPECT_FALSE(reserved->hidden());
    EXPECT_EQ(reserved->fixedSizeInBytes(), summary.reservedBytes());
    EXPECT_EQ(source->specialItem(SpecialType::FreeSpace)->sizeInBytes(), summary.freeBytes());
    EXPECT_EQ(source->specialItem(SpecialType::AvailableSpace)->sizeInBytes(), summary.availableBytes());

    // Unmounted (and its loop device detached) through the ejection request,
    // while a scan holds it locked: the row stays, marked unmounted.
    list.lockSource(source.get());
    std::optional<EjectionResult> ejection;
    source->unmount([&](const EjectionResult& result) { ejection = result; });
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return ejection.has_value(); }, kWait));
    EXPECT_TRUE(ejection->ok()) << ejection->firstRefusal();
    EXPECT_FALSE(image.isMounted());
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return source->isUnmounted(); }, kWait));
    EXPECT_EQ(list.sourceFromPath(image.mountPoint()), source.get());

    // The same volume (UUID and name) mounts again: the kept source is back
    // with its tree.
    ASSERT_EQ(image.remount(), "");
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return !source->isUnmounted(); }, kWait));
    EXPECT_EQ(source->topmostDirectory(), tree.get());
    EXPECT_EQ(list.sourceFromPath(image.mountPoint()), source.get());
    size_t copies = 0;
    for (const auto& candidate : list.sources())
        copies += candidate->path() == image.mountPoint();
    EXPECT_EQ(copies, 1u);

    // Not locked and unmounted again: the source goes.
    list.unlockSource(source.get());
    image.unmountQuietly();
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return list.sourceFromPath(image.mountPoint()) == nullptr; }, kWait));
    DiskEnvironment::resetToSystem();
}

TEST(VolumeLoopTest, HiddenSpaceOfAHalfReservedVolumeLeadsTheTopmostFolder)
{
    // Half the blocks kept for root: they are free blocks, in Free Space
    // (Available Space is the other half). Hidden Space, what is used and
    // was not scanned, stands first after Free Space as every special item
    // does, not after the scanned items where the chart folds the smallest
    // ones.
    DiskEnvironment environment;
    environment.homeDir = std::filesystem::temp_directory_path().string();
    DiskEnvironment::setCurrent(environment);
    VolumeSourceList list;
    list.discoverSources();
    test::LoopImage image;
    if (const std::string why = image.create(32u << 20, "QVHALF", 50); !why.empty()) {
        DiskEnvironment::resetToSystem();
        GTEST_SKIP() << "Loop-mounted ext4 volume not possible here: " << why;
    }
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return list.sourceFromPath(image.mountPoint()) != nullptr; }, kWait));
    std::shared_ptr<VolumeSource> source;
    for (const auto& candidate : list.sources())
        if (candidate->path() == image.mountPoint())
            source = candidate;
    ASSERT_NE(source, nullptr);
    source->startSummaryRequestWithInvisibleVolumes({});
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return source->hasSummary(); }, kWait));
    ASSERT_GT(source->spaceSummary()->reservedBytes(), source->spaceSummary()->capacityBytes() / 3);

    auto tree = fixture::directory("mnt", {fixture::file("big.bin", 4u << 20), fixture::file("small.txt", 100),
                                           fixture::file("empty", 0), fixture::directory("lost+found", {})});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    source->setTopmostDirectory(tree);
    // Twice: a first summary, then the same figures again (a refresh), each
    // laying the special items out anew.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        source->setSpaceSummary(source->spaceSummary());
        const auto children = tree->childItems();
        ASSERT_GE(children.size(), 3u);
        EXPECT_EQ(children[0].get(), source->specialItem(SpecialType::FreeSpace));
        SpecialItem* hidden = source->specialItem(SpecialType::HiddenSpace);
        EXPECT_EQ(children[1].get(), hidden);
        EXPECT_FALSE(hidden->hidden());
        EXPECT_GE(children[0]->sizeInBytes(), source->spaceSummary()->reservedBytes());
        EXPECT_EQ(source->specialItem(SpecialType::AvailableSpace)->sizeInBytes(),
                  children[0]->sizeInBytes() - source->spaceSummary()->reservedBytes());
        // The scanned items follow, largest first.
        EXPECT_EQ(children[2]->fixedSizeInBytes(), uint64_t(4u << 20));
    }
    image.unmountQuietly();
    DiskEnvironment::resetToSystem();
}

} // namespace
} // namespace qv
