/*
 * For window sizes smaller than, equal to and larger than the free screen area, checks that both
 * centring calls give the expected top left corner.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/WindowCentring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(WindowCentringTest, ASmallWindowIsCentredAndALargeOneStartsAtTheVisibleOrigin)
{
    test::ensureApplication();
    QWidget window(nullptr, Qt::Window);
    const QRect visible = window.screen()->availableGeometry();
    ASSERT_FALSE(visible.isEmpty());
    struct Case {
        QSize size;
        QPoint expected;
    } cases[] = {
        {{200, 100}, visible.topLeft() + QPoint((visible.width() - 200) / 2, (visible.height() - 100) / 2)},
        {visible.size(), visible.topLeft()},
        // Larger than the screen: its top and left edges stay on it.
        {visible.size() + QSize(400, 300), visible.topLeft()},
        {{100, visible.height() + 50}, visible.topLeft() + QPoint((visible.width() - 100) / 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        // Moving far away first keeps a position left by the previous call from passing the check.
        window.move(-5000, -5000);
        // This call goes by the size it is given, before the window has it; the one below goes by
        // the window's own size, hence the resize in between.
        centerOnCurrentScreenForSize(&window, c.size);
        EXPECT_EQ(window.pos(), c.expected);
        window.resize(c.size);
        window.move(-5000, -5000);
        centerOnCurrentScreen(&window);
        EXPECT_EQ(window.pos(), c.expected);
    }
}

} // namespace
} // namespace qv
