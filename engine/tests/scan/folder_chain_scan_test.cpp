// Scans of chains of nested folders (each holding the next): what the scan
// holds grows with the folders, not with the square of their depth, and a
// chain as deep as a file system allows is read, summed and let go of
// without a call as deep as the chain.

#include "engine/items/DirectoryItem.h"
#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/tests/support/ScanRequestFixtures.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/tests/support/ProgressWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <malloc.h>
#include <string>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ScanRecorder;
using test::TempDir;

void runToEnd(const std::shared_ptr<FileScanRequest>& request, ScanRecorder& recorder)
{
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::waitForProgress([&] { return recorder.called(); }, [&] { return test::scanMovement(*request); },
                                      120s));
    dispatch::MainLoop::drain();
}

std::shared_ptr<FileScanRequest> scanOf(const std::string& path)
{
    FileScanRequest::Parameters parameters;
    parameters.inputTopmostPath = path;
    parameters.isTopmostDirectory = true;
    parameters.inputDirectories = {nullptr};
    parameters.maxConcurrentTaskCount = 4;
    return FileScanRequest::create(std::move(parameters));
}

// The bytes the heap hands out now, in every arena; 0 where the allocator
// does not tell (a sanitizer's).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct ChainWalk {
    size_t depth = 0;
    uint64_t ownSizes = 0;
    const Item* deepest = nullptr;
};

// Down the chain's only child at each level.
ChainWalk walk(const Item* root)
{
    ChainWalk chain;
    for (const Item* at = root; at;) {
        chain.ownSizes += static_cast<const DirectoryItem*>(at)->ownSizeInBytes();
        chain.deepest = at;
        const auto children = at->childItems();
        at = children.empty() ? nullptr : children[0].get();
        if (at)
            ++chain.depth;
    }
    return chain;
}

// 1,000 folders of 255-byte names: every folder's task used to hold its whole
// path (up to 256 KB here) while the folders below it were read, some
// 128 MB at the bottom of the chain. The tree, the tasks and the names cost
// well under a megabyte; the bound leaves room for the dispatcher's buffers.
TEST(FolderChainScanTest, AScanHoldsMemoryInProportionToTheChainNotToItsSquare)
{
    TempDir dir;
    const std::string name(255, 'n');
    ASSERT_TRUE(test::makeFolderChain(dir.path(), 1000, name));
    const size_t before = heapInUse();
    if (before == 0) {
        test::removeFolderChain(dir.path(), name);
        GTEST_SKIP() << "this allocator does not tell what it hands out";
    }
    std::atomic<size_t> peak{before};
    FileScanConcurrentTask::setBeforeFolderReadHookForTesting([&](const char*) {
        const size_t now = heapInUse();
        size_t seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    });
    ScanRecorder recorder;
    runToEnd(scanOf(dir.path()), recorder);
    FileScanConcurrentTask::setBeforeFolderReadHookForTesting(nullptr);

    ASSERT_EQ(recorder.finishCalls, 1);
    const ChainWalk chain = walk(recorder.outputs.at(0).get());
    EXPECT_EQ(chain.depth, 1000u);
    EXPECT_EQ(chain.deepest->name(), name);
    EXPECT_LT(peak.load() - before, size_t(24) << 20) << "bytes held at the bottom of the chain";
    recorder.outputs.clear();
    EXPECT_TRUE(test::removeFolderChain(dir.path(), name));
}

// 100,000 levels: far past the length of a path the system opens (every
// folder is opened inside its parent's descriptor) and past any stack if a
// folder's completion, sum or release called the same for the folder below.
TEST(FolderChainScanTest, AChainOfAHundredThousandFoldersIsReadSummedAndLetGoOf)
{
    constexpr size_t kDepth = 100'000;
    TempDir dir(test::folderForManyFolders());
    ASSERT_TRUE(test::makeFolderChain(dir.path(), kDepth, "d"));
    ScanRecorder recorder;
    runToEnd(scanOf(dir.path()), recorder);
    ASSERT_EQ(recorder.finishCalls, 1);
    Ref<DirectoryItem> root(static_cast<DirectoryItem*>(recorder.outputs.at(0).get()));
    recorder.outputs.clear();

    const ChainWalk chain = walk(root.get());
    EXPECT_EQ(chain.depth, kDepth);
    EXPECT_FALSE(chain.deepest->isRestricted());
    EXPECT_FALSE(static_cast<const DirectoryItem*>(chain.deepest)->isReadError());
    EXPECT_EQ(root->sizeInBytes(), chain.ownSizes);
    root->calculateSizeInBytesRecursively();
    EXPECT_EQ(root->sizeInBytes(), chain.ownSizes);

    // Let go of on this thread, as any tree that is not a whole source's.
    Ref<Item> below = root->childItems()[0];
    root->resetChildItems();
    below = nullptr;
    root = nullptr;
    EXPECT_TRUE(test::removeFolderChain(dir.path(), "d"));
}

} // namespace
} // namespace qv
