#include "chart/NormalColorScheme.h"
#include "chart/TPFreeSpaceSegment.h"
#include "chart/TPLayout.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/SmallerItemsGroupItem.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "sources/DiskProperties.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

// What the view would hear.
class RecordingHost : public TPLayoutHost {
public:
    void layoutWillRebuildSegments() override { calls.push_back("deselect"); }
    void layoutDidRebuildSegments() override { calls.push_back("rebuild callouts"); }
    void layoutDidRecalculateSegments() override { calls.push_back("recalculate callouts"); }
    void layoutWillRescale() override { calls.push_back("stop pulsation"); }
    void layoutNeedsDisplay() override { calls.push_back("display"); }
    TPSegmentRef selectedSegment() const override { return selected; }
    Item* removedItem() const override { return removed; }

    std::vector<std::string> calls;
    TPSegmentRef selected;
    Item* removed = nullptr;
};

// One row of a segment list: the item ("<group>" and "<free>" for the pseudo
// items the layout makes), the segment class, the ring and the logical span.
struct Row {
    std::string item;
    char kind; // 'D' directory, 'F' file, 'S' free space
    uint64_t ring;
    double position;
    double size;
};

std::string itemLabel(const Item* item)
{
    if (item->specialType() == SpecialType::SmallerItemsGroup)
        return "<group>";
    if (item->specialType() == SpecialType::FreeSpace && !item->parentDirectory())
        return "<free>";
    return item->name();
}

char kindOf(const TPSegment& segment)
{
    if (dynamic_cast<const TPFreeSpaceSegment*>(&segment))
        return 'S';
    if (dynamic_cast<const TPDirectorySegment*>(&segment))
        return 'D';
    return dynamic_cast<const TPFileSegment*>(&segment) ? 'F' : '?';
}

void expectSegments(const TPLayout& layout, const std::vector<Row>& expected)
{
    const auto& segments = layout.segments();
    ASSERT_EQ(segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const TPSegment& segment = *segments[i];
        EXPECT_EQ(itemLabel(segment.item()), expected[i].item);
        EXPECT_EQ(kindOf(segment), expected[i].kind);
        EXPECT_EQ(segment.ring()->index(), expected[i].ring);
        EXPECT_NEAR(segment.span().position, expected[i].position, 1e-12);
        EXPECT_NEAR(segment.span().size, expected[i].size, 1e-12);
    }
}

TEST(RingLayout, RingTableAtCreationAndScaling)
{
    // ring: lower, upper at scale 1
    const double table[16][2] = {{0, 40},    {40, 70},   {70, 100},  {100, 130}, {130, 160}, {160, 190},
                                 {192, 197}, {199, 204}, {206, 211}, {213, 218}, {220, 225}, {227, 232},
                                 {234, 239}, {241, 246}, {248, 253}, {255, 260}};
    TPLayout layout;
    ASSERT_EQ(layout.rings().size(), 16u);
    ASSERT_EQ(layout.minRings().size(), 16u);
    EXPECT_EQ(TPRingTable::outerRadius(), 260.0);
    EXPECT_EQ(layout.scaleFactor(), 0.0);
    EXPECT_EQ(layout.scaledDiameter(), 0.0);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        for (const auto& rings : {layout.rings(), layout.minRings()}) {
            EXPECT_EQ(rings[i]->index(), i);
            EXPECT_EQ(rings[i]->lower(), table[i][0]);
            EXPECT_EQ(rings[i]->upper(), table[i][1]);
        }
        EXPECT_NE(layout.rings()[i], layout.minRings()[i]);
    }

    RecordingHost host;
    layout.setHost(&host);
    // A 260-point chart: scale 0.5, gaps scaled with the rings.
    layout.setScaledDiameter(260.0);
    EXPECT_EQ(layout.scaleFactor(), 0.5);
    EXPECT_EQ(layout.scaledDiameter(), 260.0);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(layout.rings()[i]->lower(), table[i][0] * 0.5);
        EXPECT_EQ(layout.rings()[i]->upper(), table[i][1] * 0.5);
        EXPECT_EQ(layout.minRings()[i]->lower(), table[i][0]);
    }
    EXPECT_EQ(host.calls, (std::vector<std::string>{"stop pulsation", "recalculate callouts", "display"}));

    // Below 1e-6 of scale (5.2e-4 points of diameter) nothing happens.
    host.calls.clear();
    layout.setScaledDiameter(260.0 + 5e-4);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(layout.scaleFactor(), 0.5);
    layout.setScaledDiameter(520.0);
    EXPECT_EQ(layout.rings()[15]->upper(), 260.0);
    EXPECT_EQ(layout.rings()[6]->lower(), 192.0);

    // Rebuilding the rings resets the unscaled ones and forgets the scale, so
    // the same diameter is applied again.
    layout.minRings()[3]->setWidth(1.0);
    layout.rebuildRings();
    EXPECT_EQ(layout.minRings()[3]->width(), 30.0);
    EXPECT_EQ(layout.scaleFactor(), 0.0);
    host.calls.clear();
    layout.setScaledDiameter(520.0);
    EXPECT_FALSE(host.calls.empty());
}

