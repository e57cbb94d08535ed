/*
 * Drives a button with hand-made mouse events and checks its hover, pressed and checked state,
 * then its size with various styles, and finally how often a text view measures its text. Events
 * are delivered directly to the button, so their effects are visible as soon as the call returns.
 * The exception is hover after a click, which is settled on a later turn of the event loop from
 * where the pointer then is. The fixture sets the styles before the geometry, because the size
 * comes from them.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/SimpleButton.h"
#include "uikit/controls/SimpleTextView.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/SkinnedAlertStyles.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

class SimpleButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        window.resize(300, 100);
        button = new SimpleButton("Scan", &window);
        button->setStyles(CommonStylesShared()->buttonBlueRound());
        // The tests do not wait for the window to become active, so hover must not depend on that.
        button->setShouldTrackHoverWhenWindowInactive(true);
        button->setGeometry(QRect(QPoint(20, 20), button->sizeHint()));
        window.show();
    }

    // `at` is in the button's own coordinates; the screen position is derived from it. This does
    // not move the real pointer, which matters where the button asks for the cursor position.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button_ = Qt::NoButton,
              Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent event(type, at, button->mapToGlobal(at), button_, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &event);
    }
    void enter(QPointF at)
    {
        QEnterEvent event(at, at, button->mapToGlobal(at));
        QCoreApplication::sendEvent(button, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }

    // The application before any widget.
    bool hasApplication = (test::ensureApplication(), true);
    // Members are initialised in the order of declaration, so `hasApplication` has to stay above
    // this one. `SetUp` would be too late, as it runs after the widget has been constructed.
    QWidget window;
    // Owned by `window` as its child, so it is not deleted here.
    SimpleButton* button = nullptr;
};

TEST_F(SimpleButtonTest, MovingOverAnEnabledButtonHoversItAndLeavingClearsIt)
{
    enter(QPointF(5, 5));
    EXPECT_TRUE(button->isHovered());
    leave();
    EXPECT_FALSE(button->isHovered());
    // A move alone is enough to start hover, without an enter event before it.
    send(QEvent::MouseMove, QPointF(6, 5));
    EXPECT_TRUE(button->isHovered());
}

TEST_F(SimpleButtonTest, ADisabledButtonIsNeverHovered)
{
    button->setEnabled(false);
    enter(QPointF(5, 5));
    send(QEvent::MouseMove, QPointF(6, 5));
    EXPECT_FALSE(button->isHovered());
    EXPECT_TRUE(button->stateFlags().disabled);
}

TEST_F(SimpleButtonTest, LeavingWithTheButtonHeldKeepsHover)
{
    send(QEvent::MouseMove, QPointF(5, 5));
    send(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(button->isPressed());
    // While the mouse button is held, leaving does not clear hover; the release decides it.
    leave();
    EXPECT_TRUE(button->isHovered());
    // Released outside: no click, and hover comes back only where the pointer is.
    send(QEvent::MouseButtonRelease, QPointF(-50, -50), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(button->isHovered());
}

TEST_F(SimpleButtonTest, AfterAClickHoverFollowsThePointerOnTheNextTurn)
{
    const QPointF centre = QRectF(button->rect()).center();
    // The real pointer is placed as well, because the check after the click reads it and not the
    // events sent.
    QCursor::setPos(button->mapToGlobal(centre.toPoint()));
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    send(QEvent::MouseMove, centre);
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    // Hover is off right after the click and returns only once `processEvents` has let the delayed
    // check run.
    EXPECT_FALSE(button->isHovered());
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->isHovered());

    // The pointer went elsewhere meanwhile: no hover.
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    // The pointer moves between the release and the event loop's turn, so this shows that the
    // position is read when the check runs, not when the click happened.
    QCursor::setPos(button->mapToGlobal(QPoint(-40, -40)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isHovered());
}

TEST_F(SimpleButtonTest, NotTrackingHoverLeavesItOff)
{
    button->setShouldTrackHover(false);
    send(QEvent::MouseMove, QPointF(5, 5));
    EXPECT_FALSE(button->isHovered());
}

TEST_F(SimpleButtonTest, ClickingDoesNotToggleTheCheckedLook)
{
    button->setChecked(true);
    // A checkable Qt button would normally flip on a click; here the checked look changes only
    // through `setChecked`.
    button->click();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(button->stateFlags().checked);
}

TEST_F(SimpleButtonTest, AFixedWidthBackgroundSizesTheButtonWhateverTheTitle)
{
    button->setStyles(SourcePageStylesShared()->source()->buttonClose());
    button->setText("A very long title that would not fit");
    const QSizeF size = button->cellSize();
    // The size is that of the background, and the title is not counted.
    EXPECT_EQ(size, QSizeF(22, 22));
}

TEST_F(SimpleButtonTest, ASlicedBackgroundFitsTitleAndPaddings)
{
    button->setText(QString());
    // With an empty title only the paddings remain, 16 + 16 = 32 wide, and the height is the
    // background's 22. The square style below gives 12 + 12 = 24 by 26.
    EXPECT_EQ(button->cellSize(), QSizeF(16 + 16, 22));
    button->setStyles(CommonStylesShared()->buttonBlueSquare());
    EXPECT_EQ(button->cellSize(), QSizeF(12 + 12, 26));
}

TEST_F(SimpleButtonTest, WithoutABackgroundTheTitleSetsTheSize)
{
    button->setStyles(CommonStylesShared()->buttonLink());
    button->setText("Open");
    const QSizeF size = button->cellSize();
    EXPECT_GT(size.width(), 20);
    EXPECT_GT(size.height(), 10);
    button->setText(QString());
    // A default `QSizeF` is -1 by -1, that is, no valid size, which differs from 0 by 0.
    EXPECT_EQ(button->cellSize(), QSizeF());
}

// Counts the real measurements by overriding the method that performs them, so a height that was
// kept can be told from one measured again.
class CountingTextView : public SimpleTextView {
public:
    int measurements = 0;

protected:
    double measureWrappedHeight(double width) const override
    {
        // The overridden method is const, hence the cast; the view in the test is not a const
        // object, so changing the counter through it is well defined.
        ++const_cast<CountingTextView*>(this)->measurements;
        return SimpleTextView::measureWrappedHeight(width);
    }
};

TEST(SimpleTextViewTest, MeasuresOnceUntilTheTextChanges)
{
    test::ensureApplication();
    CountingTextView view;
    view.resize(120, 100);
    EXPECT_EQ(view.calculateTextHeight(), 0);
    view.setStyles(SkinnedAlertStylesShared()->informativeText());
    view.setStringValue("Some words that wrap over more than one line at this width");
    const double height = view.calculateTextHeight();
    EXPECT_GT(height, view.calculateSingleLineTextSize().height());
    EXPECT_EQ(view.calculateTextHeight(), height);
    // Three height calls have been made by now, but only one measured: the first had no text and
    // gave 0 without measuring, and the third reused the height of the second.
    EXPECT_EQ(view.measurements, 1);
    // A new text makes the kept height stale, so the next call has to measure again and the count
    // goes to 2.
    view.setStringValue("Short");
    EXPECT_LT(view.calculateTextHeight(), height);
    EXPECT_EQ(view.measurements, 2);
}

} // namespace
} // namespace qv
