/*
 * Adds and removes table rows and the header or footer through operations that are queued and
 * started one after another. An operation divides its height change between resizing the window
 * and sliding the content inside it: additions resize first and slide second, removals slide first
 * and resize second. The paths meet in animationDidStopAndFinish(), which commits the final layout
 * without animation and ends in complete(), through which the queue starts the next operation.
 * Vertical scrolling is switched off on the way and comes back in finishCommon().
 */
#include "lists/sources/STItemViewOperations.h"

#include "lists/sources/STTableView.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/render/SWContext.h"
#include "uikit/styles/STTableViewStyles.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv {

namespace {

// Height changes up to about this size count as none, so a rounding remainder starts neither a
// resize nor a slide.
constexpr double Threshold = 0.001;

void animateLayerProperty(Layer& layer, const char* key, const AnimationValue& from, const AnimationValue& to,
                          double duration)
{
    auto animation = BasicAnimation::make(QString::fromLatin1(key), from, to, duration);
    animation->setTimingFunction(TimingFunction::Linear);
    layer.addAnimation(*animation, QString::fromLatin1(key));
}

// The shared end of all four operations. It undoes the scrollbar switch-off made earlier in the
// operation, so a path that skipped it would leave the table without its vertical scrollbar.
void finishCommon(STTableView& table)
{
    table.keyViewManager().recalculateKeyViewLoop();
    table.scrollWidget().setVertScrollbarEnabled(true);
    table.rebuildScrollbars();
}

// The layer takes the end position at once and the animation only plays the way there, so no later
// step has to store it. Y is rounded before the comparison: a move that rounds to the present
// position starts no animation.
void setItemsY(STTableView& table, double y, bool animate, double duration)
{
    Layer& items = table.itemsLayer();
    const QPointF from = items.position();
    const QPointF to(from.x(), SWRound(y));
    if (to == from)
        return;
    items.setPosition(to);
    if (animate)
        animateLayerProperty(items, "position", AnimationValue(from), AnimationValue(to), duration);
}

// Called with false after a window resize to clear the marks that were set on the rows for it.
void setAllRowsSticking(STTableView& table, bool sticks)
{
    for (auto& list : table.viewLists())
        for (auto& row : list)
            row->setSticksToBottom(sticks);
}

} // namespace

// The queue clears the delegate when it is told of the completion, so a second call does nothing.
void STViewOperation::complete()
{
    if (Delegate* delegate = delegate_)
        delegate->operationDidComplete(*this);
}

// ---- Queue ----------------------------------------------------------------------

void STItemViewOperationQueue::enqueueOperation(std::unique_ptr<STViewOperation> operation)
{
    // running_ counts the start() calls made by this queue that have not returned yet. At zero
    // none of them is on the stack, so the operations kept in finished_ can be destroyed.
    if (running_ == 0)
        finished_.clear();
    operation->setDelegate(this);
    operations_.push_back(std::move(operation));
    // A size of one means the queue was idle; otherwise the operation waits until those ahead of
    // it complete. start() may complete the operation before it returns, so the queue can be empty
    // again after this call.
    if (operations_.size() == 1) {
        ++running_;
        operations_.front()->start();
        --running_;
    }
}

void STItemViewOperationQueue::operationDidComplete(STViewOperation& operation)
{
    // Only operations whose calls have all returned may go now.
    if (running_ == 0)
        finished_.clear();
    operation.setDelegate(nullptr);
    auto it = std::find_if(operations_.begin(), operations_.end(), [&](const auto& o) { return o.get() == &operation; });
    if (it == operations_.end())
        return;
    // The operation is still on the stack of its own call: kept until a later turn.
    finished_.push_back(std::move(*it));
    // Erased before the next start so that front() is the successor. If that one completes inside
    // its start(), this method is entered again and works further down the queue, while the raised
    // running_ keeps the operations lower on the stack alive.
    operations_.erase(it);
    if (!operations_.empty()) {
        ++running_;
        operations_.front()->start();
        --running_;
    }
}

