#pragma once
// Watches whether the internet can be reached and tells its delegate when
// that changes; the account list turns it into its online status. The status
// comes from a provider: the system's (Qt's network information: online is
// reachable) or a test's fake.
//
// The first status always reaches the delegate; after that only changes do. A
// forced check (made once when monitoring starts) reports the provider's
// current status later on the main queue, and is dropped when any status has
// been reported in between.
//
// Main thread only; the delegate (not owned) is cleared by its owner first.

#include <functional>
#include <memory>

namespace qv {

class NetworkReachabilityProvider {
public:
    virtual ~NetworkReachabilityProvider() = default;
    // Starts calling `changed` with the new status on the main thread; false
    // when the provider cannot watch (no backend).
    virtual bool start(std::function<void(bool isReachable)> changed) = 0;
    virtual void stop() = 0;
    // The status right now.
    virtual bool currentStatus() const = 0;
};

// The system's provider. Where the platform offers no reachability backend
// (containers, minimal systems) it reports reachable once, after a log line,
// rather than holding every cloud account offline.
std::unique_ptr<NetworkReachabilityProvider> makeSystemNetworkReachabilityProvider();

class NetworkReachability;

class NetworkReachabilityDelegate {
public:
    virtual ~NetworkReachabilityDelegate() = default;
    virtual void networkReachabilityDidDetectNetworkStatus(NetworkReachability& reachability, bool isReachable) = 0;
};

class NetworkReachability {
public:
    // Without a provider, the system's.
    explicit NetworkReachability(std::unique_ptr<NetworkReachabilityProvider> provider = {});
    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    void startMonitoring();
    void stopMonitoring();
    void forcedAsyncCheckIsReachable();

    bool isReachable() const { return isReachable_; }
    bool hasCheckedOnce() const { return hasCheckedOnce_; }
    NetworkReachabilityDelegate* delegate() const { return delegate_; }
    void setDelegate(NetworkReachabilityDelegate* delegate) { delegate_ = delegate; }

    // Where a status arrives; public for the providers' callbacks and tests.
    void reachabilityDidFireWithStatus(bool isReachable, bool isForced);

private:
    std::unique_ptr<NetworkReachabilityProvider> provider_;
    bool monitoring_ = false;
    bool hasCheckedOnce_ = false;
    bool isReachable_ = false;
    NetworkReachabilityDelegate* delegate_ = nullptr;
    std::shared_ptr<NetworkReachability*> self_;
};

} // namespace qv
