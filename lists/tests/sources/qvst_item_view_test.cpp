// The source rows: their states and switches, the background choice, the
// parts (gauge, description, progress, error), focus on a switch, a row
// driven by a real folder controller, and pictures of the four kinds of row.

#include "lists/sources/QVSTGaugePart.h"
#include "lists/sources/QVSTItemState.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/TextTable.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/render/Image.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/styles/STTableViewStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <gtest/gtest.h>

namespace qv {
namespace {

using lists::QVSTItemView;

// Loads the English texts from the tree named by QV_SOURCE_DIR, since many checks compare English
// wording. The function-local static makes this happen once per process, however many fixtures are
// built, and its value serves only to carry that one-time work.
void installTexts()
{
    static const bool installed = [] {
        // The variable may be unset, and building a std::string from a null pointer is undefined,
        // so it is tested first. Without it, or when the table does not load, the text provider
        // stays as it was and later calls do not try again.
        const char* root = std::getenv("QV_SOURCE_DIR");
        if (root) {
            if (auto table = TextTable::load(std::string(root) + "/resources/texts/en.texts"))
                setTextProvider(std::make_shared<TextTable>(std::move(*table)));
        }
        return true;
    }();
    (void)installed;
}

// Answers what the source page would, keeping the window as tall as its rows.
class PageDelegate : public STTableViewDelegate {
public:
    std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView&) override { return counts; }
    double sourceTableViewDidRequestMinHeight(STTableView&) override { return 0; }
    double sourceTableViewDidRequestMaxHeight(STTableView&) override { return 1000; }
    // Applies the change to the widget at once. The sum is cut to a whole number of points, so a
    // fractional delta loses its fraction here.
    void sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta, double) override
    {
        table.resize(table.width(), int(table.height() + delta));
    }
    void sourceTableViewDidScrollToPosition(STTableView&, double) override {}
    // One count for each list. The list number given to addRow indexes this vector directly, so it
    // must be 0, 1 or 2.
    std::vector<size_t> counts{0, 0, 0};
};

// Draws a test icon: a darker tab with a folder body in the given colour over its lower part. The
// body covers 4 to 60 across and 16 to 56 down of the 64 pixels, so the centre pixel is fully
// opaque, which the opacity test depends on.
QImage folderIcon(const QColor& color)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of this size holds uninitialised pixels, so the area around the folder must be
    // cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.darker(130));
    painter.drawRoundedRect(QRectF(4, 10, 26, 12), 3, 3);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(4, 16, 56, 40), 5, 5);
    return image;
}

class QVSTItemViewTest : public ::testing::Test {
protected:
    // Brings the table to a known start: styles and delegate set, 720 points wide with no height,
    // shown, and its pending events handled. Rows are added only after that, with the table's
    // animation off, so sizes can be read straight away.
    QVSTItemViewTest()
    {
        test::ensureApplication();
        installTexts();
        styles = SourcePageStylesShared()->table();
        table.setStyles(styles);
        table.setDelegate(&delegate);
        table.rootLayer()->setBackgroundColor(QColor(0x23, 0x26, 0x2B));
        table.resize(720, 0);
        table.show();
        QCoreApplication::processEvents();
        table.setAnimationDisabled(true);
    }
    // Makes a row, puts it in its overview state without a fade and appends it to the given list.
    // The base decides how byte counts turn into units, 1000 or 1024. The caller shares ownership
    // of the row it gets back.
    std::shared_ptr<QVSTItemView> addRow(size_t list, uint16_t sizeMathBase = 1000)
    {
        auto row = table.createItemViewWithSizeMathBase(sizeMathBase);
        row->setOverviewStateWithAnimation(false);
        // Raised before the row goes in, so that a table asking its delegate during the insertion
        // already gets a count that includes the new row.
        delegate.counts[list] += 1;
        table.addItemView(row, list, STNotFound, false);
        return row;
    }
    // Builds a round white button whose first segment carries the label. Further segments stay
    // blank: the second one serves as the drop-down when a test gives it a menu.
    std::shared_ptr<IXButton> makeButton(const QString& label, int segments = 1)
    {
        auto button = std::make_shared<IXButton>();
        button->setStyles(CommonStylesShared()->buttonWhiteRound());
        for (int i = 0; i < segments; ++i)
            button->addSegment()->setLabel(i == 0 ? label : QString());
        // Comes after the segments and labels are in place, because the fitted size depends on
        // them.
        button->sizeToFit();
        return button;
    }
    // Brings the layers up to date and draws them at two pixels per point. Positions read from the
    // result are therefore doubled: the point y = 125 is pixel row 250.
    QImage render()
    {
        table.rootLayer()->displayTreeIfNeeded();
        return LayerRenderer::renderToImage(*table.rootLayer(), table.size(), 2.0);
    }

