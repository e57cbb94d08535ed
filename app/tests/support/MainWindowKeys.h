#pragma once
// A key pressed in the main window, as the window system delivers it, for
// the tests that drive the assembled window by its keys. The offscreen
// platform activates every window it shows (the drag plane too, which takes
// no focus on a real display): the main window comes back to the front
// first.

#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv::test {

inline void pressInMainWindow(QWidget* window, const QKeySequence& keys)
{
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keySequence(target, keys);
    QCoreApplication::processEvents();
}

} // namespace qv::test
