#include "chart/NormalColorScheme.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/DiskProperties.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

constexpr RGBA FileColor = RGBAMake(0x80, 0x80, 0x80);

NormalColorScheme makeScheme()
{
    NormalColorScheme scheme;
    scheme.setDefaultFreeSpaceColor(RGBAMake(1, 1, 1));
    scheme.setDefaultHiddenSpaceColor(RGBAMake(2, 2, 2));
    scheme.setDefaultPurgeableSpaceColor(RGBAMake(3, 3, 3));
    scheme.setDefaultReservedSpaceColor(RGBAMake(4, 4, 4));
    scheme.setDefaultUnknownSpaceColor(RGBAMake(5, 5, 5));
    scheme.setDefaultSnapshotsColor(RGBAMake(6, 6, 6));
    scheme.setDefaultFileColor(FileColor);
    scheme.setDefaultSpecialTextColor(RGBAMakeWithAlpha(10, 20, 30, 0.5));
    scheme.setDefaultSmallerItemsAlpha(0.2);
    return scheme;
}

Ref<DirectoryItem> topmost(std::initializer_list<Ref<Item>> children, fixture::PathSource& source)
{
    auto root = directory("root", children);
    root->setIsTopmostDirectory(true);
    root->setParentSource(&source);
    fixture::finish(root.get());
    return root;
}

TEST(ColorScheme, HSBToPackedBytes)
{
    struct Case {
        double h, s, v;
        RGBA expected;
    };
    const Case cases[] = {
        {0.0, 1.0, 1.0, RGBAMake(255, 0, 0)},
        {1.0, 1.0, 1.0, RGBAMake(255, 0, 0)}, // the hue wraps
        {1.0 / 6, 1.0, 1.0, RGBAMake(255, 255, 0)},
        {1.0 / 3, 1.0, 1.0, RGBAMake(0, 255, 0)},
        {0.5, 1.0, 1.0, RGBAMake(0, 255, 255)},
        {2.0 / 3, 1.0, 1.0, RGBAMake(0, 0, 255)},
        {5.0 / 6, 1.0, 1.0, RGBAMake(255, 0, 255)},
        {0.25, 0.75, 1.0, RGBAMake(159, 255, 64)},  // sector 1: (q, v, p)
        {0.625, 0.75, 1.0, RGBAMake(64, 112, 255)}, // sector 3: (p, q, v)
        {0.9, 0.5, 1.0, RGBAMake(255, 128, 204)},   // sector 5: (v, p, q)
        {0.3, 0.0, 0.5, RGBAMake(128, 128, 128)},   // no saturation: grey of the brightness
        {1.75, 1.0, 1.0, RGBAMake(128, 0, 255)},    // only the fraction counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(RGBAFromHSB(c.h, c.s, c.v), c.expected) << c.h << " " << c.s << " " << c.v;
}

// A folder (a source without special items), so the hue circle spans the whole turn and
// starts with red at position 0.
//   root 1000: A 500 (sub 250 (deeper 250 (x 250)), a 250), B 250 (b 250), f 250
TEST(ColorScheme, HueFromPositionSaturationFromDepth)
{
    fixture::PathSource source("/data");
    auto root = topmost({
        directory("A", {directory("sub", {directory("deeper", {file("x", 250)})}), file("a", 250)}),
        directory("B", {file("b", 250)}),
        file("f", 250),
    }, source);
    NormalColorScheme scheme = makeScheme();
    scheme.cacheColorsRecursivelyFromDirectory(root.get());

    struct Row {
        const char* path;
        RGBA color;
    };
    const Row rows[] = {
        // hue = middle of the span, saturation 0.75 at level 1
        {"A", RGBAFromHSB(0.25, 0.75, 1.0)},
        {"B", RGBAFromHSB(0.625, 0.75, 1.0)},
        // children start where their parent starts: 0.625, then 0.5625
        {"A/sub", RGBAFromHSB(0.125, 0.625, 1.0)},
        {"A/sub/deeper", RGBAFromHSB(0.125, 0.5625, 1.0)},
        {"A/sub/deeper/x", FileColor},
        {"A/a", FileColor},
        {"f", FileColor},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fixture::find(root.get(), row.path)->color(), row.color) << row.path;
    // As packed bytes.
    EXPECT_EQ(fixture::find(root.get(), "A")->color(), RGBAMake(159, 255, 64));
    EXPECT_EQ(fixture::find(root.get(), "B")->color(), RGBAMake(64, 112, 255));
    EXPECT_EQ(fixture::find(root.get(), "A/sub")->color(), RGBAMake(255, 215, 96));
    EXPECT_EQ(fixture::find(root.get(), "A/sub/deeper")->color(), RGBAMake(255, 219, 112));
    // Every directory's package colour is the file colour.
    EXPECT_EQ(static_cast<DirectoryItem*>(fixture::find(root.get(), "A"))->rawPackageColor(), FileColor);

    // Colouring from a subdirectory colours the whole tree the same way.
    auto* b = static_cast<DirectoryItem*>(fixture::find(root.get(), "B"));
    b->setRawColor(RGBA{});
    scheme.cacheColorsRecursivelyFromDirectory(static_cast<DirectoryItem*>(fixture::find(root.get(), "A/sub")));
    EXPECT_EQ(b->color(), RGBAMake(64, 112, 255));

    // A tree without a topmost directory is left alone.
    auto loose = directory("loose", {directory("d", {file("y", 1)})});
    fixture::finish(loose.get());
    scheme.cacheColorsRecursivelyFromDirectory(loose.get());
    EXPECT_EQ(fixture::find(loose.get(), "d")->color(), RGBA{});
    scheme.cacheColorsRecursivelyFromDirectory(nullptr);
}

TEST(ColorScheme, PackagesShowTheFileColourUntilExpanded)
{
    fixture::PathSource source("/src");
    auto root = topmost({directory(".git", {file("pack", 10)}), directory("src", {file("m", 10)})}, source);
    NormalColorScheme scheme = makeScheme();
    scheme.cacheColorsRecursivelyFromDirectory(root.get());
    auto* git = static_cast<DirectoryItem*>(fixture::find(root.get(), ".git"));
    EXPECT_EQ(git->color(), FileColor);
    git->setPackageExpanded(true);
    EXPECT_EQ(git->color(), RGBAFromHSB(0.25, 0.75, 1.0));
}

// A volume source of 1000 bytes with 200 free and 50 reserved: the free
// space leads the topmost directory's children and is left out of the hue
// circle; the hidden space (200: the reserved 50 and 150 unknown) closes them.
//   fixture: free 200, X 400, Y 200, hidden 200
class VolumeColorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = VolumeSource::create("/mnt/colours");
        auto properties = std::make_shared<DiskProperties>();
        properties->setFileSystemName("EXT4");
        source->setDiskProperties(properties);
        tree = directory("colours", {directory("X", {file("x", 400)}), directory("Y", {file("y", 200)})});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        source->setTopmostDirectory(tree);
        source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(1000, 200, 0, 50));
    }
    SpecialItem* item(SpecialType type) { return source->specialItem(type); }

    std::shared_ptr<VolumeSource> source;
    Ref<DirectoryItem> tree;
    NormalColorScheme scheme = makeScheme();
};

