/*
 * Checks the chart's controller and its size label from outside, through public calls and the log
 * of a recording delegate. ControllerTest wires a fresh controller to that delegate, then covers
 * sizing, the forwarding of view events, showing a tree and package contents. The label tests need
 * no controller: they build labels straight from fixture items and check text, font size, colour
 * and the prediction of text changes. Trees are held in a Ref for the whole test, because items
 * are passed around as plain pointers.
 */
#include "chart/TPSizeLabel.h"
#include "chart/TreePieView.h"
#include "chart/TreePieViewController.h"
#include "chart/tests/support/ChartFixtures.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/tests/support/HostTesting.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace qv {
namespace {

// A null item logs as "none", so a call without an item still gives a readable entry.
std::string nameOf(const Item* item)
{
    return item ? item->name() : "none";
}

// Turns each call into one line of text in arrival order, so a test can compare both what was
// called and with which arguments. Select entries also tell keyboard from mouse.
class RecordingReportDelegate final : public TreePieViewControllerDelegate {
public:
    void reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol*) override { log("menu"); }
    void reportViewControllerUserDidSelectItem(ReportViewControllerProtocol*, Item* item, bool fromKeyboard) override
    {
        log("select " + nameOf(item) + (fromKeyboard ? " keyboard" : " mouse"));
    }
    void reportViewControllerUserDidResetSelection(ReportViewControllerProtocol*) override { log("reset selection"); }
    void reportViewControllerUserDidClickItem(ReportViewControllerProtocol*, Item* item) override
    {
        log("click " + nameOf(item));
    }
    void reportViewControllerUserDidCommandClickItem(ReportViewControllerProtocol*, Item* item) override
    {
        log("command click " + nameOf(item));
    }
    void reportViewControllerUserDidCheckItem(ReportViewControllerProtocol*, Item*) override { log("check"); }
    void reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol*, Item*) override { log("uncheck"); }
    void reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol*, Item* item, QPointF location,
                                                      const QEvent*) override
    {
        // The casts cut off fractions, so expected entries hold whole pixels: (10.7, 46.2) would
        // log as "10,46".
        log("drag " + nameOf(item) + " at " + std::to_string(int(location.x())) + "," + std::to_string(int(location.y())));
    }
    void reportViewControllerMouseDidMove(ReportViewControllerProtocol*) override { log("mouse moved"); }
    void reportViewControllerWantsToRefreshMouse(ReportViewControllerProtocol*) override { log("refresh mouse"); }
    void reportViewControllerWantsBlockUserInput(ReportViewControllerProtocol*) override { log("block"); }
    void reportViewControllerWantsUnblockUserInput(ReportViewControllerProtocol*) override { log("unblock"); }
    void treePieViewControllerDidRequestToResetExpandedPackages(ReportViewControllerProtocol*) override
    {
        log("reset packages");
    }
    void treePieViewControllerNavigationDidComplete(ReportViewControllerProtocol*) override { log("navigated"); }

    void log(std::string call) { calls.push_back(std::move(call)); }
    std::vector<std::string> calls;
};

// The test framework builds a new fixture object for each test, so calls starts empty and no
// controller state carries over.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart_test::initializeChartSkin();
        controller.setDelegate(&delegate);
    }

    // Members are built in declaration order, so these settings are in place before the controller
    // is constructed.
    test::ScopedHostTestSettings settings;
    TreePieViewController controller;
    RecordingReportDelegate delegate;
};

TEST_F(ControllerTest, SetsTheViewUpFromTheStyles)
{
    TreePieView* view = controller.treePieView();
    EXPECT_DOUBLE_EQ(view->minVisualizableRelativeSize(), 1.0 / 240.0);
    EXPECT_EQ(view->centerOffset(), QPointF(0.0, 28.0));
    // The controller is the view's delegate; the forwarding test below relies on this role when it
    // calls the controller directly.
    EXPECT_EQ(view->delegate(), &controller);
    EXPECT_EQ(controller.rootView(), view->parentWidget());
}

