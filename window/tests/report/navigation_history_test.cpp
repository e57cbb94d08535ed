/*
 * Drives ReportNavigationHistory over small in-memory trees and checks where it lands and what its
 * two stacks then hold. The fixture gives the history the root as its initial directory; the tests
 * move through X, X1, Y and Z, mark folders as collected or deleted, and read the result. raw()
 * turns a stack into plain pointers so that it compares with a literal list, whose last entry is
 * the one Back or Forward tries first. The rescan tests save the stacks against the old root,
 * build a second tree and resolve the stacks in it, so the order save, then resolve matters there.
 */
#include "engine/tests/support/ItemTreeFixture.h"
#include "window/report/ReportNavigationHistory.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

// The cast is unchecked: the path has to name a folder of the tree, never one of its files.
DirectoryItem* dir(DirectoryItem* root, std::string_view path)
{
    return static_cast<DirectoryItem*>(fixture::find(root, path));
}

std::vector<DirectoryItem*> raw(const ReportNavigationHistory::Stack& stack)
{
    std::vector<DirectoryItem*> out;
    for (const auto& entry : stack)
        out.push_back(entry.get());
    return out;
}

// X holds a folder of its own, so that collecting X also puts the deeper X1 out of reach; Y and Z
// hold just a file.
Ref<DirectoryItem> makeTree()
{
    auto root = directory("root", {
        directory("X", {directory("X1", {file("x", 10)})}),
        directory("Y", {file("y", 20)}),
        directory("Z", {file("z", 30)}),
    });
    // Tests in which no history entry survives expect to land on the folder marked here.
    root->setIsTopmostDirectory(true);
    fixture::finish(root.get());
    return root;
}

class NavigationHistoryTest : public ::testing::Test {
protected:
    NavigationHistoryTest() { history.setInitialDirectory(root.get()); }

    // Must stay ahead of X to Z, which are looked up in it: member initializers run in the order
    // of declaration. It also owns the tree; the four pointers below own nothing.
    Ref<DirectoryItem> root = makeTree();
    DirectoryItem* X = dir(root.get(), "X");
    DirectoryItem* X1 = dir(root.get(), "X/X1");
    DirectoryItem* Y = dir(root.get(), "Y");
    DirectoryItem* Z = dir(root.get(), "Z");
    // Declared last and so destroyed first, while the tree its entries refer to is still there.
    ReportNavigationHistory history;
};

TEST_F(NavigationHistoryTest, GoingToTheCurrentFolderChangesNothing)
{
    EXPECT_TRUE(history.navigateToDirectory(X));
    // A second visit in a row returns false and pushes nothing, so the back stack holds root alone
    // and not root, X.
    EXPECT_FALSE(history.navigateToDirectory(X));
    EXPECT_EQ(raw(history.undoStack()), (std::vector<DirectoryItem*>{root.get()}));
    EXPECT_TRUE(history.redoStack().empty());
}

TEST_F(NavigationHistoryTest, InitialDirectoryIsSetOnlyOnce)
{
    // Ignored, since the constructor has already set root. A test that wants another start calls
    // reset() first or makes its own history.
    history.setInitialDirectory(Y);
    EXPECT_EQ(history.currentDirectory(), root.get());
}

TEST_F(NavigationHistoryTest, ANewFolderAfterGoingBackEmptiesForward)
{
    history.navigateToDirectory(X);
    history.navigateToDirectory(Y);
    ASSERT_TRUE(history.navigateBack());
    EXPECT_EQ(history.currentDirectory(), X);
    EXPECT_EQ(history.getNextDirectoryByHistory(), Y);
    ASSERT_TRUE(history.navigateForward());
    EXPECT_EQ(history.currentDirectory(), Y);
    history.navigateBack();
    // Here X is current, root is behind and Y ahead. Going to Z pushes X onto the back stack and
    // drops Y.
    history.navigateToDirectory(Z);
    EXPECT_TRUE(history.redoStack().empty());
    EXPECT_EQ(history.getNextDirectoryByHistory(), nullptr);
    EXPECT_EQ(raw(history.undoStack()), (std::vector<DirectoryItem*>{root.get(), X}));
}

TEST_F(NavigationHistoryTest, BackSkipsCollectedFoldersAndMovesThemForward)
{
    history.navigateToDirectory(X);
    history.navigateToDirectory(X1);
    history.navigateToDirectory(Y);
    history.navigateToDirectory(Z);
    Y->setCollected(true);
    X->setCollected(true); // X1 lies below a collected folder
    // Back holds root, X, X1, Y and Z is current. Asking for the target passes over the collected
    // entries but moves nothing, so navigateBack() still finds them all.
    EXPECT_EQ(history.getPreviousDirectoryByHistory(), root.get());
    ASSERT_TRUE(history.navigateBack());
    EXPECT_EQ(history.currentDirectory(), root.get());
    // The folder left and every entry passed, in the order they were passed.
    EXPECT_EQ(raw(history.redoStack()), (std::vector<DirectoryItem*>{Z, Y, X1, X}));
    EXPECT_TRUE(history.undoStack().empty());
    EXPECT_EQ(history.getPreviousDirectoryByHistory(), nullptr);
    // Forward skips the collected entries as well.
    EXPECT_EQ(history.getNextDirectoryByHistory(), Z);
}