TEST_F(VolumeColorsTest, FreeSpaceIsLeftOutOfTheHueCircle)
{
    ASSERT_EQ(tree->fixedOriginalSizeInBytes(), 1000u);
    ASSERT_EQ(tree->childItems().front().get(), item(SpecialType::FreeSpace));
    scheme.cacheColorsRecursivelyFromDirectory(tree.get());

    // start = -0.2, span = 1000 / 800: the hidden space, which leads the
    // topmost folder with the other special items, covers hue 0 to 0.25, X 0.25
    // to 0.75, Y the rest.
    EXPECT_EQ(fixture::find(tree.get(), "X")->color(), RGBAFromHSB(0.5, 0.75, 1.0));
    EXPECT_EQ(fixture::find(tree.get(), "Y")->color(), RGBAFromHSB(0.875, 0.75, 1.0));
    EXPECT_EQ(fixture::find(tree.get(), "X")->color(), RGBAMake(64, 255, 255));

    // From a subdirectory too the special items keep their fixed colours
    // (they never pass through the hue their place would give them), and
    // the folders get the same hues.
    scheme.cacheColorsRecursivelyFromDirectory(static_cast<DirectoryItem*>(fixture::find(tree.get(), "X")));
    EXPECT_EQ(item(SpecialType::FreeSpace)->color(), RGBAMake(1, 1, 1));
    EXPECT_EQ(item(SpecialType::HiddenSpace)->color(), RGBAMake(2, 2, 2));
    EXPECT_EQ(fixture::find(tree.get(), "X")->color(), RGBAFromHSB(0.5, 0.75, 1.0));
}

