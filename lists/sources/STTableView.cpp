/*
 * Builds the table's nested layers and keeps their frames in step with the widget's size, the
 * header, the footer and the scroll offset. Row changes and the showing or hiding of the header
 * and footer are checked here and handed to the operation queue, while replacing a header or
 * footer takes effect at once. Resizes arrive in frameSizeDidChange, which rebuilds the scroll
 * bars, places the sticking rows and then recomputes the footer, header and clip. Scrolling comes
 * back through the scroll widget's delegate calls, which move the items layer and the drawn bar.
 * Document height, header height and footer height are the shared inputs of nearly all this
 * geometry.
 */
#include "lists/sources/STTableView.h"

#include "lists/sources/STItemViewOperations.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/styles/STTableViewStyles.h"

#include <algorithm>

namespace qv {

// ---- STScrollLayer ----------------------------------------------------------------

STScrollLayer::STScrollLayer(STTableView* context)
    : context_(context)
    , rootLayer_(makeNamedLayer("scroll root"))
    , scrollbarLayer_(makeNamedLayer("scroll scrollbar"))
{
    // The bar stays transparent until updateOpacityForScrollbar is given a visible scroll bar.
    rootLayer_->setOpacity(0);
    rootLayer_->setAutoresizingMask(LayerMinXMargin);
    scrollbarLayer_->setAutoresizingMask(LayerMaxXMargin | LayerHeightSizable);
    rootLayer_->addSublayer(scrollbarLayer_);
}

void STScrollLayer::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
}

void STScrollLayer::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

// The strip kept for the bar at the right edge is the bar's width plus its margin: 8 and 2 give
// 10. The bar is drawn at the strip's left, so the margin lies to its right. Without styles the
// strip has no width.
double STScrollLayer::barSlotWidth() const
{
    const auto& styles = context_->styles();
    if (!styles)
        return 0;
    return styles->scroll()->barWidth() + styles->scroll()->barMargin();
}

void STScrollLayer::stylesDidChange()
{
    const auto& styles = context_->styles();
    if (!styles)
        return;
    // Both layers get the same provisional height. The inner one is height-sizable, so it keeps
    // filling the strip once updateFrameForScrollbar gives the strip its real height.
    rootLayer_->setFrame({0, 0, barSlotWidth(), 100});
    scrollbarLayer_->setFrame({0, 0, styles->scroll()->barWidth(), 100});
    scrollbarLayer_->setCornerRadius(styles->scrollBarRadius());
}

// Serves the hot, visible and enabled notifications alike by deriving opacity and colour afresh
// from the bar's state. A null bar counts as hidden and not hot.
void STScrollLayer::updateOpacityForScrollbar(const SWScrollbar* bar)
{
    rootLayer_->setOpacity(bar && bar->isVisible() ? 1 : 0);
    if (const auto& styles = context_->styles())
        scrollbarLayer_->setBackgroundColor(bar && bar->isHot() ? styles->scrollBarHotColor()
                                                                : styles->scrollBarNormalColor());
}

void STScrollLayer::updateFrameForScrollbar(const SWScrollbar* bar)
{
    // The strip is placed from the right edge of its superlayer, so there is nothing to compute
    // before it has been added to one.
    if (!bar || !rootLayer_->superlayer())
        return;
    const double width = barSlotWidth();
    // In a clip 300 wide, a strip of 10 starts at x 290. The top is left at 0 here;
    // updatePositionForScrollbar supplies the bar's vertical place.
    rootLayer_->setFrame({rootLayer_->superlayer()->bounds().width() - width, 0, width, bar->barFrame().height()});
}

void STScrollLayer::updatePositionForScrollbar(const SWScrollbar* bar)
{
    if (!bar || !rootLayer_->superlayer())
        return;
    // The bar's y is rounded to keep it on whole coordinates while scrolling, just as the items
    // layer's position is rounded.
    rootLayer_->setPosition({rootLayer_->superlayer()->bounds().width() - barSlotWidth(), SWRound(bar->barFrame().y())});
    rootLayer_->setHidden(!bar->isVisible());
}

// ---- STTailView -------------------------------------------------------------------

STTailView::STTailView() : rootLayer_(makeNamedLayer("tail root")) {}

