#include "engine/items/ItemAllocator.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace qv {

#if defined(__SANITIZE_ADDRESS__)
#define QV_ITEM_POOLS 0
#else
#define QV_ITEM_POOLS 1
#endif

namespace {

constexpr size_t kGranule = 8;
constexpr size_t kMaxPooledSize = ItemAllocator::kMaxPooledSize;
constexpr size_t kClasses = kMaxPooledSize / kGranule;
constexpr size_t kSlabBytes = 64 * 1024;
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

    // A list of up to kBatch nodes: a returned batch, else fresh slab space.
    Batch take(size_t nodeSize)
    {
        std::lock_guard lock(mutex);
        if (!batches.empty()) {
            Batch batch = batches.back();
            batches.pop_back();
            return batch;
        }
        Batch batch{nullptr, 0};
        for (uint32_t i = 0; i < kBatch; ++i) {
            if (size_t(slabEnd - slabCursor) < nodeSize) {
                if (batch.count > 0)
                    break;
                void* slab = std::malloc(kSlabBytes);
                if (!slab)
                    throw std::bad_alloc();
                reservedBytes.fetch_add(kSlabBytes, std::memory_order_relaxed);
                slabCursor = static_cast<char*>(slab);
                slabEnd = slabCursor + kSlabBytes;
            }
            auto* node = reinterpret_cast<FreeNode*>(slabCursor);
            slabCursor += nodeSize;
            node->next = batch.head;
            batch.head = node;
            ++batch.count;
        }
        return batch;
    }

    void give(Batch batch)
    {
        std::lock_guard lock(mutex);
        batches.push_back(batch);
    }
};

ClassPool* pools()
{
    // Never destroyed: threads may return nodes while the process exits.
    static ClassPool* const all = new ClassPool[kClasses];
    return all;
}

struct Bin {
    FreeNode* head = nullptr;
    uint32_t count = 0;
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
        for (size_t c = 0; c < kClasses; ++c)
            if (bins[c].count)
                pools()[c].give({bins[c].head, bins[c].count});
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
        Batch batch = pools()[c].take(nodeSize);
        FreeNode* node = batch.head;
        batch.head = node->next;
        if (--batch.count)
            pools()[c].give(batch);
        return node;
    }
    cacheState = 1;
    ++cache.inUseDelta;
    Bin& bin = cache.bins[c];
    if (!bin.head) {
        const Batch batch = pools()[c].take(nodeSize);
        bin.head = batch.head;
        bin.count = batch.count;
        cache.flushCount();
    }
    FreeNode* node = bin.head;
    bin.head = node->next;
    --bin.count;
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
