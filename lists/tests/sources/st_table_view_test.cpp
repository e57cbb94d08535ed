// The generic source table: where rows go in its lists, how its operations
// grow and shrink the window through the delegate, slide and fade rows, and
// run one at a time. Time is the stepped media clock.

#include "lists/sources/STItemViewEnumerator.h"
#include "lists/sources/STItemViewOperations.h"
#include "lists/sources/STTableView.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Tests the table from its offset arithmetic up to complete animated operations. The fixture joins
// a table to a recording delegate: the table asks it for list counts and height limits and
// requests window resizes, and the delegate applies each resize straight back to the table. The
// counts are kept by hand, so a test changes them before it adds or removes a row. Animations move
// on only through MediaClock::advance, which lets a test look at a slide or fade halfway and then
// step past its end.
class PlainRow : public STItemView {
public:
    explicit PlainRow(STItemViewContext* context) : STItemView(context)
    {
        state = std::make_shared<STItemState>(this, false);
        state->stateLayer()->setBackgroundColor(QColor(60, 90, 140));
        addItemState(state, true);
        setCurrentStateWithoutAnimation(state.get());
    }
    // Kept by the row so that tests can read the state's layer, both its model values and what is
    // on screen.
    std::shared_ptr<STItemState> state;
};

// Answers the counts, limits and resizes as the source page would, and records the resizes.
class RecordingDelegate : public STTableViewDelegate {
public:
    std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView&) override { return counts; }
    double sourceTableViewDidRequestMinHeight(STTableView&) override { return minHeight; }
    double sourceTableViewDidRequestMaxHeight(STTableView&) override { return maxHeight; }
    void sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta, double duration) override
    {
        // Records the request before applying it, so a test can check the exact delta and duration
        // as well as the resulting height.
        resizes.emplace_back(delta, duration);
        table.resize(table.width(), int(table.height() + delta));
    }
    void sourceTableViewDidScrollToPosition(STTableView&, double y) override { scrolls.push_back(y); }

    // What the table is told, independent of the rows it really holds; tests keep the two in step
    // through bump.
    std::vector<size_t> counts;
    double minHeight = 0;
    // Roomy by default, so the window can grow. Tests lower it to the current height to force rows
    // to slide instead.
    double maxHeight = 1000;
    std::vector<std::pair<double, double>> resizes;
    std::vector<double> scrolls;
};

// A header or footer of a fixed height that records how it is shown.
class Band : public STNonScrollableViewProtocol {
public:
    explicit Band(double height) : layer(Layer::create()), height(height)
    {
        // With the anchor in the top left corner, the layer's position is the frame origin, which
        // the origin methods below rely on.
        layer->setAnchorPoint({0, 0});
        layer->setBounds({0, 0, 0, height});
        layer->setHidden(true);
    }
    void addToSuperlayer(Layer& superlayer) override { superlayer.addSublayer(layer); }
    void removeFromSuperlayer() override { layer->removeFromSuperlayer(); }
    // Moves the layer to its destination first and then animates from the old position.
    // frameOrigin() thus gives the destination while the band is still sliding.
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate) override
    {
        const QPointF from = layer->position();
        layer->setPosition(origin);
        auto animation = BasicAnimation::make(QStringLiteral("position"), AnimationValue(from), AnimationValue(origin),
                                              duration);
        animation->setDelegate(delegate);
        layer->addAnimation(*animation, QStringLiteral("position"));
    }
    void connectToIxHost(IXHostProtocol*) override {}
    void disconnectFromIxHost(IXHostProtocol*) override {}
    QPointF frameOrigin() const override { return layer->position(); }
    void setFrameOrigin(const QPointF& origin) override { layer->setPosition(origin); }
    QSizeF frameSize() const override { return {layer->bounds().width(), height}; }
    // Takes only the width. A 30-point band given a size of 300 by 99 stays 30 points high.
    void setFrameSize(const QSizeF& size) override { layer->setBounds({0, 0, size.width(), height}); }
    bool showing() const override { return !layer->isHidden(); }
    void setShowing(bool showing) override { layer->setHidden(!showing); }
    bool sticksToBottom() const override { return sticks; }
    void setSticksToBottom(bool s) override { sticks = s; }

    LayerPtr layer;
    double height;
    bool sticks = false;
};