TEST_F(ControllerTest, SizingFormulas)
{
    controller.rootView()->resize(500, 600);
    // The bar takes its height from the root view, leaving 600 - 26 = 574 for the chart view.
    controller.setScopeBarHeight(26);
    EXPECT_DOUBLE_EQ(controller.scopebarHeight(), 26.0);
    // height - 8 - 64 - 26 + 2 x 34, and back.
    EXPECT_DOUBLE_EQ(controller.calculateWidthForHeight(600), 570.0);
    EXPECT_DOUBLE_EQ(controller.calculateHeightForWidth(570), 600.0);

    // The two limits meet at width 570, where 570 - 68 = 502. So 900 is capped by height, 569
    // gives 501 by width, and 60 would give -8 but must stop at 0.
    struct Case {
        double width;
        double diameter;
    };
    // The view is 574 high: 574 - 72 = 502 at most; narrower columns take width - 68.
    for (const Case& c : {Case{900, 502}, Case{500, 432}, Case{569, 501}, Case{60, 0}, Case{0, 0}}) {
        controller.setWidth(c.width);
        EXPECT_DOUBLE_EQ(controller.width(), c.width);
        // The widget's width is whole pixels, while the controller keeps the width as a double.
        EXPECT_EQ(controller.rootView()->width(), int(c.width));
        EXPECT_NEAR(controller.treePieView()->scaledDiameter(), c.diameter, 1e-9) << c.width;
        EXPECT_GE(controller.treePieView()->scaleFactor(), 0.0);
    }
}

// Each row is one view event and the single entry it must produce at the report page's delegate.
// Every row runs twice, once with the controller's own view and once with an unrelated one, which
// must produce nothing.
TEST_F(ControllerTest, TranslatesTheViewsCallsForTheReportPage)
{
    Ref<DirectoryItem> tree = chart_test::makeTreeF1();
    Item* a = fixture::find(tree.get(), "A");
    TreePieView* view = controller.treePieView();
    struct Row {
        // The call goes through the delegate interface with the view as an argument, so the same
        // row can be replayed with either view.
        std::function<void(TreePieViewDelegate&, TreePieView*)> call;
        std::string expected;
    };
    const std::vector<Row> table = {
        {[&](auto& d, auto* v) { d.treePieViewUserDidSelectItem(v, a); }, "select A mouse"},
        {[&](auto& d, auto* v) { d.treePieViewDidRequestRefreshSelection(v); }, "refresh mouse"},
        {[&](auto& d, auto* v) { d.treePieViewUserDidClickItem(v, a); }, "click A"},
        {[&](auto& d, auto* v) { d.treePieViewUserDidCommandClickItem(v, a); }, "command click A"},
        {[&](auto& d, auto* v) { d.treePieViewUserDidStartDraggingItem(v, a, QPointF(10, 20), nullptr); },
         "drag A at 10,46"},
        {[&](auto& d, auto* v) { d.treePieViewUserWillRequestContextMenu(v); }, "menu"},
        {[&](auto& d, auto* v) { d.treePieViewMouseDidExit(v); }, "reset selection"},
        {[&](auto& d, auto* v) { d.treePieViewMouseDidFirstMove(v); }, "mouse moved"},
        {[&](auto& d, auto* v) { d.treePieViewDrillDownAnimationDidFadeOut(v); }, "reset packages"},
        {[&](auto& d, auto* v) { d.treePieViewNavigationAnimationDidComplete(v); }, "navigated"},
        {[&](auto& d, auto* v) { d.treePieViewWantsBlockUserInput(v); }, "block"},
        {[&](auto& d, auto* v) { d.treePieViewWantsUnblockUserInput(v); }, "unblock"},
    };
    controller.rootView()->resize(400, 400);
    // The drag row depends on this height: a point at y 20 in the view is reported at 20 + 26 =
    // 46, while x stays 10.
    controller.setScopeBarHeight(26);
    TreePieView foreign;
    for (const Row& row : table) {
        // Clearing right before the call drops whatever the setup or an earlier row logged, so the
        // comparison proves exactly one entry.
        delegate.calls.clear();
        row.call(controller, view);
        EXPECT_EQ(delegate.calls, std::vector<std::string>{row.expected});
        delegate.calls.clear();
        row.call(controller, &foreign);
        EXPECT_TRUE(delegate.calls.empty()) << row.expected;
    }
}

// Follows the order of a first display: set the topmost directory, set the current one, then
// blossom. The view stays in its empty state from the first step until blossomOut().
TEST_F(ControllerTest, TopmostDirectoryAngleAndBlossom)
{
    controller.rootView()->resize(600, 600);
    controller.setWidth(600);
    Ref<DirectoryItem> tree = chart_test::makeTreeF1();
    controller.setTopmostDirectory(tree.get(), 0.25, false);
    EXPECT_DOUBLE_EQ(controller.treePieAngle(), 0.25);
    EXPECT_TRUE(controller.treePieView()->isShowingEmptyUntilBlossom());
    controller.setCurrentDirectory(tree.get(), {}, {}, false);
    EXPECT_EQ(controller.currDir(), tree.get());
    // Completion is reported before setCurrentDirectory() returns here, so no event loop has to
    // run. Only the last entry is checked; others may precede it.
    EXPECT_EQ(delegate.calls.back(), "navigated");
    controller.blossomOut();
    EXPECT_FALSE(controller.treePieView()->isShowingEmptyUntilBlossom());
    EXPECT_DOUBLE_EQ(controller.treePieView()->displaySpan().size, 1.0);

    // The blossom has already ended the empty state; a null directory must not start it again.
    controller.setTopmostDirectory(nullptr, 0.0, false);
    EXPECT_FALSE(controller.treePieView()->isShowingEmptyUntilBlossom());
}