// The indices are stored as given and applied when the operation runs, by which time operations
// queued earlier may have changed the lists.
void STItemViewOperationQueue::addItemView(std::shared_ptr<STItemView> row, size_t listIndex, size_t index,
                                           bool shouldScrollToView)
{
    enqueueOperation(
        std::make_unique<STAddItemViewOperation>(context_, std::move(row), listIndex, index, shouldScrollToView));
}

void STItemViewOperationQueue::removeItemView(std::shared_ptr<STItemView> row, size_t listIndex)
{
    enqueueOperation(std::make_unique<STRemoveItemViewOperation>(context_, std::move(row), listIndex));
}

void STItemViewOperationQueue::addNonScrollableView(std::shared_ptr<STNonScrollableViewProtocol> view, bool isHeader,
                                                    bool withAnimation)
{
    enqueueOperation(
        std::make_unique<STAddNonScrollableViewOperation>(context_, std::move(view), isHeader, withAnimation));
}

void STItemViewOperationQueue::removeNonScrollableView(std::shared_ptr<STNonScrollableViewProtocol> view,
                                                       bool isHeader, bool withAnimation)
{
    enqueueOperation(
        std::make_unique<STRemoveNonScrollableViewOperation>(context_, std::move(view), isHeader, withAnimation));
}

// ---- Add a row --------------------------------------------------------------------

STAddItemViewOperation::STAddItemViewOperation(STTableView& context, std::shared_ptr<STItemView> row,
                                               size_t listIndex, size_t insertionIndex, bool shouldScrollToView)
    : STViewOperation(context)
    , itemView_(std::move(row))
    , listIndex_(listIndex)
    , insertionIndex_(insertionIndex)
    , shouldScrollToView_(shouldScrollToView)
{
}

// Splits inc into the part the window can take and the rest, which the content must slide. With a
// maximum of 300, a current and document height of 290 and inc 24, wanted is 300, so the window
// grows by 10 and the view by 14. Either output pointer may be null.
void STAddItemViewOperation::calculateGrowthByHeightInc(double inc, double* windowGrowth, double* viewGrowth) const
{
    const double minHeight = context_.calculateMinHeightWithoutNonScrollables(true);
    const double maxHeight = context_.calculateMaxHeightWithoutNonScrollables(true);
    const double current = context_.calculateCurrentHeightWithoutNonScrollables(true);
    const double wanted = std::min(maxHeight, context_.calculateDocumentHeight(true) + inc);
    double window = 0, view = 0;
    // When even the longer document stays under the minimum height, both parts remain 0 and
    // start() goes straight to the finish without a slide.
    if (wanted >= minHeight) {
        window = std::max(minHeight, wanted) - current;
        view = inc - window;
    }
    if (windowGrowth)
        *windowGrowth = window;
    if (viewGrowth)
        *viewGrowth = view;
}

void STAddItemViewOperation::commitItemsLayerHeight()
{
    QRectF bounds = context_.itemsLayer().bounds();
    bounds.setHeight(context_.calculateDocumentHeight(false));
    context_.itemsLayer().setBounds(bounds);
}

