#pragma once
// Counts, in the background, the items of given trees (roots included, each
// occurrence once), so that a deletion can show absolute progress. The source
// controller starts one when the deletion countdown begins; the deletion
// request waits for it a limited time and takes whatever count was reached.

#include "engine/items/ItemTypes.h"
#include "platform/dispatch/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace qv {

class FileCountRequest : public std::enable_shared_from_this<FileCountRequest> {
public:
    // The request is shared: its count keeps it alive while it runs.
    static std::shared_ptr<FileCountRequest> create(ItemArray items);
    ~FileCountRequest();

    // Counts on the default-priority global queue; the count so far is kept.
    void start();
    // From any thread: the count ends at its next item, waiters wake.
    void stop();
    // Waits at most `seconds` for the count, then stops it. After any wait the
    // request is stopped and later waits return at once.
    void waitForCompletion(double seconds);

    bool isStopped() const { return isStopped_.load(); }
    // Items counted so far; may be read while the count runs.
    uint64_t objectCount() const { return objectCount_.load(std::memory_order_relaxed); }
    // The trees it counts (collected items, which a deletion may since have
    // taken out of the source's tree).
    const ItemArray& items() const { return items_; }

private:
    explicit FileCountRequest(ItemArray items);
    void countLinksInItems(std::span<const Ref<Item>> items);

    dispatch::Semaphore completionLock_{0};
    const ItemArray items_;
    std::atomic<bool> isStopped_{false};
    std::atomic<uint64_t> objectCount_{0};
};

} // namespace qv
