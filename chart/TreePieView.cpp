/*
 * Draws the directory tree as rings of segments around a centre disc, and turns pointer input into
 * delegate calls. Segments come from the layout and are drawn through a kept picture, or directly
 * while an animation runs; the glowing segment is left to the view laid over this one. Each change
 * marks the picture, the pending region and Qt's update region, and refreshView paints the pending
 * part at once. Hovering and clicking go to the delegate, which answers by calling selectItem or
 * setCurrentDirectory. Running chains are ended before the directory changes, and blocking
 * animations may outlive the view, so their callers check for that.
 */
#include "chart/TreePieView.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include "chart/ChartTuning.h"
#include "chart/ColorSchemeProtocol.h"
#include "chart/TPFactorySegmentFromItemVisitor.h"
#include "chart/TPSimpleAnimationView.h"
#include "chart/animation/TPBlossomAnimation.h"
#include "chart/animation/TPManipulationAnimationChain.h"
#include "chart/animation/TPNavigationAnimationChain.h"
#include "chart/animation/TPSegmentFadeAnimation.h"
#include "chart/animation/TPSegmentZoomAnimation.h"
#include "platform/dispatch/Queue.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/Log.h"
#include "platform/core/StartupTrace.h"
#include "sources/Source.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/controls/Timer.h"

namespace qv {

TreePieView::TreePieView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    layout_.setHost(this);
    simpleAnimationView_ = new TPSimpleAnimationView(rect(), this, this);
}

TreePieView::~TreePieView()
{
    // The animations hold a reference to this view and move it to their end state when cancelled,
    // so they finish while the layout still has its host.
    cancelAllAnimationsIncludingPulsation(true);
    cancelAutoDragTimer();
    layout_.setHost(nullptr);
}

// ----- Set-up

void TreePieView::setColorScheme(ColorSchemeProtocol* scheme)
{
    if (scheme == layout_.colorScheme())
        return;
    layout_.setColorScheme(scheme);
    sizeLabel_.rebuildForItem(currentDirectory_.get());
    damageWholeImage();
    invalidateView();
    refreshView();
}

// Clears the chart and leaves it empty: the new tree shows only after a further
// setCurrentDirectory. Going through the null directory ends the running animations and resets the
// display span, and the delegate hears of a completed navigation with the new topmost directory
// already in place.
void TreePieView::setTopmostDirectory(DirectoryItem* directory)
{
    if (directory == topmostDirectory_.get())
        return;
    topmostDirectory_ = directory;
    setCurrentDirectory(nullptr, {}, {}, false);
}

Source* TreePieView::source() const
{
    // The cast gives null when the parent source is absent or of another type, and sizeMathBase
    // then answers 0.
    return topmostDirectory_ ? dynamic_cast<Source*>(topmostDirectory_->parentSource()) : nullptr;
}

uint16_t TreePieView::sizeMathBase() const
{
    const Source* owner = source();
    return owner ? owner->sizeMathBase() : 0;
}

void TreePieView::setCenterOffset(QPointF offset)
{
    if (offset == centerOffset_)
        return;
    // Asked for twice, here with the old centre and at the end with the new one, so that the place
    // the chart leaves is repainted as well as the place it moves to.
    invalidateView();
    damageWholeImage();
    centerOffset_ = offset;
    recalculateAllSegments();
    simpleAnimationView_->refreshPulsationMask();
    invalidateView();
}

QPointF TreePieView::calculateCenterPoint() const
{
    // The offset has y up while the widget has y down, hence the minus. A view of 400 by 300 with
    // the offset (10, 20) has its centre at (210, 130).
    return {width() * 0.5 + centerOffset_.x(), height() * 0.5 - centerOffset_.y()};
}

QPointF TreePieView::chartPointFromViewPoint(QPointF point) const
{
    // Chart points are relative to the centre with y up. With the centre at (210, 130), the view
    // point (260, 100) becomes (50, 30).
    const QPointF centre = calculateCenterPoint();
    return {point.x() - centre.x(), centre.y() - point.y()};
}

QRectF TreePieView::viewRectFromChartRect(const QRectF& rect) const
{
    const QPointF centre = calculateCenterPoint();
    // The rectangle's bottom() is its largest y, which is its upper edge once y points down. With
    // the centre at (210, 130), a chart rectangle from y 20 to y 60 starts at 130 - 60 = 70 in the
    // view and keeps its height of 40.
    return {centre.x() + rect.left(), centre.y() - rect.bottom(), rect.width(), rect.height()};
}

// ----- Layout

void TreePieView::rebuild()
{
    layout_.rebuild(currentDirectory_.get());
    sizeLabel_.rebuildForItem(currentDirectory_.get());
    damageWholeImage();
    invalidateView();
}

// The layout's operations change what is drawn everywhere; the picture is
// drawn again even where a caller forgets to ask for a repaint.
void TreePieView::rebuildSegmentsForDirectory(DirectoryItem* directory, uint64_t ringIndex, DirectoryItem* baseDirectory)
{
    layout_.rebuildSegmentsForDirectory(directory, ringIndex, baseDirectory);
    damageWholeImage();
}

void TreePieView::recalculateAllSegments()
{
    layout_.recalculateAllSegments();
    damageWholeImage();
}

void TreePieView::replaceRings(std::vector<TPRingRef> rings)
{
    layout_.replaceRings(std::move(rings));
    damageWholeImage();
}

void TreePieView::setDisplaySpan(TPSpan span)
{
    layout_.setDisplaySpan(span);
    damageWholeImage();
}

void TreePieView::setDisplaySpanPosition(double position)
{
    layout_.setDisplaySpanPosition(position);
    damageWholeImage();
}