void STTailView::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
}

void STTailView::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

void STTailView::setFrameOrigin(const QPointF& origin)
{
    rootLayer_->setPosition(origin);
}

// Sets the final position first and then animates from the old one to it, so the layer is already
// where it belongs when the animation ends. The delegate is the caller's way to learn of that end.
void STTailView::setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate)
{
    // Must be read before setPosition below, or the animation would start and end at the same
    // point.
    const QPointF from = rootLayer_->position();
    rootLayer_->setPosition(origin);
    auto animation = BasicAnimation::make(QStringLiteral("position"), AnimationValue(from), AnimationValue(origin),
                                          duration);
    animation->setTimingFunction(TimingFunction::Linear);
    animation->setDelegate(delegate);
    rootLayer_->addAnimation(*animation, QStringLiteral("position"));
}

// ---- STTableView ------------------------------------------------------------------

STTableView::STTableView(QWidget* parent) : IXLayerHostView(parent)
{
    // The layers are built without implicit animations, so nothing slides or fades into its first
    // place.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    setNeedsDefaultKeyView(true);
    rootLayer()->setName(QStringLiteral("root"));
    clipFrameLayer_ = makeNamedLayer("clip frame");
    clipFrameLayer_->setMasksToBounds(true);
    clipFrameLayer_->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
    addSublayer(*rootLayer(), clipFrameLayer_, true);
    clipLayer_ = makeNamedLayer("clip");
    clipLayer_->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
    addSublayer(*clipFrameLayer_, clipLayer_, true);
    // Runs before the items layer and the scroll widget exist; updateClipLayerFrames tests for
    // both and then sets only the two clip frames.
    updateClipLayerFrames();
    itemsLayer_ = makeNamedLayer("items");
    itemsLayer_->setAutoresizingMask(LayerWidthSizable | LayerMinYMargin);
    addSublayer(*clipLayer_, itemsLayer_, true);
    for (auto [layer, name] : {std::pair{&itemsBackgroundLayer_, "items background"},
                               std::pair{&itemsShadowLayer_, "items shadow"},
                               std::pair{&itemsForegroundLayer_, "items foreground"}}) {
        *layer = makeNamedLayer(name);
        (*layer)->setFrame(itemsLayer_->bounds());
        (*layer)->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
        addSublayer(*itemsLayer_, *layer, true);
    }
    // Created before the scroll widget, because the widget's delegate calls use scrollLayer_
    // without a null check.
    scrollLayer_ = std::make_unique<STScrollLayer>(this);
    scrollLayer_->addToSuperlayer(*clipLayer_);
    // While the widget is being constructed scrollWidget_ is still null, so isOwnWidget rejects
    // any call it makes back into the table. Its calls count only once this assignment is done.
    scrollWidget_ = std::make_unique<SWScrollWidget>(this);
    scrollWidget_->setVertScrollbarEnabled(true);
    operationQueue_ = std::make_unique<STItemViewOperationQueue>(*this);
    setMousePreHandler(scrollWidget_.get());
    setKeyPostHandler(scrollWidget_.get());
    tailView_ = std::make_unique<STTailView>();
    // The tail lives among the items' own layers, so it moves with the rows when they scroll.
    tailView_->addToSuperlayer(*itemsBackgroundLayer_);
}

STTableView::~STTableView()
{
    // The handlers point at the scroll widget, which is destroyed with the members, before the
    // base class that holds these pointers.
    setMousePreHandler(nullptr);
    setKeyPostHandler(nullptr);
    // Rows are shared and may outlive the table, so each one in the lists must let go of this host
    // and leave its layers.
    for (auto& list : viewLists_) {
        for (auto& row : list) {
            row->disconnectFromIxHost(this);
            row->removeFromSuperlayer();
        }
    }
    // Operations hold a reference to this table, so they are destroyed while its lists and layers
    // still exist.
    operationQueue_.reset();
}

void STTableView::setStyles(std::shared_ptr<STTableViewStyles> styles)
{
    if (styles == styles_)
        return;
    // Stored before the two notifications, since both stylesDidChange methods read the styles back
    // from the table. With null styles both return early and the old frames and colours remain.
    styles_ = std::move(styles);
    stylesDidChange();
    scrollLayer_->stylesDidChange();
}