    // Members are built in the order they are declared and before the constructor's body runs. As
    // the first member this creates the application ahead of the table, which is a widget and
    // cannot exist without one; the call in the body alone would come too late.
    struct Application {
        Application() { test::ensureApplication(); }
    } application;
    // Time stands still at 50 until a test moves it with MediaClock::advance, so the end of a fade
    // is reached by a call and not by waiting.
    ManualClockScope clock{50};
    std::shared_ptr<QVSTTableViewStyles> styles;
    // Declared before the table, which is handed its address, so that it is destroyed after the
    // table and the pointer holds for the table's whole life.
    PageDelegate delegate;
    QVSTTableView table;
};

TEST_F(QVSTItemViewTest, StatesSwitchAndTheErrorKeepsWhereItCameFrom)
{
    auto row = addRow(1);
    ASSERT_EQ(row->currentQVState(), row->overviewState());
    // An animated switch keeps both states in place for a while: the checks below find the
    // outgoing overview at order 3, above the incoming progress state at order 1.
    row->setProgressStateWithAnimation(true);
    EXPECT_TRUE(row->isProgressState());
    EXPECT_EQ(row->progressState()->zOrder(), 1u);
    EXPECT_EQ(row->overviewState()->zOrder(), 3u);
    // The error state takes its look from the state it replaces. Coming from progress the
    // background is not inverted; coming from the overview, further down, it is.
    row->setErrorState();
    ASSERT_EQ(row->currentQVState(), row->errorState());
    EXPECT_FALSE(row->errorState()->background().inverted()) << "after a scan: the progress look";
    row->setOverviewStateWithAnimation(true);
    EXPECT_EQ(row->currentQVState(), row->overviewState());
    // Moves the manual clock past the end of the fade. Until then the old state is still on its
    // way out.
    MediaClock::advance(0.3);
    EXPECT_TRUE(row->errorState()->hidden()) << "the fade's end hid the old state";

    row->setErrorState();
    EXPECT_TRUE(row->errorState()->background().inverted()) << "after the overview: the overview look";
    // The row is already in its error state here, so the state being replaced is the error state
    // itself. Working the flag out afresh from that would lose the inverted look, hence the check
    // that it stays.
    row->setErrorState();
    EXPECT_TRUE(row->errorState()->background().inverted()) << "a second call keeps the first call's flag";
    EXPECT_TRUE(row->errorState()->sourceDescription().error());
    EXPECT_FALSE(row->overviewState()->sourceDescription().error());

    // A new row shown in progress at once, with an empty description.
    auto fresh = table.createItemViewWithSizeMathBase(1000);
    // This row does not go through addRow, so no overview state was set on it first and it is not
    // in the table. The switch must cope with having no earlier state, even though an animation is
    // asked for.
    fresh->setProgressStateWithAnimation(true);
    EXPECT_TRUE(fresh->isProgressState());
    EXPECT_FALSE(fresh->progressState()->hidden());
    EXPECT_TRUE(fresh->progressState()->sourceDescription().name().isEmpty());
}