// The durations in the tests follow from these values. At 400 points a second a 50-point row
// slides in 0.125 seconds and a row with its separator, 55 points, in 0.1375; a fade takes 0.15.
// The tests step the clock by slightly more than that.
std::shared_ptr<STTableViewStyles> tableStyles(double separator)
{
    auto styles = std::make_shared<STTableViewStyles>();
    styles->setRowHeight(50);
    styles->setSeparatorHeight(separator);
    styles->setFadeAnimationDuration(0.15);
    styles->setHorzSlideAnimationDuration(0.25);
    styles->setVertSlideAnimationSpeed(400);
    styles->setVertSlideNonScrollableAnimationSpeed(150);
    styles->scroll()->setBarWidth(8);
    styles->scroll()->setBarMargin(2);
    styles->scroll()->setLineSize(50);
    return styles;
}

TEST(STItemViewEnumeratorTest, TopsSlotsAndBottomOffsets)
{
    auto r1 = std::make_shared<STItemView>(nullptr);
    auto r2 = std::make_shared<STItemView>(nullptr);
    auto r3 = std::make_shared<STItemView>(nullptr);
    // The empty middle list is the point of the layout: it must not add a separator of its own
    // unless a row is about to go into it.
    const STViewLists lists{{r1}, {}, {r2, r3}};

    struct Step {
        STItemView* row;
        double top;
        bool after;
    };
    // Runs the enumerator to its end. The offsets are read after each nextObject(), when they
    // belong to the row just returned; once the walk is over, currTopOffset() gives the end of the
    // content.
    auto walk = [](STItemViewEnumerator& e) {
        std::vector<Step> steps;
        while (STItemView* row = e.nextObject())
            steps.push_back({row, e.currTopOffset(), e.afterInsertionPoint()});
        return steps;
    };

    // The first row covers 0 to 50, one separator brings the next list to 55, and its second row
    // starts at 105 and ends at 155.
    STItemViewEnumerator plain(lists, 0, 50, 5);
    const auto tops = walk(plain);
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_EQ(tops[0].top, 0);
    EXPECT_EQ(tops[1].top, 55) << "an empty list adds no separator";
    EXPECT_EQ(tops[2].top, 105);
    EXPECT_EQ(plain.currTopOffset(), 155) << "the tail";
    EXPECT_EQ(plain.overallIndexOfItem(r3.get()), 2u);
    EXPECT_EQ(plain.overallIndexOfItem(nullptr), STNotFound);

    // The slot is the start of list 1. It takes 55 to 105, and another separator puts the next
    // list at 110, so the later rows lie 55 lower than in the plain walk.
    STItemViewEnumerator slotted(lists, 1, 0, 0, 50, 5);
    const auto withSlot = walk(slotted);
    ASSERT_EQ(withSlot.size(), 3u);
    EXPECT_EQ(slotted.insertionTop(), 55) << "the empty list taking the slot has its separator";
    EXPECT_EQ(withSlot[0].top, 0);
    EXPECT_FALSE(withSlot[0].after);
    EXPECT_EQ(withSlot[1].top, 110);
    EXPECT_TRUE(withSlot[1].after);
    EXPECT_EQ(withSlot[2].top, 160);
    EXPECT_TRUE(withSlot[2].after);
    EXPECT_EQ(slotted.currTopOffset(), 210);

    // Counts upward from the bottom edge: the last row is at 0, the one above it at 50, and the
    // first row at 50 + 50 + 5 = 105.
    STItemViewReverseEnumerator reverse(lists, 0, 50, 5);
    std::vector<std::pair<STItemView*, double>> bottoms;
    while (STItemView* row = reverse.nextObject())
        bottoms.emplace_back(row, reverse.currBottomOffset());
    EXPECT_EQ(bottoms, (std::vector<std::pair<STItemView*, double>>{{r3.get(), 0}, {r2.get(), 50}, {r1.get(), 105}}));
}