// 2400 bytes, so that 1/240 of it is exactly 10 bytes.
//   docs 1200: a.pdf 800, b.pdf 390, c 5, d 5
//   music 900, notes 282, x 9, y 9
TEST(RingLayout, SmallChildrenFoldIntoGroupsAfterTheVisibleOnes)
{
    auto root = directory("root", {
        directory("docs", {file("a.pdf", 800), file("b.pdf", 390), file("c", 5), file("d", 5)}),
        file("music", 900), file("notes", 282), file("x", 9), file("y", 9),
    });
    fixture::finish(root.get());
    NormalColorScheme scheme;
    scheme.setDefaultFileColor(RGBAMake(10, 20, 30));
    scheme.setDefaultSmallerItemsAlpha(0.2);
    RecordingHost host;
    TPLayout layout;
    layout.setHost(&host);
    layout.setColorScheme(&scheme);
    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());

    expectSegments(layout, {
        {"root", 'D', 0, 0.0, 1.0},
        {"docs", 'D', 1, 0.0, 0.5},
        {"a.pdf", 'F', 2, 0.0, 800.0 / 2400},
        {"b.pdf", 'F', 2, 800.0 / 2400, 390.0 / 2400},
        // c and d together are exactly 1/240 of the root: shown.
        {"<group>", 'F', 2, 1190.0 / 2400, 10.0 / 2400},
        {"music", 'F', 1, 0.5, 900.0 / 2400},
        {"notes", 'F', 1, 2100.0 / 2400, 282.0 / 2400},
        {"<group>", 'F', 1, 2382.0 / 2400, 18.0 / 2400},
    });
    ASSERT_EQ(layout.smallerItemsGroupSegments().size(), 2u);
    EXPECT_EQ(layout.smallerItemsGroupSegments()[0], layout.segments()[4]);
    EXPECT_EQ(layout.smallerItemsGroupSegments()[1], layout.segments()[7]);
    // The groups are views over the left-overs: parent set, children untouched.
    const Item* docsGroup = layout.segments()[4]->item();
    EXPECT_EQ(docsGroup->parentDirectory(), fixture::find(root.get(), "docs"));
    ASSERT_EQ(docsGroup->childItems().size(), 2u);
    EXPECT_EQ(docsGroup->childItems()[0]->parentDirectory(), fixture::find(root.get(), "docs"));
    EXPECT_EQ(fixture::find(root.get(), "docs")->childItems().size(), 4u);
    // Coloured as groups: the file colour at alpha 0.2 x 255 + 0.5 = 51.
    EXPECT_EQ(docsGroup->color(), RGBAMakeWithAlpha(10, 20, 30, 0.2));
    EXPECT_EQ(docsGroup->color().alpha(), 51);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"deselect", "rebuild callouts"}));

    // Looking items up.
    size_t index = 0;
    EXPECT_EQ(layout.segmentFromItem(fixture::find(root.get(), "music"), false, &index), layout.segments()[5]);
    EXPECT_EQ(index, 5u);
    Item* c = fixture::find(root.get(), "docs/c");
    EXPECT_EQ(layout.segmentFromItem(c, false, &index), nullptr);
    EXPECT_EQ(index, TPNotFound);
    EXPECT_EQ(layout.segmentFromItem(c, true, &index), layout.segments()[4]);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(layout.segmentFromItem(fixture::find(root.get(), "y"), true, &index), layout.segments()[7]);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(layout.segmentFromItem(docsGroup), layout.segments()[4]);
    EXPECT_EQ(layout.smallerItemsGroupSegmentFromItem(docsGroup), layout.segments()[4]);
    EXPECT_EQ(layout.smallerItemsGroupSegmentFromParentDirectory(root.get()), layout.segments()[7]);
    EXPECT_EQ(layout.smallerItemsGroupSegmentFromParentDirectory(
                  static_cast<DirectoryItem*>(fixture::find(root.get(), "docs"))),
              layout.segments()[4]);
    // The selected segment is the fallback for its own item.
    host.selected = layout.segments()[4];
    EXPECT_EQ(layout.segmentFromItem(docsGroup, false, &index), layout.segments()[4]);
    auto outside = std::make_shared<TPFileSegment>(Ref<Item>(c), layout.rings()[2], TPSpan{});
    host.selected = outside;
    EXPECT_EQ(layout.segmentFromItem(c, true, &index), outside);
    EXPECT_EQ(index, TPNotFound);
}

TEST(RingLayout, MinimumIsInclusiveAndSmallGroupsAreLeftOut)
{
    // x is exactly 1/240 and shown; y alone is below and its group too.
    auto root = directory("root", {file("big", 2382), file("x", 10), file("y", 8)});
    fixture::finish(root.get());
    TPLayout layout;
    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
    expectSegments(layout, {
        {"root", 'D', 0, 0.0, 1.0},
        {"big", 'F', 1, 0.0, 2382.0 / 2400},
        {"x", 'F', 1, 2382.0 / 2400, 10.0 / 2400},
    });
    EXPECT_TRUE(layout.smallerItemsGroupSegments().empty());
}

