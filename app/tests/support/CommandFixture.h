#pragma once
// What the main-menu and keys tests share: the folder they scan (keep/ with
// two files, junk/ with 1 MB, sub/deeper/) and a wait that runs the event
// loop until a condition holds.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <string>

#include "engine/tests/support/ScanFixtures.h"

namespace qv::test {

inline void makeCommandFixture(const std::string& path)
{
    makeDirectory(path);
    makeDirectory(path + "/keep");
    writeFile(path + "/keep/a.txt", 1000);
    writeFile(path + "/keep/b.txt", 2000);
    makeDirectory(path + "/junk");
    writeFile(path + "/junk/big.bin", 1 << 20);
    makeDirectory(path + "/sub");
    makeDirectory(path + "/sub/deeper");
}

// Runs the event loop until `done` answers true; false when the limit passed first.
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