// The new row is not in the lists during this phase; it enters them in
// animationDidStopAndFinish(), once the gap is open. Both durations are distance over the same
// speed, so the resize and the slide keep one pace.
void STAddItemViewOperation::start()
{
    newScrollOffset_ = context_.scrollWidget().scrollOffset().y();
    currentPhase_ = 1;
    context_.scrollWidget().setVertScrollbarEnabled(false);
    const STTableViewStyles& styles = *context_.styles();
    if (context_.animationDisabled()) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        commitItemsLayerHeight();
        performLayoutWithAnimation(false, 0);
        animationDidStopAndFinish(true);
        return;
    }
    // A list that is empty or not created yet is charged a separator as well: with rows of 24 and
    // a separator of 10, the increase is 34 instead of 24.
    const bool listEmpty = listIndex_ >= context_.viewLists().size() || context_.viewLists()[listIndex_].empty();
    const double inc = styles.rowHeight() + (listEmpty ? styles.separatorHeight() : 0);
    double g = 0, v = 0;
    calculateGrowthByHeightInc(inc, &g, &v);
    const double speed = styles.vertSlideAnimationSpeed();
    if (g > Threshold) {
        // Rows below the slot are tied to the bottom edge and those above are not, so growing the
        // window pulls them apart and opens the first g of the gap.
        STItemViewEnumerator walk(context_.viewLists(), listIndex_, insertionIndex_, styles.headHeight(),
                                  styles.rowHeight(), styles.separatorHeight());
        while (STItemView* row = walk.nextObject())
            row->setSticksToBottom(walk.afterInsertionPoint());
        // The table-wide switch is on just around this resize; left on, the marked rows would also
        // follow later, unrelated ones.
        context_.setShouldStickItemViewsDuringWindowResize(true);
        context_.updateWindowHeightBy(g, g / speed);
        context_.setShouldStickItemViewsDuringWindowResize(false);
        setAllRowsSticking(context_, false);
    }
    if (v > Threshold) {
        if (shouldScrollToView_) {
            QPointF minOffset;
            context_.scrollWidget().calculateMaxMinScrollOffset(nullptr, &minOffset);
            newScrollOffset_ = minOffset.y();
        }
        performLayoutWithAnimation(true, v / speed);
    } else {
        // The window took the whole increase, or there was none to share out, so the finish is
        // called directly instead of by an animation.
        animationDidStopAndFinish(true);
    }
}

// Opens the gap for a row that is not in the lists yet: the walk leaves an empty slot of one row
// height. After the insertion the same walk would leave a second gap beside the new row.
void STAddItemViewOperation::performLayoutWithAnimation(bool animate, double duration)
{
    const STTableViewStyles& styles = *context_.styles();
    if (shouldScrollToView_)
        setItemsY(context_, newScrollOffset_, animate, duration);
    STItemViewEnumerator walk(context_.viewLists(), listIndex_, insertionIndex_, styles.headHeight(),
                              styles.rowHeight(), styles.separatorHeight());
    while (STItemView* row = walk.nextObject()) {
        const QPointF origin(row->frameOrigin().x(), walk.currTopOffset());
        if (animate)
            row->setFrameOrigin(origin, duration, nullptr);
        else
            row->setFrameOrigin(origin);
    }
    // After the loop the walk's offset is the bottom of all rows, slot included. Rows are animated
    // with a null last argument and the tail with this operation, so the slide reports its end
    // through one view rather than once per row.
    STTailView& tail = context_.tailView();
    const QPointF tailOrigin(tail.frameOrigin().x(), walk.currTopOffset());
    if (animate)
        tail.setFrameOrigin(tailOrigin, duration, this);
    else
        tail.setFrameOrigin(tailOrigin);
}

// Must be asked before the row is inserted. For index 5 in a list of two rows the slot is clamped
// to 2; with the row already in, it would be clamped to 3 and come out one row too low.
double STAddItemViewOperation::calculateInsertionY() const
{
    const STTableViewStyles& styles = *context_.styles();
    STItemViewEnumerator walk(context_.viewLists(), listIndex_, insertionIndex_, styles.headHeight(),
                              styles.rowHeight(), styles.separatorHeight());
    return walk.insertionTop();
}