TEST(RingLayout, DirectoryWithOnlySmallChildren)
{
    // At ring 0 the left-overs form one group over the whole turn.
    ItemArray files;
    for (int i = 0; i < 300; ++i)
        files.push_back(file("f" + std::to_string(i), 1));
    auto root = directory("root");
    for (auto& f : files)
        root->addObjectToChildItems(f);
    fixture::finish(root.get());
    TPLayout layout;
    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
    expectSegments(layout, {{"root", 'D', 0, 0.0, 1.0}, {"<group>", 'F', 1, 0.0, 1.0}});
    EXPECT_EQ(layout.segments()[1]->item()->childItems().size(), 300u);

    // Beyond ring 0 a directory without a visible child gets no group, even
    // when its left-overs together are large enough.
    auto outer = directory("outer", {directory("many"), file("rest", 2370)});
    auto* many = static_cast<DirectoryItem*>(outer->childItems()[0].get());
    for (int i = 0; i < 30; ++i)
        many->addObjectToChildItems(file("m" + std::to_string(i), 1));
    fixture::finish(outer.get());
    layout.rebuildSegmentsForDirectory(outer.get(), 0, outer.get());
    expectSegments(layout, {
        {"outer", 'D', 0, 0.0, 1.0},
        {"rest", 'F', 1, 0.0, 2370.0 / 2400},
        {"many", 'D', 1, 2370.0 / 2400, 30.0 / 2400},
    });
}

TEST(RingLayout, CollectedAndHiddenChildrenTakeNoRoom)
{
    auto root = directory("root", {file("a", 100), file("b", 200), file("c", 100)});
    auto hidden = makeRef<SpecialItem>(SpecialType::HiddenSpace);
    hidden->setName("hidden");
    hidden->setFixedSizeInBytes(100);
    hidden->setHidden(true);
    root->addObjectToChildItems(hidden);
    fixture::finish(root.get()); // 500 bytes, hidden first (special items lead)
    fixture::find(root.get(), "a")->setCollected(true); // root now holds 400
    ASSERT_EQ(root->sizeInBytes(), 400u);

    TPLayout layout;
    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
    // b and c are packed from the start; the hidden item's quarter stays empty.
    expectSegments(layout, {
        {"root", 'D', 0, 0.0, 1.0},
        {"b", 'F', 1, 0.0, 0.5},
        {"c", 'F', 1, 0.5, 0.25},
    });
}

TEST(RingLayout, FreeSpaceFillsAnEmptyCentre)
{
    NormalColorScheme scheme;
    scheme.setDefaultFreeSpaceColor(RGBAMake(200, 200, 200));
    TPLayout layout;
    layout.setColorScheme(&scheme);

    auto empty = directory("empty");
    fixture::finish(empty.get());
    layout.rebuildSegmentsForDirectory(empty.get(), 0, empty.get());
    expectSegments(layout, {{"empty", 'D', 0, 0.0, 1.0}, {"<free>", 'S', 1, 0.0, 1.0}});
    EXPECT_EQ(layout.segments()[1]->item()->color(), RGBAMake(200, 200, 200));

    auto allCollected = directory("all", {file("a", 10), file("b", 5)});
    fixture::finish(allCollected.get());
    for (const auto& child : allCollected->childItems())
        child->setCollected(true);
    layout.rebuildSegmentsForDirectory(allCollected.get(), 0, allCollected.get());
    expectSegments(layout, {{"all", 'D', 0, 0.0, 1.0}, {"<free>", 'S', 1, 0.0, 1.0}});
    EXPECT_EQ(layout.segments()[1]->item()->sizeInBytes(), 0u);

    // One visible child: no fill.
    auto one = directory("one", {file("only", 10)});
    fixture::finish(one.get());
    layout.rebuildSegmentsForDirectory(one.get(), 0, one.get());
    expectSegments(layout, {{"one", 'D', 0, 0.0, 1.0}, {"only", 'F', 1, 0.0, 1.0}});
}

TEST(RingLayout, PackagesShowTheirContentsOnlyAtTheCentre)
{
    auto root = directory("root", {
        directory(".git", {file("pack", 600), file("index", 200)}),
        directory("src", {file("main.cpp", 200)}),
    });
    fixture::finish(root.get());
    auto* git = static_cast<DirectoryItem*>(fixture::find(root.get(), ".git"));
    ASSERT_TRUE(git->shouldHideChildItems());

    TPLayout layout;
    layout.rebuild(root.get());
    expectSegments(layout, {
        {"root", 'D', 0, 0.0, 1.0},
        {".git", 'D', 1, 0.0, 0.8},
        {"src", 'D', 1, 0.8, 0.2},
        {"main.cpp", 'F', 2, 0.8, 0.2},
    });

    layout.rebuild(git);
    expectSegments(layout, {
        {".git", 'D', 0, 0.0, 1.0},
        {"pack", 'F', 1, 0.0, 0.75},
        {"index", 'F', 1, 0.75, 0.25},
    });

    // Opened in place: the package's subtree takes its old segment's place.
    layout.rebuild(root.get());
    git->setPackageExpanded(true);
    RecordingHost host;
    layout.setHost(&host);
    const auto rebuilt = layout.rebuildItemSegments(git, root.get());
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->index, 1u);
    EXPECT_EQ(rebuilt->count, 3u);
    expectSegments(layout, {
        {"root", 'D', 0, 0.0, 1.0},
        {".git", 'D', 1, 0.0, 0.8},
        {"pack", 'F', 2, 0.0, 0.6},
        {"index", 'F', 2, 0.6, 0.2},
        {"src", 'D', 1, 0.8, 0.2},
        {"main.cpp", 'F', 2, 0.8, 0.2},
    });
    // The new segments are calculated; the caller rebuilds the callouts.
    EXPECT_NEAR(layout.segments()[2]->displaySpan().size, 0.6, 1e-12);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"recalculate callouts"}));
    EXPECT_FALSE(layout.rebuildItemSegments(fixture::find(root.get(), ".git/pack/none"), root.get()));

    // An item that would get no segment now keeps its old one.
    layout.setMinVisualizableRelativeSize(0.5);
    Item* src = fixture::find(root.get(), "src");
    const TPSegmentRef old = layout.segmentFromItem(src);
    const auto none = layout.rebuildItemSegments(src, root.get());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->index, 4u);
    EXPECT_EQ(none->count, 0u);
    EXPECT_EQ(layout.segmentFromItem(src), old);
    EXPECT_EQ(layout.segments().size(), 6u);
}