void TreePieView::setMinVisualizableRelativeSize(double size)
{
    layout_.setMinVisualizableRelativeSize(size);
    damageWholeImage();
}

TPSizeLabel& TreePieView::sizeLabel()
{
    // Handing out a reference that can be written to counts as a change, since the caller may
    // alter the text or the alpha. Ask for the label anew for each change: one made later through
    // a kept reference marks nothing.
    damageWholeImage();
    return sizeLabel_;
}

void TreePieView::rebuildItemSegments(Item* item, bool animated)
{
    // The glow would light the old segment while it is replaced.
    if (animated)
        stopPulsatingSelectedSegment();
    // Read after the stop above, so it matters for the call without animation, which has to carry
    // a running glow over to the new segment. The animated call starts the glow again at its very
    // end.
    const bool glowing = simpleAnimationView_->pulsationSegment() != nullptr;
    const auto placed = layout_.rebuildItemSegments(item, currentDirectory_.get());
    damageWholeImage();
    if (placed && placed->count != 0) {
        // The item's old segment is gone: the selection and the glow follow
        // its item to the segments now shown.
        reselectSegment();
        if (glowing)
            pulsateSelectedSegment();
        rebuildCallouts();
        if (animated && isVisible() && fadeInItemSubtree(item))
            return; // the view went away during the fade
        invalidateView();
    }
    if (animated) {
        refreshSelection();
        pulsateSelectedSegment();
    }
}

bool TreePieView::fadeInItemSubtree(Item* item)
{
    // Only the new contents fade in; the item's own segment goes from the
    // package colour to its own, keeping its hue.
    TPSegmentFadeOptions options;
    options.fadeIn = true;
    options.includeTarget = true;
    options.onlyTarget = true;
    options.expandPackageItems = {Ref<Item>(item)};
    options.includeSizeLabel = false;
    options.progress = 0.0;
    options.duration = ChartTuning::fadeDuration;
    // The blocking run turns the event loop, in which this view may be destroyed. The token
    // expires with the view, and a true result tells the caller to return without touching a
    // member.
    const auto alive = trackingToken();
    // Counted because no member holds this animation: isAnimating sees the count and makes every
    // frame of the fade be drawn directly instead of from the picture.
    ++blockingRuns_;
    {
        TPSegmentFadeAnimation fade(*this, nullptr, options);
        fade.setBlockingMode(AnimationBlockingMode::Blocking);
        fade.startAnimation();
    }
    if (alive.expired())
        return true;
    --blockingRuns_;
    return false;
}

void TreePieView::reselectSegment()
{
    // A group item lives only in its segment: hold it while looking.
    const Ref<Item> selected(selectedSegment_ ? selectedSegment_->item() : nullptr);
    // The selection ends up empty if the item no longer has a segment or a manipulation is
    // running. The glow is not moved here, so the caller has to restart it.
    selectedSegment_ = nullptr;
    selectedSegment_ = segmentForSelectingItem(selected.get());
}

// ----- Navigation

void TreePieView::setCurrentDirectory(DirectoryItem* directory, const ItemArray& collapsePackageItems,
                                      const ItemArray& expandPackageItems, bool animated)
{
    // Holds the old directory past the assignment below, which may drop the last other reference
    // while the comparison and the animation chain still need it.
    Ref<DirectoryItem> old = currentDirectory_;
    // Comes before the directory changes: a chain moved to its end finishes its work on this view
    // and must still find the directory it was started for.
    cancelAllAnimationsIncludingPulsation(true);
    currentDirectory_ = directory;
    if (!directory) {
        // A cancelled animation may have left the chart zoomed into part of the turn; an empty
        // chart goes back to the full turn, so the next directory starts from there.
        setDisplaySpan(TPSpan{0.0, 1.0});
        layout_.rebuildSegmentsForDirectory(nullptr, 0, nullptr);
        sizeLabel_.rebuildForItem(nullptr);
    }

    if (old && animated && isVisible()) {
        // Going from /a to /a/b/c drills down and the way back bubbles up. From /a/b to /a/c is
        // neither, and takes the path without animation below.
        const bool drillDown = directory && directory->isDescendentOf(old.get());
        const bool bubbleUp = directory && old->isDescendentOf(directory);
        if (!directory) {
            invalidateView();
            navigationAnimationDidComplete();
            return;
        }
        if (!drillDown && !bubbleUp) {
            // Callers clear the chart before moving to an unrelated tree; one
            // that does not (after a deletion or a rescan replaced the
            // directories) gets the change without animation.
            QV_LOG_ERROR("Chart: animated navigation between unrelated directories %s and %s; shown without animation",
                         old->fullPath().c_str(), directory->fullPath().c_str());
        } else {
            if (drillDown)
                navigationAnimation_ = std::make_shared<TPDrillDownNavigationAnimationChain>(
                    *this, old.get(), directory, collapsePackageItems, expandPackageItems);
            else
                navigationAnimation_ = std::make_shared<TPBubbleUpNavigationAnimationChain>(
                    *this, old.get(), directory, collapsePackageItems, expandPackageItems);
            // Held while it runs: a delegate may cut it short from inside.
            const auto chain = navigationAnimation_;
            chain->start();
            invalidateView();
            // Completion is not reported from here, as the animation has only begun. On the other
            // paths the delegate hears of it before this method returns.
            return;
        }
    }
    rebuild();
    invalidateView();
    navigationAnimationDidComplete();
}

void TreePieView::showEmptyUntilBlossom()
{
    // While this is set, drawChartInArea leaves out the size label and the segments, though
    // callouts are still drawn. blossomOut clears it; no repaint is asked for here.
    isShowingEmptyUntilBlossom_ = true;
    damageWholeImage();
}