void STTableView::stylesDidChange()
{
    if (!styles_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    itemsLayer_->setFrame({0, 0, double(width()), styles_->headHeight()});
    scrollWidget_->setStyles(styles_->scroll());
}

// ---- Rows -------------------------------------------------------------------------

void STTableView::addItemView(std::shared_ptr<STItemView> row, size_t listIndex, size_t index, bool shouldScrollToView)
{
    // The row's height comes from the styles, so a row added before any styles are set is dropped.
    if (!row || !styles_)
        return;
    row->setFrameSize({double(width()), styles_->rowHeight()});
    // Missing lists are created at once: adding to list 2 of an empty table makes lists 0, 1 and
    // 2. The empty ones add neither rows nor separators to the document height.
    if (viewLists_.size() <= listIndex)
        viewLists_.resize(listIndex + 1);
    if (index == STNotFound)
        index = viewLists_[listIndex].size();
    operationQueue_->addItemView(std::move(row), listIndex, index, shouldScrollToView);
}

void STTableView::removeItemView(const std::shared_ptr<STItemView>& row, size_t listIndex)
{
    if (listIndex >= viewLists_.size() || !row)
        return;
    operationQueue_->removeItemView(row, listIndex);
}

// Scrolls by the least amount that brings the row into view; a positive delta moves the rows down.
// In a clip 200 high, a row 30 high at y -15 gives 15, one at 190 gives -20, and one at 100 gives
// 0 and no scroll.
void STTableView::scrollToItemView(const STItemView& row)
{
    const double t = itemViewFrameWithScrollOffset(row).y();
    const double clipHeight = clipLayer_->bounds().height();
    const double h = row.frameSize().height();
    double delta;
    if (t < 0) {
        delta = -t;
    } else {
        delta = std::min(clipHeight - (t + h), 0.0);
        // A row taller than the clip is aligned by its top. With a clip of 20 and a row of 30 at y
        // 5, the first result of -15 would put the top at -10, so delta becomes -5.
        if (t + delta < 0)
            delta = -t;
    }
    if (delta == 0)
        return;
    // Read by scrollWidgetOffsetDidChange to leave implicit animation on. It covers only calls
    // made while setLimitedScrollOffset is running.
    animatingScrolling_ = true;
    const QPointF offset = scrollWidget_->scrollOffset();
    scrollWidget_->setLimitedScrollOffset({offset.x(), offset.y() + delta}, false, nullptr);
    animatingScrolling_ = false;
}

QRectF STTableView::itemViewFrameWithScrollOffset(const STItemView& row) const
{
    QRectF frame = row.frame();
    frame.moveTopLeft(frame.topLeft() + scrollWidget_->scrollOffset());
    return frame;
}

// ---- Header and footer --------------------------------------------------------------

void STTableView::replaceNonScrollable(std::shared_ptr<STNonScrollableViewProtocol>& slot,
                                       std::shared_ptr<STNonScrollableViewProtocol> view, bool isHeader)
{
    if (view == slot)
        return;
    // Carried over to the new view, so replacing a visible header leaves a header visible. With a
    // null replacement it is lost, and a view set later keeps the showing state it brings.
    bool wasShowing = false;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    if (slot) {
        wasShowing = slot->showing();
        if (wasShowing)
            slot->setShowing(false);
        slot->disconnectFromIxHost(this);
        slot->removeFromSuperlayer();
        slot.reset();
    }
    if (view) {
        slot = std::move(view);
        // Added to the root layer and not to the clip, so scrolling the rows does not move it.
        slot->addToSuperlayer(*rootLayer());
        slot->connectToIxHost(this);
        slot->setFrameSize({double(width()), isHeader ? 0.0 : slot->frameSize().height()});
        if (wasShowing)
            slot->setShowing(true);
    }
    if (isHeader)
        updateHeaderFrame();
    else
        updateFooterFrame();
    // Comes after the slot and its showing state are settled, because the clip is what the showing
    // header and footer leave over.
    updateClipLayerFrames();
}

void STTableView::setHeaderView(std::shared_ptr<STNonScrollableViewProtocol> view)
{
    replaceNonScrollable(headerView_, std::move(view), true);
}

void STTableView::setFooterView(std::shared_ptr<STNonScrollableViewProtocol> view)
{
    replaceNonScrollable(footerView_, std::move(view), false);
}

void STTableView::showHeaderViewWithAnimation(bool animate)
{
    // Showing goes through the queue so that it waits its turn among the row changes; a missing or
    // already showing header queues nothing.
    if (headerView_ && !headerView_->showing())
        operationQueue_->addNonScrollableView(headerView_, true, animate);
}

void STTableView::showFooterViewWithAnimation(bool animate)
{
    if (footerView_ && !footerView_->showing())
        operationQueue_->addNonScrollableView(footerView_, false, animate);
}

void STTableView::hideHeaderViewWithAnimation(bool animate)
{
    if (headerView_ && headerView_->showing())
        operationQueue_->removeNonScrollableView(headerView_, true, animate);
}

void STTableView::hideFooterViewWithAnimation(bool animate)
{
    if (footerView_ && footerView_->showing())
        operationQueue_->removeNonScrollableView(footerView_, false, animate);
}

// ---- Geometry ---------------------------------------------------------------------

double STTableView::calculateDocumentHeight(bool modelOrView) const
{
    // With a head of 10, rows of 20, a separator of 5 and counts of 3, 0 and 2, there are five
    // rows and two non-empty lists, so the height is 10 + 100 + 5 = 115. Without styles it is 0.
    if (!styles_)
        return 0;
    std::vector<size_t> counts;
    if (modelOrView) {
        for (const auto& list : viewLists_)
            counts.push_back(list.size());
    } else if (delegate_) {
        // Without a delegate the counts stay empty, and the result is the head height alone.
        counts = delegate_->sourceTableDidRequestSourceListCounts(const_cast<STTableView&>(*this));
    }
    size_t rows = 0, nonEmpty = 0;
    for (size_t count : counts) {
        rows += count;
        nonEmpty += count > 0;
    }
    // The test for zero matters because the counts are unsigned: 0 - 1 would wrap to a huge
    // number.
    const size_t separators = nonEmpty > 0 ? nonEmpty - 1 : 0;
    return styles_->headHeight() + styles_->rowHeight() * double(rows) + styles_->separatorHeight() * double(separators);
}

double STTableView::showingHeaderHeight() const
{
    return headerView_ && headerView_->showing() ? headerView_->frameSize().height() : 0.0;
}

double STTableView::showingFooterHeight() const
{
    return footerView_ && footerView_->showing() ? footerView_->frameSize().height() : 0.0;
}

// The delegate's limit covers the whole table. With the flag set, the showing header and footer
// are taken off to leave the rows' share: 500 with a header of 40 and a footer of 60 gives 400.
// The result never falls below 0, and without a delegate it is 0.
double STTableView::calculateMaxHeightWithoutNonScrollables(bool without) const
{
    const double value = delegate_ ? delegate_->sourceTableViewDidRequestMaxHeight(const_cast<STTableView&>(*this)) : 0;
    return without ? std::max(0.0, value - showingHeaderHeight() - showingFooterHeight()) : value;
}

double STTableView::calculateMinHeightWithoutNonScrollables(bool without) const
{
    const double value = delegate_ ? delegate_->sourceTableViewDidRequestMinHeight(const_cast<STTableView&>(*this)) : 0;
    return without ? std::max(0.0, value - showingHeaderHeight() - showingFooterHeight()) : value;
}

// Same reduction as for the limits, but starting from the widget's present height, so the three
// results can be compared when given the same flag.
double STTableView::calculateCurrentHeightWithoutNonScrollables(bool without) const
{
    const double value = height();
    return without ? std::max(0.0, value - showingHeaderHeight() - showingFooterHeight()) : value;
}

void STTableView::updateWindowHeightBy(double delta, double duration)
{
    if (delegate_)
        delegate_->sourceTableViewDidRequestUpdateWindowHeight(*this, delta, duration);
}

void STTableView::rebuildScrollbars()
{
    scrollWidget_->rebuildSustainingScrollOffset(true);
}

// Gives the rows the area between the showing header and footer. A table of 300 by 500 with a
// header of 40 and a footer of 60 leaves a clip 400 high starting at y 40. Hidden ones take no
// space, even though they have a height.
void STTableView::updateClipLayerFrames()
{
    QRectF r = rect();
    if (footerView_ && footerView_->showing())
        r.setHeight(r.height() - footerView_->frameSize().height());
    if (headerView_ && headerView_->showing()) {
        const double h = headerView_->frameSize().height();
        r.setHeight(r.height() - h);
        // moveTop shifts the rectangle and keeps its height, which was already reduced above;
        // setTop would take the header off a second time.
        r.moveTop(r.y() + h);
    }
    const double w = r.width();
    // The masking layer is three widths wide and the clip sits in its middle third: x -300 outside
    // and 300 inside put the clip back at 0. Rows are thus cut at the top and bottom, but can move
    // a full width sideways before this mask cuts them.
    clipFrameLayer_->setFrame({r.x() - w, r.y(), 3 * w, std::max(0.0, r.height())});
    clipLayer_->setFrame({w, 0, w, std::max(0.0, r.height())});
    clipFrameLayer_->removeAllAnimations();
    // The rows' layer follows the scroll offset, not the clip's resizing: a
    // clip that shrank under a footer shown after the rows came would
    // otherwise carry them up out of sight.
    if (itemsLayer_ && scrollWidget_) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        itemsLayer_->setPosition(SWRoundPoint(scrollWidget_->scrollOffset()));
    }
}