TEST(RingLayout, NothingBeyondTheLastRing)
{
    // A chain of 20 nested directories with a file at the bottom.
    Ref<DirectoryItem> top = directory("d0");
    DirectoryItem* current = top.get();
    for (int i = 1; i < 20; ++i) {
        auto next = directory("d" + std::to_string(i));
        current->addObjectToChildItems(next);
        current = next.get();
    }
    current->addObjectToChildItems(file("leaf", 1));
    fixture::finish(top.get());

    TPLayout layout;
    layout.rebuild(top.get());
    ASSERT_EQ(layout.segments().size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(layout.segments()[i]->ring()->index(), i);
        EXPECT_EQ(layout.segments()[i]->item()->name(), "d" + std::to_string(i));
    }

    // Placed further out, fewer levels fit.
    layout.rebuildSegmentsForDirectory(top.get(), 14, top.get());
    ASSERT_EQ(layout.segments().size(), 2u);
    EXPECT_EQ(layout.segments()[1]->ring()->index(), 15u);
    layout.rebuildSegmentsForDirectory(top.get(), 16, top.get());
    EXPECT_TRUE(layout.segments().empty());
    layout.rebuildSegmentsForDirectory(nullptr, 0, nullptr);
    EXPECT_TRUE(layout.segments().empty());
}

TEST(RingLayout, AncestorsOfARemovedItemStayVisible)
{
    auto root = directory("root", {file("big", 2391), directory("tiny", {directory("inner", {file("gone", 5)}), file("t", 4)})});
    fixture::finish(root.get());
    RecordingHost host;
    TPLayout layout;
    layout.setHost(&host);
    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
    expectSegments(layout, {{"root", 'D', 0, 0.0, 1.0}, {"big", 'F', 1, 0.0, 2391.0 / 2400}});

    host.removed = fixture::find(root.get(), "tiny/inner/gone");
    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
    expectSegments(layout, {
        {"root", 'D', 0, 0.0, 1.0},
        {"big", 'F', 1, 0.0, 2391.0 / 2400},
        {"tiny", 'D', 1, 2391.0 / 2400, 9.0 / 2400},
        {"inner", 'D', 2, 2391.0 / 2400, 5.0 / 2400},
    });
}

// A volume of 1000 bytes, 200 free and 50 reserved for root: the source's
// special items lead and close the topmost directory's children; the hidden
// space holds the reserved and unknown space (purgeable space and snapshots
// are hidden on ext4).
TEST(RingLayout, VolumeWithItsSpecialItems)
{
    auto source = VolumeSource::create("/mnt/layout");
    auto properties = std::make_shared<DiskProperties>();
    properties->setFileSystemName("EXT4");
    source->setDiskProperties(properties);
    auto tree = directory("layout", {directory("X", {file("x", 400)}), directory("Y", {file("y", 200)})});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    source->setTopmostDirectory(tree);
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 50));
    for (auto type : {SpecialType::FreeSpace, SpecialType::HiddenSpace, SpecialType::ReservedSpace,
                      SpecialType::UnknownSpace})
        source->specialItem(type)->setName(std::to_string(int(type)));

    TPLayout layout;
    layout.rebuild(tree.get());
    expectSegments(layout, {
        {"layout", 'D', 0, 0.0, 1.0},
        {"1", 'S', 1, 0.0, 0.2},
        // Special items lead the topmost folder, whatever their size. The
        // reserve (50) lies inside the free space, not in the hidden space,
        // which holds nothing known.
        {"4", 'F', 1, 0.2, 0.2},
        {"X", 'D', 1, 0.4, 0.4},
        {"x", 'F', 2, 0.4, 0.4},
        {"Y", 'D', 1, 0.8, 0.2},
        {"y", 'F', 2, 0.8, 0.2},
    });
    // The free space is drawn thin but hit over its ring.
    layout.setScaledDiameter(520.0);
    const TPSegment& free = *layout.segments()[1];
    EXPECT_EQ(free.upperRadiusForHitTest(false), 41.0);
    EXPECT_TRUE(free.hitTest(QPointF(65 * std::cos(-0.2 * M_PI), 65 * std::sin(-0.2 * M_PI))));
    EXPECT_FALSE(free.hitTest(QPointF(0, -65)));
}

TEST(RingLayout, RecalculationMapsSpansThroughTheDisplaySpan)
{
    auto root = directory("root", {file("a", 300), file("b", 100)});
    fixture::finish(root.get());
    TPLayout layout;
    layout.setScaledDiameter(520.0);
    layout.setDisplaySpan(TPSpan{0.25, 0.5});
    layout.rebuild(root.get());
    ASSERT_EQ(layout.segments().size(), 3u);
    EXPECT_EQ(layout.segments()[0]->displaySpan(), (TPSpan{0.25, 0.5}));
    EXPECT_EQ(layout.segments()[1]->displaySpan(), (TPSpan{0.25, 0.375}));
    EXPECT_EQ(layout.segments()[2]->displaySpan(), (TPSpan{0.625, 0.125}));
    layout.setDisplaySpanPosition(0.0);
    EXPECT_EQ(layout.displaySpan(), (TPSpan{0.0, 0.5}));
    layout.recalculateSegmentsInRange(2, 1);
    EXPECT_EQ(layout.segments()[2]->displaySpan(), (TPSpan{0.375, 0.125}));
    EXPECT_EQ(layout.segments()[1]->displaySpan(), (TPSpan{0.25, 0.375}));
}


