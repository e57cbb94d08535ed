#pragma once
// Short bursts of parallel work on a tree that no other thread touches yet
// (a finished scan settling its own links): a few threads started for the
// burst cost less than handing thousands of small steps to a queue.

#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

// Threads to start besides the caller for `amount` of work, one per
// `amountPerThread`, with `threads` at most in all.
inline size_t helperThreadsFor(unsigned threads, size_t amount, size_t amountPerThread)
{
    return std::min<size_t>(threads > 0 ? threads - 1 : 0, amount / amountPerThread);
}

// Runs work(0) on the calling thread and work(1) .. work(helpers) on threads
// of their own; returns once all have returned. The work of a thread the
// system refuses to make runs on the calling thread after work(0).
template <typename Work>
void runOnThreads(size_t helpers, Work&& work)
{
    std::vector<std::thread> started;
    started.reserve(helpers);
    size_t index = 1;
    try {
        for (; index <= helpers; ++index)
            started.emplace_back([&work, index] {
                SetUpThreadSignalStack();
                work(index);
            });
    } catch (const std::system_error& error) {
        QV_LOG("Cannot start a thread, its share of the work runs on the caller's: %s", error.what());
    }
    work(size_t(0));
    for (; index <= helpers; ++index)
        work(index);
    for (std::thread& thread : started)
        thread.join();
}

} // namespace qv