void STTableView::updateHeaderFrame()
{
    if (!headerView_)
        return;
    headerView_->setFrameSize({double(width()), headerView_->frameSize().height()});
    headerView_->setFrameOrigin({0, 0});
}

void STTableView::updateFooterFrame()
{
    if (!footerView_)
        return;
    const double h = footerView_->frameSize().height();
    footerView_->setFrameSize({double(width()), h});
    // Placed against the bottom whether showing or not: 500 high with a footer of 60 gives y 440.
    // It has to be redone whenever the table's height changes.
    footerView_->setFrameOrigin({0, height() - h});
}

void STTableView::imitateMouseMove()
{
    mouseViewManager().imitateMouseMoveBySending();
}

void STTableView::frameSizeDidChange()
{
    IXLayerHostView::frameSizeDidChange();
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Comes before the sticking rows are placed, because a changed scroll offset moves the items
    // layer, whose position they use.
    rebuildScrollbars();
    for (auto& list : viewLists_)
        for (auto& row : list)
            row->setFrameSize({double(width()), row->frameSize().height()});
    if (stickDuringResize_ && styles_) {
        // Walks from the last row upwards and stops at the first row that does not stick, so only
        // an unbroken run of sticking rows at the end follows the bottom edge.
        STItemViewReverseEnumerator walk(viewLists_, styles_->tailHeight(), styles_->rowHeight(),
                                         styles_->separatorHeight());
        while (STItemView* row = walk.nextObject()) {
            if (!row->sticksToBottom())
                break;
            // Turns a distance from the bottom of the clip into document coordinates. With height
            // 500, a row of 20, items at -50, a bottom offset of 10, a footer of 60 and a header
            // of 40, y is 420. On screen the row's top is 420 - 50 + 40 = 410 and its bottom 430,
            // which is 10 above the footer at 440.
            const double y = height() - row->frameSize().height() - itemsLayer_->position().y()
                - walk.currBottomOffset() - showingFooterHeight() - showingHeaderHeight();
            row->setFrameOrigin({row->frameOrigin().x(), y});
        }
    }
    updateFooterFrame();
    updateHeaderFrame();
    updateClipLayerFrames();
    // Must follow updateHeaderFrame and updateClipLayerFrames, whose results it adjusts so that
    // the header rides on top of the bottom-aligned rows.
    if (stickDuringResize_ && headerView_ && headerView_->sticksToBottom()) {
        QRectF clipFrame = clipFrameLayer_->frame();
        const double document = calculateDocumentHeight(false);
        const double headerHeight = headerView_->frameSize().height();
        // If header and clip together cannot hold the document, the ordinary frames set above
        // stay.
        if (headerHeight + clipFrame.height() >= document) {
            const double bottom = clipFrame.bottom();
            // setTop keeps the bottom edge, so the clip becomes exactly as high as the document.
            // With no footer, a table of 500, a header of 40 and a document of 480, the clip's top
            // moves from 40 to 20 and the header goes to -20, half of it above the table's edge.
            clipFrame.setTop(bottom - document);
            clipFrameLayer_->setFrame(clipFrame);
            clipLayer_->setFrame({clipLayer_->frame().x(), 0, clipLayer_->frame().width(), clipFrame.height()});
            headerView_->setFrameOrigin({headerView_->frameOrigin().x(), clipFrame.top() - headerHeight});
        }
    }
}