// ----- Current sizes below the order of original sizes

// What a segment shows, for comparing lists: the item (a group by the folder
// it folds), the ring and the logical span.
struct Placed {
    const Item* item;
    bool group;
    uint64_t ring;
    double position;
    double size;
};

std::vector<Placed> placedOf(const TPLayout& layout)
{
    std::vector<Placed> placed;
    for (const TPSegmentRef& segment : layout.segments()) {
        const Item* item = segment->item();
        const bool group = item->specialType() == SpecialType::SmallerItemsGroup;
        // The free-space fill of a folder with nothing to show is made anew
        // by every layout (and gone with it): it stands as no item.
        const bool fill = item->specialType() == SpecialType::FreeSpace && !item->parentDirectory();
        placed.push_back({group ? item->parentDirectory() : fill ? nullptr : item, group, segment->ring()->index(),
                          segment->span().position, segment->span().size});
    }
    return placed;
}

// The plain walk the layout must agree with: every uncollected, unhidden
// child is offered a segment, none is skipped on a guess about its size.
class EveryChildWalk {
public:
    EveryChildWalk(const DirectoryItem* base, const Item* removed, double minRelativeSize, size_t ringCount)
        : base_(base), removed_(removed), min_(minRelativeSize), rings_(ringCount)
    {}

    std::vector<Placed> run(DirectoryItem* directory)
    {
        placed_.clear();
        groups_.clear();
        place(directory, 0, 0.0, 1.0);
        if (placed_.size() == 1 && directory) // the free-space fill
            placed_.push_back({nullptr, false, 1, 0.0, 1.0});
        return placed_;
    }

private:
    bool visible(const Item* item) const
    {
        if (item->hidden())
            return false;
        if (item->sizeRelativeToDirectory(base_, false) >= min_)
            return true;
        return removed_ && item->isDirectory() && removed_->isDescendentOf(static_cast<const DirectoryItem*>(item));
    }

    bool place(Item* item, uint64_t ring, double position, double size)
    {
        if (ring >= rings_ || !visible(item))
            return false;
        placed_.push_back({item, false, ring, position, size});
        if (ring + 1 >= rings_ || !item->isDirectory() || (item->shouldHideChildItems() && ring != 0))
            return true;
        auto* directory = static_cast<DirectoryItem*>(item);
        double at = position;
        double leftOverTotal = 0.0;
        bool someVisible = false;
        ItemArray leftOvers;
        for (const Ref<Item>& child : directory->childItems()) {
            if (child->isCollected() || child->hidden())
                continue;
            const double childSize = child->sizeRelativeToDirectory(directory, false) * size;
            if (place(child.get(), ring + 1, at, childSize)) {
                at += childSize;
                someVisible = true;
            } else {
                leftOvers.push_back(child);
                leftOverTotal += childSize;
            }
        }
        if (ring != 0 && !someVisible)
            return true;
        if (leftOvers.empty())
            return true;
        Ref<SmallerItemsGroupItem> group = SpecialItemFactory::factorySmallerItemsGroupItem(directory, leftOvers);
        if (visible(group.get())) {
            placed_.push_back({directory, true, ring + 1, at, leftOverTotal});
            groups_.push_back(std::move(group));
        }
        return true;
    }

public:
    // The groups made from the left-overs gathered one by one, in the order
    // of their segments.
    const std::vector<Ref<SmallerItemsGroupItem>>& groups() const { return groups_; }

private:
    std::vector<Ref<SmallerItemsGroupItem>> groups_;

    const DirectoryItem* base_;
    const Item* removed_;
    double min_;
    size_t rings_;
    std::vector<Placed> placed_;
};

// The layout's groups stand for their folders' left-overs without holding
// them; read, they give the sizes and members of groups made from the
// left-overs themselves.
void expectSameGroups(const TPLayout& layout, const std::vector<Ref<SmallerItemsGroupItem>>& expected)
{
    std::vector<const Item*> actual;
    for (const TPSegmentRef& segment : layout.segments()) {
        if (segment->item()->specialType() == SpecialType::SmallerItemsGroup)
            actual.push_back(segment->item());
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("group " + std::to_string(i));
        EXPECT_EQ(actual[i]->parentDirectory(), expected[i]->parentDirectory());
        EXPECT_EQ(actual[i]->sizeInBytes(), expected[i]->sizeInBytes());
        EXPECT_EQ(actual[i]->originalSizeInBytes(), expected[i]->originalSizeInBytes());
        const auto members = actual[i]->childItems();
        const auto expectedMembers = expected[i]->childItems();
        EXPECT_TRUE(std::equal(members.begin(), members.end(), expectedMembers.begin(), expectedMembers.end()));
    }
}

void expectSameSegments(const std::vector<Placed>& actual, const std::vector<Placed>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        if (expected[i].item) { // the free-space fill is made by the layout
            EXPECT_EQ(actual[i].item, expected[i].item);
        }
        EXPECT_EQ(actual[i].group, expected[i].group);
        EXPECT_EQ(actual[i].ring, expected[i].ring);
        EXPECT_NEAR(actual[i].position, expected[i].position, 1e-12);
        EXPECT_NEAR(actual[i].size, expected[i].size, 1e-12);
    }
}