TEST_F(ControllerTest, PackageContentsOnlyForDirectoriesThatShowThem)
{
    controller.rootView()->resize(600, 600);
    controller.setWidth(600);
    Ref<DirectoryItem> tree = chart_test::makeTreeF1();
    controller.setTopmostDirectory(tree.get(), 0.0, true);
    controller.setCurrentDirectory(tree.get(), {}, {}, false);
    // Counted after the tree is shown, so the comparison covers only the two calls that follow.
    const size_t before = controller.treePieView()->segments().size();
    // B is a plain file and the next call passes null; both must leave the number of segments as
    // it was.
    controller.showPackageContentsForItem(fixture::find(tree.get(), "B"), false);
    controller.showPackageContentsForItem(nullptr, false);
    EXPECT_EQ(controller.treePieView()->segments().size(), before);
}

// ----- The size label

TEST(SizeLabel, SampleAndSmallestFont)
{
    chart_test::initializeChartSkin();
    Ref<DirectoryItem> empty = fixture::directory("empty");
    fixture::finish(empty.get());
    TPSizeLabel label;
    label.rebuildForItem(empty.get());
    EXPECT_EQ(label.text(), QStringLiteral("0\nB")) << "zero in bytes, as the list writes it";

    // "0\nB" fits where "888.8\nGB" needs a smaller font.
    Ref<DirectoryItem> tree = chart_test::makeTreeF1();
    // At the same radius of 20 the two labels differ only in their item, so the larger font comes
    // from the shorter text.
    TPSizeLabel big;
    big.rebuildForItem(tree.get());
    EXPECT_GT(label.fittedFont(20, 1.0).pixelSize(), big.fittedFont(20, 1.0).pixelSize());
    // Each line of the sample fits the disc less the inset, as it is drawn.
    for (double radius : {12.0, 20.0, 33.0})
        EXPECT_LT(QFontMetricsF(big.fittedFont(radius, 1.0)).horizontalAdvance(QStringLiteral("888.8")),
                  2 * radius - 5.0)
            << radius;
    // At full scale the style's 18 points fit a 40-point disc.
    EXPECT_EQ(big.fittedFont(40, 1.0).pixelSize(), 18);
    // Radius and scale double together, so the disc is the same in unscaled terms and the font
    // doubles from 18 to 36.
    EXPECT_EQ(big.fittedFont(80, 2.0).pixelSize(), 36);
    // Never below one point, however small the disc.
    for (double radius : {3.0, 0.5, 0.0})
        EXPECT_EQ(big.fittedFont(radius, 0.01).pixelSize(), 1) << radius;
    // At full scale a zero radius leaves 2 x 0 - 5 = -5 for the text, and the size must still be
    // 1, as Qt accepts only pixel sizes above zero.
    EXPECT_EQ(big.fittedFont(0.0, 1.0).pixelSize(), 1);

    // A null item empties the label again, and drawing it must then be harmless.
    label.rebuildForItem(nullptr);
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_DOUBLE_EQ(label.alpha(), 1.0);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is filled before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    label.drawInRingWithRadius(painter, 40, 1.0); // nothing to draw, no crash
}

TEST(SizeLabel, TellsWhenASizeChangeChangesTheText)
{
    TPSizeLabel label;
    // A label that has not been built for an item yet asks for a rebuild on a change.
    EXPECT_TRUE(label.willRebuildForChangeInSize(1, true));
    Ref<DirectoryItem> tree = chart_test::makeTreeF1();
    label.rebuildForItem(tree.get()); // 1000 bytes
    EXPECT_FALSE(label.willRebuildForChangeInSize(0, true));
    // With false the amount is taken off: 1000 - 600 leaves 400, which reads differently. In the
    // next check 1000 - 5000 is held at 0, again a different text.
    EXPECT_TRUE(label.willRebuildForChangeInSize(600, false));
    EXPECT_TRUE(label.willRebuildForChangeInSize(5000, false)); // not below 0
    EXPECT_EQ(label.itemColor(), QColor(Qt::white));
    TPSizeLabel sub;
    Item* b = fixture::find(tree.get(), "B");
    // The colour is set before the rebuild, so this check says nothing about colours changed
    // afterwards. The root above, given no colour in this test, reports white.
    b->setColor(RGBAMake(10, 20, 30));
    sub.rebuildForItem(b);
    EXPECT_EQ(sub.itemColor(), QColor(10, 20, 30));
}

} // namespace
} // namespace qv
