/*
 * Drives a step function from elapsed time on the calling thread, handling events between steps,
 * with a counter that marks a run in progress.
 */
#include "window/BlockingWindowAnimation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>

#include "platform/layers/MediaClock.h"

namespace qv::window {

namespace {

// Animations may nest: one's events may start another.
int runningAnimations = 0;

} // namespace

bool isBlockingWindowAnimationRunning() { return runningAnimations > 0; }

void runBlockingWindowAnimation(double duration, const std::function<void(double)>& step)
{
    if (duration > 0 && !MediaClock::isManual()) {
        ++runningAnimations;
        // Lowers the count even if a step throws.
        const auto ended = qScopeGuard([] { --runningAnimations; });
        QElapsedTimer elapsed;
        elapsed.start();
        // Elapsed milliseconds over a duration in seconds: 100 ms of 0.25 s gives 0.4. Capping at
        // 1 ends the loop.
        for (double t = 0; t < 1.0; t = std::min(1.0, elapsed.elapsed() / 1000.0 / duration)) {
            step(t);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 16);
        }
    }
    step(1.0);
}

} // namespace qv::window