void expectIdenticalSegments(const std::vector<Placed>& actual, const std::vector<Placed>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_EQ(actual[i].item, expected[i].item);
        EXPECT_EQ(actual[i].group, expected[i].group);
        EXPECT_EQ(actual[i].ring, expected[i].ring);
        EXPECT_EQ(actual[i].position, expected[i].position);
        EXPECT_EQ(actual[i].size, expected[i].size);
    }
}

// R {A {a1 599, a2 1}, B 300, C 100}, changed in one way per row, then laid
// out again: every child whose current share reaches the minimum keeps its
// segment though the children stay in the order of their original sizes.
TEST(RingLayout, ChildrenLargeEnoughKeepTheirSegmentsAfterChanges)
{
    struct Case {
        const char* name;
        std::function<Ref<DirectoryItem>()> tree;
        // Collects, hides or removes; answers the item a removal shrinks.
        std::function<Item*(DirectoryItem*)> change;
        std::vector<Row> expected;
    };
    const auto standard = [] {
        return directory("R", {directory("A", {file("a1", 599), file("a2", 1)}), file("B", 300), file("C", 100)});
    };
    const auto collect = [](const char* path) {
        return [path](DirectoryItem* root) -> Item* {
            fixture::find(root, path)->setCollected(true);
            return nullptr;
        };
    };
    const auto emptyFiles = [](const char* name, int count) {
        auto folder = directory(name);
        for (int i = 0; i < count; ++i)
            folder->addObjectToChildItems(file(std::string(name) + std::to_string(i), 0));
        return folder;
    };
    const std::vector<Case> cases = {
        // A is 1 byte of 401 now, and its 1-byte group too: both below 1/240.
        {"a1 collected", standard, collect("A/a1"),
         {{"R", 'D', 0, 0, 1}, {"B", 'F', 1, 0, 300.0 / 401}, {"C", 'F', 1, 300.0 / 401, 100.0 / 401}}},
        {"a1 collected, then not",
         standard,
         [](DirectoryItem* root) -> Item* {
             fixture::find(root, "A/a1")->setCollected(true);
             fixture::find(root, "A/a1")->setCollected(false);
             return nullptr;
         },
         {{"R", 'D', 0, 0, 1},
          {"A", 'D', 1, 0, 0.6},
          {"a1", 'F', 2, 0, 0.599},
          {"B", 'F', 1, 0.6, 0.3},
          {"C", 'F', 1, 0.9, 0.1}}},
        // Deeper: A keeps 10 of R's 410 bytes after d1 goes.
        {"deeper item collected",
         [] {
             return directory("R", {directory("A", {directory("D", {file("d1", 590), file("d2", 9)}), file("a2", 1)}),
                                    file("B", 300), file("C", 100)});
         },
         collect("A/D/d1"),
         {{"R", 'D', 0, 0, 1},
          {"A", 'D', 1, 0, 10.0 / 410},
          {"D", 'D', 2, 0, 9.0 / 410},
          {"d2", 'F', 3, 0, 9.0 / 410},
          {"B", 'F', 1, 10.0 / 410, 300.0 / 410},
          {"C", 'F', 1, 310.0 / 410, 100.0 / 410}}},
        // The hidden item leads and takes no room; its 200 bytes still count.
        {"hidden child among the large ones",
         [&] {
             auto root = standard();
             auto hidden = makeRef<SpecialItem>(SpecialType::HiddenSpace);
             hidden->setName("H");
             hidden->setFixedSizeInBytes(200);
             hidden->setHidden(true);
             root->addObjectToChildItems(hidden);
             return root;
         },
         collect("A/a1"),
         {{"R", 'D', 0, 0, 1}, {"B", 'F', 1, 0, 300.0 / 601}, {"C", 'F', 1, 300.0 / 601, 100.0 / 601}}},
        // The removal keeps A, the ancestor of what shrinks away.
        {"removal chain running",
         standard,
         [](DirectoryItem* root) -> Item* {
             fixture::find(root, "A/a1")->setCollected(true);
             return fixture::find(root, "A/a2");
         },
         {{"R", 'D', 0, 0, 1},
          {"A", 'D', 1, 0, 1.0 / 401},
          {"B", 'F', 1, 1.0 / 401, 300.0 / 401},
          {"C", 'F', 1, 301.0 / 401, 100.0 / 401}}},
        // Empty files weigh one link each; A weighs 1 of 401 links once all
        // but one of its files are collected.
        {"folders of empty files",
         [&] { return directory("R", {emptyFiles("A", 600), emptyFiles("B", 300), emptyFiles("C", 100)}); },
         [](DirectoryItem* root) -> Item* {
             for (int i = 1; i < 600; ++i)
                 fixture::find(root, "A/A" + std::to_string(i))->setCollected(true);
             return nullptr;
         },
         {{"R", 'D', 0, 0, 1}, {"B", 'D', 1, 0, 300.0 / 401}, {"C", 'D', 1, 300.0 / 401, 100.0 / 401}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Ref<DirectoryItem> root = row.tree();
        fixture::finish(root.get());
        RecordingHost host;
        host.removed = row.change(root.get());
        TPLayout layout;
        layout.setHost(&host);
        layout.setScaledDiameter(520.0);
        layout.rebuild(root.get());
        expectSegments(layout, row.expected);
        // Every child at or above 1/240 of R's current size has its segment.
        for (const Ref<Item>& child : root->childItems()) {
            if (!child->isCollected() && !child->hidden()
                && child->sizeRelativeToDirectory(root.get(), false) >= TPLayout::defaultMinVisualizableRelativeSize) {
                EXPECT_NE(layout.segmentFromItem(child.get()), nullptr) << child->name();
            }
        }
        expectSameSegments(placedOf(layout),
                           EveryChildWalk(root.get(), host.removed, TPLayout::defaultMinVisualizableRelativeSize,
                                          layout.rings().size())
                               .run(root.get()));
    }
}

// Small random trees with random items collected, hidden items among the
// children (and now and then one being removed): the layout's segments and
// groups are those of the walk that offers every child.
TEST(RingLayout, SegmentsMatchAWalkOfferingEveryChild)
{
    std::mt19937 random(20261213);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    const auto size = [&]() -> uint64_t {
        switch (random() % 4) {
        case 0: return 0;
        case 1: return random() % 8;
        case 2: return random() % 200;
        default: return random() % 5000;
        }
    };
    int counter = 0;
    std::function<Ref<DirectoryItem>(int)> makeDirectory = [&](int depth) {
        auto folder = directory("d" + std::to_string(counter++));
        // Now and then a wide folder, so that walks stop at the size bound
        // with many children after it.
        const int children = chance(8) ? 20 + int(random() % 60) : int(random() % 7);
        if (chance(10)) {
            auto hidden = makeRef<SpecialItem>(SpecialType::HiddenSpace);
            hidden->setName("hidden" + std::to_string(counter++));
            hidden->setFixedSizeInBytes(size());
            hidden->setHidden(true);
            folder->addObjectToChildItems(hidden);
        }
        for (int i = 0; i < children; ++i) {
            if (depth < 4 && chance(35))
                folder->addObjectToChildItems(makeDirectory(depth + 1));
            else
                folder->addObjectToChildItems(file("f" + std::to_string(counter++), size()));
        }
        return folder;
    };
    std::function<void(Item*, std::vector<Item*>&)> gather = [&](Item* item, std::vector<Item*>& all) {
        all.push_back(item);
        for (const Ref<Item>& child : item->childItems())
            gather(child.get(), all);
    };
    const auto hasCollectedInside = [&](Item* item) {
        std::vector<Item*> inside;
        gather(item, inside);
        return std::any_of(inside.begin(), inside.end(), [](Item* i) { return i->isCollected(); });
    };

    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Ref<DirectoryItem> root = makeDirectory(0);
        fixture::finish(root.get());
        std::vector<Item*> all;
        gather(root.get(), all);
        const int collections = int(random() % 4);
        for (int i = 0; i < collections && all.size() > 1; ++i) {
            Item* item = all[1 + random() % (all.size() - 1)];
            if (!item->isAscenderCollected() && !hasCollectedInside(item))
                item->setCollected(true);
        }
        RecordingHost host;
        if (chance(10))
            host.removed = all[random() % all.size()];
        const double minimum = chance(50) ? TPLayout::defaultMinVisualizableRelativeSize : 1.0 / 20;
        TPLayout layout;
        layout.setHost(&host);
        layout.setMinVisualizableRelativeSize(minimum);
        layout.rebuild(root.get());
        EveryChildWalk walk(root.get(), host.removed, minimum, layout.rings().size());
        expectSameSegments(placedOf(layout), walk.run(root.get()));
        expectSameGroups(layout, walk.groups());

        // With a folder's child totals prepared, as a navigation's last
        // layout has them: the very same spans, bit for bit.
        std::vector<DirectoryItem*> folders;
        for (Item* item : all)
            if (item->isDirectory())
                folders.push_back(static_cast<DirectoryItem*>(item));
        const std::vector<Placed> unprepared = placedOf(layout);
        layout.prepareChildTotals(folders[random() % folders.size()]);
        while (!layout.continuePreparingChildTotals(1 + random() % 16)) {
        }
        layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
        expectIdenticalSegments(placedOf(layout), unprepared);
        expectSameGroups(layout, walk.groups());
        if (HasFailure())
            return;
    }
}

// Totals prepared for a folder, then the tree changes under them before the
// layout that would use them: the layout is still that of the plain walk.
// (The chart drops them on every change it hears of; these are the changes
// it would not see.)
TEST(RingLayout, PreparedTotalsNeverOutliveAChange)
{
    // D keeps its large file and its group in ring 2; t0..t99 follow the bound.
    const auto tree = [] {
        auto d = directory("D", {file("big", 90000)});
        for (int i = 0; i < 100; ++i)
            d->addObjectToChildItems(file("t" + std::to_string(i), 10 + i));
        auto root = directory("R", {d, file("E", 40000)});
        fixture::finish(root.get());
        return root;
    };
    struct Case {
        const char* name;
        std::function<void(DirectoryItem* root, DirectoryItem* d)> change;
    };
    const std::vector<Case> cases = {
        {"a file after the bound collected", [](DirectoryItem* root, DirectoryItem*) { fixture::find(root, "D/t50")->setCollected(true); }},
        {"a child added and the sizes summed again",
         [](DirectoryItem* root, DirectoryItem* d) {
             d->addObjectToChildItems(file("new", 70));
             fixture::finish(root);
         }},
        {"a file's size rescanned",
         [](DirectoryItem* root, DirectoryItem*) {
             static_cast<FileItem*>(fixture::find(root, "D/t10"))->setSizeInBytes(5);
             fixture::finish(root);
         }},
        {"a child removed",
         [](DirectoryItem* root, DirectoryItem* d) {
             d->removeObjectFromChildItems(fixture::find(root, "D/t3"));
             fixture::finish(root);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Ref<DirectoryItem> root = tree();
        auto* d = static_cast<DirectoryItem*>(fixture::find(root.get(), "D"));
        TPLayout layout;
        layout.prepareChildTotals(d);
        while (!layout.continuePreparingChildTotals(7)) {
        }
        row.change(root.get(), d);
        layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
        EveryChildWalk walk(root.get(), nullptr, TPLayout::defaultMinVisualizableRelativeSize, layout.rings().size());
        const std::vector<Placed> expected = walk.run(root.get());
        ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const Placed& p) { return p.group && p.item == d; }));
        expectSameSegments(placedOf(layout), expected);
        expectSameGroups(layout, walk.groups());
    }
}

