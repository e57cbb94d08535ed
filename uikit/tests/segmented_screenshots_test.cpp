// Pictures of the segmented button, the progress bar and the running text in
// the application's skin, to look at (build/screenshots/).

#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/ProgressBar.h"
#include "uikit/render/RunningStringPresenter.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/NSYosemiteFont.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/styles/STTableViewStyles.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Pixels to a point in the rendered images. Layouts below are in points, so a position has to be
// multiplied by this before a pixel is looked up.
constexpr double Scale = 2.0;

LayerPtr canvas(const QSizeF& size, const QColor& color)
{
    LayerPtr root = Layer::create();
    // With the anchor in the corner, the layer's position is the same as its frame's origin.
    root->setAnchorPoint({0, 0});
    root->setFrame(QRectF(QPointF(), size));
    root->setBackgroundColor(color);
    root->setContentsScale(Scale);
    return root;
}

QImage render(Layer& root)
{
    // The size is passed in points and rounded to whole ones; the image comes back Scale times as
    // wide and high.
    return LayerRenderer::renderToImage(root, root.bounds().size().toSize(), Scale);
}

// How many pixels of a row differ from the first one: zero for a blank row.
int changesAlongRow(const QImage& image, int y)
{
    int changes = 0;
    // Column 0 is what the others are compared with, and a comparison adds 1 where it finds a
    // difference. The row is counted in image pixels, not points.
    for (int x = 1; x < image.width(); ++x)
        changes += image.pixel(x, y) != image.pixel(0, y);
    return changes;
}

class SegmentedScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    ManualClockScope clock{10.0};
};

TEST_F(SegmentedScreenshotsTest, BlueRoundButtonInFourStates)
{
    const auto styles = CommonStylesShared()->buttonBlueRound();
    // Four buttons 100 wide with gaps of 10: they start at 10, 120, 230 and 340, and the last ends
    // 10 points before the right edge.
    LayerPtr root = canvas({4 * 110 + 10, styles->height() + 20}, QColor(0xEC, 0xEC, 0xF3));
    // Owns the buttons beyond the loop, so that they still exist when the root is rendered.
    std::vector<std::unique_ptr<IXButton>> buttons;
    for (int state = 0; state < 4; ++state) {
        auto button = std::make_unique<IXButton>();
        button->setStyles(styles);
        IXButtonSegment* segment = button->addSegment();
        segment->setLabel(QStringLiteral("Scan"));
        button->sizeToFit();
        // Replaces the fitted width with a fixed one, so the four states line up whatever the
        // label measures.
        button->setFrameSize({100, styles->height()});
        button->setFrameOrigin({10.0 + state * 110, 10});
        button->addToSuperlayer(*root);
        if (state == 1)
            segment->setHovered(true);
        if (state == 2)
            segment->setPressed(true);
        if (state == 3)
            button->setDisabled(true);
        buttons.push_back(std::move(button));
    }
    // Gives transitions started by the state changes time to finish before the picture is taken.
    MediaClock::advance(1.0);
    const QImage image = render(*root);
    test::saveScreenshot(image, QStringLiteral("button_blue_round_states.png"));
    // Each button drew its background and its label.
    const int middle = int((10 + styles->height() / 2) * Scale);
    EXPECT_GT(changesAlongRow(image, middle), 100);
    // x = 60 is the centre of the first button and x = 5 lies in the margin to its left, so the
    // two differ once a button is drawn.
    EXPECT_NE(image.pixel(int(60 * Scale), middle), image.pixel(int(5 * Scale), middle));
}

