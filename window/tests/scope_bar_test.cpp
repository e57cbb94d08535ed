// The scope bars: a stack where only the topmost showing bar takes clicks,
// slides in and out at a speed of one bar height per slide duration (a
// partial slide takes its share), text and buttons replaced in place.

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/Command.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/ScopeBar.h"

namespace qv {
namespace {

class ScopeBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "scope_bar_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    std::shared_ptr<ScopeBar> makeBar()
    {
        auto bar = host.createScopeBar();
        bar->setStyles(ScopeBarStylesShared());
        bar->setSkinStyles(ScopeBarStylesShared()->yellowSkin());
        bar->setRightButtonPadding(9);
        host.addScopeBar(bar);
        return bar;
    }
    static ButtonDescription button(const char* title)
    {
        return ButtonDescription::buttonWithTitle(QString::fromLatin1(title), std::shared_ptr<Command>());
    }
    double fillY(const ScopeBar& bar) const { return bar.fillLayer()->presentation().position.y(); }

    ManualClockScope clock{100.0};
    ScopeBarHostView host;
};

TEST_F(ScopeBarTest, OnlyTheUpperBarsButtonsRespond)
{
    host.resize(600, 26);
    host.show();
    auto lower = makeBar();
    auto upper = makeBar();
    host.slideInScopeBar(*lower, false, QStringLiteral("lower"), std::optional<ButtonDescription>(button("A")), nullptr);
    host.slideInScopeBar(*upper, false, QStringLiteral("upper"), std::optional<ButtonDescription>(button("B")), nullptr);
    ASSERT_EQ(lower->buttons().size(), 1u);
    ASSERT_EQ(upper->buttons().size(), 1u);
    EXPECT_EQ(host.changer().topmostScopeBar(), upper.get());
    EXPECT_TRUE(lower->buttons().front()->isDisabled());
    EXPECT_FALSE(upper->buttons().front()->isDisabled());

    // Sliding the lower one in again brings it to the top.
    host.slideInScopeBar(*lower, false, QStringLiteral("lower again"), std::optional<ButtonDescription>(button("C")),
                         nullptr);
    EXPECT_EQ(host.changer().scopeBars().back().get(), lower.get());
    EXPECT_FALSE(lower->buttons().front()->isDisabled());
    EXPECT_TRUE(upper->buttons().front()->isDisabled());

    // Out: the other one takes the clicks again.
    host.slideOutScopeBar(*lower, false);
    EXPECT_FALSE(lower->isShowing());
    EXPECT_TRUE(lower->rootLayer()->isHidden());
    EXPECT_FALSE(upper->buttons().front()->isDisabled());
}

TEST_F(ScopeBarTest, SlidesTakeTheirShareOfTheDuration)
{
    host.resize(600, 26);
    host.show();
    auto bar = makeBar();
    const double height = ScopeBarStylesShared()->height();
    const double duration = ScopeBarStylesShared()->slideDuration();
    host.slideInScopeBar(*bar, true, QStringLiteral("message"), std::optional<ButtonDescription>(), nullptr);
    EXPECT_TRUE(bar->isShowing());
    EXPECT_DOUBLE_EQ(fillY(*bar), -height);
    MediaClock::advance(duration * 0.5);
    const double halfway = fillY(*bar);
    EXPECT_GT(halfway, -height);
    EXPECT_LT(halfway, 0);

    // Out from halfway: from where it is, in the remaining share of the time.
    host.slideOutScopeBar(*bar, true);
    const Animation* animation = bar->fillLayer()->animation(QStringLiteral("position"));
    ASSERT_TRUE(animation);
    EXPECT_NEAR(animation->duration(), duration * (-halfway) / height, 1e-9);
    MediaClock::advance(duration);
    EXPECT_TRUE(bar->rootLayer()->isHidden());

    // Hiding a bar that is not showing changes nothing.
    host.slideOutScopeBar(*bar, true);
    EXPECT_FALSE(bar->isShowing());
}

TEST_F(ScopeBarTest, TheTopmostBarIsReplacedInPlace)
{
    host.resize(600, 26);
    host.show();
    auto bar = makeBar();
    host.slideInScopeBar(*bar, false, QStringLiteral("first"), std::optional<ButtonDescription>(button("One")),
                         nullptr);
    host.slideInScopeBar(*bar, true, QStringLiteral("second"), std::optional<ButtonDescription>(button("Two")),
                         nullptr);
    // Already in: no slide from the hidden position.
    EXPECT_DOUBLE_EQ(fillY(*bar), 0);
    ASSERT_EQ(bar->buttons().size(), 1u);
    EXPECT_EQ(bar->buttons().front()->segments().front()->label(), QStringLiteral("Two"));
    EXPECT_EQ(bar->runningString().text().text, QStringLiteral("second"));

    // No message: an empty strip; a split button without a description: no button.
    QMenu menu;
    host.slideInScopeBar(*bar, false, std::nullopt, std::optional<ButtonDescription>(), &menu, nullptr);
    EXPECT_TRUE(bar->buttons().empty() || bar->buttons().front()->segments().empty());
    EXPECT_TRUE(bar->runningString().text().text.isEmpty());
    // Buttons stand right to left from the right padding; the text stops before them.
    ScopeBarButtonGroups groups{{button("Right")}, {button("Left")}};
    host.slideInScopeBar(*bar, false, QStringLiteral("text"), groups, nullptr);
    ASSERT_EQ(bar->buttons().size(), 2u);
    const QRectF right = bar->buttons()[0]->frame(), left = bar->buttons()[1]->frame();
    EXPECT_DOUBLE_EQ(right.right(), 600 - 9);
    EXPECT_LT(left.right(), right.left());
    EXPECT_LE(bar->calculateAvailableTextFrame().right(), left.left());
}

// A message that one line cannot hold is shown whole, wrapped inside the
// strip, without waiting for the pointer; one that fits stands on one line.
TEST_F(ScopeBarTest, ALongMessageWrapsInsteadOfBeingCut)
{
    host.resize(560, 26);
    host.show();
    auto bar = makeBar();
    const QString message = QStringLiteral(
        "Some items could not be deleted: 2 locked (immutable or append-only), 1 permission denied, "
        "3 in use, 1 changed since the scan, 4 refused by the privileged helper.");
    host.slideInScopeBar(*bar, false, message, std::optional<ButtonDescription>(button("Show")), nullptr);
    const ISMultilineText* wrapped = bar->wrappedText();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_GE(wrapped->lineCount(), 2);
    const QRectF room = bar->calculateAvailableTextFrame();
    EXPECT_LE(wrapped->size().height(), room.height());
    EXPECT_LE(wrapped->size().width(), room.width());
    EXPECT_FALSE(bar->wrappedTextLayer()->isHidden());
    EXPECT_TRUE(bar->runningString().isHidden());
    const QImage image =
        LayerRenderer::renderToImage(*bar->rootLayer(), QSize(560, 26), 2.0, QColor(Qt::white));
    test::saveScreenshot(image, QStringLiteral("scope_bar_long_message.png"));
    // Ink on both lines of the text's room.
    const auto inkedRow = [&](int y) {
        for (int x = int(room.left()) * 2; x < int(room.right()) * 2; ++x)
            if (image.pixelColor(x, y).lightness() > 140)
                return true;
        return false;
    };
    bool upper = false, lower = false;
    for (int y = 2; y < 26; ++y)
        upper = upper || inkedRow(y);
    for (int y = 28; y < 50; ++y)
        lower = lower || inkedRow(y);
    EXPECT_TRUE(upper && lower);

    host.slideInScopeBar(*bar, false, QStringLiteral("Short"), std::optional<ButtonDescription>(), nullptr);
    EXPECT_EQ(bar->wrappedText(), nullptr);
    EXPECT_FALSE(bar->runningString().isHidden());
    EXPECT_TRUE(bar->wrappedTextLayer()->isHidden());
}

// Where the strip may grow (the report page's), a bar asks for the height
// its lines need in its own type, and shows them in it there.
TEST_F(ScopeBarTest, ABarAsksForTheHeightItsLinesNeedInItsOwnType)
{
    host.resize(560, 26);
    host.show();
    auto bar = makeBar();
    const double oneLine = ScopeBarStylesShared()->height();
    host.slideInScopeBar(*bar, false, QStringLiteral("Short"), std::optional<ButtonDescription>(), nullptr);
    EXPECT_EQ(host.heightForWidth(560), oneLine);
    const QString message = QStringLiteral(
        "Deleting these items needs the privileged helper, which needs the Debian package pkexec to start "
        "(sudo apt install pkexec).");
    host.slideInScopeBar(*bar, false, message, std::optional<ButtonDescription>(button("Show")), nullptr);
    const double height = host.heightForWidth(560);
    EXPECT_GT(height, oneLine);
    EXPECT_LT(host.heightForWidth(2000), height) << "a wider strip needs fewer lines";
    host.resize(560, int(std::ceil(height)));
    QApplication::processEvents();
    const ISMultilineText* wrapped = bar->wrappedText();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->attributes().font, bar->runningString().text().attributes.font) << "the type shrank";
    EXPECT_LE(wrapped->size().height(), bar->calculateAvailableTextFrame().height());
    host.slideOutScopeBar(*bar, false);
    EXPECT_EQ(host.heightForWidth(560), 0.0) << "no bar shows";
}

} // namespace
} // namespace qv
