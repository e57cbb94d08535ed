// The drop area's states and transitions, its ball and bar, and the drawer's
// geometry: the setters' collapse and animation rules, the messages of each
// state, and what a drag from elsewhere gets.

#include "collector/CZBall.h"
#include "collector/CZBar.h"
#include "collector/CZDrawerView.h"
#include "collector/CZDropAreaStates.h"
#include "collector/CZDropAreaView.h"
#include "collector/CollectorViewController.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/items/SizeFormatter.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXButton.h"
#include "uikit/render/CollapsibleStringPresenter.h"
#include "uikit/render/RunningStringPresenter.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CZDrawerViewStyles.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Expected wording is looked up by key through the same localization call, so tests that use it
// check which message is chosen and not how it is phrased.
QString reportText(const char* key)
{
    return QString::fromStdString(localizedString("ReportPageView", key));
}

// Drawer requests and button clicks go to separate lists, so a test can clear one and still
// compare the other.
class RecordingDropAreaDelegate final : public CZDropAreaViewDelegate {
public:
    void dropAreaUserDidRequestToMakeDrawerExpanded(CZDropAreaView&, int64_t request, bool animated) override
    {
        requests.emplace_back(request, animated);
    }
    void dropAreaUserDidClickDeleteButton(CZDropAreaView&) override { log.push_back("delete"); }
    void dropAreaUserDidClickStopCountdownButton(CZDropAreaView&) override { log.push_back("stop countdown"); }
    void dropAreaUserDidClickStopDeletionButton(CZDropAreaView&) override { log.push_back("stop deletion"); }
    // Answers yes to every drop. A refused drop therefore has to be refused by the view itself,
    // and an empty log proves that this was never asked.
    bool dropAreaUserWantsToDropDragging(CZDropAreaView&, const QDropEvent*) override
    {
        log.push_back("drop");
        return true;
    }
    void dropAreaUserWillRequestContextMenu(CZDropAreaView&) override {}
    // Each entry pairs the requested value with the animated flag. A request of 0 closes the
    // drawer and 1 opens it.
    std::vector<std::pair<int64_t, bool>> requests;
    std::vector<std::string> log;
};

// The drop area's state changes, seen as which transition ran animated: the
// hooks run inside the transition, so a probe state can tell.
struct ApplicationFirst {
    // As the first member of the fixture, this creates the application before the view is built.
    // Members are initialized in order of declaration, and a QWidget cannot be constructed without
    // an application.
    ApplicationFirst() { test::ensureApplication(); }
};

class DropAreaTest : public ::testing::Test {
protected:
    DropAreaTest()
    {
        view.resize(480, 50);
        view.setDelegate(&delegate);
        view.setStyles(CZDropAreaViewStylesShared());
        // Drops whatever was asked for during set-up, so that a test counts only its own requests.
        delegate.requests.clear();
    }
    QString barText() const { return test::dropAreaBarText(view); }
    // No value means that the ball has no text, which differs from holding "0" or an empty string.
    std::optional<QString> ballText() const { return view.ball()->textLayer().text(); }

    // The order of these members matters. They are destroyed in reverse, so the view goes first,
    // while its delegate, the clock, the texts and the application still exist.
    ApplicationFirst application;
    test::ScopedEnglishTexts texts;
    ManualClockScope clock{5.0};
    RecordingDropAreaDelegate delegate;
    CZDropAreaView view;
};

TEST_F(DropAreaTest, StylesBuildBallAndBarAndShowNoState)
{
    EXPECT_TRUE(view.ball());
    EXPECT_TRUE(view.bar());
    EXPECT_EQ(view.currentState(), nullptr);
    EXPECT_TRUE(view.rootLayer()->isHidden());
    EXPECT_EQ(view.ball()->frame(), QRectF(12, 0, 50, 50));
    // The bar starts where the ball ends, at 12 + 50 = 62, and takes the remaining 418 of the
    // view's 480 pixels.
    EXPECT_EQ(view.bar()->frame(), QRectF(62, 0, 480 - 62, 50));
    // Every title shares the widest button.
    EXPECT_GT(view.bar()->measuredButtonSize().width(), 0);
    // Ball and bar exist only while there are styles. Code that may run without them has to expect
    // null from both getters.
    view.setStyles(nullptr);
    EXPECT_FALSE(view.ball());
    EXPECT_FALSE(view.bar());
    EXPECT_EQ(view.currentState(), nullptr);
}