TEST_F(VolumeColorsTest, EveryFixedColourOfTheSourcesSpecialItems)
{
    scheme.cacheColorsRecursivelyFromDirectory(tree.get());
    const std::pair<SpecialType, RGBA> rows[] = {
        {SpecialType::FreeSpace, RGBAMake(1, 1, 1)},     {SpecialType::AvailableSpace, RGBAMake(1, 1, 1)},
        {SpecialType::HiddenSpace, RGBAMake(2, 2, 2)},   {SpecialType::PurgeableSpace, RGBAMake(3, 3, 3)},
        {SpecialType::ReservedSpace, RGBAMake(4, 4, 4)}, {SpecialType::UnknownSpace, RGBAMake(5, 5, 5)},
        {SpecialType::Snapshots, RGBAMake(6, 6, 6)},
    };
    for (const auto& [type, color] : rows) {
        ASSERT_NE(item(type), nullptr) << int(type);
        EXPECT_EQ(item(type)->color(), color) << int(type);
    }
}

TEST_F(VolumeColorsTest, NoUsedSpaceGivesEveryDirectoryHueOne)
{
    // Everything free: the topmost directory is not larger than the free
    // space, and every directory gets hue 1.0 (red).
    auto empty = directory("colours", {directory("empty")});
    fixture::finish(empty.get());
    empty->setIsTopmostDirectory(true);
    source->setTopmostDirectory(empty);
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(100, 100, 0, 0));
    ASSERT_LE(empty->fixedOriginalSizeInBytes(), item(SpecialType::FreeSpace)->sizeInBytes());
    scheme.cacheColorsRecursivelyFromDirectory(empty.get());
    EXPECT_EQ(fixture::find(empty.get(), "empty")->color(), RGBAFromHSB(1.0, 0.75, 1.0));
    EXPECT_EQ(fixture::find(empty.get(), "empty")->color(), RGBAMake(255, 64, 64));
}

TEST(ColorScheme, GroupsFreeSpaceAndSpecialText)
{
    NormalColorScheme scheme = makeScheme();
    auto dir = directory("d", {file("a", 1)});
    auto group = SpecialItemFactory::factorySmallerItemsGroupItem(dir.get(), dir->childItems());
    scheme.cacheColorForSmallerItemsGroup(group.get());
    // The file colour's red, green and blue with alpha 0.2 x 255 + 0.5 = 51.
    EXPECT_EQ(group->rawColor(), RGBA{0x33808080u});
    EXPECT_EQ(group->rawPackageColor(), RGBA{0x33808080u});
    EXPECT_EQ(group->color().alpha(), 51);
    scheme.setDefaultSmallerItemsAlpha(0.5);
    scheme.cacheColorForSmallerItemsGroup(group.get());
    EXPECT_EQ(group->color().alpha(), 128);

    auto free = SpecialItemFactory::factoryFreeSpaceItem();
    scheme.cacheColorForFreeSpace(free.get());
    EXPECT_EQ(free->rawColor(), RGBAMake(1, 1, 1));

    EXPECT_EQ(scheme.specialTextColor(), QColor(10, 20, 30, 128));
    scheme.cacheColorForSmallerItemsGroup(nullptr);
    scheme.cacheColorForFreeSpace(nullptr);
}


// Sources colour their trees on a worker, with a copy of the scheme, each time
// a tree changes; views read the colours meanwhile.
class TreeColoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto copy = std::make_shared<const NormalColorScheme>(makeScheme());
        SourceTreeColoring::setColorer(this, [copy](DirectoryItem* topmost, const SpecialItemMap& specialItems,
                                                    const std::atomic<bool>& cancelled) {
            return copy->colorTree(topmost, &specialItems, &cancelled);
        });
        source = VolumeSource::create("/mnt/colours");
        auto properties = std::make_shared<DiskProperties>();
        properties->setFileSystemName("EXT4");
        source->setDiskProperties(properties);
    }
    void TearDown() override
    {
        source.reset();
        SourceTreeColoring::removeColorer(this);
    }
    // A tree large enough that the worker is still busy while the test reads.
    Ref<DirectoryItem> makeTree()
    {
        auto tree = directory("colours", {directory("X", {file("x", 400000)})});
        for (int i = 0; i < 300; ++i) {
            auto folder = directory("d" + std::to_string(i), {});
            for (int j = 0; j < 100; ++j)
                folder->addObjectToChildItems(file("f" + std::to_string(j), uint64_t(j + 1)));
            tree->addObjectToChildItems(folder);
        }
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        return tree;
    }
    static uint64_t readColors(const DirectoryItem* directory)
    {
        uint64_t sum = directory->color().value;
        for (const Ref<Item>& child : directory->childItems())
            sum += child->isDirectory() ? readColors(static_cast<const DirectoryItem*>(child.get()))
                                        : child->color().value;
        return sum;
    }
    static std::vector<uint32_t> colors(const DirectoryItem* directory)
    {
        std::vector<uint32_t> out{directory->color().value};
        for (const Ref<Item>& child : directory->childItems()) {
            if (child->isDirectory()) {
                const auto below = colors(static_cast<const DirectoryItem*>(child.get()));
                out.insert(out.end(), below.begin(), below.end());
            } else {
                out.push_back(child->color().value);
            }
        }
        return out;
    }

    std::shared_ptr<VolumeSource> source;
};

