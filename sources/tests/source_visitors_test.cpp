// The "used" figure of gauges and the summary: items answer their own size,
// the topmost directory its source's; a volume its summary's used space less
// what the tree lost since the scan, a network volume its tree.

#include <gtest/gtest.h>

#include "engine/items/SpecialItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "sources/DiskProperties.h"
#include "sources/GetVolumeSizeSourceVisitor.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

namespace qv {
namespace {

struct Volume {
    std::shared_ptr<VolumeSource> source;
    Ref<DirectoryItem> tree;
    Item* a = nullptr;
};

// A volume with a scanned tree of 100 bytes ("a" 60, "b" 40) and a summary.
Volume makeVolume(uint64_t capacity, uint64_t free, bool network = false)
{
    Volume v;
    v.source = VolumeSource::create("/mnt/gauge");
    auto properties = std::make_shared<DiskProperties>();
    properties->setNetwork(network);
    v.source->setDiskProperties(properties);
    v.source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(capacity, free, 0, 0));
    v.tree = fixture::directory("gauge", {fixture::file("a", 60), fixture::file("b", 40)});
    fixture::finish(v.tree.get());
    v.tree->setIsTopmostDirectory(true);
    v.source->setTopmostDirectory(v.tree);
    v.a = fixture::find(v.tree.get(), "a");
    return v;
}

TEST(GetVolumeSizeSourceVisitorTest, UsedSpaceOfVolumes)
{
    struct Case {
        const char* what;
        uint64_t capacity, free;
        bool network, collectA;
        uint64_t expected;
    } cases[] = {
        {"capacity less free", 1000, 300, false, false, 700},
        {"less what was collected since the scan", 1000, 300, false, true, 640},
        {"free above capacity", 1000, 1200, false, false, 0},
        {"collected more than the summary's used space", 1000, 970, false, true, 0},
        {"a network volume: its tree", 1000, 300, true, false, 100},
        {"a network volume after a collection", 1000, 300, true, true, 40},
    };
    for (const Case& c : cases) {
        Volume v = makeVolume(c.capacity, c.free, c.network);
        if (c.collectA)
            v.a->setCollected(true);
        GetVolumeSizeSourceVisitor visitor;
        v.source->acceptVisitor(visitor);
        EXPECT_EQ(visitor.sizeInBytes(), c.expected) << c.what;
        EXPECT_FALSE(visitor.isSizeError()) << c.what;
        // The topmost directory stands for its source.
        visitor.visitItem(v.tree.get());
        EXPECT_EQ(visitor.sizeInBytes(), c.expected) << c.what;
    }
}

TEST(GetVolumeSizeSourceVisitorTest, OtherItemsAnswerTheirOwnSizeAndErrors)
{
    Volume v = makeVolume(1000, 300);
    GetVolumeSizeSourceVisitor visitor;
    visitor.visitItem(v.a);
    EXPECT_EQ(visitor.sizeInBytes(), 60u);
    EXPECT_FALSE(visitor.isSizeError());

    auto purgeable = makeRef<SpecialItem>(SpecialType::PurgeableSpace);
    purgeable->setFixedSizeInBytes(5);
    purgeable->setSizeError(true);
    visitor.visitItem(purgeable.get());
    EXPECT_EQ(visitor.sizeInBytes(), 5u);
    EXPECT_TRUE(visitor.isSizeError());

    visitor.visitItem(nullptr);
    EXPECT_EQ(visitor.sizeInBytes(), 0u);
    EXPECT_FALSE(visitor.isSizeError()) << "every visit starts again";

    // Without a summary or a tree nothing is known.
    auto bare = VolumeSource::create("/mnt/bare");
    bare->acceptVisitor(visitor);
    EXPECT_EQ(visitor.sizeInBytes(), 0u);
}

} // namespace
} // namespace qv
