// Item nodes made on several threads and freed on another.

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/ItemAllocator.h"
#include "engine/items/SpecialItem.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(ItemAllocatorTest, NodesMadeOnWorkerThreadsAreFreedAndReusedElsewhere)
{
    // Counted as a baseline because the statistics cover the whole process, so the checks below
    // compare differences from it.
    const uint64_t before = ItemAllocator::statistics().nodesInUse;
    constexpr int kThreads = 4, kDirectories = 50, kFiles = 40;
    // Sized before the threads start: each worker assigns only its own slot, so the vector never
    // grows under them and needs no lock.
    std::vector<Ref<DirectoryItem>> branches(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            auto branch = makeRef<DirectoryItem>();
            for (int d = 0; d < kDirectories; ++d) {
                auto dir = makeRef<DirectoryItem>();
                for (int f = 0; f < kFiles; ++f) {
                    auto file = makeRef<FileItem>();
                    file->setSizeInBytes(uint64_t(f));
                    dir->addObjectToChildItems(file);
                }
                dir->addObjectToChildItems(makeRef<SpecialItem>(SpecialType::HiddenSpace));
                branch->addObjectToChildItems(dir);
            }
            branch->calculateSizeInBytesRecursively();
            branches[size_t(t)] = branch;
        });
    for (auto& w : workers)
        w.join();

    // Per thread: the branch, then for each directory the node itself, 40 files and one special
    // item. That is 4 * (1 + 50 * 42) = 8404 nodes.
    const uint64_t made = uint64_t(kThreads) * (1 + kDirectories * (kFiles + 2));
    if (ItemAllocator::isPooling()) {
        EXPECT_EQ(ItemAllocator::statistics().nodesInUse - before, made);
    }
    // File sizes run from 0 to 39, so a directory holds 40 * 39 / 2 = 780 bytes and a branch 50 *
    // 780 = 39000; the special items must add nothing.
    for (auto& branch : branches)
        EXPECT_EQ(branch->sizeInBytes(), uint64_t(kDirectories) * (kFiles * (kFiles - 1) / 2));

    // The workers' own references ended with their lambdas, so these are the last ones and
    // clearing them frees whole trees.
    branches.clear(); // freed on this thread
    EXPECT_EQ(ItemAllocator::statistics().nodesInUse, before);

    // The freed nodes serve new items on another thread without new slabs.
    const uint64_t reserved = ItemAllocator::statistics().reservedBytes;
    // 1000 files fit well within the 8000 file nodes just freed. The join comes before the next
    // reading, so that thread has finished allocating.
    std::thread([&] {
        std::vector<Ref<FileItem>> files;
        for (int i = 0; i < 1000; ++i)
            files.push_back(makeRef<FileItem>());
    }).join();
    if (ItemAllocator::isPooling()) {
        EXPECT_EQ(ItemAllocator::statistics().reservedBytes, reserved);
    }
}

TEST(ItemAllocatorTest, SizesBeyondThePoolsUseTheGeneralAllocator)
{
    void* big = ItemAllocator::allocate(4096);
    ASSERT_NE(big, nullptr);
    // The block is given back with the same size it was requested with, as are the small ones
    // below.
    ItemAllocator::deallocate(big, 4096);
    void* small = ItemAllocator::allocate(48);
    // Taken while the first block is still held, so the two addresses must differ.
    void* other = ItemAllocator::allocate(48);
    EXPECT_NE(small, other);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 8, 0u);
    ItemAllocator::deallocate(small, 48);
    ItemAllocator::deallocate(other, 48);
}

} // namespace
} // namespace qv