// Checks the choice among six sets of styles for all eight combinations of the three flags, then
// the fallbacks when a set is missing, then the gradient picked by the adjacent edges.
TEST_F(QVSTItemViewTest, BackgroundChoosesItsStylesByTheFlags)
{
    QVSTStateBackground background;
    // The map keeps its own share of each set, so the sets outlive their removal from the
    // background and comparing their addresses stays meaningful to the end.
    std::map<std::string, std::shared_ptr<QVSTStateBackgroundStyles>> all;
    for (const char* name : {"normal", "ready", "admin", "adminReady", "inverted", "invertedAdmin"})
        all[name] = std::make_shared<QVSTStateBackgroundStyles>();
    background.setNormalStyles(all["normal"]);
    background.setReadyStyles(all["ready"]);
    background.setAdminStyles(all["admin"]);
    background.setAdminReadyStyles(all["adminReady"]);
    background.setInvertedStyles(all["inverted"]);
    background.setInvertedAdminStyles(all["invertedAdmin"]);
    struct Case {
        bool inverted, admin, ready;
        const char* expected;
    };
    // The order of precedence is inverted, then admin, then ready. Ready makes no difference once
    // inverted is on, so both inverted rows with admin expect the same set, as do both without it.
    for (const Case& c : {Case{true, true, true, "invertedAdmin"}, Case{true, true, false, "invertedAdmin"},
                          Case{true, false, true, "inverted"}, Case{true, false, false, "inverted"},
                          Case{false, true, true, "adminReady"}, Case{false, true, false, "admin"},
                          Case{false, false, true, "ready"}, Case{false, false, false, "normal"}}) {
        // The same background serves every case, so all three flags are set each time and nothing
        // carries over from the case before.
        background.setInverted(c.inverted);
        background.setAdmin(c.admin);
        background.setReady(c.ready);
        EXPECT_EQ(background.chosenStyles(), all[c.expected].get()) << c.inverted << c.admin << c.ready;
    }
    // Missing choices fall back in order.
    background.setInvertedAdminStyles(nullptr);
    background.setAdminReadyStyles(nullptr);
    // With inverted and admin both on and no set for the pair, the inverted set wins over the
    // admin one, in line with the order of precedence above.
    background.setInverted(true);
    background.setAdmin(true);
    EXPECT_EQ(background.chosenStyles(), all["inverted"].get());
    // Now admin and ready are on, and the set for the pair is gone. The admin set is taken, not
    // the ready one.
    background.setInverted(false);
    background.setReady(true);
    EXPECT_EQ(background.chosenStyles(), all["admin"].get());
    // Ready is still on and its set is still there, yet the normal set is chosen: with admin on,
    // the fallback goes from admin to normal and passes over ready.
    background.setAdminStyles(nullptr);
    EXPECT_EQ(background.chosenStyles(), all["normal"].get());

    // The edges pick the gradient.
    all["normal"]->normalFillGradient()->setFromColor(Qt::red);
    all["normal"]->adjacentTopFillGradient()->setFromColor(Qt::green);
    all["normal"]->adjacentBottomFillGradient()->setFromColor(Qt::blue);
    all["normal"]->adjacentBothFillGradient()->setFromColor(Qt::yellow);
    // Inverted is already off. Clearing the other two flags selects the normal set by right, which
    // is the one whose four gradients were just given distinct colours.
    background.setAdmin(false);
    background.setReady(false);
    for (auto [top, bottom, color] : {std::tuple{false, false, QColor(Qt::red)}, std::tuple{true, false, QColor(Qt::green)},
                                      std::tuple{false, true, QColor(Qt::blue)}, std::tuple{true, true, QColor(Qt::yellow)}}) {
        background.setEdgeTopAdjacent(top);
        background.setEdgeBottomAdjacent(bottom);
        // The first colour of the layer's gradient is the from colour, so it tells which of the
        // four gradients is in use.
        EXPECT_EQ(background.layer()->colors().front(), color);
    }
}

TEST_F(QVSTItemViewTest, DeletionProgressCoversTheGaugeAndGivesItBack)
{
    auto row = addRow(0);
    // After the first flag come capacity, used, free and reserved bytes, then whether the source
    // overflows, and last whether the free figure is worded as available.
    row->updateGauge(true, 1000, 400, 600, 0, false, false);
    // The pointer is kept across the deletion on purpose: the same gauge is hidden and later shown
    // again, not replaced by a new one.
    QVSTGaugePart* gauge = row->overviewState()->gauge();
    ASSERT_TRUE(gauge);
    EXPECT_FALSE(gauge->hidden());
    // 0.125 is 12.5 percent, a half, which is rounded up to 13.
    row->updateDeletionProgress(true, true, 0.125, 0);
    EXPECT_TRUE(gauge->hidden());
    EXPECT_EQ(row->overviewState()->deletionProgress()->percentText(), "13%");
    row->updateDeletionProgress(false, false, 0, 0);
    EXPECT_FALSE(row->overviewState()->hasDeletionProgress());
    EXPECT_FALSE(gauge->hidden());
}

TEST_F(QVSTItemViewTest, FocusFollowsTheDefaultSegmentOnlyWhenTheOldStateHadIt)
{
    auto row = addRow(1);
    // Takes the row through the progress state and back, so it has been in both states before each
    // of them gets its button.
    row->setProgressStateWithAnimation(false);
    row->setOverviewStateWithAnimation(false);
    row->updateOverviewButton(makeButton("Scan"), nullptr);
    row->updateProgressButton(makeButton("Stop"), nullptr);
    IXKeyViewManager& keys = table.keyViewManager();

    keys.selectKeyView(row->overviewState()->defaultButtonSegment());
    ASSERT_EQ(keys.selectedKeyView(), row->overviewState()->defaultButtonSegment());
    // The overview's segment holds the focus at this moment, so the switch must hand it to the
    // progress state's default segment. The state left behind is disabled, the new one is not.
    row->setProgressStateWithAnimation(false);
    EXPECT_EQ(keys.selectedKeyView(), row->progressState()->defaultButtonSegment());
    EXPECT_TRUE(row->overviewState()->disabled());
    EXPECT_FALSE(row->progressState()->disabled());

    // Clears the focus before switching back. A switch that moved the focus without looking at who
    // held it would give it to the overview's segment here.
    keys.setSelectedKeyView(nullptr);
    row->setOverviewStateWithAnimation(false);
    EXPECT_NE(keys.selectedKeyView(), row->overviewState()->defaultButtonSegment())
        << "the old state's segment had no focus";
    // The state is both the old and the new one in this call. Disabling the old state last would
    // leave the row dead to clicks.
    row->setOverviewStateWithAnimation(true);
    EXPECT_FALSE(row->overviewState()->disabled()) << "switching to the current state leaves it enabled";
}