TEST_F(TreeColoringTest, EveryChangeColoursTheTreeOffTheMainThread)
{
    int told = 0;
    source->treeColoring().setDidColorHandler([&] { ++told; });
    Ref<DirectoryItem> tree = makeTree();
    source->setTopmostDirectory(tree);
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(2000000, 200000, 0, 0));
    EXPECT_FALSE(source->treeColoring().colorsAreReady());
    // The views go on reading colours while the worker writes them.
    EXPECT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            readColors(tree.get());
            return source->treeColoring().colorsAreReady();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(told, 1);

    // The colours are those of colouring on the spot.
    const std::vector<uint32_t> fromWorker = colors(tree.get());
    NormalColorScheme scheme = makeScheme();
    scheme.cacheColorsRecursivelyFromDirectory(tree.get());
    EXPECT_EQ(colors(tree.get()), fromWorker);
    EXPECT_EQ(source->specialItem(SpecialType::FreeSpace)->color(), RGBAMake(1, 1, 1));

    // A change of the tree's shape colours it again; binding waits for the
    // worker rather than show the old colours, and the worker's own report
    // then changes nothing.
    {
        const auto change = source->treeChange();
        tree->addObjectToChildItems(directory("late", {file("z", 900000)}));
        fixture::finish(tree.get());
    }
    source->treeColoring().colorNow(tree.get());
    EXPECT_TRUE(source->treeColoring().colorsAreReady());
    const std::vector<uint32_t> afterBinding = colors(tree.get());
    scheme.cacheColorsRecursivelyFromDirectory(tree.get());
    EXPECT_EQ(colors(tree.get()), afterBinding);
    dispatch::MainLoop::drain();
    EXPECT_EQ(told, 1);
}

// A used disk's free space changes all the time: each refresh of the figures
// resizes the special items and keeps every item's colour, those of the
// special items included, without a worker (the page refreshing its figures
// would otherwise show the colours of a walk half done).
TEST_F(TreeColoringTest, NewSpaceFiguresKeepEveryColour)
{
    int told = 0;
    source->treeColoring().setDidColorHandler([&] { ++told; });
    Ref<DirectoryItem> tree = makeTree();
    source->setTopmostDirectory(tree);
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(4000000, 200000, 0, 10000));
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return source->treeColoring().colorsAreReady(); },
                                             std::chrono::seconds(60)));
    EXPECT_EQ(told, 1);
    const auto specialColors = [&] {
        std::map<SpecialType, uint32_t> out;
        for (const auto& [type, item] : *source->specialItems())
            out[type] = item->color().value;
        return out;
    };
    uint64_t scanned = 0;
    for (const Ref<Item>& child : tree->childItems())
        if (!child->isSpecial())
            scanned += child->fixedOriginalSizeInBytes();
    const std::vector<uint32_t> treeBefore = colors(tree.get());
    const auto specialsBefore = specialColors();
    ASSERT_EQ(specialsBefore.at(SpecialType::HiddenSpace), RGBAMake(2, 2, 2).value);

    // A file grows beside the scan: a megabyte less free space each second,
    // the hidden space that much larger.
    for (uint64_t second = 1; second <= 5; ++second) {
        const uint64_t free = 200000 - second * 1000;
        source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(4000000, free, 0, 10000));
        EXPECT_TRUE(source->treeColoring().colorsAreReady()) << "no worker for new figures";
        EXPECT_EQ(source->specialItem(SpecialType::FreeSpace)->sizeInBytes(), free);
        EXPECT_EQ(source->specialItem(SpecialType::AvailableSpace)->sizeInBytes(), free - 10000);
        EXPECT_EQ(source->specialItem(SpecialType::HiddenSpace)->fixedSizeInBytes(), 4000000 - free - scanned);
        EXPECT_EQ(colors(tree.get()), treeBefore) << second;
        EXPECT_EQ(specialColors(), specialsBefore) << second;
    }
    dispatch::MainLoop::drain();
    EXPECT_EQ(told, 1) << "nothing was coloured again";
}