void TreePieView::blossomOut()
{
    // Cleared before anything is painted, or the blossom's own frames would stay empty.
    isShowingEmptyUntilBlossom_ = false;
    cancelAllAnimationsIncludingPulsation(true);
    setDisplaySpan(TPSpan{0.0, 1.0});
    rebuild();
    invalidateView();
    traceStartupMoment("blossom-started");
    // The blocking run turns the event loop: a timer may destroy this view.
    const QPointer<TreePieView> alive(this);
    // A count rather than a flag, because one blocking run can start inside the event loop of
    // another, and the inner one's end must not make the outer one look finished.
    ++blockingRuns_;
    {
        TPBlossomAnimation blossom(*this);
        blossom.setBlockingMode(AnimationBlockingMode::Blocking);
        blossom.startAnimation();
    }
    if (!alive)
        return;
    --blockingRuns_;
    traceStartupMoment("blossom-ended");
    // The frame after the blossom is the finished chart.
    traceNextPaint_ = isStartupTraceEnabled();
    update();
}

// ----- Selection and pulsation

void TreePieView::selectItem(Item* item)
{
    TPSegmentRef segment = segmentForSelectingItem(item);
    // Compares segments, not items: after a new layout the same item has another segment and is
    // selected again. A null item gives a null segment, which ends the selection and its glow.
    if (segment == selectedSegment_)
        return;
    selectedSegment_ = std::move(segment);
    pulsateSelectedSegment();
}

TPSegmentRef TreePieView::segmentForSelectingItem(Item* item) const
{
    // While items are being removed or inserted no segment can be selected, since the layout is on
    // the move. manipulationDidEnd asks the delegate to set the selection again afterwards.
    if (!item || isManipulating() || item == topmostDirectory_.get())
        return nullptr;
    // The group of small items is looked up through the directory that holds it, not by the group
    // item itself.
    if (item->specialType() == SpecialType::SmallerItemsGroup)
        return layout_.smallerItemsGroupSegmentFromParentDirectory(item->parentDirectory());
    return segmentFromItem(item);
}

// Moves the glow to the selected segment, or puts it out when nothing is selected. Both places are
// marked first and painted last, in refreshView, when drawChartInArea already leaves out the new
// glowing segment and draws the former one again.
void TreePieView::pulsateSelectedSegment()
{
    // Only the segments that change hands between the view and the glow are
    // drawn again.
    if (const TPSegmentRef& glowing = simpleAnimationView_->pulsationSegment())
        markGlowChange(*glowing);
    if (selectedSegment_)
        markGlowChange(*selectedSegment_);
    simpleAnimationView_->setPulsationSegment(selectedSegment_);
    refreshView();
}

void TreePieView::stopPulsatingSelectedSegment()
{
    if (const TPSegmentRef& glowing = simpleAnimationView_->pulsationSegment())
        markGlowChange(*glowing);
    // Nothing is painted at once here, unlike in pulsateSelectedSegment: the marked area waits for
    // the next paint event or refreshView, so a caller can go on changing the chart without
    // showing a half-way state.
    simpleAnimationView_->setPulsationSegment(nullptr);
}

void TreePieView::markGlowChange(const TPSegment& segment)
{
    // Only the pixels the segment covers change in the picture: drawing them
    // again takes the segment's neighbours, not everything in its bounds (a
    // ring-1 segment's bounds hold a good part of the chart).
    const QRect area = viewRectFromChartRect(segment.bounds()).toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
    if (area.isEmpty())
        return;
    damageImage(TPChartImage::footprint(segment.path(), calculateCenterPoint(), area));
    // The widget repaints the whole bounding rectangle, although only the segment's footprint is
    // damaged in the picture: the remaining pixels can come from the picture unchanged.
    pendingDirty_ += area;
    update(area);
}

QPointF TreePieView::selectedSegmentCenter() const
{
    // Without a selection the result is (0, 0), the view's top left corner, so it means something
    // only while a segment is selected.
    if (!selectedSegment_)
        return {};
    const QPointF point = selectedSegment_->calculateCenterPoint();
    const QPointF centre = calculateCenterPoint();
    return {centre.x() + point.x(), centre.y() - point.y()};
}

QPointF TreePieView::segmentCenterForItem(Item* item) const
{
    const QPointF centre = calculateCenterPoint();
    // The place being opened for a returning item goes first, then any segment the layout has for
    // it. The chart's centre is the last resort, so the caller gets a usable point in every case.
    TPSegmentRef segment = insertionSegmentForItem(item);
    if (!segment)
        segment = layout_.segmentFromItem(item, true, nullptr);
    if (!segment)
        return centre;
    const QPointF point = segment->calculateCenterPoint();
    return {centre.x() + point.x(), centre.y() - point.y()};
}