void STAddItemViewOperation::animationDidStopAndFinish(bool)
{
    // Phase 1 is the single state in which this may run. Once the row is in, the phase is 3, and a
    // late callback cannot insert it a second time.
    if (currentPhase_ != 1)
        return;
    const STTableViewStyles& styles = *context_.styles();
    {
        // After a slide this settles the rows on their end positions; on the path without one it
        // is the step that moves them apart.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        commitItemsLayerHeight();
        performLayoutWithAnimation(false, 0);
    }
    const double y = calculateInsertionY();
    auto& lists = context_.viewLists();
    // The target list may lie past the end of the table's lists, in which case it and any lists
    // before it are created empty.
    if (lists.size() <= listIndex_)
        lists.resize(listIndex_ + 1);
    auto& list = lists[listIndex_];
    // The same clamp as in the walk, so the row enters the list exactly where its gap was opened.
    list.insert(list.begin() + static_cast<ptrdiff_t>(std::min(insertionIndex_, list.size())), itemView_);
    {
        // The row gets its place, width and zero opacity without implicit animation. Otherwise it
        // could be seen travelling to its gap, and the fade below would not start from a hidden
        // row.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        itemView_->addToSuperlayer();
        itemView_->connectToIxHost(context_.ixHost());
        itemView_->setFrameSize({context_.itemsLayer().bounds().width(), styles.rowHeight()});
        itemView_->setFrameOrigin({0, y});
        itemView_->setOpacity(0);
    }
    if (context_.animationDisabled()) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        itemView_->setOpacity(1);
    } else {
        // Nothing is passed to be told of the end of the fade, so the rest of this method,
        // complete() included, does not wait for it.
        itemView_->setOpacity(1, styles.fadeAnimationDuration(), nullptr);
    }
    context_.keyViewManager().recalculateKeyViewLoop();
    if (shouldScrollToView_) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        context_.scrollWidget().setLimitedScrollOffset({context_.scrollWidget().scrollOffset().x(), newScrollOffset_},
                                                       false, nullptr);
    }
    finishCommon(context_);
    currentPhase_ = 3;
    complete();
}

// ---- Remove a row -----------------------------------------------------------------

STRemoveItemViewOperation::STRemoveItemViewOperation(STTableView& context, std::shared_ptr<STItemView> row,
                                                     size_t listIndex)
    : STViewOperation(context)
    , itemView_(std::move(row))
    , listIndex_(listIndex)
{
}

// Clamps the shorter document to the allowed window heights and returns what the window loses.
// With a minimum of 100, a maximum and current height of 300, a document of 320 and dec 24, the
// target is 296 and the shrink 4; the other 20 are left to the slide.
double STRemoveItemViewOperation::calculateWindowShrinkByHeightDec(double dec) const
{
    const double minHeight = context_.calculateMinHeightWithoutNonScrollables(true);
    const double maxHeight = context_.calculateMaxHeightWithoutNonScrollables(true);
    const double current = context_.calculateCurrentHeightWithoutNonScrollables(true);
    const double target = std::max(minHeight, std::min(maxHeight, context_.calculateDocumentHeight(true) - dec));
    return current - target;
}

void STRemoveItemViewOperation::commitItemsLayerHeight()
{
    QRectF bounds = context_.itemsLayer().bounds();
    bounds.setHeight(context_.calculateDocumentHeight(false));
    context_.itemsLayer().setBounds(bounds);
}

// Starts phase 1, the fade. The row stays in the lists, and its neighbours stay where they are,
// until that phase ends.
void STRemoveItemViewOperation::start()
{
    newScrollOffset_ = context_.scrollWidget().scrollOffset().y();
    currentPhase_ = 1;
    if (context_.animationDisabled()) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        animationDidStopAndFinish(true);
        return;
    }
    context_.setErasingItemView(true);
    // Passing this operation brings the end of the fade to animationDidStopAndFinish() with the
    // phase still at 1.
    itemView_->setOpacity(0, context_.styles()->fadeAnimationDuration(), this);
}

