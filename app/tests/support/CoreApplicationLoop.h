#pragma once
// For test programs that need Qt's event loop but no windows: the one
// QCoreApplication, and the wait on that loop of EventLoopWait.h.

#include <QCoreApplication>

#include "platform/core/tests/support/EventLoopWait.h"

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

} // namespace qv::test