class STTableViewTest : public ::testing::Test {
protected:
    STTableViewTest()
    {
        test::ensureApplication();
        table.setStyles(tableStyles(5));
        table.setDelegate(&delegate);
        table.resize(300, 0);
        table.show();
        // Lets Qt deliver the events still pending from the resize and the show before a test
        // starts measuring.
        QCoreApplication::processEvents();
    }
    std::shared_ptr<PlainRow> makeRow() { return std::make_shared<PlainRow>(&table); }
    // Adds a row with animation off, keeping the window's height as it is.
    std::shared_ptr<PlainRow> placeRow(size_t list)
    {
        auto row = makeRow();
        // The count goes up before the row is added, because the table takes its document height
        // from the delegate's counts.
        bump(list);
        table.setAnimationDisabled(true);
        table.addItemView(row, list, STNotFound, false);
        // Animation is off only for the setup, so the operation under test runs animated.
        table.setAnimationDisabled(false);
        return row;
    }
    // Lists up to the given index are created with a count of 0. A negative step needs a count at
    // least that large, as the counts are unsigned.
    void bump(size_t list, int by = 1)
    {
        if (delegate.counts.size() <= list)
            delegate.counts.resize(list + 1);
        delegate.counts[list] += by;
    }
    // The table may not have made a list yet, so an index past the end means that the row is not
    // there.
    bool inList(size_t list, const STItemView* row) const
    {
        const auto& lists = table.viewLists();
        return list < lists.size()
            && std::any_of(lists[list].begin(), lists[list].end(), [&](const auto& r) { return r.get() == row; });
    }

    // Members are built in declaration order and before the constructor's body. This one comes
    // first so that the application exists when the table, a widget, is constructed.
    struct Application {
        Application() { test::ensureApplication(); }
    } application;
    // Declared ahead of the table so that the manual clock and the delegate outlive it, as members
    // are destroyed in reverse order.
    ManualClockScope clock{100};
    RecordingDelegate delegate;
    STTableView table;
};

TEST_F(STTableViewTest, AddingBelowTheMaximumGrowsTheWindowWithoutASlide)
{
    placeRow(0);
    table.resize(300, 50);
    QCoreApplication::processEvents();

    auto first = makeRow();
    bump(1);
    table.addItemView(first, 1, STNotFound, false);
    ASSERT_EQ(delegate.resizes.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.resizes[0].first, 55) << "a row and the separator of a list that was empty";
    // The window grows at the vertical slide speed: 55 points at 400 a second take 0.1375 seconds.
    EXPECT_DOUBLE_EQ(delegate.resizes[0].second, 55.0 / 400);
    EXPECT_TRUE(inList(1, first.get())) << "nothing to slide: placed at once";
    EXPECT_EQ(first->frame(), QRectF(0, 55, 300, 50));
    EXPECT_FALSE(table.tailView().rootLayer()->hasAnimations());
    // The row is already at its final frame; only the opacity on screen starts from 0.
    EXPECT_NEAR(first->state->stateLayer()->presentation().opacity, 0, 1e-9) << "fading in";
    // Longer than the 0.15 second fade, so the row must be fully opaque afterwards.
    MediaClock::advance(0.2);
    EXPECT_EQ(first->state->stateLayer()->presentation().opacity, 1);

    auto second = makeRow();
    bump(1);
    table.addItemView(second, 1, STNotFound, false);
    ASSERT_EQ(delegate.resizes.size(), 2u);
    // List 1 now has a row, so no new separator is due. The second row starts at 55 + 50 = 105 and
    // the window ends at 50 + 55 + 50 = 155.
    EXPECT_DOUBLE_EQ(delegate.resizes[1].first, 50);
    EXPECT_EQ(second->frame(), QRectF(0, 105, 300, 50));
    EXPECT_EQ(table.height(), 155);
}

TEST_F(STTableViewTest, AddingAtTheMaximumSlidesRowsAndScrollsToTheBottom)
{
    // Two rows of 50 fill this height exactly, so a third cannot be given room by growing the
    // window.
    delegate.maxHeight = 100;
    auto r1 = placeRow(0);
    auto r2 = placeRow(0);
    table.resize(300, 100);
    QCoreApplication::processEvents();
    delegate.resizes.clear();

    auto added = makeRow();
    bump(0);
    table.addItemView(added, 0, 0, true);
    EXPECT_TRUE(delegate.resizes.empty()) << "the window is at its maximum";
    EXPECT_FALSE(inList(0, added.get())) << "waits for the slide";
    const Animation* tail = table.tailView().rootLayer()->animation(QStringLiteral("position"));
    ASSERT_TRUE(tail);
    // One 50-point row at 400 points a second. The tail stands for the end of the content and
    // slides along with the rows.
    EXPECT_DOUBLE_EQ(tail->duration(), 0.125);
    EXPECT_EQ(r1->frameOrigin(), QPointF(0, 50)) << "rows after the slot move down one row";
    EXPECT_EQ(r2->frameOrigin(), QPointF(0, 100));
    // Three rows make 150 points in a window of 100, so the bottom is reached at an offset of -50.
    EXPECT_EQ(table.itemsLayer().position(), QPointF(0, -50)) << "scrolled to the bottom";
    EXPECT_FALSE(table.scrollWidget().isVertScrollbarEnabled()) << "no scrolling while rows move";

    // Just past the 0.125 second slide. Its end puts the row into the list and turns the scrollbar
    // back on.
    MediaClock::advance(0.13);
    EXPECT_TRUE(inList(0, added.get()));
    EXPECT_EQ(added->frameOrigin(), QPointF(0, 0));
    EXPECT_EQ(table.scrollWidget().scrollOffset(), QPointF(0, -50));
    EXPECT_TRUE(table.scrollWidget().isVertScrollbarEnabled());
}