// An item coming back has no segment until its room is open, yet whatever
// flies back into the chart must aim at where it will land: a segment of our
// own in the opening room, or the group it will join when too small to show.
TPSegmentRef TreePieView::insertionSegmentForItem(Item* item) const
{
    if (!item || !currentDirectory_ || !insertManipulationAnimation_ ||
        insertManipulationAnimation_->targetItem() != item)
        return nullptr;
    const uint64_t level = item->nestingLevelUpToDirectory(currentDirectory_.get());
    // The nesting level is the index of the item's ring: with five rings, levels 0 to 4 have one
    // and level 5 does not. The walk upwards stops below the current directory, and null leaves
    // the choice to the caller.
    if (level >= rings().size()) {
        // Deeper than the last ring: no ring to put it in, so its nearest
        // shown ancestor stands for it.
        for (DirectoryItem* parent = item->parentDirectory(); parent && parent != currentDirectory_.get();
             parent = parent->parentDirectory())
            if (TPSegmentRef segment = layout_.segmentFromItem(parent, true, nullptr))
                return segment;
        return nullptr;
    }
    if (isItemVisible(item)) {
        TPFactorySegmentFromItemVisitor factory;
        factory.setRing(rings()[level]);
        const TPSpan room = insertManipulationAnimation_->insertedSpan();
        factory.setSpan(room);
        item->acceptVisitor(factory);
        TPSegmentRef segment = factory.producedSegment();
        if (segment) {
            const TPSpan shown = displaySpan();
            // The room is a fraction of the displayed span and has to be mapped onto the turn. A
            // room at 0.5 of size 0.1 in a span at 0.25 of size 0.5 lands at 0.5 * 0.5 + 0.25 =
            // 0.5, with size 0.1 * 0.5 = 0.05.
            segment->calculateWithSpan({room.position * shown.size + shown.position, room.size * shown.size});
        }
        return segment;
    }
    if (DirectoryItem* parent = item->parentDirectory())
        return layout_.smallerItemsGroupSegmentFromParentDirectory(parent);
    return nullptr;
}

void TreePieView::refreshSelection()
{
    if (delegate_)
        delegate_->treePieViewDidRequestRefreshSelection(this);
}

void TreePieView::zoomSelectedItem()
{
    if (!selectedSegment_)
        return;
    // The segment swells in the chart's own drawing, so the glow has to give it back:
    // drawChartInArea passes over a glowing segment. removeZoomAnimationForSegment brings the glow
    // back.
    addZoomAnimationForSegment(selectedSegment_);
    stopPulsatingSelectedSegment();
    invalidateView();
}

void TreePieView::addZoomAnimationForSegment(const TPSegmentRef& segment)
{
    // A segment that is already zooming is left to finish; a second request does not restart it.
    if (!segment || segmentZoomAnimations_.count(segment.get()))
        return;
    auto zoom = std::make_shared<TPSegmentZoomAnimation>(*this, segment);
    // Entered before the start, so that the first frame already finds its swelling level in the
    // map.
    segmentZoomAnimations_.emplace(segment.get(), zoom);
    zoom->setBlockingMode(AnimationBlockingMode::NonBlocking);
    zoom->startAnimation();
}

void TreePieView::removeZoomAnimationForSegment(const TPSegment* segment)
{
    const auto found = segmentZoomAnimations_.find(segment);
    if (found != segmentZoomAnimations_.end()) {
        // The zoom calls this from its own end: it is let go on the next turn.
        dispatch::Queue::main().async([zoom = found->second] {});
        segmentZoomAnimations_.erase(found);
    }
    pulsateSelectedSegment();
}

TPSegmentZoomAnimation* TreePieView::zoomAnimationForSegment(const TPSegment* segment) const
{
    const auto found = segmentZoomAnimations_.find(segment);
    return found == segmentZoomAnimations_.end() ? nullptr : found->second.get();
}

double TreePieView::zoomSwellingLevelForSegment(const TPSegment* segment) const
{
    const TPSegmentZoomAnimation* zoom = zoomAnimationForSegment(segment);
    // -1.0 stands for a segment that is not zooming; drawChartInArea passes it on to the segment
    // as it is.
    return zoom ? zoom->currentValue() : -1.0;
}

void TreePieView::cancelAllAnimationsIncludingPulsation(bool includingPulsation)
{
    if (includingPulsation)
        stopPulsatingSelectedSegment();
    // Each chain is moved out of its member before it is ended. Whatever it calls back then finds
    // the member empty, so isAnimating and isManipulationTarget no longer count it and a nested
    // cancel cannot end it twice; the local pointer keeps it alive until it has finished.
    if (const auto chain = std::move(navigationAnimation_))
        chain->moveToEnd();
    if (const auto chain = std::move(removeManipulationAnimation_))
        chain->moveToEndAndStop();
    if (const auto chain = std::move(insertManipulationAnimation_))
        chain->moveToEndAndStop();
    auto zooms = std::move(segmentZoomAnimations_);
    // A moved-from map may still hold entries, so it is emptied explicitly. A zoom that reports
    // its end from stopAnimation then finds no entry to erase.
    segmentZoomAnimations_.clear();
    for (auto& [segment, zoom] : zooms)
        zoom->stopAnimation();
}

// ----- Removal and insertion

bool TreePieView::isBelowCurrentDirectory(const Item* item) const
{
    return item && currentDirectory_ && item->isDescendentOf(currentDirectory_.get());
}

Item* TreePieView::removedItem() const
{
    return removeManipulationAnimation_ ? removeManipulationAnimation_->item() : nullptr;
}

void TreePieView::removeItem(Item* item, bool isUndraggable)
{
    if (!isBelowCurrentDirectory(item))
        return;
    // Ends whatever runs but keeps the glow for now; it is put out once the new chain is in place.
    cancelAllAnimationsIncludingPulsation(false);
    const auto chain = std::make_shared<TPRemoveManipulationAnimationChain>(*this, item, isUndraggable, this);
    // Stored before the start, so that the view knows the item as a manipulation target from the
    // first step. The local pointer keeps the chain alive even if it ends inside start and
    // manipulationDidEnd resets the member.
    removeManipulationAnimation_ = chain;
    stopPulsatingSelectedSegment();
    chain->start();
}