TEST_F(TreeColoringTest, AChangeStopsTheWorkerBeforeTouchingTheTree)
{
    std::atomic<bool> started{false}, running{false};
    std::atomic<int> gaveUp{0};
    SourceTreeColoring::setColorer(this, [&](DirectoryItem*, const SpecialItemMap&, const std::atomic<bool>& cancelled) {
        running = true;
        started = true;
        while (!cancelled.load())
            std::this_thread::yield();
        running = false;
        ++gaveUp;
        return false;
    });
    source->setTopmostDirectory(makeTree());
    while (!started.load())
        std::this_thread::yield();
    {
        const SourceTreeColoring::Change change = source->treeChange();
        EXPECT_FALSE(running.load());
        EXPECT_EQ(gaveUp.load(), 1);
        started = false;
    }
    // The closing change started a worker again; the next change stops it,
    // and without a colorer none starts.
    while (!started.load())
        std::this_thread::yield();
    EXPECT_FALSE(source->treeColoring().colorsAreReady());
    {
        const SourceTreeColoring::Change change = source->treeChange();
        EXPECT_EQ(gaveUp.load(), 2);
        SourceTreeColoring::removeColorer(this);
        started = false;
    }
    EXPECT_FALSE(started.load());
    EXPECT_FALSE(source->treeColoring().colorsAreReady());
}

// The source's own parts go before its base stops the worker: the worker
// works on the special items it was handed, which outlive the source's map.
TEST_F(TreeColoringTest, ASourceThatGoesWhileItsTreeIsColouredTakesNothingFromTheWorker)
{
    source->setTopmostDirectory(makeTree());
    source->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(2000000, 200000, 0, 0));
    const Item* freeSpace = source->specialItem(SpecialType::FreeSpace);
    ASSERT_TRUE(freeSpace);
    std::atomic<bool> started{false};
    std::atomic<const Item*> handedAtTheEnd{nullptr};
    SourceTreeColoring::setColorer(this, [&](DirectoryItem*, const SpecialItemMap& specialItems,
                                             const std::atomic<bool>& cancelled) {
        started = true;
        while (!cancelled.load())
            std::this_thread::yield();
        const auto it = specialItems.find(SpecialType::FreeSpace);
        if (it != specialItems.end() && it->second->isSpecial())
            handedAtTheEnd = it->second.get();
        return false;
    });
    {
        const SourceTreeColoring::Change change = source->treeChange();
    }
    while (!started.load())
        std::this_thread::yield();
    const std::weak_ptr<VolumeSource> gone = source;
    source.reset();
    dispatch::MainLoop::drain(); // what the source posted holds it too
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(handedAtTheEnd.load(), freeSpace);
}

TEST_F(TreeColoringTest, ATreeFromBeforeTheColorerIsColouredAtBinding)
{
    SourceTreeColoring::removeColorer(this);
    Ref<DirectoryItem> tree = makeTree();
    source->setTopmostDirectory(tree);
    source->treeColoring().colorNow(tree.get());
    EXPECT_FALSE(source->treeColoring().colorsAreReady()); // nobody to colour it
    EXPECT_EQ(fixture::find(tree.get(), "X")->color(), RGBA{});

    auto copy = std::make_shared<const NormalColorScheme>(makeScheme());
    SourceTreeColoring::setColorer(this, [copy](DirectoryItem* topmost, const SpecialItemMap& specialItems,
                                                const std::atomic<bool>& cancelled) {
        return copy->colorTree(topmost, &specialItems, &cancelled);
    });
    source->treeColoring().colorNow(tree.get());
    EXPECT_TRUE(source->treeColoring().colorsAreReady());
    const std::vector<uint32_t> atBinding = colors(tree.get());
    copy->colorTree(tree.get(), source->specialItems(), nullptr);
    EXPECT_EQ(colors(tree.get()), atBinding);
    EXPECT_NE(fixture::find(tree.get(), "X")->color(), RGBA{});
}

} // namespace
} // namespace qv