TEST_F(STTableViewTest, WithAnimationDisabledARowIsInPlaceAndOpaqueAtOnce)
{
    auto row = makeRow();
    // Leaves counts of 0, 0 and 1, so the row goes into a list with two empty ones before it.
    bump(2);
    table.setAnimationDisabled(true);
    table.addItemView(row, 2, STNotFound, true);
    EXPECT_TRUE(inList(2, row.get())) << "lists 0 and 1 were made on the way";
    EXPECT_EQ(table.viewLists().size(), 3u);
    EXPECT_EQ(row->opacity(), 1);
    EXPECT_EQ(row->state->stateLayer()->presentation().opacity, 1);
    // The table still has height 0 and the limit is 1000, so there was room to grow; the resize is
    // left out because animation is off.
    EXPECT_TRUE(delegate.resizes.empty()) << "an added row never grows the window without animation";
}

TEST_F(STTableViewTest, QueuedOperationsRunStrictlyInOrder)
{
    // One row already fills the window, so both additions need a slide of 0.125 seconds and cannot
    // finish at once.
    delegate.maxHeight = 50;
    placeRow(0);
    table.resize(300, 50);
    QCoreApplication::processEvents();

    auto a = makeRow();
    auto b = makeRow();
    // Both rows are counted up front, although the second operation has to wait for the first.
    bump(0, 2);
    table.addItemView(a, 0, 0, false);
    table.addItemView(b, 0, 0, false);
    // The count includes the operation that is running: the first is already under way here, and
    // the second alone still counts as 1 further down.
    EXPECT_EQ(table.operationQueue().pendingCount(), 2u);
    EXPECT_FALSE(inList(0, a.get()));
    EXPECT_FALSE(inList(0, b.get()));
    MediaClock::advance(0.13);
    EXPECT_TRUE(inList(0, a.get()));
    EXPECT_FALSE(inList(0, b.get())) << "the second starts only when the first completes";
    EXPECT_EQ(table.operationQueue().pendingCount(), 1u);
    // The second slide began when the first ended, so it needs a step of its own.
    MediaClock::advance(0.13);
    ASSERT_TRUE(inList(0, b.get()));
    // Both asked for index 0. The first went ahead of the existing row and the second then ahead
    // of the first, which gives b, a and the old row.
    EXPECT_EQ(table.viewLists()[0].front(), b) << "inserted at index 0 after a";
    EXPECT_EQ(table.viewLists()[0][1], a);
    EXPECT_EQ(table.operationQueue().pendingCount(), 0u);
}

TEST_F(STTableViewTest, RemovingTheLastRowOfAListRemovesItsSeparator)
{
    auto volume = placeRow(0);
    auto folder = placeRow(1);
    // Two rows and the separator between their lists: 50 + 5 + 50.
    table.resize(300, 105);
    QCoreApplication::processEvents();
    EXPECT_EQ(folder->frameOrigin(), QPointF(0, 55));

    // The count drops before the removal, so the height worked out from the counts already leaves
    // the row out.
    bump(1, -1);
    table.removeItemView(folder, 1);
    EXPECT_TRUE(table.erasingItemView()) << "fading out first";
    EXPECT_TRUE(delegate.resizes.empty());
    // Past the 0.15 second fade. Only then does the window shrink, by the row and the separator
    // that its list no longer needs: 50 + 5 = 55.
    MediaClock::advance(0.16);
    ASSERT_EQ(delegate.resizes.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.resizes[0].first, -55);
    EXPECT_FALSE(inList(1, folder.get()));
    EXPECT_FALSE(folder->addedToSuperLayer());
    EXPECT_FALSE(table.erasingItemView());
    EXPECT_EQ(table.height(), 50);
    EXPECT_EQ(table.tailView().frameOrigin(), QPointF(0, 50));
}