TEST_F(SegmentedScreenshotsTest, PoppingPathButton)
{
    const auto page = ReportPageStylesShared();
    // Room for two bars with 10 points above and below each: the first stands at 10, the second at
    // 30 plus the height of a bar.
    LayerPtr root = canvas({460, 2 * (page->path()->height() + 20)}, QColor(0xF2, 0xF2, 0xF5));
    auto makePath = [&](double y) {
        auto button = std::make_unique<IXButton>();
        button->setStyles(page->path());
        const QStringList names = {QStringLiteral("System"), QStringLiteral("home"), QStringLiteral("alexandra"),
                                   QStringLiteral("Documents"), QStringLiteral("Photo Library Exports")};
        for (int index = 0; index < names.size(); ++index) {
            IXButtonSegment* segment = button->addSegment();
            if (index == 0)
                segment->setStyles(page->pathFirst());
            segment->setLabel(names[index]);
            // The first and the last name keep their width; of the five, indexes 1 to 3 may
            // shrink.
            segment->setCollapsible(index > 0 && index + 1 < names.size());
        }
        button->setPopping(true);
        button->setFrameOrigin({10, y});
        // Narrower than the names need together, so collapsible segments have to give way; the
        // check on the collapsed bar relies on it.
        button->setFrameSize({360, page->path()->height()});
        button->addToSuperlayer(*root);
        return button;
    };
    auto collapsed = makePath(10);
    auto hovered = makePath(30 + page->path()->height());
    // Makes "alexandra" the hot segment in the second bar. The first bar is left alone, so the
    // same segment can be compared in both.
    hovered->setHotSegment(hovered->segments()[2].get());
    // Widths are compared after this second, once a popping animation has had time to settle.
    MediaClock::advance(1.0);
    EXPECT_EQ(hovered->segments()[2]->frame().width(), hovered->segments()[2]->calculateFullWidth());
    EXPECT_LT(collapsed->segments()[2]->frame().width(), collapsed->segments()[2]->calculateFullWidth());
    const QImage image = render(*root);
    test::saveScreenshot(image, QStringLiteral("button_path_popping.png"));
    EXPECT_GT(changesAlongRow(image, int((10 + page->path()->height() / 2) * Scale)), 100);
}

TEST_F(SegmentedScreenshotsTest, ProgressBarAtAThird)
{
    const auto styles = SourcePageStylesShared()->table()->progressBar();
    LayerPtr root = canvas({240, 30}, QColor(0x2D, 0x30, 0x37));
    ProgressBar bar;
    bar.setStyles(styles);
    bar.addToSuperlayer(*root);
    bar.setFrame({20, 12, 200, 6});
    bar.setDoubleValue(0.333);
    // The fill is hidden unless the bar animates, so without this the picture would show an empty
    // groove.
    bar.startAnimation();
    MediaClock::advance(0.4);
    const QImage image = render(*root);
    test::saveScreenshot(image, QStringLiteral("progress_bar_0333.png"));
    // A third of 200 points puts the fill's end near x = 87, so 50 lies in the fill and 180 in the
    // groove. y = 15 is the middle of a bar from 12 to 18.
    const QRgb fill = image.pixel(int(50 * Scale), int(15 * Scale));
    const QRgb groove = image.pixel(int(180 * Scale), int(15 * Scale));
    EXPECT_GT(qBlue(fill), qBlue(groove) + 40);
}

TEST_F(SegmentedScreenshotsTest, RunningTextMidRun)
{
    LayerPtr root = canvas({220, 30}, QColor(0x31, 0x3A, 0x45));
    RunningStringPresenter presenter;
    presenter.setStyles(CommonStylesShared()->runningText());
    presenter.addToSuperlayer(*root);
    presenter.setFrame({10, 5, 200, 20});
    TextAttributes attributes;
    attributes.font = NSYosemiteFont::systemFontOfSize(13);
    attributes.color = QColor(0xE8, 0xEA, 0xEE);
    // The path has to be wider than the frame's 200 points, since a text that fits does not run.
    presenter.setText(AttributedText(
        QStringLiteral("Scanning /Users/alexandra/Library/Application Support/Photo Library Exports"), attributes));
    presenter.startAnimationAfterDelay(true);
    // The sum of 1.8 s must exceed the delay set in the skin, or the text would still be waiting
    // and the assertion below would stop the test.
    MediaClock::advance(0.5 + 1.3);
    ASSERT_TRUE(presenter.isAnimating());
    const QImage image = render(*root);
    test::saveScreenshot(image, QStringLiteral("running_text_mid_run.png"));
    // y = 15 is the middle of the frame, which reaches from 5 to 25, so the row passes through the
    // letters.
    EXPECT_GT(changesAlongRow(image, int(15 * Scale)), 50);
}

} // namespace
} // namespace qv
