#include "chart/NormalColorScheme.h"
#include "engine/DirectoryItem.h"
#include "engine/FileItem.h"
#include "engine/SpecialItem.h"
#include "engine/SpecialItemFactory.h"
#include "engine/tests/support/ItemTreeFixture.h"

#include <gtest/gtest.h>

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

Ref<SpecialItem> special(SpecialType type, uint64_t size)
{
    auto item = makeRef<SpecialItem>(type);
    item->setName("special");
    item->setFixedSizeInBytes(size);
    item->calculateSizeInBytes();
    return item;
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

// A folder: no free-space item, so the hue circle spans the whole turn and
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

// A volume: the free space leads the topmost directory's children and is
// left out of the hue circle.
//   root 1000: free 400, X 300, Y 300, and a hidden-space item of size 0
TEST(ColorScheme, FreeSpaceIsLeftOutOfTheHueCircle)
{
    fixture::PathSource source("/");
    auto free = special(SpecialType::FreeSpace, 400);
    auto hidden = special(SpecialType::HiddenSpace, 0);
    auto root = topmost({free, hidden, directory("X", {file("x", 300)}), directory("Y", {file("y", 300)})}, source);
    ASSERT_EQ(root->fixedOriginalSizeInBytes(), 1000u);
    ASSERT_EQ(root->childItems()[0], free.get());
    NormalColorScheme scheme = makeScheme();
    scheme.cacheColorsRecursivelyFromDirectory(root.get());

    // start = -0.4, span = 1000 / 600: X covers hues 0 to 0.5, Y 0.5 to 1.
    EXPECT_EQ(fixture::find(root.get(), "X")->color(), RGBAFromHSB(0.25, 0.75, 1.0));
    EXPECT_EQ(fixture::find(root.get(), "Y")->color(), RGBAFromHSB(0.75, 0.75, 1.0));
    // The special items take their fixed colours when the whole tree is coloured.
    EXPECT_EQ(free->color(), RGBAMake(1, 1, 1));
    EXPECT_EQ(hidden->color(), RGBAMake(2, 2, 2));

    // From a subdirectory the special items keep the hue walk's colours.
    scheme.cacheColorsRecursivelyFromDirectory(static_cast<DirectoryItem*>(fixture::find(root.get(), "X")));
    EXPECT_EQ(free->color(), RGBAFromHSB(5.0 / 3 * (0.2 - 0.4), 0.75, 1.0));
}

TEST(ColorScheme, NoUsedSpaceGivesEveryDirectoryHueOne)
{
    // The free space is the whole tree: hue 1.0 (red) for every directory.
    fixture::PathSource source("/");
    auto free = special(SpecialType::FreeSpace, 100);
    auto root = topmost({free, directory("empty")}, source);
    NormalColorScheme scheme = makeScheme();
    scheme.cacheColorsRecursivelyFromDirectory(root.get());
    EXPECT_EQ(fixture::find(root.get(), "empty")->color(), RGBAFromHSB(1.0, 0.75, 1.0));
    EXPECT_EQ(fixture::find(root.get(), "empty")->color(), RGBAMake(255, 64, 64));
}

TEST(ColorScheme, EveryFixedColourOfTheSourcesSpecialItems)
{
    fixture::PathSource source("/");
    struct Row {
        SpecialType type;
        RGBA color;
    };
    const Row rows[] = {
        {SpecialType::FreeSpace, RGBAMake(1, 1, 1)},     {SpecialType::AvailableSpace, RGBAMake(1, 1, 1)},
        {SpecialType::HiddenSpace, RGBAMake(2, 2, 2)},   {SpecialType::PurgeableSpace, RGBAMake(3, 3, 3)},
        {SpecialType::ReservedSpace, RGBAMake(4, 4, 4)}, {SpecialType::UnknownSpace, RGBAMake(5, 5, 5)},
        {SpecialType::Snapshots, RGBAMake(6, 6, 6)},
    };
    std::vector<Ref<SpecialItem>> items;
    auto root = topmost({directory("d", {file("f", 100)})}, source);
    for (const Row& row : rows) {
        items.push_back(special(row.type, 10));
        root->addObjectToChildItems(items.back());
    }
    fixture::finish(root.get());
    NormalColorScheme scheme = makeScheme();
    scheme.cacheColorsRecursivelyFromDirectory(root.get());
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->color(), rows[i].color) << int(rows[i].type);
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

} // namespace
} // namespace qv
