// Letting go of whole trees: in slices of bounded size, without recursion,
// leaving alone what others still hold; a tree's root let go of on the main
// thread has the tree freed off it.

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/ItemTreeRelease.h"
#include "engine/tests/support/FreeingProbe.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/ReleaseOffMainThread.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

Ref<DirectoryItem> folderOfFiles(size_t files)
{
    auto folder = makeRef<DirectoryItem>();
    for (size_t i = 0; i < files; ++i)
        folder->addObjectToChildItems(makeRef<FileItem>());
    return folder;
}

TEST(ItemTreeReleaseTest, ATreeHeldByTheReleaseAloneGoesInBoundedSlicesAndWhatOthersHoldStays)
{
    auto root = makeRef<DirectoryItem>();
    for (int i = 0; i < 10; ++i)
        root->addObjectToChildItems(folderOfFiles(100));
    // Held elsewhere: a folder (with its 100 files) and one file of another.
    const Ref<Item> heldFolder = root->childItems()[3];
    const Ref<Item> heldFile = root->childItems()[5]->childItems()[7];

    ItemTreeRelease release({std::move(root)});
    size_t slices = 0;
    for (bool more = true; more; ++slices) {
        const size_t before = release.destroyedCount();
        more = release.releaseSome(50);
        ASSERT_LE(release.destroyedCount() - before, 50u);
    }
    EXPECT_EQ(release.destroyedCount(), 1011u - 101u - 1u);
    EXPECT_GE(slices, 909u / 50u);
    EXPECT_EQ(heldFolder->referenceCount(), 1u);
    EXPECT_EQ(heldFolder->childItems().size(), 100u) << "a folder still held kept its children";
    EXPECT_EQ(heldFile->referenceCount(), 1u);
}

constexpr size_t kDepth = 200000;

Ref<DirectoryItem> chainOfFolders(size_t depth)
{
    auto root = makeRef<DirectoryItem>();
    DirectoryItem* deepest = root.get();
    for (size_t i = 1; i < depth; ++i) {
        auto folder = makeRef<DirectoryItem>();
        deepest->addObjectToChildItems(folder);
        deepest = folder.get();
    }
    return root;
}

// Freed by its destructors, a chain this deep would take each folder's frames
// on the stack at once, far beyond a thread's stack.
TEST(ItemTreeReleaseTest, AChainOfFoldersThousandsDeepGoesWithoutRecursion)
{
    ItemTreeRelease release({chainOfFolders(kDepth)});
    while (release.releaseSome()) {
    }
    EXPECT_EQ(release.destroyedCount(), kDepth);
}

// The same chain let go of by its last reference anywhere (a scan's branch
// stopped midway, a subtree a request dropped, the helper's tree once sent):
// the folder that dies takes its children apart in a loop.
TEST(ItemTreeReleaseTest, AChainOfFoldersThousandsDeepDiesWithItsLastReferenceWithoutRecursion)
{
    Ref<DirectoryItem> root = chainOfFolders(kDepth);
    std::thread([chain = std::move(root)]() mutable { chain = nullptr; }).join();
    EXPECT_FALSE(root);
}

// Only the root of a whole tree let go of on the main thread sends its tree
// away: other folders, and roots let go of elsewhere, are freed on the spot.
TEST(ItemTreeReleaseTest, ATreeWhoseRootGoesOnTheMainThreadIsFreedOffIt)
{
    struct Case {
        const char* name;
        bool topmost;
        bool onMainThread;
        bool freedOnTheSpot;
        bool freedOnTheMainThread;
    };
    const Case cases[] = {
        {"a root on the main thread", true, true, false, false},
        {"a plain folder on the main thread", false, true, true, true},
        {"a root on another thread", true, false, true, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto probe = std::make_shared<test::FreeingProbe>();
        auto root = makeRef<DirectoryItem>();
        root->setIsTopmostDirectory(each.topmost);
        auto inner = folderOfFiles(1000);
        inner->addObjectToChildItems(makeRef<test::ProbeFile>(probe));
        root->addObjectToChildItems(inner);
        inner = nullptr;
        // A tree sent off the main thread is held there until the check
        // below has looked: else its release could finish first and the tree
        // would seem freed on the spot.
        auto looked = std::make_shared<dispatch::Semaphore>(0);
        if (!each.freedOnTheSpot)
            probe->whileFreeing = [looked] { looked->wait(20s); };
        if (each.onMainThread)
            root = nullptr;
        else
            std::thread([held = std::move(root)]() mutable { held = nullptr; }).join();
        EXPECT_EQ(probe->freed.load(), each.freedOnTheSpot);
        looked->signal();
        ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return probe->freed.load(); }, 20s));
        EXPECT_EQ(probe->freedOnMainThread.load(), each.freedOnTheMainThread);
        ASSERT_TRUE(dispatch::MainLoop::runUntil([] { return !dispatch::hasPendingReleasesOffMainThread(); }, 20s));
    }
}

} // namespace
} // namespace qv
