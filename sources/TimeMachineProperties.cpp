/*
 * Answers questions about backup settings from one process-wide state, guarded by a mutex.
 * Preferences come from a replaceable provider and are handed out as shared immutable snapshots,
 * so a caller may keep one after the cache has moved on. Snapshot queries bypass the cache and ask
 * the provider each time.
 */
#include "sources/TimeMachineProperties.h"

#include <chrono>
#include <mutex>
#include <strings.h>

namespace qv {
namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<TimeMachinePreferencesProvider> provider;
    std::shared_ptr<const TimeMachineProperties> cached;
    std::function<double()> now;
};

State& state()
{
    static State instance;
    return instance;
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

TimeMachineProperties::TimeMachineProperties(TimeMachinePreferences preferences, double queryTime)
    : preferences_(std::move(preferences)), queryTime_(queryTime)
{
}

std::shared_ptr<const TimeMachineProperties> TimeMachineProperties::currentProperties()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const double now = s.now ? s.now() : monotonicSeconds();
    // Dropped before reading, so a failed read returns nullptr instead of stale settings.
    if (s.cached && now - s.cached->queryTime() >= 1.0)
        s.cached.reset();
    if (s.cached || !s.provider)
        return s.cached;
    // Runs with the mutex held, so a provider must not call back into these static functions. A
    // failed read is not cached, and the next call tries again.
    if (auto preferences = s.provider->readPreferences())
        s.cached = std::make_shared<const TimeMachineProperties>(std::move(*preferences), now);
    return s.cached;
}

bool TimeMachineProperties::hasLocalSnapshotsOnVolume(const std::string& volumePath)
{
    std::shared_ptr<TimeMachinePreferencesProvider> provider;
    {
        // Only the pointer is copied under the lock; the provider's query runs outside it and does
        // not hold up other callers.
        std::lock_guard lock(state().mutex);
        provider = state().provider;
    }
    return provider && provider->hasLocalSnapshotsOnVolume(volumePath);
}

void TimeMachineProperties::setProvider(std::shared_ptr<TimeMachinePreferencesProvider> provider)
{
    std::lock_guard lock(state().mutex);
    state().provider = std::move(provider);
    state().cached.reset();
}

void TimeMachineProperties::setClock(std::function<double()> now)
{
    std::lock_guard lock(state().mutex);
    state().now = std::move(now);
}

bool TimeMachineProperties::isTimeMachineVolumeWithID(const std::string& uuid) const
{
    if (uuid.empty())
        return false;
    for (const auto& destination : preferences_.destinationUUIDs)
        for (const auto& candidate : destination)
            if (strcasecmp(candidate.c_str(), uuid.c_str()) == 0)
                return true;
    return false;
}

} // namespace qv
