// A layer host with a scroll widget installed as its mouse pre handler and key
// post handler, driven by synthesized Qt events as a user would drive it.

#include "platform/layers/LayerRenderer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXClickableArea.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/render/SWScrollWidget.h"
#include "uikit/styles/SWScrollWidgetStyles.h"
#include "uikit/tests/support/HostTesting.h"
#include "uikit/tests/support/RecordingPaintDevice.h"
#include "uikit/tests/support/Screenshots.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Log;
using ::testing::ElementsAre;

// The content is 20 x 40 = 800 points high in a 200 point view, so the offset runs from 0 down to
// -600.
constexpr int RowCount = 20;
constexpr double RowHeight = 40;

// A list of rows that scrolls in a 240 x 200 host.
class ScrollingList : public IXLayerHostView, public SWScrollWidgetDelegate, public IXClickableAreaDelegate {
public:
    // The layers are made before the widget, because rebuilding the widget calls back into this
    // class, and those callbacks write to the content and bar layers. The bar is added after the
    // content so that it lies on top of the rows.
    ScrollingList()
    {
        resize(240, 200);
        rootLayer()->setBackgroundColor(QColor(250, 250, 250));
        content = Layer::create();
        // With the anchor at the top left corner, a layer's position is its origin, so a scroll
        // offset can be used as the position as it stands.
        content->setAnchorPoint({0, 0});
        content->setFrame({0, 0, 240, RowCount * RowHeight});
        rootLayer()->addSublayer(content);
        for (int i = 0; i < RowCount; ++i) {
            auto row = std::make_unique<IXClickableArea>(true, false);
            row->addToSuperlayer(*content);
            // One point less than the step leaves a line of background between rows: row 1 covers
            // y 40 to 79.
            row->setFrame({0, i * RowHeight, 240, RowHeight - 1});
            row->layer()->setBackgroundColor(i % 2 ? QColor(225, 232, 245) : QColor(240, 244, 250));
            row->setDelegate(this);
            row->connectToIxHost(*this);
            rows.push_back(std::move(row));
        }
        bar = Layer::create();
        bar->setAnchorPoint({0, 0});
        bar->setCornerRadius(4);
        rootLayer()->addSublayer(bar);

        styles->setWheelFactor(10);
        styles->setBarMargin(2);
        styles->setBarWidth(8);
        styles->setLineSize(RowHeight);
        widget = std::make_unique<SWScrollWidget>(this);
        widget->setStyles(styles);
        widget->setVertScrollbarEnabled(true);
        widget->rebuildSustainingScrollOffset(false);
        // The widget sees mouse events before the rows do, so a press on the bar can be kept from
        // the row beneath; it gets keys after the key views, so it takes just what they decline.
        setMousePreHandler(widget.get());
        setKeyPostHandler(widget.get());
        setShouldTrackHoverWhenWindowInactive(true);
    }

    int rowIndex(const IXClickableArea& area) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get() == &area)
                return int(i);
        return -1;
    }

    QRectF scrollWidgetWantsSpaceBounds(const SWScrollWidget&) override { return {0, 0, 240, RowCount * RowHeight}; }
    QRectF scrollWidgetWantsViewBounds(const SWScrollWidget&) override { return QRectF(rect()); }
    // Space to view adds the offset and the reverse below takes it away; the two must stay exact
    // opposites. At offset (0, -200), space y 250 is view y 50.
    QPointF scrollWidgetWantsSpacePointToView(const SWScrollWidget& w, const QPointF& p) override
    {
        return p + w.scrollOffset();
    }
    QPointF scrollWidgetWantsViewPointToSpace(const SWScrollWidget& w, const QPointF& p) override
    {
        return p - w.scrollOffset();
    }
    void scrollWidgetWantsImitateMouseMove(SWScrollWidget&) override { mouseViewManager().imitateMouseMoveByPosting(); }
    void scrollWidgetOffsetDidChange(SWScrollWidget& w, bool) override
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        content->setPosition(w.scrollOffset());
    }
    void scrollWidgetScrollBarDidChangeHot(SWScrollWidget&, SWScrollbar& b) override { drawBar(b); }
    void scrollWidgetScrollBarDidChangeVisible(SWScrollWidget&, SWScrollbar& b) override { drawBar(b); }
    void scrollWidgetHorzScrollBarDidChangeEnabled(SWScrollWidget&) override {}
    void scrollWidgetVertScrollBarDidChangeEnabled(SWScrollWidget&) override {}
    void scrollWidgetScrollBarWillRebuild(SWScrollWidget&, SWScrollbar&) override {}
    void scrollWidgetScrollBarDidRebuild(SWScrollWidget&, SWScrollbar& b) override { drawBar(b); }

    void drawBar(const SWScrollbar& b)
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        bar->setFrame(b.barFrame());
        bar->setHidden(!b.isVisible());
        bar->setBackgroundColor(b.isHot() ? QColor(60, 60, 70, 220) : QColor(60, 60, 70, 120));
    }

    void clickableAreaDidHover(IXClickableArea&) override {}
    void clickableAreaDidClick(IXClickableArea& area) override { clicks.push_back(rowIndex(area)); }

    LayerPtr content;
    LayerPtr bar;
    std::vector<std::unique_ptr<IXClickableArea>> rows;
    std::shared_ptr<SWScrollWidgetStyles> styles = std::make_shared<SWScrollWidgetStyles>();
    // Declared after the styles, rows and layers, so it is destroyed before them.
    std::unique_ptr<SWScrollWidget> widget;
    std::vector<int> clicks;
};