void TreePieView::insertItem(Item* item, bool isUndraggable)
{
    if (!isBelowCurrentDirectory(item))
        return;
    std::shared_ptr<TPInsertManipulationAnimationChain> chain;
    if (removeManipulationAnimation_ && removeManipulationAnimation_->item() == item) {
        // The removal is taken back: the insertion goes on from where it stood.
        if (const auto running = std::move(insertManipulationAnimation_))
            running->moveToEndAndStop();
        const auto removal = std::move(removeManipulationAnimation_);
        // Takes over the removal's phase with its progress mirrored: a removal 0.3 of the way
        // through its phase gives an insertion that begins that phase at 0.7, so the chart turns
        // round without a jump.
        chain = std::make_shared<TPInsertManipulationAnimationChain>(*this, item, isUndraggable, removal->phase(),
                                                                     1.0 - removal->phaseProgress(), this);
        // The removal is stopped where it stands, not moved to its end as in the other branch,
        // because its end state would show the item gone. The display span it had changed is put
        // back first.
        removal->restoreDisplaySpan();
        removal->stop();
    } else {
        if (const auto running = std::move(removeManipulationAnimation_))
            running->moveToEndAndStop();
        if (const auto running = std::move(insertManipulationAnimation_))
            running->moveToEndAndStop();
        chain = std::make_shared<TPInsertManipulationAnimationChain>(*this, item, isUndraggable, 0, 0.0, this);
    }
    insertManipulationAnimation_ = chain;
    stopPulsatingSelectedSegment();
    chain->start();
}

void TreePieView::completeManipulationAnimationsUnlessCanCancelRemovingItem(Item* item)
{
    // A removal of this same item is left running, so that a following insertItem can take it back
    // from where it stands. In every other case the running animations are brought to their end.
    if (removeManipulationAnimation_ && removeManipulationAnimation_->item() == item)
        return;
    cancelAllAnimationsIncludingPulsation(false);
}

void TreePieView::manipulationDidEnd(ITPManipulationAnimationChain* chain)
{
    // Compared by address, so a chain that reports late does not clear the one that has replaced
    // it. During a cancel the member is already empty, and just the selection and the glow are
    // renewed.
    if (chain && chain == removeManipulationAnimation_.get())
        removeManipulationAnimation_.reset();
    if (chain && chain == insertManipulationAnimation_.get())
        insertManipulationAnimation_.reset();
    refreshSelection();
    pulsateSelectedSegment();
}

// ----- Callouts

void TreePieView::showCalloutsForItems(const ItemArray& items)
{
    calloutItems_ = items;
    rebuildCallouts();
    recalculateCallouts();
    damageWholeImage();
    invalidateView();
}

void TreePieView::rebuildCallouts()
{
    // Callouts hold segments, which a new layout replaces, so they are made again from the kept
    // items. An item without a segment gets no callout now but stays in the list, and may get one
    // at a later rebuild. The paths are built separately, by recalculateCallouts.
    callouts_.clear();
    for (const Ref<Item>& item : calloutItems_) {
        if (TPSegmentRef segment = segmentFromItem(item.get()))
            callouts_.emplace_back(std::move(segment));
    }
}

void TreePieView::recalculateCallouts()
{
    // Without rings there is no outer radius to build the paths from, and back() on an empty list
    // is undefined.
    if (callouts_.empty() || rings().empty())
        return;
    const double outerRadius = rings().back()->upper();
    for (TPSegmentCallout& callout : callouts_)
        callout.buildPathWithViewSize(QSizeF(size()), outerRadius);
}

bool TreePieView::isItemVisible(const Item* item) const
{
    if (!item || item->hidden() || !currentDirectory_)
        return false;
    // Measured against the current directory, not the topmost one, so an item too small to show
    // can become visible after drilling down.
    return item->sizeRelativeToDirectory(currentDirectory_.get(), false) >= minVisualizableRelativeSize();
}

void TreePieView::drawCallouts(QPainter& painter) const
{
    if (callouts_.empty())
        return;
    painter.save();
    painter.translate(calculateCenterPoint());
    // Callouts are drawn in chart coordinates with y up, so the painter is flipped after moving to
    // the centre.
    painter.scale(1.0, -1.0);
    for (const TPSegmentCallout& callout : callouts_) {
        if (!callout.segment()->isBlackHole() && isItemVisible(callout.segment()->item()))
            callout.draw(painter);
    }
    painter.restore();
}

// ----- Drawing

QRectF TreePieView::chartSquare() const
{
    if (rings().empty())
        return {};
    const double radius = rings().back()->upper();
    const QPointF centre = calculateCenterPoint();
    // A point more for antialiased edges.
    return QRectF(centre.x() - radius - 1.0, centre.y() - radius - 1.0, 2.0 * radius + 2.0, 2.0 * radius + 2.0);
}

void TreePieView::markDirty(const QRectF& rect)
{
    if (rect.isEmpty())
        return;
    // Rounded outwards and widened by one pixel for antialiased edges, then cut to the view, so an
    // area wholly outside marks nothing.
    const QRect area = rect.toAlignedRect().adjusted(-1, -1, 1, 1) & this->rect();
    if (area.isEmpty())
        return;
    damageImage(area);
    // Kept beside Qt's own update region, which cannot be read back: refreshView needs to know
    // what to repaint at once.
    pendingDirty_ += area;
    update(area);
}

void TreePieView::invalidateView()
{
    if (rings().empty()) {
        // Nothing is drawn now; whatever is drawn next starts afresh.
        damageWholeImage();
        return;
    }
    // Callouts can reach beyond the chart's square, so with them the whole view counts as changed.
    if (!callouts_.empty())
        markDirty(QRectF(rect()));
    else
        markDirty(chartSquare());
}

