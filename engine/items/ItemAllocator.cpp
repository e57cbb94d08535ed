#include "engine/items/ItemAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace qv {

// Off under the sanitizers, so that they see each node's free: a pooled
// node is reused, not freed, so AddressSanitizer never reports a touch after
// its free, and ThreadSanitizer sees the free as a write of the node's first
// word only. Not for want of order: ThreadSanitizer follows the pool's lock,
// and with the pools on the item and scan tests gave it nothing to report.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_ITEM_POOLS 0
#else
#define QV_ITEM_POOLS 1
#endif

namespace {

constexpr size_t kGranule = 8;
constexpr size_t kMaxPooledSize = ItemAllocator::kMaxPooledSize;
constexpr size_t kClasses = kMaxPooledSize / kGranule;
// A size class's slabs start small and double up to kSlabBytes, and a
// thread's runs of fresh nodes start small and double up to kMaxRun, so that
// what the pools hold beyond their nodes stays small: a scan spreads its
// items over some 30 classes on 8 threads, and with every slab 64 KiB and
// every run 64 nodes from the start, the slab tails and the runs the threads
// held left 1.4 MB aside at the end of a 300,000-item scan (4.5 bytes per
// item; now 1.2). Taking 16 nodes under the class's lock instead of 64 takes
// the lock 4 times as often; the scan's times did not show it.
constexpr size_t kFirstSlabBytes = 4 * 1024;
constexpr size_t kSlabBytes = 16 * 1024;
constexpr uint32_t kFirstRun = 4;
constexpr uint32_t kMaxRun = 16;
// Freed nodes go back to the shared pool in batches of this many.
constexpr uint32_t kBatch = 64;

struct FreeNode {
    FreeNode* next;
};

struct Batch {
    FreeNode* head;
    uint32_t count;
};

std::atomic<uint64_t> reservedBytes{0};
std::atomic<int64_t> nodesInUse{0};

// One per size class, shared by every thread.
struct ClassPool {
    std::mutex mutex;
    std::vector<Batch> batches;
    char* slabCursor = nullptr;
    char* slabEnd = nullptr;
    size_t nextSlabBytes = kFirstSlabBytes;

    // Up to kBatch nodes: a list of returned ones, else a run of up to
    // `runNodes` nodes of fresh slab space that the taker cuts nodes from in
    // turn. Fresh nodes are not linked
    // into a list: linking wrote every node of the run at once and reading
    // each link back missed the cache, one node at a time, on the scan's path.
    struct Refill {
        Batch batch{nullptr, 0};
        char* run = nullptr;
        char* runEnd = nullptr;
    };
    Refill take(size_t nodeSize, uint32_t runNodes)
    {
        std::lock_guard lock(mutex);
        Refill refill;
        if (!batches.empty()) {
            refill.batch = batches.back();
            batches.pop_back();
            return refill;
        }
        if (size_t(slabEnd - slabCursor) < nodeSize) {
            const size_t slabBytes = nextSlabBytes;
            void* slab = std::malloc(slabBytes);
            if (!slab)
                throw std::bad_alloc();
            reservedBytes.fetch_add(slabBytes, std::memory_order_relaxed);
            slabCursor = static_cast<char*>(slab);
            slabEnd = slabCursor + slabBytes;
            nextSlabBytes = std::min(2 * slabBytes, kSlabBytes);
        }
        const size_t nodes = std::min<size_t>(runNodes, size_t(slabEnd - slabCursor) / nodeSize);
        refill.run = slabCursor;
        refill.runEnd = slabCursor + nodes * nodeSize;
        slabCursor = refill.runEnd;
        return refill;
    }

    void give(Batch batch)
    {
        std::lock_guard lock(mutex);
        batches.push_back(batch);
    }

    // What is left of a run, as a list for the shared pool.
    void giveRun(char* run, char* runEnd, size_t nodeSize)
    {
        Batch batch{nullptr, 0};
        for (; size_t(runEnd - run) >= nodeSize; run += nodeSize) {
            auto* node = reinterpret_cast<FreeNode*>(run);
            node->next = batch.head;
            batch.head = node;
            ++batch.count;
        }
        if (batch.count)
            give(batch);
    }
};

ClassPool* pools()
{
    // Never destroyed: threads may return nodes while the process exits.
    static ClassPool* const all = new ClassPool[kClasses];
    return all;
}

struct Bin {
    FreeNode* head = nullptr; // freed nodes, taken first
    uint32_t count = 0;
    char* run = nullptr;      // then fresh nodes, cut from here up to runEnd
    char* runEnd = nullptr;
    uint32_t nextRun = kFirstRun; // nodes the next run asks for
};

struct ThreadCache;
thread_local int cacheState = 0; // 0 not made yet, 1 live, 2 destroyed

struct ThreadCache {
    Bin bins[kClasses];
    // Nodes this thread allocated minus nodes it freed since it last told
    // the shared counter (which it does when it trades a batch): no shared
    // cache line is written on the common path.
    int64_t inUseDelta = 0;

