/*
 * Counts work in flight under one mutex. When leave() brings the count to 0, it wakes the waiting
 * threads and submits the blocks that notify() stored, after which the group can be entered again.
 */
#include "platform/dispatch/Group.h"

#include "platform/core/Assert.h"
#include "platform/dispatch/Blocking.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace qv::dispatch {
namespace detail {

struct GroupImpl {
    std::mutex mutex;
    std::condition_variable empty;
    int64_t count = 0;
    std::vector<std::pair<Queue, Block>> notifications;
};

} // namespace detail

Group::Group() : impl_(std::make_shared<detail::GroupImpl>()) {}

void Group::enter() const
{
    std::lock_guard lock(impl_->mutex);
    ++impl_->count;
}

void Group::leave() const
{
    std::vector<std::pair<Queue, Block>> notifications;
    {
        std::lock_guard lock(impl_->mutex);
        QV_ASSERT(impl_->count > 0, "Unbalanced leave of a dispatch group");
        if (impl_->count <= 0)
            return;
        if (--impl_->count > 0)
            return;
        // Taken out under the lock but submitted after it is released, so async() does not run
        // with the mutex held and a later round cannot submit the same blocks again.
        notifications.swap(impl_->notifications);
        impl_->empty.notify_all();
    }
    for (auto& [queue, block] : notifications)
        queue.async(std::move(block));
}

bool Group::wait(Duration timeout) const
{
    std::unique_lock lock(impl_->mutex);
    if (impl_->count == 0)
        return true;
    if (timeout <= Duration::zero())
        return false;
    BlockingScope blocking;
    if (timeout == Forever) {
        impl_->empty.wait(lock, [&] { return impl_->count == 0; });
        return true;
    }
    // One fixed deadline keeps early wake-ups from stretching the time-out.
    const TimePoint deadline = deadlineAfter(std::chrono::steady_clock::now(), timeout);
    return impl_->empty.wait_until(lock, deadline, [&] { return impl_->count == 0; });
}

void Group::notify(const Queue& queue, Block block) const
{
    {
        // The count is checked and the block stored under one lock, so the last leave() cannot
        // slip in between and strand the block.
        std::lock_guard lock(impl_->mutex);
        if (impl_->count > 0) {
            impl_->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

} // namespace qv::dispatch