// Paints what is pending now instead of waiting for the event loop, which lets an animation show
// each step. A call from another thread is queued to the view's own thread; a hidden view keeps
// its pending region for later.
void TreePieView::refreshView()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { refreshView(); }, Qt::QueuedConnection);
        return;
    }
    if (pendingDirty_.isEmpty() || !isVisible())
        return;
    const QRegion dirty = pendingDirty_;
    // Emptied before the repaint, so that areas marked while painting are kept for the next round.
    pendingDirty_ = QRegion();
    repaint(dirty);
}

void TreePieView::paintEvent(QPaintEvent* event)
{
    // What Qt is painting now need not be painted again by refreshView; areas outside this event
    // stay pending.
    pendingDirty_ -= event->region();
    if (!forceDrawWhenHidden() && !isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!paintFromImage(painter, event->region()))
        drawChart(painter, QRectF(event->rect()));
    if (traceNextPaint_) {
        traceNextPaint_ = false;
        traceStartupMoment("chart-painted");
    }
}

void TreePieView::drawChart(QPainter& painter, const QRectF& dirtyRect) const
{
    drawChartInArea(painter, QRegion(dirtyRect.toAlignedRect()));
}

void TreePieView::drawChartInArea(QPainter& painter, const QRegion& area) const
{
    if (!currentDirectory_ || rings().empty())
        return;
    const QRectF square = chartSquare();
    if (area.intersects(square.toAlignedRect()) && !isShowingEmptyUntilBlossom_) {
        painter.save();
        const QPointF centre = calculateCenterPoint();
        painter.translate(centre);
        // Drawn before the flip below, since the label expects y down and would otherwise come out
        // mirrored.
        sizeLabel_.drawInRingWithRadius(painter, rings().front()->upper(), scaleFactor());
        painter.scale(1.0, -1.0);
        const TPSegment* glowing = simpleAnimationView_->pulsationSegment().get();
        for (const TPSegmentRef& segment : segments()) {
            if (segment.get() == glowing)
                continue; // the glow draws it
            // A point around the bounds for antialiased edges.
            const QRectF bounds = segment->bounds();
            const QRect touched =
                QRectF(centre.x() + bounds.left(), centre.y() - bounds.bottom(), bounds.width(), bounds.height())
                    .toAlignedRect()
                    .adjusted(-1, -1, 1, 1);
            if (bounds.isEmpty() || !area.intersects(touched))
                continue;
            segment->drawWithZoomSwellingLevel(painter, zoomSwellingLevelForSegment(segment.get()), false);
        }
        painter.restore();
    }
    drawCallouts(painter);
}

bool TreePieView::isAnimating() const
{
    // The blocking runs are counted separately because the blossom and the fade are local objects
    // that no member holds.
    return navigationAnimation_ || removeManipulationAnimation_ || insertManipulationAnimation_
           || !segmentZoomAnimations_.empty() || blockingRuns_ > 0;
}

void TreePieView::setPaintsFromImage(bool paints)
{
    // Every change still marks the picture meanwhile: it stays right.
    paintsFromImage_ = paints;
}

bool TreePieView::paintFromImage(QPainter& painter, const QRegion& area)
{
    if (!paintsFromImage_)
        return false;
    if (!currentDirectory_ || rings().empty() || isAnimating()) {
        // Drawn directly: what the picture held may have changed meanwhile
        // in ways no one marked.
        damageWholeImage();
        return false;
    }
    // Outside the chart and the callouts nothing is drawn: the picture
    // covers the square of the chart at its full diameter (the same for
    // every directory, whatever its rings) unless callouts leave it.
    QRect frame = rect();
    if (callouts_.empty()) {
        const QPointF centre = calculateCenterPoint();
        // With a scaled diameter of 400 and the last ring ending at 150, the radius is 200 + 1 =
        // 201. A directory with fewer rings thus keeps the same frame; a ring reaching further out
        // widens it.
        const double radius = std::max(scaledDiameter() * 0.5, rings().back()->upper()) + 1.0;
        frame = (QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius).toAlignedRect()
                 | chartSquare().toAlignedRect())
                & rect();
    }
    // The picture draws through the same method as the direct path, so both show the same chart.
    return chartImage_.paint(painter, area & frame, frame,
                             [this](QPainter& target, const QRegion& drawn) { drawChartInArea(target, drawn); });
}

void TreePieView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The glow's view covers this one exactly and has to follow its size; the segments are then
    // laid out anew before the chart's square is taken from them for repainting.
    simpleAnimationView_->setGeometry(rect());
    recalculateAllSegments();
    damageWholeImage();
    invalidateView();
}

// ----- Mouse

IXMouseEvent TreePieView::wrap(const QEvent& event)
{
    IXMouseEventDetails details;
    // Only a press advances the click count. A move or release carries the count of the last
    // press, so the release of a double click still reports two.
    if (event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick)
        details.clickCount = clickCounter_.press(static_cast<const QMouseEvent&>(event));
    else
        details.clickCount = clickCounter_.lastCount();
    return IXMouseEvent(event, this, details);
}

void TreePieView::reportFirstMoveIfAsked()
{
    if (!delegateWantsFirstMouseMove_)
        return;
    // Cleared before the call, so that a delegate asking for the next first move from inside it is
    // not overruled.
    delegateWantsFirstMouseMove_ = false;
    if (delegate_)
        delegate_->treePieViewMouseDidFirstMove(this);
}

bool TreePieView::isManipulationTarget(const Item* item) const
{
    return item && ((removeManipulationAnimation_ && removeManipulationAnimation_->item() == item) ||
                    (insertManipulationAnimation_ && insertManipulationAnimation_->item() == item));
}