// ---- Scroll widget delegate ---------------------------------------------------------

QRectF STTableView::scrollWidgetWantsSpaceBounds(const SWScrollWidget& widget)
{
    if (!isOwnWidget(widget))
        return {};
    // Uses the delegate's counts and not the rows in the lists, so the scroll range already
    // matches the rows the table is going to have while operations are still waiting.
    return {0, 0, double(width()), calculateDocumentHeight(false)};
}

QRectF STTableView::scrollWidgetWantsViewBounds(const SWScrollWidget& widget)
{
    if (!isOwnWidget(widget))
        return {};
    // The clip excludes the showing header and footer, so a page of scrolling is measured by the
    // rows' area alone.
    return clipLayer_->bounds();
}

QPointF STTableView::scrollWidgetWantsSpacePointToView(const SWScrollWidget& widget, const QPointF& point)
{
    // With an offset of -50, document y 120 is at 70 in the view; the next method subtracts the
    // offset and undoes this.
    return isOwnWidget(widget) ? point + widget.scrollOffset() : QPointF();
}

QPointF STTableView::scrollWidgetWantsViewPointToSpace(const SWScrollWidget& widget, const QPointF& point)
{
    return isOwnWidget(widget) ? point - widget.scrollOffset() : QPointF();
}

void STTableView::scrollWidgetWantsImitateMouseMove(SWScrollWidget& widget)
{
    if (isOwnWidget(widget))
        imitateMouseMove();
}