TEST_F(QVSTItemViewTest, DoubleClickPressesTheDefaultSegmentAndRightClickPopsTheMenu)
{
    auto row = addRow(1);
    QVSTItemState* overview = row->overviewState();
    // Builds a press at (20, 20) in the table. The click count travels in the details beside the
    // event, because a QMouseEvent does not carry one.
    auto click = [&](Qt::MouseButton button, int64_t count) {
        const QMouseEvent raw(QEvent::MouseButtonPress, QPointF(20, 20), table.mapToGlobal(QPointF(20, 20)), button,
                              button, Qt::NoModifier);
        return IXMouseEvent(raw, &table, IXMouseEventDetails{count});
    };
    // The row has no button yet, so even a double click has nothing to press and is reported as
    // not handled.
    EXPECT_FALSE(overview->mouseDown(click(Qt::LeftButton, 2))) << "no button, nothing pressed";

    auto button = makeButton("View", 2);
    QMenu menu;
    menu.addAction(QStringLiteral("Reveal"));
    // Only the second segment gets a menu. The first remains the default one for the double click,
    // while the right click looks for the segment with the drop-down.
    button->segments()[1]->setMenu(&menu);
    row->updateOverviewButton(button, nullptr);
    // A single click is left unhandled even with a button in place; it takes a count of 2 to press
    // the default segment.
    EXPECT_FALSE(overview->mouseDown(click(Qt::LeftButton, 1)));
    EXPECT_TRUE(overview->mouseDown(click(Qt::LeftButton, 2))) << "a double click presses the default segment";

    overview->rightMouseDown(click(Qt::RightButton, 1));
    EXPECT_TRUE(menu.isVisible());
    // The menu was created without a title, so this one was set on the way to popping it up.
    EXPECT_EQ(menu.title(), "default");
    menu.hide();

    // A single segment has no menu to pop.
    row->updateOverviewButton(makeButton("View"), nullptr);
    EXPECT_EQ(overview->dropDownButtonSegment(), nullptr);
}

