/*
 * Checks how an alert sheet is measured and how each way of ending it reaches the caller. The
 * layout tests pass plain sizes to free functions and compare the results with worked sums. The
 * other tests build an alert with two buttons, show it over a parent widget and collect the result
 * codes its callback receives. A showing ends by a button, a key, a close, a cancel, a second
 * showing or the loss of the parent, and it must report exactly one code.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/SimpleButton.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/SkinnedAlertStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Owns the parent window that most tests show their alert over, and builds the alert itself, so
// that a test differs from its neighbours just in how the showing ends.
class SkinnedAlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        parent.resize(900, 600);
        QPalette palette = parent.palette();
        // The screenshot test reads the Window colour back from this palette to fill the area
        // around the alert.
        palette.setColor(QPalette::Window, QColor(0x31, 0x35, 0x3D));
        palette.setColor(QPalette::WindowText, QColor(0xEC, 0xEC, 0xF3));
        parent.setPalette(palette);
        parent.show();
    }
    // The order of the two calls that add buttons matters: "Quit" becomes index 0, the default
    // button, which answers 1000, and "Cancel" becomes index 1, which answers 1001.
    std::shared_ptr<SkinnedAlert> makeAlert(const QString& message, const QString& informative = {})
    {
        auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
        alert->setMessageText(message);
        alert->setInformativeText(informative);
        alert->addButtonWithTitle("Quit");
        alert->addButtonWithTitle("Cancel");
        return alert;
    }

    // Sends the key straight to the window, so the test does not depend on which widget has the
    // focus. sendEvent returns after the event is handled, which is why the event can live on the
    // stack and the codes can be checked on the next line.
    static void press(QWidget* window, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }

    // The application before any widget.
    bool hasApplication = (test::ensureApplication(), true);
    // Members are built in the order they are declared, and a QWidget needs a QApplication. This
    // one must therefore stay below hasApplication; SetUp runs too late to help.
    QWidget parent;
};

// Both candidates for the width are too small here: the message needs 120 and the button row 80 +
// 15 + 100 = 195, so the minimum of 297 wins. The total width is then 64 + 25 + 16 + 297 + 20 =
// 422, from the icon, the gaps around it, the text and the right margin.
TEST_F(SkinnedAlertTest, ButtonsOf80And100WithAShortMessageGiveTheMinimumTextWidth)
{
    const auto styles = SkinnedAlertStylesShared();
    const std::vector<QSizeF> buttons{QSizeF(80, 26), QSizeF(100, 26)};
    const double textWidth = SkinnedAlertTextWidth(*styles, buttons, 120);
    EXPECT_EQ(textWidth, 297);
    const SkinnedAlertLayout layout = SkinnedAlertLayoutFor(*styles, buttons, textWidth, 16.0, 13.0);
    EXPECT_EQ(layout.size.width(), 422);
    // Buttons 26 + padding 10 + top block max(38 + 64, 38 + 16 + 8 + 13) + bottom 18.
    EXPECT_EQ(layout.size.height(), 26 + 10 + 102 + 18);
    // The default button is the rightmost, ending at the text's right edge.
    EXPECT_EQ(layout.buttons[0], QRectF(422 - 20 - 80, 156 - 18 - 26, 80, 26));
    // Later buttons go to the left of earlier ones with a gap of 15, so this one starts at 207 and
    // ends at 307, before the default button at 322.
    EXPECT_EQ(layout.buttons[1], QRectF(422 - 20 - 80 - 15 - 100, 112, 100, 26));
    EXPECT_EQ(layout.icon, QRectF(25, 38, 64, 64));
    EXPECT_EQ(*layout.message, QRectF(64 + 25 + 16, 38, 297, 16));
    EXPECT_EQ(*layout.informative, QRectF(105, 38 + 16 + 8, 297, 13));
}

// The two wide buttons need 200 + 15 + 200 = 415, more than the message's 10. With no buttons the
// message decides, held between 297 and 800, so 500 passes unchanged while 5000 and 0 land on the
// two limits.
TEST_F(SkinnedAlertTest, TextWidthFollowsTheWiderOfMessageAndButtonsUpToTheMaximum)
{
    const auto styles = SkinnedAlertStylesShared();
    const std::vector<QSizeF> wide{QSizeF(200, 26), QSizeF(200, 26)};
    EXPECT_EQ(SkinnedAlertTextWidth(*styles, wide, 10), 415);
    EXPECT_EQ(SkinnedAlertTextWidth(*styles, {}, 500), 500);
    EXPECT_EQ(SkinnedAlertTextWidth(*styles, {}, 5000), 800);
    EXPECT_EQ(SkinnedAlertTextWidth(*styles, {}, 0), 297);
}

// An absent text is passed as nullopt and gives no rectangle at all, not an empty one. The button
// row shrinks to 0, but its padding of 10 stays, so the height is 130.
TEST_F(SkinnedAlertTest, WithoutTextsOrButtonsTheIconSetsTheHeight)
{
    const auto styles = SkinnedAlertStylesShared();
    const SkinnedAlertLayout layout = SkinnedAlertLayoutFor(*styles, {}, 297, std::nullopt, std::nullopt);
    EXPECT_EQ(layout.size.height(), 0 + 10 + 102 + 18);
    EXPECT_FALSE(layout.message);
    EXPECT_FALSE(layout.informative);
    EXPECT_TRUE(layout.buttons.empty());
}

// The sentence has 35 characters and is repeated 12 times, which is far too long for one line of
// 800. The window becomes 925 wide, more than the parent's 900, so the parent does not limit it.
TEST_F(SkinnedAlertTest, ALongMessageWrapsAtTheMaximumWidth)
{
    auto alert = makeAlert(QString("Quorvanta is still deleting items. ").repeated(12));
    alert->beginSheetModalForWindow(&parent, [](int) {});
    EXPECT_EQ(alert->layout().textWidth, 800);
    EXPECT_EQ(alert->layout().size.width(), 64 + 25 + 16 + 800 + 20);
    // Several lines of the bold 13-point message.
    EXPECT_GT(alert->layout().message->height(), 40);
    alert->cancelSheet(SkinnedAlert::AbortReturn);
}

// Codes count up from 1000 by the button's index. The weak pointer shows who owns the alert: once
// the inner block ends, the test holds no strong reference, yet lock() succeeds because the
// running showing holds one. After the click that reference is gone, and dropping the local one
// destroys the alert.
TEST_F(SkinnedAlertTest, TheSecondButtonAnswers1001AndTheAlertLetsGo)
{
    std::vector<int> codes;
    std::weak_ptr<SkinnedAlert> weak;
    {
        auto alert = makeAlert("Quit while scanning?");
        weak = alert;
        alert->beginSheetModalForWindow(&parent, [&](int code) { codes.push_back(code); });
    }
    // Shown, the alert keeps itself alive.
    auto alert = weak.lock();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->buttons().size(), 2u);
    alert->buttons()[1]->click();
    EXPECT_EQ(codes, std::vector<int>{1001});
    EXPECT_EQ(alert->window(), nullptr);
    alert.reset();
    EXPECT_TRUE(weak.expired());
}

// The first callback must get its abort during the second begin call, before any button is
// pressed, and must hear nothing after that. The list of instances holds the alert once, although
// it was shown twice.
TEST_F(SkinnedAlertTest, ShowingAgainEndsTheFirstShowingWithAbort)
{
    std::vector<int> first, second;
    auto alert = makeAlert("Quit while deleting?");
    alert->beginSheetModalForWindow(&parent, [&](int code) { first.push_back(code); });
    alert->beginSheetModalForWindow(&parent, [&](int code) { second.push_back(code); });
    EXPECT_EQ(first, std::vector<int>{SkinnedAlert::AbortReturn});
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(SkinnedAlert::globalInstances().size(), 1u);
    alert->buttons()[0]->click();
    EXPECT_EQ(second, std::vector<int>{1000});
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(SkinnedAlert::globalInstances().empty());
}

// The same alert is shown twice, because a showing ends with its first answer. window() is asked
// for again before the second key, as the panel of an ended showing is no longer the alert's
// window.
TEST_F(SkinnedAlertTest, ReturnPressesTheDefaultButtonAndEscapeAborts)
{
    std::vector<int> codes;
    auto alert = makeAlert("Quit?");
    alert->beginSheetModalForWindow(&parent, [&](int code) { codes.push_back(code); });
    press(alert->window(), Qt::Key_Return);
    alert->beginSheetModalForWindow(&parent, [&](int code) { codes.push_back(code); });
    press(alert->window(), Qt::Key_Escape);
    EXPECT_EQ(codes, (std::vector<int>{1000, SkinnedAlert::AbortReturn}));
}

TEST_F(SkinnedAlertTest, ClosingTheWindowAbortsOnce)
{
    std::vector<int> codes;
    auto alert = makeAlert("Quit?");
    alert->beginSheetModalForWindow(&parent, [&](int code) { codes.push_back(code); });
    alert->window()->close();
    // The showing has already ended, so this late cancel must be ignored. If it were not, 1000
    // would follow the abort code in the list.
    alert->cancelSheet(1000);
    EXPECT_EQ(codes, std::vector<int>{SkinnedAlert::AbortReturn});
}

TEST_F(SkinnedAlertTest, DestroyingTheParentWindowAbortsOnceAndLetsGo)
{
    // Declared before the owner and the alert, so that it outlives both: the callback holds a
    // reference to it and runs while the owner is being destroyed.
    std::vector<int> codes;
    auto owner = std::make_unique<QWidget>();
    owner->resize(600, 400);
    owner->show();
    auto alert = makeAlert("Quit?");
    alert->beginSheetModalForWindow(owner.get(), [&](int code) { codes.push_back(code); });
    ASSERT_NE(alert->window(), nullptr);
    ASSERT_EQ(SkinnedAlert::globalInstances().size(), 1u);
    // Qt deletes the panel with its parent, without a close event.
    owner.reset();
    EXPECT_EQ(codes, std::vector<int>{SkinnedAlert::AbortReturn});
    EXPECT_TRUE(SkinnedAlert::globalInstances().empty());
    EXPECT_EQ(alert->window(), nullptr);
    alert->cancelSheet(1000);
    // Gives anything queued during the destruction a chance to run, so that a delayed second
    // answer would show up in the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(codes, std::vector<int>{SkinnedAlert::AbortReturn});
}

TEST_F(SkinnedAlertTest, ScreenshotOfTheQuitWarning)
{
    auto alert = makeAlert("Quorvanta is deleting items.",
                           "If you quit now, the deletion stops and the items not yet deleted stay where they are.");
    alert->beginSheetModalForWindow(&parent, [](int) {});
    QDialog* window = alert->window();
    ASSERT_TRUE(window);
    // The layout works in fractional sizes and the window in whole pixels, hence the conversion.
    EXPECT_EQ(window->size(), alert->layout().size.toSize());
    // Over the parent, as the window manager shows it.
    QImage shot(parent.width(), window->height() + 40, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(1);
    shot.fill(parent.palette().window().color());
    {
        QPainter painter(&shot);
        // The panel is centred horizontally and touches the top edge; the 40 extra rows of the
        // image stay below it as plain background.
        window->render(&painter, QPoint((parent.width() - window->width()) / 2, 0));
    }
    test::saveScreenshot(shot, "skin-alert.png");
    alert->cancelSheet(SkinnedAlert::AbortReturn);
}

} // namespace
} // namespace qv