class ScrollHostTest : public ::testing::Test {
protected:
    ScrollHostTest()
    {
        list.show();
        QCoreApplication::processEvents();
    }
    // Moving the offset shifts the content layer but does not call drawBar, so a test that
    // scrolled without a later bar callback needs this before it takes a picture.
    void updateBar() { list.drawBar(*list.widget->vertScrollbar()); }

    // The settings are declared before the list, so they are in place when it is built and still
    // there when it goes.
    test::ScopedHostTestSettings settings;
    Log log;
    ScrollingList list;
};

TEST_F(ScrollHostTest, PressesReachTheRowUnderThePointerAndTheBarTakesItsOwn)
{
    test::move(list, {50, 50});
    test::click(list, {50, 50}, 1000);
    EXPECT_THAT(list.clicks, ElementsAre(1));

    // The bar lies over row 0 at the right edge.
    const QRectF bar = list.widget->vertScrollbar()->barFrame();
    // x is 240 - 2 - 8; the lane is 200 - 2 x 2 = 196, and the bar covers 200 / 800 of it, which
    // is 49.
    EXPECT_EQ(bar, QRectF(230, 2, 8, 49));
    const QPointF grip = bar.center();
    test::move(list, grip);
    EXPECT_TRUE(list.widget->vertScrollbar()->isHot());
    test::sendMouse(list, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton, {}, 5000);
    test::sendMouse(list, QEvent::MouseMove, grip + QPointF(0, 49), Qt::NoButton, Qt::LeftButton);
    test::sendMouse(list, QEvent::MouseButtonRelease, grip + QPointF(0, 49), Qt::LeftButton, Qt::NoButton, {}, 5001);
    EXPECT_THAT(list.clicks, ElementsAre(1)) << "the bar drag reached no row";
    // 196 points of lane for 800 points of content: 49 points are 200.
    EXPECT_EQ(list.widget->scrollOffset(), QPointF(0, -200));
    EXPECT_EQ(list.content->position(), QPointF(0, -200));

    // Row 6 now lies under (50, 50).
    test::move(list, {50, 50});
    // The offset of -200 puts view y 50 at content y 250, inside row 6, which begins at 240. The
    // move just before also took the pointer off the bar, so its hot callback has redrawn it for
    // the picture.
    test::click(list, {50, 50}, 9000);
    EXPECT_THAT(list.clicks, ElementsAre(1, 6));

    list.content->displayTreeIfNeeded();
    const QImage image = LayerRenderer::renderToImage(*list.rootLayer(), list.size(), 2.0);
    const QString path = test::saveScreenshot(image, QStringLiteral("scroll_host_dragged.png"));
    EXPECT_FALSE(image.isNull()) << path.toStdString();
}

TEST_F(ScrollHostTest, TheWheelScrollsAndKeysFallThroughTheFocusLoopToTheWidget)
{
    // Three wheel steps of 120, each worth one line times the factor of 10.
    test::sendWheel(list, {50, 50}, {}, {0, -360});
    EXPECT_EQ(list.widget->scrollOffset(), QPointF(0, -30));

    test::RecordingKeyView first("first", log, {10, 10, 40, 20});
    test::RecordingKeyView second("second", log, {60, 10, 40, 20});
    list.rootLayer()->addSublayer(first.layerPtr());
    list.rootLayer()->addSublayer(second.layerPtr());
    // Added in reverse, so that focus reaching the left one first shows that the order of adding
    // does not decide.
    list.keyViewManager().addKeyViews(std::vector<IXKeyViewProtocol*>{&second, &first});
    // Without an active window the key views would get no focus, so the test stops here if
    // activation fails.
    ASSERT_TRUE(test::showAndActivate(list));
    list.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(first.focused);
    EXPECT_TRUE(test::pressKey(list, Qt::Key_Tab));
    EXPECT_TRUE(second.focused);
    EXPECT_TRUE(test::pressKey(list, Qt::Key_End)) << "declined by the focus loop, taken by the widget";
    EXPECT_EQ(list.widget->scrollOffset(), QPointF(0, -600));
    EXPECT_TRUE(test::pressKey(list, Qt::Key_Up));
    // A line is the row height here, so Up goes from -600, the lowest offset, to -560.
    EXPECT_EQ(list.widget->scrollOffset(), QPointF(0, -560));
    updateBar();
    list.content->displayTreeIfNeeded();
    test::saveScreenshot(LayerRenderer::renderToImage(*list.rootLayer(), list.size(), 2.0),
                         QStringLiteral("scroll_host_keys.png"));
}

} // namespace
} // namespace qv
