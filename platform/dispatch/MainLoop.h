#pragma once
// Running the main queue without Qt: the privileged helper parks its main
// thread in run(); engine tests turn the loop until what they wait for has
// happened. The application instead drains the main queue from Qt's event
// loop (platform/qtmain watches eventFd()).
//
// All calls but quit() and eventFd() belong to the main thread.

#include "platform/dispatch/Time.h"

#include <cstddef>
#include <functional>

namespace qv::dispatch {

class MainLoop {
public:
    // Runs the main-queue blocks pending now; returns how many ran. Blocks
    // they post run on the next call.
    static size_t drain();

    // Drains the main queue until condition() holds or the time-out passes;
    // returns the condition's last value. The condition is checked after
    // every turn and at least every few milliseconds, so it may also watch
    // state that other threads change.
    static bool runUntil(const std::function<bool()>& condition, Duration timeout);

    // Drains the main queue until quit() is called (from any thread or block).
    static void run();
    static void quit();

    // Readable while main-queue blocks wait; reading it is drain()'s business.
    static int eventFd();
};

} // namespace qv::dispatch
