#pragma once
// Memory for item nodes. A volume holds millions of items of a few fixed
// sizes, made on scan threads and freed on the main thread; a general
// allocator adds a 16-byte header and rounding to each (a 40-byte node would
// take 48). Here nodes come from slabs (4 KiB growing to 16 KiB per class)
// in size classes of 8 bytes, with no per-node overhead: each thread keeps a
// small free list per class, and a run of up to 16 fresh nodes that it cuts
// from in turn, and trades batches of 64 with a shared, mutex-guarded pool,
// so the common path takes no lock and nodes freed on one thread are reused
// by others. Slabs are kept for the life of the process (the next scan
// reuses them); sizes above 256 bytes go to the general allocator.
//
// Built with AddressSanitizer or ThreadSanitizer, every node comes from the
// general allocator, so that the sanitizer sees each node's life.

#include <cstddef>
#include <cstdint>

namespace qv {

class ItemAllocator {
public:
    // Sizes above this go to the general allocator.
    static constexpr size_t kMaxPooledSize = 256;

    static void* allocate(size_t size);
    static void deallocate(void* pointer, size_t size) noexcept;

    struct Statistics {
        uint64_t reservedBytes = 0; // slabs taken from the system
        // Allocated and not yet freed: exact for the calling thread's own
        // work; other threads report theirs when they trade a batch of nodes
        // with the shared pool or exit.
        uint64_t nodesInUse = 0;
    };
    static Statistics statistics();
    // Whether nodes come from the pools (not in sanitizer builds).
    static bool isPooling();
};

} // namespace qv
