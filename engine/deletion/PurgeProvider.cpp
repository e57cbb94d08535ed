/*
 * Holds the process's one shared provider behind a mutex and supplies a fallback that reports
 * success with zero bytes freed.
 */
#include "engine/deletion/PurgeProvider.h"

#include "platform/dispatch/Queue.h"

#include <atomic>
#include <mutex>

namespace qv {

namespace {

// Nothing is purgeable: every recovery ends at once, having freed nothing.
class NoPurgeProvider final : public PurgeProvider {
public:
    uint64_t startRecovery(const std::string&, Completion completion) override
    {
        // Queued, not called here, so the completion may run before or after the caller has
        // received the ID.
        dispatch::Queue::global().async([completion = std::move(completion)] { completion(true, 0); });
        // fetch_add returns the old value, so the first ID is 1 and 0 is left free.
        return nextID_.fetch_add(1) + 1;
    }
    void cancelRecovery(uint64_t) override {}

private:
    std::atomic<uint64_t> nextID_{0};
};

std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PurgeProvider>& installedProvider()
{
    static std::shared_ptr<PurgeProvider> provider;
    return provider;
}

} // namespace

std::shared_ptr<PurgeProvider> PurgeProvider::current()
{
    std::lock_guard lock(providerMutex());
    // Also reached after setCurrent(nullptr): the next call builds a new default.
    if (!installedProvider())
        installedProvider() = std::make_shared<NoPurgeProvider>();
    return installedProvider();
}

void PurgeProvider::setCurrent(std::shared_ptr<PurgeProvider> provider)
{
    std::lock_guard lock(providerMutex());
    installedProvider() = std::move(provider);
}

} // namespace qv
