#pragma once
// Whether the machine is going to sleep or has just woken, as logind
// announces it with PrepareForSleep on the system bus. Where there is no
// logind (containers, other init systems) nothing is ever announced and the
// machine counts as awake. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QObject;

namespace qv {

class MachineSleepMonitor {
public:
    static MachineSleepMonitor& singleton();

    bool isMachineSleeping() const { return isSleeping_; }
    // logind's PrepareForSleep(true/false); the move to awake tells the wake
    // observers. Tests call it directly.
    void setMachineSleeping(bool sleeping);

    // The observer is called on every wake until removed.
    uint64_t addWakeObserver(std::function<void()> observer);
    void removeWakeObserver(uint64_t id);

    // Subscribes to PrepareForSleep; false when there is no application
    // object yet, or no system bus or logind. Tried once; the watchdogs call
    // it when they start.
    bool listenToLogind();

private:
    bool isSleeping_ = false;
    bool listenAttempted_ = false;
    uint64_t nextID_ = 1;
    std::map<uint64_t, std::function<void()>> wakeObservers_;
    std::unique_ptr<QObject> receiver_;
};

} // namespace qv
