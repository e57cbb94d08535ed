/*
 * Feeds two sources of status into one filter, reachabilityDidFireWithStatus: the provider's
 * change callback and a check queued on the main queue when monitoring starts. The filter compares
 * each status with the last one passed on and calls the delegate only for the first status or a
 * change. Both sources hold self_ weakly, so a callback that arrives after the object is destroyed
 * does nothing.
 */
#include "cloud/timing/NetworkReachability.h"

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

#include <QMetaObject>
#include <QNetworkInformation>
#include <QObject>

namespace qv {

namespace {

// Qt's network information: "online" is reachable; an unknown status counts
// as reachable too, since nothing says otherwise.
bool isReachableStatus(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

class SystemReachabilityProvider final : public NetworkReachabilityProvider {
public:
    bool start(std::function<void(bool)> changed) override
    {
        // Drops an earlier connection first; overwriting connection_ would leave the old one live
        // with no handle to end it.
        stop();
        // instance() is null until a backend has been loaded, so loading is tried only then.
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            QV_LOG("Network reachability: no reachability backend; the network counts as reachable");
            backendMissing_ = true;
            return false;
        }
        backendMissing_ = false;
        connection_ = QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                                       [changed](QNetworkInformation::Reachability reachability) {
                                           changed(isReachableStatus(reachability));
                                       });
        return true;
    }

    // Disconnecting an empty or already ended connection merely returns false, so this may run
    // before start or twice.
    void stop() override { QObject::disconnect(connection_); }

    bool currentStatus() const override
    {
        if (backendMissing_ || !QNetworkInformation::instance())
            return true;
        return isReachableStatus(QNetworkInformation::instance()->reachability());
    }

private:
    QMetaObject::Connection connection_;
    bool backendMissing_ = false;
};

} // namespace

std::unique_ptr<NetworkReachabilityProvider> makeSystemNetworkReachabilityProvider()
{
    return std::make_unique<SystemReachabilityProvider>();
}

NetworkReachability::NetworkReachability(std::unique_ptr<NetworkReachabilityProvider> provider)
    : provider_(provider ? std::move(provider) : makeSystemNetworkReachabilityProvider()),
      self_(std::make_shared<NetworkReachability*>(this))
{
}

NetworkReachability::~NetworkReachability()
{
    stopMonitoring();
}

void NetworkReachability::startMonitoring()
{
    stopMonitoring();
    std::weak_ptr<NetworkReachability*> weakSelf = self_;
    // Without a backend the forced check below still reports the provider's
    // answer (reachable), so the first status always arrives.
    provider_->start([weakSelf](bool isReachable) {
        if (auto self = weakSelf.lock())
            (*self)->reachabilityDidFireWithStatus(isReachable, false);
    });
    // Set whatever start returned, since the forced check is wanted without a backend too.
    monitoring_ = true;
    forcedAsyncCheckIsReachable();
}

void NetworkReachability::stopMonitoring()
{
    if (!monitoring_)
        return;
    provider_->stop();
    monitoring_ = false;
}

void NetworkReachability::forcedAsyncCheckIsReachable()
{
    std::weak_ptr<NetworkReachability*> weakSelf = self_;
    // The status is read when the block runs, not when it is queued, so a change in between is
    // seen.
    dispatch::Queue::main().async([weakSelf] {
        if (auto self = weakSelf.lock())
            (*self)->reachabilityDidFireWithStatus((*self)->provider_->currentStatus(), true);
    });
}

void NetworkReachability::reachabilityDidFireWithStatus(bool isReachable, bool isForced)
{
    // If the provider reports false before the queued check runs, the delegate hears false once
    // and the check is dropped here.
    if (isForced && hasCheckedOnce_)
        return;
    // isReachable_ starts as false, so the flag is needed to let a first status of false through.
    if (hasCheckedOnce_ && isReachable == isReachable_)
        return;
    // Both fields are set before the delegate is called, so a delegate that asks isReachable()
    // gets the new status.
    hasCheckedOnce_ = true;
    isReachable_ = isReachable;
    if (NetworkReachabilityDelegate* delegate = delegate_)
        delegate->networkReachabilityDidDetectNetworkStatus(*this, isReachable);
}

} // namespace qv
