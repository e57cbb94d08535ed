#include "cloud/accounts/AccountKeychainQueue.h"

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"

#include <deque>
#include <mutex>

namespace qv {

namespace {

struct State {
    std::mutex mutex;
    // Completions of calls that ended, in order, for the main thread.
    std::deque<std::function<void()>> completions;
    size_t pending = 0;
    dispatch::Group group;
    // Its own thread (overcommit): a call that never returns must not hold
    // one of the pool's processor-bound threads.
    dispatch::Queue queue = dispatch::Queue::serial("org.quorvanta.Quorvanta.Keychain", {dispatch::Priority::Default, true});
};

State& state()
{
    static State* shared = new State;
    return *shared;
}

// Runs the completions that are due, on the main thread.
void runCompletions()
{
    State& shared = state();
    for (;;) {
        std::function<void()> completion;
        {
            std::lock_guard lock(shared.mutex);
            if (shared.completions.empty())
                return;
            completion = std::move(shared.completions.front());
            shared.completions.pop_front();
            --shared.pending;
        }
        if (completion)
            completion();
    }
}

} // namespace

void AccountKeychainQueue::submit(std::function<void(const AccountKeychain&)> work, std::function<void()> completion)
{
    State& shared = state();
    {
        std::lock_guard lock(shared.mutex);
        ++shared.pending;
    }
    shared.queue.async(shared.group, [keychain = accountKeychain(), work = std::move(work),
                                      completion = std::move(completion)]() mutable {
        work(keychain);
        {
            State& shared = state();
            std::lock_guard lock(shared.mutex);
            shared.completions.push_back(std::move(completion));
        }
        dispatch::Queue::main().async(runCompletions);
    });
}

bool AccountKeychainQueue::finishPendingCalls(dispatch::Duration bound)
{
    const bool ended = state().group.wait(bound);
    runCompletions();
    return ended;
}

size_t AccountKeychainQueue::pendingCount()
{
    State& shared = state();
    std::lock_guard lock(shared.mutex);
    return shared.pending;
}

} // namespace qv
