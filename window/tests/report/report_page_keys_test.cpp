// The report page's keys, mouse buttons and gestures, and the packages it
// opens on the way to the current folder and closes when left.

#include "engine/items/DirectoryItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "window/report/ExpandedPackages.h"
#include "window/report/ReportPageKeys.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The key, mouse and gesture tests call plain functions that turn an input into an action, so they
// need neither a page nor an event loop. The package test builds a small tree by hand and follows
// one round trip: ask which packages hide an item, record them as expanded, ask which to close for
// another folder, hand that list over, then reset. The expanded state lives both in the folders
// themselves and in the ExpandedPackages object, and the test checks the two together.
TEST(ReportPageKeys, KeysByModifier)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ReportKeyAction action;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, ReportKeyAction::Preview},
        {Qt::Key_Space, Qt::ShiftModifier, ReportKeyAction::Preview},
        {Qt::Key_Tab, Qt::NoModifier, ReportKeyAction::StartKeyboardNavigation},
        {Qt::Key_Backspace, Qt::ControlModifier, ReportKeyAction::MoveSelectionThroughCollector},
        {Qt::Key_Backspace, Qt::NoModifier, ReportKeyAction::None},
        {Qt::Key_Backspace, Qt::AltModifier, ReportKeyAction::None},
        {Qt::Key_Return, Qt::NoModifier, ReportKeyAction::ToSummary},
        {Qt::Key_PageUp, Qt::NoModifier, ReportKeyAction::ToSummary},
        {Qt::Key_Down, Qt::ShiftModifier, ReportKeyAction::ToSummary},
        {Qt::Key_Left, Qt::NoModifier, ReportKeyAction::None},
        {Qt::Key_A, Qt::ControlModifier, ReportKeyAction::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportActionForKey(c.key, c.modifiers), c.action) << c.key;
    EXPECT_TRUE(reportKeyIsAlwaysHandled(ReportKeyAction::MoveSelectionThroughCollector));
    EXPECT_FALSE(reportKeyIsAlwaysHandled(ReportKeyAction::StartKeyboardNavigation));
}

TEST(ReportPageKeys, ButtonsSwipesAndPinches)
{
    EXPECT_EQ(reportActionForMouseButton(Qt::BackButton), ReportNavigationAction::Back);
    EXPECT_EQ(reportActionForMouseButton(Qt::ForwardButton), ReportNavigationAction::Forward);
    EXPECT_EQ(reportActionForMouseButton(Qt::MiddleButton), ReportNavigationAction::None);
    EXPECT_EQ(reportActionForSwipe({1, 0}), ReportNavigationAction::Back);
    // The y of -1 alone would give ShowSourcePage, as the next check shows, but a nonzero x
    // settles the action before y is looked at.
    EXPECT_EQ(reportActionForSwipe({-1, -1}), ReportNavigationAction::Forward) << "x decides first";
    EXPECT_EQ(reportActionForSwipe({0, -1}), ReportNavigationAction::ShowSourcePage);
    EXPECT_EQ(reportActionForSwipe({0, 1}), ReportNavigationAction::None);
    // The sign gives the direction: negative goes up, positive opens the selection, and zero does
    // nothing even with both flags set. The first flag must be true for any of these pinches to
    // act; the second matters to the outward one, while the inward one works without it.
    EXPECT_EQ(reportActionForPinch(-0.2, true, false), ReportNavigationAction::Up);
    EXPECT_EQ(reportActionForPinch(-0.2, false, false), ReportNavigationAction::None) << "one action per gesture";
    EXPECT_EQ(reportActionForPinch(0.2, true, true), ReportNavigationAction::OpenSelected);
    EXPECT_EQ(reportActionForPinch(0.2, true, false), ReportNavigationAction::None) << "outward on the chart";
    EXPECT_EQ(reportActionForPinch(0, true, true), ReportNavigationAction::None);
}

// Searches direct children only and returns the first match, or null. The tree keeps ownership, so
// the result lives no longer than the tree.
Item* find(Item* directory, const std::string& name)
{
    for (const auto& child : directory->childItems())
        if (child->name() == name)
            return child.get();
    return nullptr;
}

TEST(ExpandedPackagesTest, NestedPackagesOpenInnerFirstAndCloseFromTheOuter)
{
    // root / outer.git-like packages: ".git" folders are packages on Linux.
    auto root = fixture::directory("/r", {fixture::directory(".git", {fixture::directory(
                                                                         "modules", {fixture::directory(".git", {
                                                                                                            fixture::directory("deep", {fixture::file("f", 1)}),
                                                                                                        })})})});
    fixture::finish(root.get());
    root->setIsTopmostDirectory(true);
    // The casts are unchecked and hold because all four names were built as directories; the file
    // "f" is never looked up.
    auto* outer = static_cast<DirectoryItem*>(find(root.get(), ".git"));
    auto* modules = static_cast<DirectoryItem*>(find(outer, "modules"));
    auto* inner = static_cast<DirectoryItem*>(find(modules, ".git"));
    auto* deep = static_cast<DirectoryItem*>(find(inner, "deep"));
    ASSERT_TRUE(outer->isPackage() && inner->isPackage());

    // Going up from "deep" meets the inner ".git", then "modules", which is no package and is left
    // out, then the outer ".git". The order of the list is therefore inner, outer.
    const auto toOpen = ExpandedPackages::packagesToBeExpandedForItem(deep);
    EXPECT_EQ(toOpen, (std::vector<DirectoryItem*>{inner, outer}));
    ExpandedPackages packages;
    // Recording the packages also marks the folders as expanded, which the next check reads from
    // the folders.
    packages.addExpandedPackages(toOpen);
    EXPECT_TRUE(outer->isPackageExpanded() && inner->isPackageExpanded());
    packages.addExpandedPackages({inner});
    EXPECT_EQ(packages.expandedPackages().size(), 2u) << "each once";
    // Packages that are already expanded are not listed again, so the same question now gives an
    // empty list.
    EXPECT_TRUE(ExpandedPackages::packagesToBeExpandedForItem(deep).empty());

    // "deep" lies inside both packages, so going there closes neither. The root lies outside both,
    // so going there closes the two, again inner first.
    EXPECT_TRUE(packages.packagesToBeCollapsed(deep).empty());
    const auto toClose = packages.packagesToBeCollapsed(root.get());
    EXPECT_EQ(toClose, (std::vector<DirectoryItem*>{inner, outer}));
    // The inner package lies within the outer one, so of the two only the outer is left to
    // animate.
    EXPECT_EQ(ExpandedPackages::animatedPackagesToBeCollapsed(toClose), (std::vector<DirectoryItem*>{outer}));
    // Closing takes two calls: this one hands over the list, and the reset returns those two
    // packages and leaves none recorded as expanded.
    packages.setPackagesToBeCollapsed(toClose);
    EXPECT_EQ(packages.resetExpandedPackages().size(), 2u);
    EXPECT_FALSE(outer->isPackageExpanded());
    EXPECT_TRUE(packages.expandedPackages().empty());
    EXPECT_TRUE(packages.resetExpandedPackages().empty()) << "nothing to close only clears";
}

} // namespace
} // namespace qv
