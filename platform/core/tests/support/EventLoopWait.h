#pragma once
// A test's wait on Qt's event loop for a state, for every module's tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace qv::test {

// Runs the event loop (and with it the dispatch main queue, where it is
// bound) until `done` answers true; false when the limit passed first, which
// only ends a broken test.
inline bool runEventsUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace qv::test