    void flushCount()
    {
        nodesInUse.fetch_add(inUseDelta, std::memory_order_relaxed);
        inUseDelta = 0;
    }

    ~ThreadCache()
    {
        for (size_t c = 0; c < kClasses; ++c) {
            if (bins[c].count)
                pools()[c].give({bins[c].head, bins[c].count});
            pools()[c].giveRun(bins[c].run, bins[c].runEnd, (c + 1) * kGranule);
        }
        flushCount();
        cacheState = 2;
    }
};

thread_local ThreadCache cache;

size_t classOf(size_t size)
{
    return (size + kGranule - 1) / kGranule - 1;
}

} // namespace

bool ItemAllocator::isPooling()
{
    return QV_ITEM_POOLS;
}

void* ItemAllocator::allocate(size_t size)
{
    if (!QV_ITEM_POOLS || size == 0 || size > kMaxPooledSize)
        return ::operator new(size);
    const size_t c = classOf(size);
    const size_t nodeSize = (c + 1) * kGranule;
    if (cacheState == 2) {
        nodesInUse.fetch_add(1, std::memory_order_relaxed);
        // This thread is exiting: take one node from the shared pool.
        ClassPool::Refill refill = pools()[c].take(nodeSize, 1);
        if (refill.run) {
            pools()[c].giveRun(refill.run + nodeSize, refill.runEnd, nodeSize);
            return refill.run;
        }
        FreeNode* node = refill.batch.head;
        refill.batch.head = node->next;
        if (--refill.batch.count)
            pools()[c].give(refill.batch);
        return node;
    }
    cacheState = 1;
    ++cache.inUseDelta;
    Bin& bin = cache.bins[c];
    if (FreeNode* node = bin.head) {
        bin.head = node->next;
        --bin.count;
        return node;
    }
    if (bin.run == bin.runEnd) {
        const ClassPool::Refill refill = pools()[c].take(nodeSize, bin.nextRun);
        bin.nextRun = std::min(2 * bin.nextRun, kMaxRun);
        cache.flushCount();
        if (!refill.run) {
            FreeNode* node = refill.batch.head;
            bin.head = node->next;
            bin.count = refill.batch.count - 1;
            return node;
        }
        bin.run = refill.run;
        bin.runEnd = refill.runEnd;
    }
    void* node = bin.run;
    bin.run += nodeSize;
    return node;
}

void ItemAllocator::deallocate(void* pointer, size_t size) noexcept
{
    if (!pointer)
        return;
    if (!QV_ITEM_POOLS || size == 0 || size > kMaxPooledSize) {
        ::operator delete(pointer);
        return;
    }
    const size_t c = classOf(size);
    auto* node = static_cast<FreeNode*>(pointer);
    if (cacheState == 2) {
        nodesInUse.fetch_sub(1, std::memory_order_relaxed);
        node->next = nullptr;
        pools()[c].give({node, 1});
        return;
    }
    cacheState = 1;
    --cache.inUseDelta;
    Bin& bin = cache.bins[c];
    node->next = bin.head;
    bin.head = node;
    if (++bin.count >= 2 * kBatch) {
        // Hand a batch back so that other threads can reuse the nodes.
        FreeNode* head = bin.head;
        FreeNode* last = head;
        for (uint32_t i = 1; i < kBatch; ++i)
            last = last->next;
        bin.head = last->next;
        bin.count -= kBatch;
        last->next = nullptr;
        pools()[c].give({head, kBatch});
        cache.flushCount();
    }
}

ItemAllocator::Statistics ItemAllocator::statistics()
{
    Statistics s;
    s.reservedBytes = reservedBytes.load(std::memory_order_relaxed);
    int64_t inUse = nodesInUse.load(std::memory_order_relaxed);
    if (cacheState == 1)
        inUse += cache.inUseDelta;
    s.nodesInUse = inUse > 0 ? uint64_t(inUse) : 0;
    return s;
}

} // namespace qv