// A running removal keeps the folders on the way to the item it shrinks,
// however small: in a wide folder such a folder comes after the size bound,
// and the walk goes on to it (and stops after it); a removal with no such
// folder stops at the bound as any walk does. The segments are the plain
// walk's in each case.
TEST(RingLayout, ARemovalKeepsItsSmallFolderAfterTheSizeBound)
{
    auto w = directory("W", {file("big", 90000), directory("S", {file("x", 3), file("y", 2)})});
    for (int i = 0; i < 100; ++i)
        w->addObjectToChildItems(file("t" + std::to_string(i), 10 + i));
    auto root = directory("R", {w, file("E", 40000)});
    fixture::finish(root.get());
    for (const char* removed : {"W/S/x", "W/t50", "W/big", "E", ""}) {
        SCOPED_TRACE(removed);
        RecordingHost host;
        host.removed = *removed ? fixture::find(root.get(), removed) : nullptr;
        TPLayout layout;
        layout.setHost(&host);
        layout.rebuild(root.get());
        EveryChildWalk walk(root.get(), host.removed, TPLayout::defaultMinVisualizableRelativeSize,
                            layout.rings().size());
        const std::vector<Placed> expected = walk.run(root.get());
        expectSameSegments(placedOf(layout), expected);
        expectSameGroups(layout, walk.groups());
        const Item* s = fixture::find(root.get(), "W/S");
        EXPECT_EQ(std::any_of(expected.begin(), expected.end(), [&](const Placed& p) { return p.item == s; }),
                  std::string(removed) == "W/S/x");
    }
}