// Entered once per phase: at the end of phase 1 it takes the row out of the lists and starts the
// slide, at the end of phase 2 it shrinks the window and finishes. Later calls return at the check
// between the two halves.
void STRemoveItemViewOperation::animationDidStopAndFinish(bool)
{
    const STTableViewStyles& styles = *context_.styles();
    const double speed = styles.vertSlideAnimationSpeed();
    if (currentPhase_ == 1) {
        // Advanced before anything else because this method may call itself below, and that call
        // has to reach the second half.
        currentPhase_ = 2;
        STItemViewEnumerator plain(context_.viewLists(), styles.headHeight(), styles.rowHeight(),
                                   styles.separatorHeight());
        // The index and the shrink both need the row still in its list: afterwards the search
        // would return STNotFound, and dec would come off a document height that already lacks the
        // row.
        removedIndex_ = plain.overallIndexOfItem(itemView_.get());
        auto& lists = context_.viewLists();
        // The last row of a list takes the list's separator with it, mirroring the charge made
        // when a row is added to an empty list.
        const bool onlyOne = listIndex_ < lists.size() && lists[listIndex_].size() == 1
            && lists[listIndex_].front() == itemView_;
        const double dec = styles.rowHeight() + (onlyOne ? styles.separatorHeight() : 0);
        windowShrink_ = calculateWindowShrinkByHeightDec(dec);
        windowWillShrink_ = windowShrink_ > Threshold;
        windowShrinkDuration_ = windowWillShrink_ ? windowShrink_ / speed : 0;
        // The part the window does not absorb. The slide covers s / dec of the way and the resize
        // the remainder, so the two together move the rows by dec.
        const double s = dec - windowShrink_;
        if (listIndex_ < lists.size())
            std::erase(lists[listIndex_], itemView_);
        // Computed after the erase so that the limits are taken with the row gone from the lists.
        newScrollOffset_ = context_.scrollWidget().calculateLimitedScrollOffset(context_.scrollWidget().scrollOffset()).y();
        context_.scrollWidget().setVertScrollbarEnabled(false);
        // With nothing left to slide there is no animation to report back, so the second phase is
        // entered by hand.
        if (std::abs(s) < Threshold)
            animationDidStopAndFinish(true);
        else
            performLayoutWithAnimation(true, s / speed, s / dec);
        return;
    }
    if (currentPhase_ != 2)
        return;
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        context_.scrollWidget().setLimitedScrollOffset({context_.scrollWidget().scrollOffset().x(), newScrollOffset_},
                                                       false, nullptr);
    }
    if (windowWillShrink_) {
        // With the row erased, those that followed it start at its former index. After taking B
        // out of A, B, C, removedIndex_ is 1: A counts as 0 and stays, C counts as 1 and sticks.
        // If the row was never found, none stick.
        size_t overall = 0;
        for (auto& list : context_.viewLists())
            for (auto& row : list)
                row->setSticksToBottom(removedIndex_ != STNotFound && overall++ >= removedIndex_);
        context_.setShouldStickItemViewsDuringWindowResize(true);
        context_.updateWindowHeightBy(-windowShrink_, windowShrinkDuration_);
        context_.setShouldStickItemViewsDuringWindowResize(false);
        setAllRowsSticking(context_, false);
    }
    context_.setErasingItemView(false);
    {
        // The faded row's layer is detached here, after the slide and the resize. The layout with
        // factor 1 then puts the rest on their exact end positions, whatever rounding the partial
        // slide left.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        itemView_->disconnectFromIxHost(context_.ixHost());
        itemView_->removeFromSuperlayer();
        commitItemsLayerHeight();
        performLayoutWithAnimation(false, 0, 1);
    }
    finishCommon(context_);
    currentPhase_ = 3;
    complete();
}