TEST_F(NavigationHistoryTest, BackIsDisabledWhenOnlyCollectedOrCurrentEntriesRemain)
{
    ReportNavigationHistory fresh;
    fresh.setInitialDirectory(X);
    fresh.navigateToDirectory(Y);
    fresh.navigateToDirectory(X); // back: X, Y; X is current
    Y->setCollected(true);
    // Y is collected and X is where we are, so neither back entry is a target: the query gives
    // null and Back leaves the folder unchanged.
    EXPECT_EQ(fresh.getPreviousDirectoryByHistory(), nullptr);
    EXPECT_FALSE(fresh.navigateBack());
    EXPECT_EQ(fresh.currentDirectory(), X);
}

// Only equal neighbours merge: X Y Y Z becomes X Y Z, while X Y X stays, because coming back to X
// was a step of its own.
TEST_F(NavigationHistoryTest, DuplicatesCollapseOnlyInRuns)
{
    struct Case {
        std::vector<DirectoryItem*> in, out;
    } cases[] = {
        {{X, Y, Y, Z}, {X, Y, Z}},
        {{X, Y, X}, {X, Y, X}},
        {{X, X, X}, {X}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        ReportNavigationHistory::Stack stack(c.in.begin(), c.in.end());
        ReportNavigationHistory::removeDuplicatesFromStack(stack);
        EXPECT_EQ(raw(stack), c.out);
    }
}

TEST_F(NavigationHistoryTest, RescanWithAVanishedCurrentFolderLandsOnTheLatestSurvivingBackEntry)
{
    history.navigateToDirectory(X);
    history.navigateToDirectory(Y);
    history.navigateToDirectory(Z);
    history.savePathStacksToAscendentItem(root.get());
    // The new tree has lost Z and Y.
    auto fresh = directory("root", {directory("X", {directory("X1", {file("x", 10)})})});
    fresh->setIsTopmostDirectory(true);
    fixture::finish(fresh.get());
    // Back held root, X, Y with Z current. Z and Y have no match in the new tree, so X becomes
    // current and leaves the back stack, which keeps just the new root.
    history.resolveSavedPathStacksFromAscendentItem(fresh.get(), {});
    EXPECT_EQ(history.currentDirectory(), dir(fresh.get(), "X"));
    EXPECT_EQ(raw(history.undoStack()), (std::vector<DirectoryItem*>{fresh.get()}));
}

TEST_F(NavigationHistoryTest, RescanWithNothingLeftLandsOnTheTopmostFolder)
{
    // No back entry to fall back to.
    history.reset();
    // Works only because reset() came first; otherwise the root set by the constructor would stay.
    history.setInitialDirectory(X1);
    history.savePathStacksToAscendentItem(root.get());
    auto fresh = directory("root", {directory("Y", {file("y", 1)})});
    fresh->setIsTopmostDirectory(true);
    history.resolveSavedPathStacksFromAscendentItem(fresh.get(), {});
    EXPECT_EQ(history.currentDirectory(), fresh.get());
}

TEST_F(NavigationHistoryTest, ResolvingMatchesNamesExactly)
{
    history.navigateToDirectory(Y);
    history.savePathStacksToAscendentItem(root.get());
    auto fresh = directory("root", {directory("y", {file("y", 1)})});
    fresh->setIsTopmostDirectory(true);
    // "Y" and "y" differ in case alone and must not match; the back entry root is what is left to
    // land on.
    history.resolveSavedPathStacksFromAscendentItem(fresh.get(), {});
    EXPECT_EQ(history.currentDirectory(), fresh.get());
}

TEST_F(NavigationHistoryTest, DeletionOfTheCurrentFolderLeavesThePageAtTheLatestSurvivingBackEntry)
{
    history.navigateToDirectory(X);
    history.navigateToDirectory(Y);
    history.navigateToDirectory(Z);
    history.navigateBack(); // current Y, forward Z
    history.navigateToDirectory(Z);
    history.navigateToDirectory(X1); // back: root X Y Z
    X1->setDeleted(true);
    Z->setDeleted(true);
    // Before this, back is root X Y Z and X1 is current. X1 and Z are deleted, so Z is passed
    // over, Y becomes current and root X remain behind it.
    history.pruneDeletedDirectories();
    EXPECT_EQ(history.currentDirectory(), Y);
    EXPECT_EQ(raw(history.undoStack()), (std::vector<DirectoryItem*>{root.get(), X}));
}

TEST_F(NavigationHistoryTest, DeletionWithNoBackEntryFallsBackToTheTopmostFolder)
{
    ReportNavigationHistory fresh;
    fresh.setInitialDirectory(X1);
    X1->setDeleted(true);
    fresh.pruneDeletedDirectories();
    // X, the folder around X1, still exists, yet the fallback goes to the topmost folder and not
    // to the nearest parent.
    EXPECT_EQ(fresh.currentDirectory(), root.get());
}

} // namespace
} // namespace qv
