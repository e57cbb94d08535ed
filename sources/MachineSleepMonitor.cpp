/*
 * Turns logind's PrepareForSleep signal into calls to wake observers. listenToLogind connects a
 * small QObject receiver to the system bus, the event loop delivers each signal to its slot, and
 * the slot passes the flag to setMachineSleeping, which runs the observers when sleep ends.
 */
#include "sources/MachineSleepMonitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QCoreApplication>
#include <QObject>

#include <vector>

namespace qv {

namespace {

class LogindSleepReceiver : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepReceiver(MachineSleepMonitor& monitor) : monitor_(monitor) {}

public slots:
    void prepareForSleep(bool sleeping) { monitor_.setMachineSleeping(sleeping); }

private:
    MachineSleepMonitor& monitor_;
};

} // namespace

MachineSleepMonitor& MachineSleepMonitor::singleton()
{
    static MachineSleepMonitor monitor;
    return monitor;
}

void MachineSleepMonitor::setMachineSleeping(bool sleeping)
{
    // A wake needs an earlier true: false, false tells nobody, while true, true, false tells the
    // observers once.
    const bool woke = isSleeping_ && !sleeping;
    isSleeping_ = sleeping;
    if (!woke)
        return;
    // Observers may remove themselves (or others) while they are told.
    std::vector<uint64_t> ids;
    // Each id is looked up again before its call, so one removed during the round is skipped and
    // one added waits for the next wake.
    for (const auto& [id, observer] : wakeObservers_)
        ids.push_back(id);
    for (uint64_t id : ids) {
        auto it = wakeObservers_.find(id);
        if (it != wakeObservers_.end()) {
            // The copy keeps the callable alive while it runs, even if it removes its own entry.
            auto observer = it->second;
            observer();
        }
    }
}

uint64_t MachineSleepMonitor::addWakeObserver(std::function<void()> observer)
{
    const uint64_t id = nextID_++;
    wakeObservers_.emplace(id, std::move(observer));
    return id;
}

void MachineSleepMonitor::removeWakeObserver(uint64_t id)
{
    wakeObservers_.erase(id);
}

bool MachineSleepMonitor::listenToLogind()
{
    if (receiver_)
        return true;
    // The bus's signals arrive through the application's event loop.
    if (listenAttempted_ || !QCoreApplication::instance())
        return false;
    // Set before the bus checks, so a failure below is final, while a missing application object
    // leaves a later try open.
    listenAttempted_ = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")))
        return false;
    auto receiver = std::make_unique<LogindSleepReceiver>(*this);
    if (!bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                     receiver.get(), SLOT(prepareForSleep(bool))))
        return false;
    receiver_ = std::move(receiver);
    return true;
}

} // namespace qv

#include "MachineSleepMonitor.moc"
