// The feedback kit's small controls: bracketed links, the bouncing warning,
// the hint of an empty text area.

#include "app/feedback/DFBounceIconView.h"
#include "app/feedback/DFComboBoxCell.h"
#include "app/feedback/DFLinkLabel.h"
#include "app/feedback/DFPlaceholderTextView.h"
#include "app/feedback/DFSharedStyles.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>

namespace qv {
namespace {

// A click that reports nothing leaves no entry here, so one comparison at the end of the test
// covers hits and misses alike.
struct Clicks final : DFLinkLabelDelegate {
    void linkLabelDidClickLinkNo(DFLinkLabel*, int link) override { links.push_back(link); }
    std::vector<int> links;
};

// Sends only the release, with no press before it, so the label has to report a link on release.
// LeftButton is the button that changed and NoButton the set still held, as in a real release of a
// single button. sendEvent delivers before it returns, so the delegate has been called by then.
void clickAt(QWidget& widget, QPointF point)
{
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

TEST(FeedbackControls, LinkLabelShowsLinksWithoutBracketsAndReportsTheirNumber)
{
    test::ensureApplication();
    DFSharedStylesInitialize();
    DFLinkLabel label;
    label.resize(400, 40);
    Clicks clicks;
    label.setDelegate(&clicks);
    // Links are numbered from 0 in text order: [a] is 0 and [b] is 1, so the clicks below on
    // linkRects(1) are reported as 1.
    label.setStringValue(QStringLiteral("Get [a] and then [b] now"));
    EXPECT_EQ(label.shownText(), "Get a and then b now");
    ASSERT_EQ(label.linkCount(), 2);
    clickAt(label, label.linkRects(1).front().center());
    clickAt(label, QPointF(1.0, 1.0)); // "Get": no link
    // Narrow enough to wrap: the link moves, the hit follows it.
    label.resize(60, 200);
    // The rectangles are asked for again because those of the 400 wide layout no longer hold. A
    // top above 0 shows that the link has left the first line.
    const QRectF moved = label.linkRects(1).front();
    EXPECT_GT(moved.top(), 0.0);
    clickAt(label, moved.center());
    // Three clicks but two entries: the one on "Get" added nothing.
    EXPECT_EQ(clicks.links, (std::vector<int>{1, 1}));

    // A new text drops the links of the old one, so the count falls from 2 to 0.
    label.setStringValue(QStringLiteral("No links here"));
    EXPECT_EQ(label.linkCount(), 0);
    EXPECT_EQ(label.hitTestLinkAtPoint(QPointF(5, 5)), DFLinkLabel::NotFound);
}

TEST(FeedbackControlsDeathTest, AnUnmatchedBracketIsAProgrammingError)
{
    test::ensureApplication();
    DFLinkLabel label;
    // EXPECT_DEATH runs the call in a child process and looks for the message in its error output,
    // so the abort does not end the test run.
    EXPECT_DEATH(label.setStringValue(QStringLiteral("broken [link")), "open bracket unmatched");
}

TEST(FeedbackControls, BounceIconGrowsToFillTheViewThenSettles)
{
    test::ensureApplication();
    DFSharedStylesInitialize();
    // Time moves only through the advance calls below, so the samples fall on exact quarters of
    // the animation whatever the speed of the machine.
    ManualClockScope clock(10.0);
    DFBounceIconView view;
    view.setIcon(DFSharedStylesShared()->warningImage);
    ASSERT_TRUE(view.icon());
    const QSizeF icon = view.icon()->size();
    // The 40 extra in each direction give the icon room to grow; the factor that fills the view is
    // therefore above 1.
    view.resize(int(icon.width()) + 40, int(icon.height()) + 40);
    const double max = view.maximumSizeFactor();
    EXPECT_GT(max, 1.0);

    view.showWithAnimation(true);
    // Linear up to the maximum in the first half and linear back in the second. With a maximum of
    // 1.5 the four samples are 1.0, 1.25, 1.5 and 1.25.
    const double expected[] = {1.0, 1.0 + (max - 1.0) * 0.5, max, max + (1.0 - max) * 0.5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(view.currentSizeFactor(), expected[i], 1e-9) << "t " << i * 0.25;
        // Shown at once: only the size bounces.
        EXPECT_DOUBLE_EQ(view.currentOpacity(), 1.0);
        // Advancing after the checks lets the first pass see the very start; after the fourth pass
        // one whole duration has gone by.
        MediaClock::advance(DFBounceIconView::kDuration / 4.0);
    }
    MediaClock::advanceFrames(2);
    EXPECT_FALSE(view.animation().isAnimating());
    EXPECT_DOUBLE_EQ(view.currentSizeFactor(), 1.0);
    EXPECT_DOUBLE_EQ(view.currentOpacity(), 1.0);

    // Without animation both calls take effect at once: the clock does not move between them and
    // the checks.
    view.hideWithAnimation(false);
    EXPECT_FALSE(view.isShowing());
    view.showWithAnimation(false);
    EXPECT_TRUE(view.isShowing());
    EXPECT_DOUBLE_EQ(view.currentOpacity(), 1.0);
    view.hideWithAnimation(true);
    // Hiding fades the opacity, so half the duration leaves 0.5. The view counts as hidden once
    // the fade is over, which the next advance makes sure of.
    MediaClock::advance(DFBounceIconView::kDuration / 2.0);
    EXPECT_NEAR(view.currentOpacity(), 0.5, 1e-9);
    MediaClock::advance(1.0);
    MediaClock::advanceFrames(2);
    EXPECT_FALSE(view.isShowing());
}

TEST(FeedbackControls, PlaceholderShowsOnlyWhileEmptyAndUnfocused)
{
    test::ensureApplication();
    DFSharedStylesInitialize();
    QWidget window;
    window.resize(300, 200);
    auto* text = new DFPlaceholderTextView(&window);
    text->setGeometry(0, 0, 300, 150);
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 160, 300, 30);
    text->setPlaceholderText(QStringLiteral("Tell us what happened"));
    window.show();
    QApplication::setActiveWindow(&window);
    // Counts pixels near the hint's bluish grey. Blue must exceed red, so (128, 128, 145) counts
    // while the neutral grey (128, 128, 128), as found on the edges of black text, does not.
    auto hintPixels = [&] {
        const QImage image = text->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - 128) < 40 && std::abs(c.blue() - 145) < 40 && c.blue() > c.red();
            }
        return count;
    };
    other->setFocus();
    EXPECT_TRUE(text->showsPlaceholder());
    EXPECT_GT(hintPixels(), 20);
    text->setFocus();
    EXPECT_FALSE(text->showsPlaceholder());
    EXPECT_EQ(hintPixels(), 0);
    // Focus moves away again so that the typed text is the one thing left that can hide the hint.
    other->setFocus();
    text->setPlainText(QStringLiteral("typed"));
    EXPECT_FALSE(text->showsPlaceholder());

    DFComboBoxCell combo;
    combo.setRightMargin(16.0);
    EXPECT_EQ(combo.lineEdit()->textMargins().right(), 16);
}

} // namespace
} // namespace qv