// Moves the rows and the tail by a fraction of the way to their final places. With dec 24 and s
// 20, a row at 100 bound for 76 stops at 80, and the window shrink of 4 brings it the rest. Rows
// above the removed one are already in place and do not move.
void STRemoveItemViewOperation::performLayoutWithAnimation(bool animate, double duration, double factor)
{
    const STTableViewStyles& styles = *context_.styles();
    setItemsY(context_, newScrollOffset_, animate, duration);
    STItemViewEnumerator walk(context_.viewLists(), styles.headHeight(), styles.rowHeight(), styles.separatorHeight());
    while (STItemView* row = walk.nextObject()) {
        const double oldY = row->frameOrigin().y();
        const QPointF origin(row->frameOrigin().x(), SWRound(oldY + (walk.currTopOffset() - oldY) * factor));
        if (animate)
            row->setFrameOrigin(origin, duration, nullptr);
        else
            row->setFrameOrigin(origin);
    }
    // As with adding, the tail alone carries this operation, so its animation ends the phase.
    STTailView& tail = context_.tailView();
    const double oldY = tail.frameOrigin().y();
    const QPointF origin(tail.frameOrigin().x(), SWRound(oldY + (walk.currTopOffset() - oldY) * factor));
    if (animate)
        tail.setFrameOrigin(origin, duration, this);
    else
        tail.setFrameOrigin(origin);
}

// ---- Show the header or footer ----------------------------------------------------

namespace {

// The heights for the header or footer: less the other one when it shows.
struct NonScrollableHeights {
    double min, max, current;
};

// isHeader names the view being shown or hidden; the opposite one is subtracted. The results are
// held at zero or more, so a tall header or footer cannot turn a limit negative.
NonScrollableHeights nonScrollableHeights(STTableView& table, bool isHeader)
{
    const double other = isHeader ? table.showingFooterHeight() : table.showingHeaderHeight();
    return {std::max(0.0, table.calculateMinHeightWithoutNonScrollables(false) - other),
            std::max(0.0, table.calculateMaxHeightWithoutNonScrollables(false) - other),
            std::max(0.0, table.calculateCurrentHeightWithoutNonScrollables(false) - other)};
}

} // namespace

STAddNonScrollableViewOperation::STAddNonScrollableViewOperation(STTableView& context,
                                                                 std::shared_ptr<STNonScrollableViewProtocol> view,
                                                                 bool isHeader, bool withAnimation)
    : STViewOperation(context)
    , view_(std::move(view))
    , isHeader_(isHeader)
    , withAnimation_(withAnimation)
{
}

// With limits of 100 and 300, a current and document height of 280 and h 40, the target is 300:
// the window grows by 20 and the remaining 20 are left to the slide in start().
double STAddNonScrollableViewOperation::calculateWindowGrowthByHeightInc(double h) const
{
    const auto heights = nonScrollableHeights(context_, isHeader_);
    return std::max(heights.min, std::min(heights.max, context_.calculateDocumentHeight(true) + h)) - heights.current;
}

void STAddNonScrollableViewOperation::commitClipLayerAndNonScrollableFrames()
{
    if (isHeader_)
        context_.updateHeaderFrame();
    else
        context_.updateFooterFrame();
    context_.updateClipLayerFrames();
}

// A header has to push the rows down, so it is shown before the resize and slides in. A footer
// just waits for the window to grow and is shown in the finish.
void STAddNonScrollableViewOperation::start()
{
    const double h = view_->frameSize().height();
    const double g = calculateWindowGrowthByHeightInc(h);
    const double speed = context_.styles()->vertSlideNonScrollableAnimationSpeed();
    animated_ = withAnimation_ && !context_.animationDisabled();
    if (!animated_) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        context_.scrollWidget().setVertScrollbarEnabled(false);
        if (isHeader_)
            view_->setShowing(true);
        // isHeader_ doubles as the switch: for a header the rows may travel with the bottom edge,
        // for a footer they keep their place while room appears below.
        context_.setShouldStickItemViewsDuringWindowResize(isHeader_);
        context_.updateWindowHeightBy(g, 0);
        context_.setShouldStickItemViewsDuringWindowResize(false);
        animationDidStopAndFinish(true);
        return;
    }
    context_.scrollWidget().setVertScrollbarEnabled(false);
    if (isHeader_) {
        {
            // Parks the header directly above the visible area before it is shown, without
            // animation, so that it enters from the top edge rather than appearing in its final
            // place.
            ScopedTransaction transaction(ScopedTransaction::WithoutActions);
            view_->setFrameOrigin({view_->frameOrigin().x(), -h});
        }
        view_->setShowing(true);
    }
    const double v = h - g;
    // The header is tied to the bottom edge along with the table's content, so the growing window
    // already brings it down by g. From -40 with g 20 it has reached -20, and the slide covers the
    // rest.
    if (g > Threshold) {
        if (isHeader_)
            view_->setSticksToBottom(true);
        context_.setShouldStickItemViewsDuringWindowResize(isHeader_);
        context_.updateWindowHeightBy(g, g / speed);
        context_.setShouldStickItemViewsDuringWindowResize(false);
        if (isHeader_)
            view_->setSticksToBottom(false);
    }
    // A footer has no slide, and a header fully brought in by the resize needs none; both finish
    // directly because no animation would call back.
    if (isHeader_ && std::abs(v) >= Threshold)
        performLayoutWithAnimation(true, v, v / speed);
    else
        animationDidStopAndFinish(true);
}