TEST_F(STTableViewTest, ScrollingRoundsHalvesAwayFromZeroAndReportsOnlyMoves)
{
    for (int i = 0; i < 6; ++i)
        placeRow(0);
    // Six rows make 300 points in a window of 100, so offsets from 0 to -200 are within range.
    table.resize(300, 100);
    QCoreApplication::processEvents();
    delegate.scrolls.clear();
    // The offset may be fractional but the layer sits on whole points: -10.5 goes to -11, while
    // -10.4 goes to -10.
    table.scrollWidget().setLimitedScrollOffset({0, -10.5}, false, nullptr);
    EXPECT_EQ(table.itemsLayer().position(), QPointF(0, -11));
    table.scrollWidget().setLimitedScrollOffset({0, -10.4}, false, nullptr);
    EXPECT_EQ(table.itemsLayer().position(), QPointF(0, -10));
    const size_t heard = delegate.scrolls.size();
    table.scrollWidget().setLimitedScrollOffset({0, -10.4}, false, nullptr);
    EXPECT_EQ(delegate.scrolls.size(), heard) << "an unchanged position is not reported";

    // The fourth row (top 150) lies below the 100-point clip area.
    table.scrollToItemView(*table.viewLists()[0][3]);
    // The row spans 150 to 200. Scrolling by 100 is just enough to bring its bottom edge to the
    // lower edge of the clip area.
    EXPECT_EQ(table.itemViewFrameWithScrollOffset(*table.viewLists()[0][3]).bottom(), 100);
}

TEST_F(STTableViewTest, StatesStackByZOrderAndStayOutWhenSlidOut)
{
    auto row = placeRow(0);
    std::vector<std::shared_ptr<STItemState>> added;
    // Added out of order on purpose: 1, 0, 1 and the top value must come out as 0, 1, 1 and the
    // top, with the two equal ones in the order they were added.
    for (uint64_t z : {uint64_t(1), uint64_t(0), uint64_t(1), STZOrderTop}) {
        auto state = std::make_shared<STItemState>(row.get(), false);
        state->setZOrder(z);
        row->addItemState(state, false);
        added.push_back(state);
    }
    const auto& planes = row->states(false);
    // Four and not five: the row's own state was added with the flag set to true, and this list
    // leaves it out.
    ASSERT_EQ(planes.size(), 4u);
    EXPECT_EQ(planes[0], added[1]);
    EXPECT_EQ(planes[1], added[0]);
    EXPECT_EQ(planes[2], added[2]) << "equal orders keep their arrival";
    EXPECT_EQ(planes[3], added[3]);
    // The order in the list is not enough. Later sublayers are drawn above earlier ones, so the
    // layers must follow the same order.
    const auto& layers = table.itemsBackgroundLayer().sublayers();
    auto at = [&](const std::shared_ptr<STItemState>& s) {
        return std::find(layers.begin(), layers.end(), s->stateLayer()) - layers.begin();
    };
    EXPECT_LT(at(added[1]), at(added[0]));
    EXPECT_LT(at(added[0]), at(added[2]));
    EXPECT_LT(at(added[2]), at(added[3]));

    // Sliding the current state out to the left keeps it there through moves and resizes.
    auto other = std::make_shared<STItemState>(row.get(), false);
    row->addItemState(other, true);
    row->setCurrentStateWithSlideAnimation(other.get(), false, true);
    EXPECT_TRUE(row->state->slidedOut());
    // The state stays one row width to the left, at -300, and takes over only the new y.
    row->setFrameOrigin({0, 40});
    EXPECT_EQ(row->state->frameOrigin(), QPointF(-300, 40));
    // The offset follows the width: at 200 points wide, the state has to sit at -200 to stay just
    // outside the row.
    row->setFrameSize({200, 50});
    EXPECT_EQ(row->state->frameOrigin(), QPointF(-200, 40));
}

