/*
 * Checks which size GetVolumeSizeSourceVisitor reports for an item. The fixture ties one small
 * tree to a source as its topmost directory, and the tests change the summary, the properties or
 * the tree before visiting again. A topmost directory on a local volume gives capacity minus free
 * space minus what the tree has lost, while a network volume, an ordinary item or a loose tree
 * gives its own size.
 */
#include "sources/GetVolumeSizeSourceVisitor.h"

#include "engine/tests/support/ItemTreeFixture.h"
#include "sources/DiskProperties.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class VolumeSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = VolumeSource::create("/mnt/fixture");
        properties = std::make_shared<DiskProperties>();
        properties->setFileSystemName("EXT4");
        source->setDiskProperties(properties);
        // The files add up to 600, unlike the 800 used bytes of the summaries below, so a test can
        // tell which figure was reported.
        tree = fixture::directory("fixture", {fixture::file("a", 400), fixture::file("b", 200)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        source->setTopmostDirectory(tree);
    }

    // A new visitor for each call keeps an earlier result from carrying over.
    uint64_t sizeOf(const Item* item)
    {
        GetVolumeSizeSourceVisitor visitor;
        visitor.visitItem(item);
        return visitor.sizeInBytes();
    }

    std::shared_ptr<VolumeSource> source;
    std::shared_ptr<DiskProperties> properties;
    Ref<DirectoryItem> tree;
};

TEST_F(VolumeSizeTest, TopmostDirectoryStandsForTheVolumesUsedSpace)
{
    EXPECT_EQ(sizeOf(tree.get()), 0u) << "no summary yet";
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 0));
    // Taken before the original size is changed, so the 100 added below shows up as exactly 100
    // less: 1000 - 200 - 100 = 700.
    const uint64_t lost = tree->fixedOriginalSizeInBytes() - tree->sizeInBytes();
    EXPECT_EQ(sizeOf(tree.get()), 800u - lost);
    // What the tree lost since its scan (collected, deleted) is no longer used.
    tree->setOriginalSizeInBytes(tree->fixedOriginalSizeInBytes() + 100);
    EXPECT_EQ(sizeOf(tree.get()), 700u - lost);
    tree->setOriginalSizeInBytes(tree->fixedOriginalSizeInBytes() + 10'000);
    EXPECT_EQ(sizeOf(tree.get()), 0u) << "never below 0";
    // More free than capacity: nothing used.
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 1200, 0, 0));
    // 1000 - 1200 would wrap around in unsigned arithmetic.
    EXPECT_EQ(sizeOf(tree.get()), 0u);
}

TEST_F(VolumeSizeTest, NetworkVolumeShowsItsTree)
{
    properties->setNetwork(true);
    // This summary would give 800 on a local volume; the tree's 600 must win.
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 0));
    EXPECT_EQ(sizeOf(tree.get()), tree->sizeInBytes());
}

TEST_F(VolumeSizeTest, OtherItemsShowTheirOwnSize)
{
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 0));
    EXPECT_EQ(sizeOf(fixture::find(tree.get(), "a")), 400u);
    Ref<DirectoryItem> loose = fixture::directory("loose", {fixture::file("x", 30)});
    fixture::finish(loose.get());
    EXPECT_EQ(sizeOf(loose.get()), 30u) << "a tree without a source";
    EXPECT_EQ(sizeOf(nullptr), 0u);
}

} // namespace
} // namespace qv