void STAddNonScrollableViewOperation::performLayoutWithAnimation(bool animate, double viewGrowth, double duration)
{
    if (!isHeader_)
        return;
    if (animate)
        view_->setFrameOrigin({0, 0}, duration, this);
    else
        view_->setFrameOrigin({0, 0});
    // These two animations change only what is seen: the clip layer's top moves to the header's
    // height while its own height drops by viewGrowth. The lasting frame is set in the finish by
    // commitClipLayerAndNonScrollableFrames().
    if (animate) {
        Layer& clipFrame = context_.clipFrameLayer();
        const QRectF f = clipFrame.frame();
        animateLayerProperty(clipFrame, "position", AnimationValue(f.topLeft()),
                             AnimationValue(QPointF(f.x(), view_->frameSize().height())), duration);
        animateLayerProperty(clipFrame, "bounds", AnimationValue(QRectF(0, 0, f.width(), f.height())),
                             AnimationValue(QRectF(0, 0, f.width(), f.height() - viewGrowth)), duration);
    }
}

void STAddNonScrollableViewOperation::animationDidStopAndFinish(bool)
{
    // The finish may be reached by a direct call or from the header's animation; done_ lets it
    // take effect once.
    if (done_)
        return;
    done_ = true;
    // For a footer this is the first time it is shown. Without animation the change is wrapped so
    // that it does not bring an implicit one.
    if (animated_) {
        view_->setShowing(true);
    } else {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        view_->setShowing(true);
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        commitClipLayerAndNonScrollableFrames();
        performLayoutWithAnimation(false, 0, 0);
    }
    // Held in an optional so that the transaction, when there is one, lasts to the end of the
    // method and covers finishCommon() and complete() too.
    std::optional<ScopedTransaction> quiet;
    if (!animated_)
        quiet.emplace(ScopedTransaction::WithoutActions);
    finishCommon(context_);
    complete();
}

// ---- Hide the header or footer ----------------------------------------------------

STRemoveNonScrollableViewOperation::STRemoveNonScrollableViewOperation(
    STTableView& context, std::shared_ptr<STNonScrollableViewProtocol> view, bool isHeader, bool withAnimation)
    : STViewOperation(context)
    , view_(std::move(view))
    , isHeader_(isHeader)
    , withAnimation_(withAnimation)
{
}

// With limits of 100 and 300, a current height of 300 and a document of 270, the window loses 30.
// Hiding a header of 40 then leaves a slide of 10.
double STRemoveNonScrollableViewOperation::calculateWindowShrinkByHeightDec() const
{
    const auto heights = nonScrollableHeights(context_, isHeader_);
    return heights.current - std::max(heights.min, std::min(heights.max, context_.calculateDocumentHeight(true)));
}

void STRemoveNonScrollableViewOperation::commitClipLayerAndNonScrollableFrames()
{
    if (isHeader_)
        context_.updateHeaderFrame();
    else
        context_.updateFooterFrame();
    context_.updateClipLayerFrames();
}