TEST_F(STTableViewTest, ARetargetedSlideTakesItsShareOfTheTimeAndNeverANegativeOne)
{
    auto row = placeRow(0);
    STItemState& state = *row->state;
    state.setFrameOrigin({-300, 0}, 0.25, nullptr);
    // Half of the 0.25 seconds, so the state is about halfway to -300 on screen, while its model
    // position is already at the end.
    MediaClock::advance(0.125);
    EXPECT_NEAR(state.stateLayer()->presentation().position.x(), -150, 1);
    // Back home with half the distance left: half the time.
    state.setFrameOrigin({0, 0}, 0.25, nullptr);
    const Animation* back = state.stateLayer()->animation(QStringLiteral("position"));
    ASSERT_TRUE(back);
    // From -150 back to 0 is half of the full 300 points, which leaves half of 0.25 seconds.
    EXPECT_NEAR(back->duration(), 0.125, 0.01);

    MediaClock::advance(0.06);
    // Sent past where it stands, the other way: the share would be negative.
    const double model = state.stateLayer()->position().x();
    const double screen = state.stateLayer()->presentation().position.x();
    // The target lies midway between the model and the screen position. With the model at 0 and
    // the screen at -80 it is -40: the screen has 40 points to go to the right while the model
    // steps 40 to the left, a share of -1.
    const double target = model + (screen - model) / 2;
    state.setFrameOrigin({target, 0}, 0.25, nullptr);
    const Animation* past = state.stateLayer()->animation(QStringLiteral("position"));
    // Having no animation is as good as one with no length; what must not appear is a negative
    // duration.
    EXPECT_TRUE(!past || past->duration() >= 0);
    MediaClock::advance(0.01);
    EXPECT_EQ(state.stateLayer()->presentation().position.x(), target) << "there at once";
}

TEST_F(STTableViewTest, FooterAndHeaderTakeTheirHeightFromTheClipArea)
{
    placeRow(0);
    placeRow(0);
    table.resize(300, 100);
    QCoreApplication::processEvents();
    auto footer = std::make_shared<Band>(30);
    auto header = std::make_shared<Band>(20);
    // Setting a band does not show it; it stays hidden until one of the show calls below.
    table.setFooterView(footer);
    table.setHeaderView(header);
    EXPECT_FALSE(footer->showing());

    table.showFooterViewWithAnimation(true);
    EXPECT_TRUE(footer->showing());
    ASSERT_EQ(delegate.resizes.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.resizes[0].first, 30) << "the window grows by the footer";
    // The clip area is three table widths wide, one on each side of the 300 points, so a state
    // slid out by a full width still lies within it.
    EXPECT_EQ(table.clipFrameLayer().frame(), QRectF(-300, 0, 900, 100)) << "the top stays, the rows keep their height";
    EXPECT_EQ(footer->frameOrigin(), QPointF(0, 100));

    table.showHeaderViewWithAnimation(false);
    EXPECT_TRUE(header->showing());
    // Only the top changes, by the header's 20 points. The window now holds 20 + 100 + 30 = 150.
    EXPECT_EQ(table.clipFrameLayer().frame(), QRectF(-300, 20, 900, 100)) << "the top moves down under the header";
    EXPECT_EQ(table.height(), 150);

    // Hiding the footer hides it at once, then shrinks the window.
    delegate.resizes.clear();
    table.hideFooterViewWithAnimation(true);
    EXPECT_FALSE(footer->showing());
    ASSERT_EQ(delegate.resizes.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.resizes[0].first, -30);
    // The window gave up the footer's 30 points, so the clip area keeps its place and height.
    EXPECT_EQ(table.clipFrameLayer().frame(), QRectF(-300, 20, 900, 100));

    // Replacing a showing header shows the new one at once; a hidden one stays hidden.
    auto other = std::make_shared<Band>(20);
    table.setHeaderView(other);
    EXPECT_TRUE(other->showing());
    // The replaced header must leave the layer tree, or both headers would be drawn.
    EXPECT_FALSE(header->layer->isInTree());
    auto otherFooter = std::make_shared<Band>(30);
    table.setFooterView(otherFooter);
    EXPECT_FALSE(otherFooter->showing());
}

TEST_F(STTableViewTest, DocumentHeightCountsSeparatorsBetweenNonEmptyListsOnly)
{
    // No rows are added in this test: the height comes from the delegate's counts alone, and no
    // lists means no height.
    delegate.counts = {};
    EXPECT_EQ(table.calculateDocumentHeight(false), 0);
    delegate.counts = {2};
    EXPECT_EQ(table.calculateDocumentHeight(false), 100);
    // Three rows and one separator, 150 + 5. The empty list in the middle does not add a second
    // one.
    delegate.counts = {1, 0, 2};
    EXPECT_EQ(table.calculateDocumentHeight(false), 155);
}

} // namespace
} // namespace qv