// A folder wide enough for its rest to be summed in slices shared with
// worker threads: the sums are those of one walk to the bit, wherever the
// range starts and ends, with collected files in several slices and with
// sizes whose sum saturates, and the layout is the plain walk's.
TEST(RingLayout, AWideFolderSummedInSharedSlicesGivesTheSumsOfOneWalk)
{
    const std::size_t count = 3 * TPChildTotals::sharedSliceSize + 123;
    const auto wide = [&](uint64_t hugeSize) {
        std::mt19937_64 random(48);
        auto d = directory("W", {file("big", 1'000'000'000)});
        for (std::size_t i = 0; i < count; ++i)
            d->addObjectToChildItems(file("f" + std::to_string(i), hugeSize ? hugeSize : 1 + random() % 1000));
        auto root = directory("R", {d, file("E", 400'000'000)});
        fixture::finish(root.get());
        for (std::size_t i = 7; i < count; i += TPChildTotals::sharedSliceSize / 3)
            d->childItems()[i]->setCollected(true);
        return root;
    };
    struct Case {
        const char* name;
        uint64_t hugeSize;
        std::size_t from, end;
    };
    const std::size_t all = count + 1;
    const std::vector<Case> cases = {
        {"every child", 0, 0, all},
        {"from the bound to the end", 0, 1, all},
        {"a range just wide enough", 0, 5, 5 + TPChildTotals::sharedRangeSize},
        {"a range one short of wide enough", 0, 5, 4 + TPChildTotals::sharedRangeSize},
        {"the last slices", 0, all - TPChildTotals::sharedRangeSize - 1, all},
        {"sizes whose sum saturates", UINT64_MAX / 40'000, 1, all},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Ref<DirectoryItem> root = wide(row.hugeSize);
        const auto children = fixture::find(root.get(), "W")->childItems();
        const TPChildTotals::Totals shared = TPChildTotals::sumShared(children, row.from, row.end);
        const TPChildTotals::Totals one = TPChildTotals::sum(children, row.from, row.end);
        EXPECT_EQ(shared.currentSizeInBytes, one.currentSizeInBytes);
        EXPECT_EQ(shared.originalSizeInBytes, one.originalSizeInBytes);
        if (row.hugeSize) {
            EXPECT_EQ(shared.currentSizeInBytes, UINT64_MAX);
        }
    }
    Ref<DirectoryItem> root = wide(0);
    TPLayout layout;
    layout.rebuild(root.get());
    EveryChildWalk walk(root.get(), nullptr, TPLayout::defaultMinVisualizableRelativeSize, layout.rings().size());
    expectSameSegments(placedOf(layout), walk.run(root.get()));
    expectSameGroups(layout, walk.groups());
}

} // namespace
} // namespace qv