void STTableView::scrollWidgetOffsetDidChange(SWScrollWidget& widget, bool)
{
    if (!isOwnWidget(widget))
        return;
    bool changed;
    {
        // A programmatic scroll to a row glides; everything else follows at once.
        std::optional<ScopedTransaction> transaction;
        if (!animatingScrolling_)
            transaction.emplace(ScopedTransaction::WithoutActions);
        const QPointF position = SWRoundPoint(widget.scrollOffset());
        // Compares rounded positions, so a scroll too small to move the layer is not reported to
        // the delegate.
        changed = position != itemsLayer_->position();
        itemsLayer_->setPosition(position);
        scrollLayer_->updatePositionForScrollbar(widget.vertScrollbar());
    }
    // Called after the block above has closed this method's transaction, so layer changes made by
    // the delegate do not fall under it. The delegate receives the unrounded offset.
    if (changed && delegate_)
        delegate_->sourceTableViewDidScrollToPosition(*this, widget.scrollOffset().y());
}

void STTableView::scrollWidgetScrollBarDidChangeHot(SWScrollWidget& widget, SWScrollbar& bar)
{
    // Only the vertical bar is drawn, so news of any other bar is ignored.
    if (isOwnWidget(widget) && &bar == widget.vertScrollbar())
        scrollLayer_->updateOpacityForScrollbar(&bar);
}

void STTableView::scrollWidgetScrollBarDidChangeVisible(SWScrollWidget& widget, SWScrollbar& bar)
{
    if (isOwnWidget(widget) && &bar == widget.vertScrollbar())
        scrollLayer_->updateOpacityForScrollbar(&bar);
}

void STTableView::scrollWidgetVertScrollBarDidChangeEnabled(SWScrollWidget& widget)
{
    if (isOwnWidget(widget))
        scrollLayer_->updateOpacityForScrollbar(widget.vertScrollbar());
}

void STTableView::scrollWidgetScrollBarDidRebuild(SWScrollWidget& widget, SWScrollbar& bar)
{
    if (isOwnWidget(widget) && &bar == widget.vertScrollbar()) {
        // The strip jumps to its rebuilt height without an implicit animation, in step with the
        // resize that usually causes the rebuild.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        scrollLayer_->updateFrameForScrollbar(&bar);
    }
}

} // namespace qv
