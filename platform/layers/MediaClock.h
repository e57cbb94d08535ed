#pragma once
// The one time base of layers, animations, frame animations and run-loop
// timers, in seconds. In the application it follows a monotonic real clock;
// tests switch it to manual time and step it by hand, so nothing waits for
// real time. Main thread only.

namespace qv {

class MediaClock {
public:
    static double now();
    static bool isManual();

    // Manual time starting at `startTime`. Timers and frame animations made
    // from now on follow it.
    static void setManual(double startTime = 0.0);
    static void setRealTime();

    // Manual time only: moves the clock forward, firing every run-loop timer
    // that comes due on the way (in time order, each at its own due time), then
    // runs one animation frame at the end time.
    static void advance(double seconds);
    // Runs `frames` frames of `1/60 s` each, as the display would.
    static void advanceFrames(int frames, double frameInterval = 1.0 / 60.0);
};

// Manual time for the lifetime of the scope (tests).
class ManualClockScope {
public:
    explicit ManualClockScope(double startTime = 0.0) { MediaClock::setManual(startTime); }
    ~ManualClockScope() { MediaClock::setRealTime(); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
};

} // namespace qv