// Follows the fill colour as the source fills, then the fullness ratio and the free text for
// overflowing, reserved and empty capacities.
TEST_F(QVSTItemViewTest, GaugeHueByFullness)
{
    auto row = addRow(0);
    struct Case {
        uint64_t used;
        double hue;
    };
    // Skin: constant 0.333 up to half full, then from 0.25 down to 0.02.
    for (const Case& c : {Case{400, 0.333}, Case{500, 0.333}, Case{750, 0.135}, Case{1000, 0.02}}) {
        row->updateGauge(true, 1000, c.used, 1000 - c.used, 0, false, false);
        QVSTGaugePart* gauge = row->overviewState()->gauge();
        EXPECT_NEAR(gauge->fillColor().hsvHueF(), c.hue, 0.005) << c.used;
        EXPECT_EQ(gauge->fillColor().saturationF(), 1);
    }
    QVSTGaugePart* gauge = row->overviewState()->gauge();
    // Only 100 of 1000 is used, which would give 0.1; the overflow flag overrides the figures and
    // makes the ratio 1.
    row->updateGauge(true, 1000, 100, 0, 0, true, false);
    EXPECT_EQ(gauge->fullnessRatio(), 1) << "an overflowing source is full";
    EXPECT_EQ(gauge->freeText(), "Full") << "no free bytes read as full, overflow or not";
    // The same flag with some bytes still free gives the other wording, so no free bytes is looked
    // at before overflow.
    row->updateGauge(true, 1'000'000'000, 100, 50'000'000, 0, true, false);
    EXPECT_EQ(gauge->freeText(), "Over Capacity");
    // The figures add up to more than the capacity on purpose. Used and reserved give (600 + 300)
    // / 1000 = 0.9, whereas working back from the 300 free bytes would give 0.7.
    row->updateGauge(true, 1000, 600, 300, 300, false, false);
    EXPECT_EQ(gauge->fullnessRatio(), 0.9) << "used plus reserved";

    // Capacity 0 draws nothing at all.
    row->updateGauge(true, 0, 0, 0, 0, false, false);
    // Forces a fresh drawing, so the contents examined belong to capacity 0 and not to an earlier
    // update. Either no image or a transparent pixel will do.
    gauge->layer()->setNeedsDisplay();
    gauge->layer()->displayIfNeeded();
    EXPECT_TRUE(gauge->layer()->contents().isNull() || gauge->layer()->contents().pixelColor(10, 17).alpha() == 0);
}

// Root's reserve is a part of the bar of its own: drawn in the chart's
// reserved colour, not in the groove's grey of the available space, and
// named with its figure by the bar's tool tip.
TEST_F(QVSTItemViewTest, TheReservedPartOfTheBarIsToldApart)
{
    auto row = addRow(0);
    // 20% used, 30% reserved for root, 50% available.
    row->updateGauge(true, 1'000'000'000'000, 200'000'000'000, 500'000'000'000, 300'000'000'000, false, true);
    QVSTGaugePart* gauge = row->overviewState()->gauge();
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->toolTipText(), QStringLiteral("300 GB reserved for root and the system"));
    gauge->layer()->setNeedsDisplay();
    gauge->layer()->displayIfNeeded();
    const QImage bar = gauge->layer()->contents();
    ASSERT_FALSE(bar.isNull());
    // Pixels of the drawn image per point of the layer. The sample positions below are worked out
    // in points and turned into pixels with it.
    const double scale = bar.width() / gauge->layer()->bounds().width();
    const double width = gauge->layer()->bounds().width();
    const int y = int((styles->gaugeTopPadding() + styles->gaugeHeight() / 2) * scale);
    // The bar runs used, reserved, available from the left: 0 to 20, 20 to 50 and 50 to 100
    // percent. 0.35 is the middle of the reserved stretch and 0.8 is well inside the available
    // one.
    const QColor reserved = bar.pixelColor(int(width * 0.35 * scale), y);
    const QColor available = bar.pixelColor(int(width * 0.8 * scale), y);
    test::saveScreenshot(bar, QStringLiteral("source_row_gauge_reserved.png"));
    // The sum of the differences in red, green and blue. It has to be clearly large, since the two
    // parts must be told apart by eye.
    const int distance = std::abs(reserved.red() - available.red()) + std::abs(reserved.green() - available.green())
                         + std::abs(reserved.blue() - available.blue());
    EXPECT_GT(distance, 90) << "reserved " << reserved.name().toStdString() << " against available "
                            << available.name().toStdString();
    EXPECT_GT(reserved.red(), reserved.green()) << "the chart's reserved hue";
    EXPECT_GT(reserved.blue(), reserved.green()) << "the chart's reserved hue";

    // The table shows it when asked over the bar.
    auto& transformer = table.coordinateTransformer();
    // The gauge's rectangle carried up to the table's coordinates, so that the event's position
    // falls on the bar.
    const QRectF onBar = transformer.rootRectFromViewRect(gauge->layer()->bounds(), gauge->layer().get(), false);
    QHelpEvent over(QEvent::ToolTip, onBar.center().toPoint(), table.mapToGlobal(onBar.center().toPoint()));
    // sendEvent delivers before it returns, so the tool tip can be checked on the next line.
    QCoreApplication::sendEvent(&table, &over);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("300 GB reserved for root and the system"));
    // The tool tip is shared by the whole application, so it is taken down again and cannot linger
    // into later checks.
    QToolTip::hideText();
    // 200 GB used and 800 GB free fill the capacity with nothing reserved, so the tool tip must go
    // away with the reserve.
    row->updateGauge(true, 1'000'000'000'000, 200'000'000'000, 800'000'000'000, 0, false, true);
    EXPECT_TRUE(gauge->toolTipText().isEmpty()) << "no reserve, nothing to name";
}

