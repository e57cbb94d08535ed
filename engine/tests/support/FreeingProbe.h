#pragma once
// A file to plant in a tree that tells where it was freed and can hold its
// freeing until something has happened meanwhile: a main-loop block ran, a
// launch was answered. Header only.

#include <atomic>
#include <functional>
#include <memory>

#include "engine/items/FileItem.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"

namespace qv::test {

struct FreeingProbe {
    std::atomic<bool> freed{false};
    std::atomic<bool> freedOnMainThread{false};
    // Runs inside the file's destructor, before `freed` is set.
    std::function<void()> whileFreeing;
};

// Shares its probe with the test, so that a test that failed before its
// tree was freed leaves nothing dangling.
class ProbeFile final : public FileItem {
public:
    explicit ProbeFile(std::shared_ptr<FreeingProbe> probe) : probe_(std::move(probe)) { setName("probe"); }
    ~ProbeFile() override
    {
        probe_->freedOnMainThread = dispatch::isMainThread();
        if (probe_->whileFreeing)
            probe_->whileFreeing();
        probe_->freed = true;
    }

private:
    std::shared_ptr<FreeingProbe> probe_;
};

// For whileFreeing: posts a block to the main queue and waits until it has
// run, at most `bound`; sets `turned` when it did. Freed on the main thread
// the block cannot run, and the wait ends at the bound.
inline std::function<void()> waitForAMainLoopTurn(std::shared_ptr<std::atomic<bool>> turned, dispatch::Duration bound)
{
    return [turned, bound] {
        auto ran = std::make_shared<dispatch::Semaphore>(0);
        dispatch::Queue::main().async([ran] { ran->signal(); });
        *turned = ran->wait(bound);
    };
}

} // namespace qv::test