// One row of the table: "before" brings the view into the starting state, and only what "setter"
// does after that is measured.
struct SetterCase {
    const char* name;
    std::function<void(CZDropAreaView&)> before;
    std::function<void(CZDropAreaView&)> setter;
    // The single drawer request expected from the setter, or no value if it must leave the drawer
    // alone.
    std::optional<std::pair<int64_t, bool>> collapse;
    bool animated;
};

TEST_F(DropAreaTest, SettersCollapseAndAnimateByTheShownState)
{
    auto none = [](CZDropAreaView& v) { v.setStateNone(); };
    auto empty = [](CZDropAreaView& v) { v.setStateEmpty(); };
    auto dragging = [](CZDropAreaView& v) { v.setStateDragging(); };
    auto full = [](CZDropAreaView& v) { v.setStateFull(2000, 1000, 2, true); };
    auto readonly = [](CZDropAreaView& v) { v.setStateReadonly("Disk", false); };
    auto system = [](CZDropAreaView& v) { v.setStateSystem(QString("x"), {}, 2, false, false, false); };
    auto countdown = [](CZDropAreaView& v) { v.setStateCountdown(5, 1.0); };
    auto deleting = [](CZDropAreaView& v) { v.setStateDeleting(0.2, 0); };
    auto error = [](CZDropAreaView& v) { v.setStateError(false); };
    const std::pair<int64_t, bool> quietly{0, false};
    const std::pair<int64_t, bool> animatedly{0, true};
    // Setting the shown state again never asks for a collapse, nor does going to full from error
    // or dragging, so an open drawer survives a refresh. Entering read-only, system or none from
    // another state collapses without animation; the other collapses are animated. The transition
    // itself runs unanimated when either side is none or read-only, and for deletion progress.
    const SetterCase cases[] = {
        {"none to empty: nothing shown, no animation", none, empty, animatedly, false},
        {"empty to full", empty, full, animatedly, true},
        {"full to full refreshes", full, full, std::nullopt, true},
        {"error to full keeps the drawer", error, full, std::nullopt, true},
        {"dragging to full keeps the drawer", dragging, full, std::nullopt, true},
        {"empty to dragging", empty, dragging, std::nullopt, true},
        {"full to read-only", full, readonly, quietly, false},
        {"read-only to empty is not animated", readonly, empty, animatedly, false},
        {"read-only to read-only", readonly, readonly, std::nullopt, false},
        {"empty to system", empty, system, quietly, true},
        {"full to countdown", full, countdown, animatedly, true},
        {"countdown tick", countdown, countdown, std::nullopt, true},
        {"countdown to deleting", countdown, deleting, animatedly, true},
        {"deleting progress is not animated", deleting, deleting, std::nullopt, false},
        {"full to error", full, error, animatedly, true},
        {"full to none", full, none, quietly, false},
        {"none to none", none, none, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(view);
        // All rows share one view, so "before" may have made requests of its own while leaving the
        // previous row's final state. They must not count for the setter.
        delegate.requests.clear();
        Transaction::begin();
        c.setter(view);
        Transaction::commit();
        if (c.collapse) {
            // Has to be an ASSERT, since calling front() on an empty vector is undefined. It also
            // catches a setter that asks twice.
            ASSERT_EQ(delegate.requests.size(), 1u);
            EXPECT_EQ(delegate.requests.front(), *c.collapse);
        } else {
            EXPECT_TRUE(delegate.requests.empty());
        }
        EXPECT_EQ(view.lastTransitionWasAnimated(), c.animated);
    }
}

// The ball holds the number and the bar begins with its unit, as the list
// writes the same size: items of zero size are "0" and "B" too.
TEST_F(DropAreaTest, FullTexts)
{
    // With base 1000, a size of 2,500,000 is divided twice and becomes 2.5 MB. The last two rows
    // differ only in the item count, which must not change the texts.
    const struct {
        uint64_t size;
        uint64_t items;
        const char* ball;
        const char* bar;
    } rows[] = {
        {0, 3, "0", "B collected for deletion"},
        {12, 1, "12", "B collected for deletion"},
        {2'500'000, 1, "2.5", "MB collected for deletion"},
        {2'500'000, 2, "2.5", "MB collected for deletion"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        view.setStateFull(row.size, 1000, row.items, true);
        EXPECT_EQ(ballText(), QString::fromLatin1(row.ball));
        EXPECT_EQ(barText(), QString::fromLatin1(row.bar));
        // Joins the two halves again: "2.5" from the ball, a space and the bar's first word "MB"
        // must equal the formatter's "2.5 MB". If the ball had no text, value_or supplies an empty
        // string and the comparison fails without throwing.
        EXPECT_EQ(ballText().value_or(QString()) + " " + barText().section(' ', 0, 0),
                  QString::fromStdString(SizeFormatter::formatSize(row.size, 1000).fullString()))
            << "written as the list writes it";
    }
    // The item count, not the size, decides what counts as empty. Size 0 with 3 items showed "0"
    // above; size 0 with no items leaves the ball without text and gives the bar another message.
    view.setStateFull(0, 1000, 0, true);
    EXPECT_EQ(barText(), reportText("Report_Collector_Message_FullNoItems"));
    EXPECT_FALSE(ballText());
    view.setStateFull(2'500'000, 1000, 1, true);
    // The unit is the highlighted middle part, the one that may not shrink.
    EXPECT_EQ(view.bar()->collapsibleTextPresenter().flexibleTextPartIndex(), 1u);
    EXPECT_EQ(view.bar()->collapsibleTextPresenter().textParts().at(1).text, QStringLiteral("MB"));
}

TEST_F(DropAreaTest, DeletionTextsRoundHalfAwayAndPhaseOneHasNoPercentage)
{
    const QString deleting = reportText("Report_Collector_Message_DeletionProgress");
    const QString purging = reportText("Report_Collector_Message_DeletionPurging");
    const QString snapshots = reportText("Report_Collector_Message_DeletionScanningSnapshots");
    // Progress becomes a whole percentage: 0.005 is 0.5 percent and rounds up to 1, while 0.004 is
    // 0.4 and gives 0. Phase 1 shows its message alone, even with a progress of 0.5. Phase 7 has
    // no message of its own here and reads like phase 0.
    struct Case {
        double progress;
        uint8_t phase;
        QString text;
    } cases[] = {
        {0.005, 0, deleting + " 1%"}, {0.004, 0, deleting + " 0%"},  {0.5, 1, purging},
        {0.5, 2, purging + " 50%"},   {0.25, 3, snapshots + " 25%"}, {1.0, 7, deleting + " 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        view.setStateDeleting(c.progress, c.phase);
        EXPECT_EQ(barText(), c.text);
    }
}

TEST_F(DropAreaTest, CountdownTickShowsTheNumberAndIntervalZeroKeepsIt)
{
    view.setStateCountdown(5, 1.0);
    EXPECT_EQ(ballText(), QStringLiteral("5"));
    view.setStateCountdown(4, 1.0);
    EXPECT_EQ(ballText(), QStringLiteral("4"));
    // An interval of zero leaves the number alone: 3 is passed in, yet the ball still shows the 4
    // of the last real tick.
    view.setStateCountdown(3, 0.0);
    EXPECT_EQ(ballText(), QStringLiteral("4"));
    EXPECT_TRUE(view.ball()->ringMiddleLayer().visibleSectors() == 5);
    EXPECT_TRUE(view.ball()->ringOuterLayer().visibleSectors() == 10);
}

// Held by a question, the countdown says so: the bar's words, its button
// (disabled, nothing to stop) and the ball's number, which no longer fades.
// Let go, the count's words and Stop come back.
TEST_F(DropAreaTest, AHeldCountdownSaysItIsHeld)
{
    view.setStateCountdown(4, 1.0);
    // The count stays at 4 and only the held flag changes, so every difference checked below comes
    // from the flag.
    view.setStateCountdown(4, 1.0, true);
    EXPECT_EQ(barText(), QStringLiteral("Deletion on hold while Quorvanta asks whether to quit"));
    EXPECT_EQ(view.bar()->buttonTitle(), reportText("Report_Collector_Button_OnHold"));
    EXPECT_TRUE(view.bar()->isButtonDisabled());
    EXPECT_EQ(ballText(), QStringLiteral("4"));
    EXPECT_EQ(view.ball()->textLayer().layer()->opacity(), 1.0);
    // Full opacity alone is not enough. A fade left on the layer would go on changing what is
    // drawn, so the animation has to be gone as well.
    EXPECT_FALSE(view.ball()->textLayer().layer()->animation(QStringLiteral("opacity")));
    delegate.log.clear();
    // Calls the view's handler directly, past the disabled button. The handler itself therefore
    // has to ignore the click while the countdown is held.
    view.barButtonDidClick(*view.bar());
    EXPECT_TRUE(delegate.log.empty()) << "the question answers for a held countdown";

    view.setStateCountdown(4, 1.0, false);
    EXPECT_EQ(barText(), QStringLiteral("Deleting collected items in a few seconds"));
    EXPECT_EQ(view.bar()->buttonTitle(), reportText("Report_Collector_Button_Stop"));
    EXPECT_FALSE(view.bar()->isButtonDisabled());
    view.barButtonDidClick(*view.bar());
    EXPECT_EQ(delegate.log, std::vector<std::string>{"stop countdown"});
}

TEST_F(DropAreaTest, SystemMessages)
{
    struct Case {
        int64_t status;
        std::optional<QString> name;
        QString creator;
        QString expected;
    } cases[] = {
        {2, QString("Sys\ntem\r"), {}, "“System” belongs to the system and cannot be removed."},
        {2, std::nullopt, {}, "“???” belongs to the system and cannot be removed."},
        {3, QString("Doc"), "Dropbox", "“Doc” can only be deleted in Dropbox."},
        {5, QString("Locked"), {}, "“Locked” is read-only and cannot be deleted."},
        {14, QString("snap-1"), {}, "This snapshot was made by “snap-1”."},
        {14, QString("snap-1"), "Backup Tool", "This snapshot was made by “Backup Tool”."},
        {8, QString("x"), {}, reportText("Report_Collector_Message_FreeSpace")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        view.setStateSystem(c.name, c.creator, c.status, false, false, false);
        EXPECT_EQ(barText(), c.expected);
        EXPECT_FALSE(barText().contains('\n'));
    }
    // The ring's bar grows across the middle ring while shown and hides after.
    ASSERT_TRUE(view.ball()->ringMiddleLayer().bar());
    // A ring without any bar also reports false here, as the ring test below shows. Only together
    // with the check of bar() above does this mean that a bar is showing.
    EXPECT_FALSE(view.ball()->ringMiddleLayer().isBarHidden());
    view.setStateEmpty();
    EXPECT_TRUE(view.ball()->ringMiddleLayer().isBarHidden());
}

TEST_F(DropAreaTest, ErrorButtonsAndDisabledDelete)
{
    // Set before any state is shown and kept across state changes. It affects the button only
    // while that button means delete, so the same setting gives an enabled View and a disabled
    // Delete.
    view.setDeleteButtonDisabled(true);
    view.setStateError(true);
    EXPECT_EQ(view.bar()->buttonTitle(), reportText("Report_Collector_Button_View"));
    EXPECT_FALSE(view.bar()->isButtonDisabled()) << "the View button is not a delete button";
    view.setStateError(false);
    EXPECT_EQ(view.bar()->buttonTitle(), reportText("Report_Collector_Button_Delete"));
    EXPECT_TRUE(view.bar()->isButtonDisabled());
    // Delete from the error state closes the drawer first.
    delegate.requests.clear();
    view.barButtonDidClick(*view.bar());
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0], std::make_pair(int64_t(0), true));
    EXPECT_EQ(delegate.log.back(), "delete");
    view.setStateError(true);
    delegate.requests.clear();
    // The same handler now asks to open the drawer (1) where it asked to close it (0) before. What
    // a click does follows from the state's flag, not from the button.
    view.barButtonDidClick(*view.bar());
    EXPECT_EQ(delegate.requests.at(0), std::make_pair(int64_t(1), true));
}

TEST_F(DropAreaTest, ClicksByState)
{
    view.setStateFull(10, 1000, 1, false);
    delegate.requests.clear();
    view.emulateClick();
    EXPECT_EQ(delegate.requests.at(0), std::make_pair(int64_t(-1), true));
    // This click and the next two are made in three different states and compared together at the
    // end. That checks the message of each state, their order, and that no click reports twice.
    view.barButtonDidClick(*view.bar());
    view.setStateCountdown(3, 1.0);
    view.barButtonDidClick(*view.bar());
    view.setStateDeleting(0.1, 0);
    view.barButtonDidClick(*view.bar());
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"delete", "stop countdown", "stop deletion"}));
    delegate.requests.clear();
    // While deleting, a click on the area itself does nothing to the drawer, unlike the same click
    // in the full state above.
    view.emulateClick();
    EXPECT_TRUE(delegate.requests.empty());
}