bool TreePieView::isPointOccludedBySiblingViews(QPointF point) const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return false;
    for (const QObject* child : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (!sibling || sibling == this || !sibling->isVisible())
            continue;
        // Siblings are placed in the parent's coordinates, so the corner is mapped into this view
        // first. A visible sibling counts by its frame alone, whatever its place in the stacking
        // order.
        const QRectF frame(mapFromParent(sibling->geometry().topLeft()), QSizeF(sibling->size()));
        if (frame.contains(point))
            return true;
    }
    return false;
}

TPSegmentRef TreePieView::hitTestPoint(QPointF point) const
{
    const QPointF chartPoint = chartPointFromViewPoint(point);
    for (const TPSegmentRef& segment : segments()) {
        if (!segment->hitTest(chartPoint))
            continue;
        // The free-space fill of an empty directory is no item to point at.
        if (segment->item()->specialType() == SpecialType::FreeSpace && !segment->item()->parentDirectory())
            return nullptr;
        return segment;
    }
    return nullptr;
}

void TreePieView::mouseMoved(const IXMouseEvent& event)
{
    if (ignoresMouseMove_)
        return;
    const QPointF point = event.point();
    // A sibling lying over the pointer counts as leaving the chart, so the item beneath it does
    // not stay selected.
    if (isPointOccludedBySiblingViews(point)) {
        mouseExitedWhenOccluded(true);
        return;
    }
    cancelAutoDragTimer();
    reportFirstMoveIfAsked();
    pointerWatch_.arm();
    const TPSegmentRef segment = hitTestPoint(point);
    Item* item = segment ? segment->item() : nullptr;
    // An item on its way out or in counts as empty space, so hovering cannot select a segment that
    // is changing.
    if (isManipulationTarget(item))
        item = nullptr;
    Item* selected = selectedSegment_ ? selectedSegment_->item() : nullptr;
    // The view reports a change of the item pointed at but does not alter the selection itself;
    // that is up to the delegate. Moves within one segment report nothing.
    if (item != selected && delegate_)
        delegate_->treePieViewUserDidSelectItem(this, item);
}

void TreePieView::mouseExitedWhenOccluded(bool occluded)
{
    pointerWatch_.disarm();
    cancelAutoDragTimer();
    // Moves over a covering sibling arrive here again and again; once the selection is gone there
    // is nothing more to tell. A real exit is reported even without a selection.
    if (occluded && !selectedSegment_)
        return;
    if (!delegate_)
        return;
    delegate_->treePieViewUserDidSelectItem(this, nullptr);
    delegate_->treePieViewMouseDidExit(this);
}

void TreePieView::mouseDown(const IXMouseEvent& event)
{
    // Brings the selection up to the pressed point first, because dragging and clicking act on the
    // selected segment.
    mouseMoved(event);
    didMouseDrag_ = false;
    cancelAutoDragTimer();
    // A press elsewhere must not leave an older press to measure drags from.
    lastMouseDownEvent_.reset();
    if (Keyboard::isModifierDown(Keyboard::ControlModifier, event.modifierFlags())) {
        rightMouseDown(event);
        // Marks the press as used up: the drags that follow do nothing and the release makes no
        // click. The command click below does the same.
        didMouseDrag_ = true;
        return;
    }
    const TPSegmentRef segment = hitTestPoint(event.point());
    if (!segment)
        return;
    if (Keyboard::isModifierDown(Keyboard::CommandModifier, event.modifierFlags())) {
        if (delegate_)
            delegate_->treePieViewUserDidCommandClickItem(this, segment->item());
        didMouseDrag_ = true;
        return;
    }
    lastMouseDownEvent_ = event;
    // Holding the button still for the delay starts a drag without any movement; moving, releasing
    // or dragging cancels the timer.
    autoDragTimer_ = scheduledProxyTimer(ChartTuning::autoDragDelay, this, &TreePieView::autoDragTimerDidFire, false);
}

void TreePieView::mouseDragged(const IXMouseEvent& event)
{
    reportFirstMoveIfAsked();
    if (!selectedSegment_)
        return;
    if (didMouseDrag_) {
        cancelAutoDragTimer();
        return;
    }
    if (!lastMouseDownEvent_)
        return;
    const QPointF down = lastMouseDownEvent_->point();
    const QPointF moved = event.point() - down;
    const double threshold = ChartTuning::dragThreshold;
    // Each axis is tested by itself: with a threshold of 4, a move by (4, 4) is still a click and
    // one by (5, 0) is a drag. A drag started by the timer skips the test.
    if (!isAutoDragging_ && std::fabs(moved.x()) <= threshold && std::fabs(moved.y()) <= threshold)
        return;
    // Set before the delegate is called, so that events arriving during the drag find it under way
    // and start no second one. It is set for a black hole too, which cannot be dragged but then
    // gives no click either.
    didMouseDrag_ = true;
    cancelAutoDragTimer();
    if (!selectedSegment_->isBlackHole() && delegate_)
        delegate_->treePieViewUserDidStartDraggingItem(this, selectedSegment_->item(), down, event.rawMouseEvent());
}