// The free figure says what it is; hovered, the used figure at the left end
// and the free one at the right end never overlap. In the row of the
// narrowest window (800 points) four-digit figures fit with their words; in
// narrower rows (longer translations take the same room) the free figure
// drops its word, then gives way to the used one. A volume's longer
// "available" drops its word there while hovered, and keeps it in a
// 1000-point window.
TEST_F(QVSTItemViewTest, FreeFigureAndHoveredUsedTextNeverOverlap)
{
    struct Case {
        int tableWidth;
        uint16_t base;
        uint64_t capacity, used, free;
        const char* usedText;
        const char* freeText;
        // What is left of the free figure while hovered: the full text, the figure without its
        // word, or an empty string where it gives way altogether.
        const char* freeHovered;
        bool available = false; // a volume's row: the figure root's reserve leaves
    } cases[] = {
        {800, 1000, 500'000'000'000, 440'200'000'000, 59'800'000'000, "440.2 GB used", "59.8 GB free", "59.8 GB free"},
        {800, 1000, 2'040'000'000'000, 1'020'300'000'000, 1'019'700'000'000, "1,020.3 GB used", "1,019.7 GB free",
         "1,019.7 GB free"},
        {800, 1024, 2ull << 40, 1'106'376'255'488ull, (2ull << 40) - 1'106'376'255'488ull, "1,030.4 GB used",
         "1,017.6 GB free", "1,017.6 GB free"},
        {800, 1000, 1'000'000'000'000, 1'000'000'000'000, 0, "1,000 GB used", "Full", "Full"},
        {700, 1000, 2'040'000'000'000, 1'020'300'000'000, 1'019'700'000'000, "1,020.3 GB used", "1,019.7 GB free",
         "1,019.7 GB"},
        {600, 1000, 2'040'000'000'000, 1'020'300'000'000, 1'019'700'000'000, "1,020.3 GB used", "1,019.7 GB free",
         ""},
        {800, 1000, 500'000'000'000, 440'200'000'000, 59'800'000'000, "440.2 GB used", "59.8 GB available",
         "59.8 GB", true},
        {1000, 1000, 500'000'000'000, 440'200'000'000, 59'800'000'000, "440.2 GB used", "59.8 GB available",
         "59.8 GB available", true},
        {800, 1000, 2'040'000'000'000, 1'020'300'000'000, 1'019'700'000'000, "1,020.3 GB used",
         "1,019.7 GB available", "1,019.7 GB", true},
    };
    std::vector<std::shared_ptr<QVSTItemView>> rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.freeText) + " at " + std::to_string(c.tableWidth));
        // The gauge's width follows the table's, so the table is resized and its events handled
        // before the row is made and measured.
        table.resize(c.tableWidth, table.height());
        QCoreApplication::processEvents();
        auto row = addRow(0, c.base);
        row->updateGauge(true, c.capacity, c.used, c.free, 0, false, c.available);
        QCoreApplication::processEvents();
        QVSTGaugePart* gauge = row->overviewState()->gauge();
        ASSERT_TRUE(gauge);
        const double w = gauge->layer()->bounds().width();
        if (c.tableWidth == 800) {
            // A share of 0.255 of 800 points is 204, and less 18 that leaves a gauge about 186
            // points wide.
            EXPECT_NEAR(w, std::round(0.255 * 800) - 18, 2.0) << "the narrowest window's gauge";
        }
        QVSTGaugePart::TextLine line = gauge->calculateTextLine(*styles);
        EXPECT_EQ(line.free.text.toStdString(), c.freeText);
        EXPECT_TRUE(line.used.isEmpty());
        EXPECT_NEAR(line.freeOrigin.x() + line.freeWidth, w, 1e-9) << "right-aligned at the bar's end";

        // Sets the hover directly, with no mouse event, so the result does not depend on where the
        // pointer is.
        gauge->hoverableArea().setHovered(true);
        ASSERT_TRUE(gauge->hovered());
        line = gauge->calculateTextLine(*styles);
        EXPECT_EQ(line.used.text.toStdString(), c.usedText) << "gauge " << w;
        EXPECT_EQ(line.free.text.toStdString(), c.freeHovered) << "gauge " << w;
        // The right end of the used text as measured. It is compared with the start of the free
        // text only when there is one, since an empty text has no place to overlap.
        const double usedRight = line.usedRect.x() + textSize(line.used).width();
        if (!line.free.isEmpty()) {
            EXPECT_LT(usedRight, line.freeOrigin.x()) << "used ends before free begins";
            EXPECT_NEAR(line.freeOrigin.x() + line.freeWidth, w, 1e-9);
        }
        // Leaving the bar must bring back the full wording, also where the hovered text had
        // dropped its word or vanished.
        gauge->hoverableArea().setHovered(false);
        EXPECT_EQ(gauge->calculateTextLine(*styles).free.text.toStdString(), c.freeText);
        // The measuring is done for every width, but only rows made at 800 points go on to be
        // dressed and kept for the picture.
        if (c.tableWidth != 800)
            continue;
        row->updateDescriptionWithIcon(folderIcon(QColor(0x9A, 0xA4, 0xAE)), 0, false,
                                       "Archive of the family photographs and home videos 2001-2026 (external drive).backup",
                                       "External HDD", c.capacity);
        row->updateOverviewButton(makeButton("Scan"), nullptr);
        row->performLayout();
        rows.push_back(row);
    }
    // As the narrowest window shows them, the first two plain, the others hovered.
    table.resize(800, int(rows.size()) * 50);
    QCoreApplication::processEvents();
    rows[2]->overviewState()->gauge()->hoverableArea().setHovered(true);
    rows[3]->overviewState()->gauge()->hoverableArea().setHovered(true);
    test::saveScreenshot(render(), QStringLiteral("source_rows_free_figure_800.png"));
}

