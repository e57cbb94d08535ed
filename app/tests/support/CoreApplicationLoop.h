#pragma once
// For test programs that need Qt's event loop but no windows: the one
// QCoreApplication, and a wait on that loop for a state.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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

// Turns the event loop (and with it the dispatch main queue, where it is
// bound) until CONDITION holds; the limit only ends a broken test.
inline bool runEventLoopUntil(const std::function<bool()>& condition, int limitMs = 10000)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    while (!condition() && limit.isActive())
        loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

} // namespace qv::test
