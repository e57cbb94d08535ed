#pragma once
// For test programs that need Qt's event loop but no windows: the one
// QCoreApplication, and a wait on that loop for a state.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace qv::test {

// Made by the first suite that asks; it lives until the program ends.
inline void ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "quorvanta-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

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