TEST_F(QVSTItemViewTest, GaugeTextsTakeThePluralFormOfTheirFigure)
{
    // Texts in the application's own plural groups; the language is the texts'.
    auto table = TextTable::load(qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts");
    ASSERT_TRUE(table);
    // The group picks its first form for a figure of one and its second otherwise: 1 KB gives
    // "is", 2 KB gives "remain".
    table->setText("SourcePageView", "Source_Size_Used", "%1$@ #(is,are) used");
    table->setText("SourcePageView", "Source_Size_Free", "%1$@ #(remains,remain)");
    // This test's own table of texts is moved in here, ahead of the row, so the gauge finds the
    // altered wording. The local name hides the fixture's table, but addRow still uses the
    // fixture's.
    ScopedTextProvider texts(std::make_shared<TextTable>(std::move(*table)));
    auto row = addRow(0);
    row->updateGauge(true, 3000, 1000, 2000, 0, false, false);
    QVSTGaugePart* gauge = row->overviewState()->gauge();
    EXPECT_EQ(gauge->usedText().toStdString(), "1 KB is used");
    EXPECT_EQ(gauge->freeText().toStdString(), "2 KB remain");
    EXPECT_EQ(gauge->freeText(false).toStdString(), "2 KB") << "the bare figure has no word";
}

TEST_F(QVSTItemViewTest, DescriptionAndProgressTexts)
{
    // A capacity of 0 is shown as unlimited, while no capacity at all shows nothing, so the two
    // must not be confused.
    auto row = addRow(2);
    row->updateDescriptionWithIcon(folderIcon(Qt::gray), 0, false, "Cloud", "Dropbox", 0);
    EXPECT_EQ(row->overviewState()->sourceDescription().capacityString(), QStringLiteral("\u221E"));
    row->updateDescriptionWithIcon(QImage(), 0, false, "Cloud", "Dropbox", std::nullopt);
    EXPECT_TRUE(row->overviewState()->sourceDescription().capacityString().isEmpty());
    EXPECT_FALSE(row->overviewState()->sourceDescription().icon().isNull()) << "a null icon keeps the old one";

    row->updateDeletionProgress(true, true, 0.6, 1);
    EXPECT_TRUE(row->overviewState()->deletionProgress()->percentText().isEmpty()) << "phase 1 shows none";
    EXPECT_EQ(row->overviewState()->deletionProgress()->labelText(), "Purging");
    // Percentages are rounded to the nearest whole: 12.5 goes up to 13 and 0.4 goes down to 0.
    // Phase 2 shows them again after phase 1 did not.
    for (auto [progress, text] : {std::pair{0.125, "13%"}, std::pair{0.004, "0%"}, std::pair{0.6, "60%"}}) {
        row->updateDeletionProgress(true, true, progress, 2);
        EXPECT_EQ(row->overviewState()->deletionProgress()->percentText(), text) << progress;
    }

    row->setProgressStateWithAnimation(false);
    QVSTScanProgressPart* scan = row->progressState()->scanProgress();
    // A negative figure means the progress is unknown: the bar becomes indeterminate and the
    // stored progress reads 0, not -1.
    row->updateScanProgress(-1);
    EXPECT_TRUE(scan->progressBar().isIndeterminate());
    EXPECT_EQ(scan->progress(), 0);
    row->updateScanProgress(0.5);
    EXPECT_FALSE(scan->progressBar().isIndeterminate());
    // Both messages are stored side by side and the waiting flag decides which one is seen. That
    // is why the active message returns unchanged once waiting ends, without being set again.
    row->updateScanProgressActiveMessage("Scanning Documents");
    row->updateScanProgressWaitingMessage("Waiting for Home");
    row->updateScanProgressWaiting(true);
    EXPECT_TRUE(scan->progressBar().isIndeterminate());
    EXPECT_EQ(scan->messageLabel().text().text, "Waiting for Home");
    row->updateScanProgressWaiting(false);
    EXPECT_EQ(scan->messageLabel().text().text, "Scanning Documents");
    row->updateScanProgressActiveMessage("");
    EXPECT_TRUE(scan->messageLabel().text().text.isEmpty());
}

TEST_F(QVSTItemViewTest, AnErrorRowDrawsItsIconAtTheErrorOpacity)
{
    auto row = addRow(2);
    row->updateDescriptionWithIcon(folderIcon(QColor(0, 0, 255)), 0, false, "Box", "", std::nullopt);
    // The description was given while the row was in its overview, yet the error state's own part
    // shows it too, so it need not be set twice.
    row->setErrorState();
    QVSTSourceDescriptionPart& part = row->errorState()->sourceDescription();
    part.layer()->setNeedsDisplay();
    part.layer()->displayIfNeeded();
    const QImage drawn = part.layer()->contents();
    ASSERT_FALSE(drawn.isNull());
    const double scale = drawn.width() / part.layer()->bounds().width();
    // The middle of the icon: (16, 25) in the part.
    const QColor probe = drawn.pixelColor(int(16 * scale), int(25 * scale));
    // The icon is opaque at this spot, so the alpha found there is the opacity the part was drawn
    // with.
    EXPECT_NEAR(probe.alphaF(), styles->errorOpacity(), 0.02);

    // The overview's own part draws opaque.
    QVSTSourceDescriptionPart& overview = row->overviewState()->sourceDescription();
    // Drawn afresh as well, so that the two parts are compared on equal terms and the error look
    // is seen not to have spread to the overview.
    overview.layer()->setNeedsDisplay();
    overview.layer()->displayIfNeeded();
    EXPECT_NEAR(overview.layer()->contents().pixelColor(int(16 * scale), int(25 * scale)).alphaF(), 1.0, 0.02);
}

// A scanned figure that leaves out a folder below no scan read says so
// beside the figure, and says nothing more once it is all read.
TEST_F(QVSTItemViewTest, TheScannedFigureSaysWhenAFolderBelowWasNotRead)
{
    auto row = addRow(1);
    row->updateDescriptionWithIcon(folderIcon(QColor(0x4C, 0x81, 0xD9)), 0, false, "home", "Folder", std::nullopt);
    row->setReady(true);
    row->updateScannedBytes(true, 219'500'000);
    row->updateOverviewButton(makeButton("View"), nullptr);
    QVSTScannedSizePart* size = row->overviewState()->scannedSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text(), "219.5 MB");
    // The note is added to the figure's text and does not alter the figure. Turning the flag off
    // again restores the plain text.
    row->updateScannedUnread(true);
    EXPECT_EQ(size->text(), "219.5 MB, not all read");
    row->performLayout();
    table.resize(720, 50);
    QCoreApplication::processEvents();
    test::saveScreenshot(render(), QStringLiteral("source_row_unread_below.png"));
    row->updateScannedUnread(false);
    EXPECT_EQ(size->text(), "219.5 MB");
}