void TreePieView::mouseUp(const IXMouseEvent& event)
{
    cancelAutoDragTimer();
    if (!didMouseDrag_) {
        const double threshold = ChartTuning::dragThreshold;
        // A press that hit no segment left no event to measure from. It counts as still, and the
        // release itself stands in for the press when the click guard is asked.
        const bool still = !lastMouseDownEvent_
                           || (std::fabs(event.point().x() - lastMouseDownEvent_->point().x()) <= threshold
                               && std::fabs(event.point().y() - lastMouseDownEvent_->point().y()) <= threshold);
        const ClickPress press = ClickPress::of(lastMouseDownEvent_ ? *lastMouseDownEvent_ : event);
        if (still && selectedSegment_ && delegate_ && (!clickGuard_ || clickGuard_->admitsClickFromPress(press)))
            delegate_->treePieViewUserDidClickItem(this, selectedSegment_->item());
    }
    didMouseDrag_ = false;
    // The pointer may be over another segment after the drag or click, so hovering is evaluated
    // again, with the drag mark already cleared.
    mouseMoved(event);
}

void TreePieView::magnify(const IXMouseEvent& event, Qt::NativeGestureType type)
{
    mouseMoved(event);
    if (type == Qt::BeginNativeGesture || type == Qt::EndNativeGesture) {
        accMagnification_ = 0.0;
        accMagnificationComplete_ = false;
        return;
    }
    if (type != Qt::ZoomNativeGesture)
        return;
    // Steps add up until the sum passes the threshold: with a threshold of 0.3, steps of 0.1, 0.15
    // and 0.1 act on the third, at 0.35. The complete flag then lets one gesture act once, however
    // far it goes on.
    accMagnification_ += event.magnification();
    if (accMagnificationComplete_)
        return;
    if (std::fabs(accMagnification_) <= ChartTuning::pinchThreshold)
        return;
    accMagnificationComplete_ = true;
    if (!delegate_)
        return;
    // The step that carries the sum past the threshold has the sum's own sign, so it is enough to
    // look at this step for the direction.
    if (event.magnification() < 0.0) {
        // Pinching in goes up: the controller takes a click on the current
        // directory as that.
        delegate_->treePieViewUserDidClickItem(this, currentDirectory_.get());
    } else if (selectedSegment_ && !selectedSegment_->isBlackHole()) {
        delegate_->treePieViewUserDidClickItem(this, selectedSegment_->item());
    }
}

void TreePieView::rightMouseDown(const IXMouseEvent& event)
{
    if (QMenu* shown = menuForEventAt(event.point(), true))
        shown->popup(mapToGlobal(event.point().toPoint()));
}

QMenu* TreePieView::menuForEventAt(QPointF point, bool isMousePress)
{
    // A menu asked for by keyboard is not about the pointer, so a covering sibling does not stop
    // it.
    if (isMousePress && isPointOccludedBySiblingViews(point))
        return nullptr;
    if (!menu_)
        return nullptr;
    // Told before the menu is handed out, so the delegate can prepare it for the current
    // selection.
    if (delegate_)
        delegate_->treePieViewUserWillRequestContextMenu(this);
    return menu_;
}

void TreePieView::autoDragTimerDidFire()
{
    cancelAutoDragTimer();
    if (!lastMouseDownEvent_)
        return;
    // Set after the cancel above, which clears it. The stored press is then replayed as a drag: it
    // has not moved at all, and only this flag takes it past the threshold.
    isAutoDragging_ = true;
    // A copy, because the delegate called from mouseDragged may cause the stored press to be
    // replaced while it is still in use.
    const IXMouseEvent press = *lastMouseDownEvent_;
    mouseDragged(press);
}

void TreePieView::cancelAutoDragTimer()
{
    autoDragTimer_.reset();
    isAutoDragging_ = false;
}

void TreePieView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with the left button held are drags even in an inactive window; they do not go through
    // the hover path.
    if (event->buttons() & Qt::LeftButton) {
        mouseDragged(wrap(*event));
        return;
    }
    // Hover follows the pointer only in the active window; the moves the
    // program makes itself always count.
    if (!isActiveWindow() && !isFakeMouseMovedEvent(*event))
        return;
    mouseMoved(wrap(*event));
}

void TreePieView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        mouseDown(wrap(*event));
        return;
    }
    // A secondary press selects what it points at; the menu follows through
    // contextMenuEvent.
    mouseMoved(wrap(*event));
}

void TreePieView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(wrap(*event));
}

void TreePieView::contextMenuEvent(QContextMenuEvent* event)
{
    const bool fromMouse = event->reason() == QContextMenuEvent::Mouse;
    if (QMenu* shown = menuForEventAt(QPointF(event->pos()), fromMouse)) {
        shown->popup(event->globalPos());
        event->accept();
        return;
    }
    // Without a menu the event is passed on, so a parent widget can offer its own.
    event->ignore();
}

bool TreePieView::event(QEvent* event)
{
    // QWidget has no handler of its own for native gestures, so pinches are picked out here before
    // the general dispatch.
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        magnify(wrap(*event), gesture->gestureType());
        return true;
    }
    return QWidget::event(event);
}

void TreePieView::blockUserInput()
{
    // A flag, not a count: repeated calls reach the delegate once, and a single unblockUserInput
    // ends them all.
    if (isUserInputBlocked_)
        return;
    isUserInputBlocked_ = true;
    if (delegate_)
        delegate_->treePieViewWantsBlockUserInput(this);
}

void TreePieView::unblockUserInput()
{
    if (!isUserInputBlocked_)
        return;
    isUserInputBlocked_ = false;
    if (delegate_)
        delegate_->treePieViewWantsUnblockUserInput(this);
}

void TreePieView::drillDownNavigationAnimationDidFadeOut()
{
    if (delegate_)
        delegate_->treePieViewDrillDownAnimationDidFadeOut(this);
}

void TreePieView::navigationAnimationDidComplete()
{
    // Called for changes without animation too, so the delegate can finish its navigation in one
    // place.
    if (delegate_)
        delegate_->treePieViewNavigationAnimationDidComplete(this);
}

} // namespace qv