void STRemoveNonScrollableViewOperation::start()
{
    animated_ = withAnimation_ && !context_.animationDisabled();
    const double h = view_->frameSize().height();
    const double speed = context_.styles()->vertSlideNonScrollableAnimationSpeed();
    windowShrink_ = calculateWindowShrinkByHeightDec();
    windowWillShrink_ = windowShrink_ > Threshold;
    windowShrinkDuration_ = windowWillShrink_ ? windowShrink_ / speed : 0;
    // Opened by hand because it spans just the scrollbar switch and the footer's hiding. The
    // matching commit is in the last branch and must stay paired with it.
    if (!animated_)
        Transaction::begin(), Transaction::setDisableActions(true);
    context_.scrollWidget().setVertScrollbarEnabled(false);
    // A footer goes before the window shrinks; a header stays visible until the slide and the
    // resize are over.
    if (!isHeader_)
        view_->setShowing(false);
    if (animated_) {
        const double s = h - windowShrink_;
        // The check on h keeps s / h from dividing by zero. A footer skips the slide here too,
        // which performLayoutWithAnimation() would ignore without ever calling back.
        if (isHeader_ && std::abs(s) >= Threshold && h > 0)
            performLayoutWithAnimation(true, s / speed, s / h);
        else
            animationDidStopAndFinish(true);
    } else {
        Transaction::commit();
        animationDidStopAndFinish(true);
    }
}

// Lifts the header by a fraction of its height. For h 40 and s 10 the factor is 0.25: the header
// goes to -10, the clip layer's top from 40 to 30, and its height grows by 10. Shrinking the
// window by 30 covers the rest.
void STRemoveNonScrollableViewOperation::performLayoutWithAnimation(bool animate, double duration, double factor)
{
    if (!isHeader_)
        return;
    const double h = view_->frameSize().height();
    const QPointF target(0, -h * factor);
    if (animate)
        view_->setFrameOrigin(target, duration, this);
    else
        view_->setFrameOrigin(target);
    if (animate) {
        Layer& clipFrame = context_.clipFrameLayer();
        const QRectF f = clipFrame.frame();
        animateLayerProperty(clipFrame, "position", AnimationValue(f.topLeft()),
                             AnimationValue(QPointF(f.x(), f.y() * (1 - factor))), duration);
        animateLayerProperty(clipFrame, "bounds", AnimationValue(QRectF(0, 0, f.width(), f.height())),
                             AnimationValue(QRectF(0, 0, f.width(), f.height() + h * factor)), duration);
    }
}

// The removal's second half: the slide, if any, is over, and the window now takes its share.
void STRemoveNonScrollableViewOperation::animationDidStopAndFinish(bool)
{
    if (done_)
        return;
    done_ = true;
    if (windowWillShrink_) {
        // Tied to the bottom edge, the header rides up with the shrinking window, in step with the
        // rows, until it is out of view.
        if (isHeader_)
            view_->setSticksToBottom(true);
        context_.setShouldStickItemViewsDuringWindowResize(isHeader_);
        context_.updateWindowHeightBy(-windowShrink_, animated_ ? windowShrinkDuration_ : 0);
        context_.setShouldStickItemViewsDuringWindowResize(false);
        if (isHeader_)
            view_->setSticksToBottom(false);
    }
    if (animated_) {
        // The header is hidden here, after its last movement; for a footer this repeats what
        // start() already did.
        view_->setShowing(false);
    } else {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        view_->setShowing(false);
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        commitClipLayerAndNonScrollableFrames();
        // Factor 1 leaves a header at -h, fully above the visible area, after the frame updates
        // have run. For a footer the call returns at once.
        performLayoutWithAnimation(false, 0, 1);
    }
    // As when showing, the quiet transaction stays open through complete() if the removal was not
    // animated.
    std::optional<ScopedTransaction> quiet;
    if (!animated_)
        quiet.emplace(ScopedTransaction::WithoutActions);
    finishCommon(context_);
    complete();
}

} // namespace qv
