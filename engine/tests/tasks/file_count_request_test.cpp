#include "engine/tasks/FileCountRequest.h"

#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qv {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 20s;

TEST(FileCountRequestTest, CountsEveryItemOfTheTreesRootsIncluded)
{
    struct Case {
        const char* what;
        ItemArray items;
        uint64_t expected;
    } cases[] = {
        {"nothing", {}, 0},
        {"three files and a folder of two",
         {fixture::file("a", 1), fixture::file("b", 2), fixture::file("c", 3),
          fixture::directory("d", {fixture::file("e", 4), fixture::file("f", 5)})},
         6},
        {"nested and empty folders",
         {fixture::directory("top", {fixture::directory("empty"),
                                     fixture::directory("mid", {fixture::directory("deep", {fixture::file("x", 1)})})})},
         5},
    };
    for (auto& c : cases) {
        auto request = FileCountRequest::create(c.items);
        request->start();
        request->waitForCompletion(20.0);
        EXPECT_EQ(request->objectCount(), c.expected) << c.what;
        EXPECT_TRUE(request->isStopped()) << c.what; // every wait ends stopped
    }
}

TEST(FileCountRequestTest, CountsDeepChainsWithoutRecursion)
{
    Ref<DirectoryItem> root = fixture::directory("0");
    DirectoryItem* tip = root.get();
    for (int level = 1; level < 100000; ++level) {
        Ref<DirectoryItem> next = fixture::directory(std::to_string(level));
        DirectoryItem* raw = next.get();
        tip->addObjectToChildItems(std::move(next));
        tip = raw;
    }
    auto request = FileCountRequest::create({root});
    request->start();
    request->waitForCompletion(20.0);
    EXPECT_EQ(request->objectCount(), 100000u);

    // Let the chain go level by level: its destructor would recurse.
    while (root->childCount() > 0) {
        ItemArray children = root->releaseChildItems();
        root = refCast<DirectoryItem>(children.front());
    }
}

// A folder whose children can only be read once the test allows it.
class GatedDirectory : public DirectoryItem {
public:
    std::span<const Ref<Item>> childItems() const override
    {
        entered.signal();
        unblocked.wait(patience);
        return DirectoryItem::childItems();
    }
    mutable dispatch::Semaphore entered{0};
    mutable dispatch::Semaphore unblocked{0};
};

class WatchedDirectory : public DirectoryItem {
public:
    std::span<const Ref<Item>> childItems() const override
    {
        visited = true;
        return DirectoryItem::childItems();
    }
    mutable std::atomic<bool> visited{false};
};

TEST(FileCountRequestTest, WaitWithATimeOutStopsTheCountAndReturns)
{
    Ref<GatedDirectory> gated = makeRef<GatedDirectory>();
    for (const char* name : {"1", "2", "3"})
        gated->addObjectToChildItems(fixture::directory(name, {fixture::file("never", 1)}));
    Ref<WatchedDirectory> after = makeRef<WatchedDirectory>();
    after->addObjectToChildItems(fixture::file("x", 1));

    auto request = FileCountRequest::create({fixture::file("a", 1), gated, after});
    request->start();
    ASSERT_TRUE(gated->entered.wait(patience));

    request->waitForCompletion(0.05); // the count is held: this can only time out
    EXPECT_TRUE(request->isStopped());
    EXPECT_EQ(request->objectCount(), 3u); // the roots, counted before they are entered
    request->waitForCompletion(3600.0); // stopped: returns at once

    gated->unblocked.signal();
    // The walk ends at its next item: the gated folder's children are counted
    // as a level, none of them is entered, and the last root is never reached.
    EXPECT_TRUE(dispatch::MainLoop::runUntil([&] { return request.use_count() == 1; }, patience));
    EXPECT_EQ(request->objectCount(), 6u);
    EXPECT_FALSE(after->visited.load());
}

} // namespace
} // namespace qv
