// The double-click guard drops a click only where the window system would see
// the second click of a double click with the last admitted one: soon after
// it and near it on the screen. A click elsewhere counts, however soon.

#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXMouseEvent.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <gtest/gtest.h>

namespace qv {
namespace {

class ClickAfterSwapGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        interval = uint64_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
        ASSERT_GT(interval, 10u);
        ASSERT_GE(distance, 1);
    }

    uint64_t interval = 0;
    int distance = 0;
};

TEST_F(ClickAfterSwapGuardTest, DropsOnlyTheSecondClickOfADoubleClick)
{
    const uint64_t t = 1'000'000;
    const QPointF at(400, 300);
    const double d = distance;
    struct Case {
        const char* name;
        uint64_t after;
        QPointF moved;
        bool admitted;
    };
    const Case cases[] = {
        {"at the same spot, soon", 100, {0, 0}, false},
        {"within the distance on both axes", 100, {d, -d}, false},
        {"just past the distance sideways", 100, {d + 1, 0}, true},
        {"just past the distance downwards", 100, {0, d + 1}, true},
        {"on the next row, soon", 1, {0, 22}, true},
        {"at the same spot, once the interval is over", interval, {0, 0}, true},
        {"at the same spot, just within the interval", interval - 1, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickAfterSwapGuard guard;
        ASSERT_TRUE(guard.admitsClickFromPress({t, at})) << "the first click";
        EXPECT_EQ(guard.admitsClickFromPress({t + c.after, at + c.moved}), c.admitted);
    }
}

// An admitted click elsewhere is the one the next click is measured against;
// a dropped click is not.
TEST_F(ClickAfterSwapGuardTest, TheLastAdmittedClickIsTheMeasure)
{
    const uint64_t t = 2'000'000;
    const QPointF here(100, 100);
    const QPointF there(100, 200);
    ClickAfterSwapGuard guard;
    EXPECT_TRUE(guard.admitsClickFromPress({t, here}));
    EXPECT_TRUE(guard.admitsClickFromPress({t + 50, there})) << "elsewhere";
    EXPECT_FALSE(guard.admitsClickFromPress({t + 100, there})) << "the double click's second click there";
    EXPECT_TRUE(guard.admitsClickFromPress({t + 150, here})) << "back where the first was";
    EXPECT_FALSE(guard.admitsClickFromPress({t + 150 + interval - 1, here}))
        << "measured from the admitted click, not from the dropped one";
}

// The press is taken from the event as Qt gave it: its time stamp and where
// on the screen it was, whatever point the receiver made of it.
TEST_F(ClickAfterSwapGuardTest, APressIsTakenFromItsEvent)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(15, 16), QPointF(305, 406), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(1234);
    const IXMouseEvent event = IXMouseEvent(press, nullptr).cloneWithPoint(QPointF(50, 60));
    const ClickPress taken = ClickPress::of(event);
    EXPECT_EQ(taken.timestamp, 1234u);
    EXPECT_EQ(taken.screenPosition, QPointF(305, 406));
}

} // namespace
} // namespace qv