TEST_F(QVSTItemViewTest, FourRowsInTheirStates)
{
    auto volume = addRow(0);
    volume->updateDescriptionWithIcon(folderIcon(QColor(0x9A, 0xA4, 0xAE)), 0, false, "System",
                                      "Internal SSD", 500'000'000'000);
    // ext4 keeps 25 GB of its 88 GB free for root: the row says what is left.
    volume->updateGauge(true, 500'000'000'000, 412'000'000'000, 63'000'000'000, 25'000'000'000, false, true);
    volume->setReady(true);
    volume->updateOverviewButton(makeButton("View"), nullptr);

    auto scanning = addRow(1);
    scanning->updateDescriptionWithIcon(folderIcon(QColor(0x4C, 0x81, 0xD9)), 0, false, "Documents", "Folder",
                                        std::nullopt);
    // The progress state is entered before its message, figure and button are set, and without
    // animation, so the picture shows no half-finished fade.
    scanning->setProgressStateWithAnimation(false);
    scanning->updateScanProgressActiveMessage("Scanning Documents / Projects / quorvanta");
    scanning->updateScanProgress(0.42);
    scanning->updateProgressButton(makeButton("Stop"), nullptr);

    auto deleting = addRow(1);
    deleting->updateDescriptionWithIcon(folderIcon(QColor(0x4C, 0x81, 0xD9)), 1, false, "Downloads", "Folder",
                                        std::nullopt);
    deleting->setReady(true);
    deleting->updateScannedBytes(true, 3'400'000'000);
    deleting->updateDeletionProgress(true, true, 0.37, 0);
    deleting->updateOverviewButton(makeButton("View"), nullptr);

    auto cloud = addRow(2);
    cloud->updateDescriptionWithIcon(folderIcon(QColor(0x2E, 0x9E, 0xF0)), 0, false, "Dropbox", "Cloud Account", 0);
    // Set after the description and before the title and button, which belong to the error state.
    cloud->setErrorState();
    cloud->updateErrorTitle("Not Authorised", "The account's access was revoked; sign in again to scan it.");
    cloud->updateErrorButton(makeButton("Sign In"), nullptr);
    for (auto* row : {volume.get(), scanning.get(), deleting.get(), cloud.get()})
        row->performLayout();
    // With animation off the page sizes the window itself.
    table.resize(720, 200);
    // Lets the table handle its new size before it is drawn, so that all four rows of 50 points
    // are in the picture.
    QCoreApplication::processEvents();

    const QImage image = render();
    test::saveScreenshot(image, QStringLiteral("source_table_rows.png"));
    // Every row's background is drawn.
    for (int y : {25, 75, 125, 175})
        EXPECT_GT(test::pixel(image, 4, y * 2).alpha(), 200) << y;

    EXPECT_EQ(volume->overviewState()->gauge()->usedText(), "412 GB used");
    EXPECT_EQ(volume->overviewState()->gauge()->freeText(), "63 GB available");

    // Administrator mode: lilac backgrounds, bars and sizes.
    for (auto* row : {volume.get(), scanning.get(), deleting.get(), cloud.get()})
        row->setAdmin(true);
    // The earlier image is kept and the table drawn a second time, so the two can be compared
    // pixel by pixel.
    const QImage admin = render();
    test::saveScreenshot(admin, QStringLiteral("source_table_rows_admin.png"));
    // Pixel row 250 is point 125, inside the third row, which is the ready folder being deleted.
    EXPECT_NE(test::pixel(admin, 4, 250), test::pixel(image, 4, 250)) << "the ready folder turned lilac";
}

} // namespace
} // namespace qv
