#include "platform/dispatch/Apply.h"

#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include <sched.h>

namespace qv::dispatch {

namespace {

struct SharedIterations {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};

    // Takes iterations until none is left. A worker that comes after the last
    // one was taken never touches `work`, which lives on the caller's stack.
    void run()
    {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            (*work)(i);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
                done.notify_all();
        }
    }
};

// Processors this process may run on: helpers beyond them would only take
// turns with the caller, which then waits for a slice a preempted helper
// holds.
int processorsAvailable()
{
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 1;
        return std::max(1, CPU_COUNT(&set));
    }();
    return count;
}

} // namespace

void applyShared(std::size_t count, int helpers, const std::function<void(std::size_t)>& work)
{
    const std::size_t workers =
        count == 0 || helpers <= 0
            ? 0
            : std::min<std::size_t>({std::size_t(helpers), count - 1, std::size_t(processorsAvailable() - 1)});
    if (workers == 0) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    auto shared = std::make_shared<SharedIterations>();
    shared->work = &work;
    shared->count = count;
    const auto queue = Queue::global(Priority::High);
    for (std::size_t i = 0; i < workers; ++i)
        queue.async([shared] { shared->run(); });
    shared->run();
    for (std::size_t done = shared->done.load(std::memory_order_acquire); done != count;
         done = shared->done.load(std::memory_order_acquire))
        shared->done.wait(done, std::memory_order_acquire);
}

std::size_t sliceCount(std::size_t from, std::size_t end, std::size_t sliceSize)
{
    return end <= from ? 0 : (end - from + sliceSize - 1) / sliceSize;
}

void applySharedSlices(std::size_t from, std::size_t end, std::size_t sliceSize, int helpers,
                       const std::function<void(std::size_t, std::size_t, std::size_t)>& work)
{
    applyShared(sliceCount(from, end, sliceSize), helpers, [&](std::size_t slice) {
        const std::size_t sliceFrom = from + slice * sliceSize;
        work(slice, sliceFrom, std::min(end, sliceFrom + sliceSize));
    });
}

} // namespace qv::dispatch