TEST_F(DropAreaTest, ADragFromElsewhereIsRefusedAndNeverInside)
{
    // The view accepts this type and the drag below offers it, so the refusal cannot be put down
    // to a type mismatch.
    view.registerForDraggedTypes({QString::fromLatin1(ItemPasteboardType)});
    QWidget parent;
    view.setParent(&parent);
    QMimeData data;
    data.setData(QString::fromLatin1(ItemPasteboardType), QByteArray());
    // Built by hand, with no drag started in this application, so the event has no source object.
    // That is how Qt presents a drag coming from another program.
    QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(view.isDraggingInside());
    // Sent even though the enter event was refused, a sequence Qt would not normally deliver. It
    // shows that the drop handler refuses by itself and does not depend on the earlier answer.
    QDropEvent drop(QPointF(20, 20), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_TRUE(delegate.log.empty()) << "the delegate is never asked";
    // The view is a member of the fixture and outlives the local parent. A QWidget deletes its
    // children when destroyed, so without this the parent would delete an object that was not
    // allocated on the heap.
    view.setParent(nullptr);
}

TEST(BallTest, RingsSectorsAndText)
{
    test::ensureApplication();
    CZBallRingLayer ring(QPointF(25, 25), QSizeF(50, 50));
    ring.setColor(Qt::red, 40, 0, 15, 0);
    EXPECT_EQ(ring.layer()->backgroundColor(), QColor(Qt::red)) << "inner width 0 is a disc";
    EXPECT_EQ(ring.layer()->borderWidth(), 0);
    // The border is half the difference of the two diameters: (50 - 46) / 2 = 2. The 5 is a set of
    // bits, binary 0101, so masks 0 and 2 are opaque and mask 1 is not.
    ring.setColor(Qt::red, 50, 46, 5, 1);
    EXPECT_EQ(ring.layer()->borderWidth(), 2);
    EXPECT_EQ(ring.maskLayers()[0]->frame(), QRectF(26, 0, 24, 24));
    EXPECT_EQ(ring.maskLayers()[0]->opacity(), 1);
    EXPECT_EQ(ring.maskLayers()[1]->opacity(), 0);
    EXPECT_EQ(ring.maskLayers()[2]->opacity(), 1);
    ring.setColor(Qt::red, 50, 46, 0, 0);
    for (const auto& mask : ring.maskLayers())
        EXPECT_EQ(mask->opacity(), 0) << "no sectors hide the ring";
    EXPECT_FALSE(ring.isBarHidden()) << "no bar yet";

    CZBallTextLayer text(QPointF(25, 25), QSizeF(50, 50));
    text.setTextStyles(CZDropAreaViewStylesShared()->full()->textBall());
    text.setText(QStringLiteral("12"));
    // Remembers the count after the first drawing, so the check does not depend on how many
    // drawings the set-up needed.
    const int drawn = text.drawCount();
    text.setText(QStringLiteral("12"));
    EXPECT_EQ(text.drawCount(), drawn) << "the same text is not drawn again";
    // Removing the text hides the layer through its opacity; the layer itself stays and can be
    // shown again.
    text.setText(std::nullopt);
    EXPECT_EQ(text.layer()->opacity(), 0);
}

TEST(BarTest, EmptyTitleHidesTheButtonAndTheTextRunsToTheEnd)
{
    test::ensureApplication();
    auto styles = CZDropAreaViewStylesShared();
    CZBar bar(styles->bar());
    bar.measureButtonSizeByTitle(QStringLiteral("A much longer title"), styles->barMeasureButton());
    const QSizeF wide = bar.measuredButtonSize();
    // The measured size is the largest seen so far. Titles can thus be measured in any order, and
    // a short one coming last does not narrow the button for the others.
    bar.measureButtonSizeByTitle(QStringLiteral("S"), styles->barMeasureButton());
    EXPECT_EQ(bar.measuredButtonSize(), wide) << "the measured size never shrinks";
    bar.setFrame(QRectF(0, 0, 400, 50));
    bar.setButtonStyles(styles->full()->button());
    bar.setButtonTitle(QString());
    bar.setTextParts({AttributedText(QStringLiteral("x"), {})}, 0);
    // The layout is run by hand so that the visibility and the frames read below reflect the title
    // and text just set.
    bar.performLayout();
    EXPECT_FALSE(bar.isButtonVisible());
    EXPECT_EQ(bar.collapsibleTextPresenter().frame().right(), 400 - styles->bar()->marginRightText());
    bar.setButtonTitle(QStringLiteral("Delete"));
    bar.performLayout();
    EXPECT_TRUE(bar.isButtonVisible());
    // With a title, the text must end before the button, and the button takes at least the
    // measured width from the bar's right end.
    EXPECT_LT(bar.collapsibleTextPresenter().frame().right(), 400 - wide.width());
}

TEST(DrawerTest, HeightsAndClipping)
{
    test::ensureApplication();
    ManualClockScope clock(1.0);
    QWidget page;
    page.resize(400, 300);
    // Declared after its parent, so it is destroyed first and leaves the page's list of children.
    // In the other order the page would try to delete a drawer that lives on the stack.
    CZDrawerView drawer(&page);
    auto styles = CZDrawerViewStylesShared();
    drawer.setStyles(styles);
    // The second value is the drawer's bottom edge, which stays in place while the height grows
    // upwards from it.
    drawer.setBaseFrame(40, 280, 340);
    const double rows = styles->itemTable()->rowHeight();
    EXPECT_EQ(styles->minTableHeight(), 4 * rows);
    // Expanded without animation, so the final frame can be read at once.
    drawer.setExpanded(true, false);
    EXPECT_TRUE(drawer.isExpanded());
    EXPECT_DOUBLE_EQ(drawer.frame().height(), 4 * rows + 46) << "an empty drawer opens to four rows";
    EXPECT_DOUBLE_EQ(drawer.frame().bottom(), 280);
    // Close to the top edge the minimum still wins.
    drawer.setBaseFrame(40, 30, 340);
    // Only 30 pixels lie between the new bottom edge and the top of the page, less than the 46
    // that is added to the four rows. The height stays the same, so the drawer reaches past the
    // top.
    drawer.updateExpandedHeightWithAnimation(false);
    EXPECT_DOUBLE_EQ(drawer.frame().height(), 4 * rows + 46);
    drawer.setExpanded(false, false);
    EXPECT_TRUE(drawer.isHidden());
    EXPECT_EQ(drawer.frame().height(), 0);
    // The clipping outline leaves the ball's disc out at the bar's mid-line.
    const QPainterPath path = drawer.newClippingPath(QSizeF(300, 200));
    EXPECT_FALSE(path.contains(QPointF(2, 200 - 13)));
    EXPECT_TRUE(path.contains(QPointF(150, 100)));
    // At the same height as the first point but further right, this one is inside. The cut-out is
    // therefore limited to the left end and does not run along the whole bottom edge.
    EXPECT_TRUE(path.contains(QPointF(40, 200 - 13)));
}

} // namespace
} // namespace qv
