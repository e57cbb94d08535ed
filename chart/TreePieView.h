#pragma once
// The chart on screen: the current directory as rings of segments around a
// centre disc that shows its size. The segment under the pointer is offered to
// the delegate as the selection and, once selected, glows; presses become
// clicks, command clicks, drags (after 2 points of movement, or after the
// button stayed down 0.8 s) and context-menu requests; a pinch goes up or
// opens the hovered item. The view owns the ring layout (TPLayout) as its
// host and serves the animations as their TPContext.
//
// Coordinates: Qt's, y down, in the widget. The chart's centre is the middle
// of the widget moved by `centerOffset` (y up: a positive y raises the
// chart). Segments live in the chart's y-up space around the centre; the view
// paints them through translate(centre) and scale(1, -1) and converts mouse
// points the same way.
//
// A click drills in and the chart changes in place: the view given a
// ClickAfterSwapGuard reports a click only when the guard admits it, so the
// second click of a double click never opens the segment that took the first
// one's place.
//
// Modifier roles (uikit/controls/Keyboard.h): the control flag (Super) sends
// a press to the context menu, the command flag (Ctrl) makes a command click.
//
// The steady chart is kept as a picture (TPChartImage) at the size and pixel
// ratio it was last painted at; a repaint draws again only what changed since
// (every change to what the view draws marks its area, as a repaint would)
// and copies the rest. Animation frames are drawn directly, as they change
// everything, and leave the picture to be drawn again once they are over.
//
// Navigation, the first appearance and zooms are animated (chart/animation):
// a navigation chain and the zooms (one per segment) are owned here and cut
// short or stopped whenever a new change starts. Removal and insertion run a
// manipulation chain each (fade and room), a removal taken back turning into
// an insertion from the same point.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QMenu>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include "chart/TPChartImage.h"
#include "chart/TPContext.h"
#include "chart/TPLayout.h"
#include "chart/TPPointerWatch.h"
#include "chart/TPSegmentCallout.h"
#include "chart/TPSizeLabel.h"
#include "chart/TreePieViewDelegate.h"
#include "engine/items/Item.h"
#include "platform/core/Weak.h"
#include "platform/layers/RunLoopTimer.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXMouseEvent.h"

class QMenu;
class QNativeGestureEvent;

namespace qv {

class ColorSchemeProtocol;
class DirectoryItem;
class Source;
class TPInsertManipulationAnimationChain;
class TPNavigationAnimationChainBase;
class TPRemoveManipulationAnimationChain;
class TPSegmentZoomAnimation;
class TPSimpleAnimationView;

class TreePieView final : public QWidget,
                          public TPContext,
                          public ITPManipulationAnimationChainDelegate,
                          private TPLayoutHost,
                          public Trackable {
    Q_OBJECT
public:
    explicit TreePieView(QWidget* parent = nullptr);
    ~TreePieView() override;

    // ----- Set-up
    // Held without owning it.
    void setDelegate(TreePieViewDelegate* delegate) { delegate_ = delegate; }
    TreePieViewDelegate* delegate() const { return delegate_; }
    // A new scheme rebuilds the size label and redraws; the same does nothing.
    // Held without owning it (the report page owns the scheme).
    void setColorScheme(ColorSchemeProtocol* scheme);
    ColorSchemeProtocol* colorScheme() const override { return layout_.colorScheme(); }
    // The same directory again does nothing; another clears the chart.
    void setTopmostDirectory(DirectoryItem* directory);
    DirectoryItem* topmostDirectory() const { return topmostDirectory_.get(); }
    DirectoryItem* currentDirectory() const override { return currentDirectory_.get(); }
    Source* source() const;
    uint16_t sizeMathBase() const override;
    void setCenterOffset(QPointF offset);
    QPointF centerOffset() const { return centerOffset_; }
    QPointF calculateCenterPoint() const override;
    // The view's context menu (may be null); the delegate fills it when told.
    void setMenu(QMenu* menu) { menu_ = menu; }
    QMenu* menu() const { return menu_; }
    // None for a chart that reports every click.
    const std::shared_ptr<ClickAfterSwapGuard>& clickGuard() const { return clickGuard_; }
    void setClickGuard(std::shared_ptr<ClickAfterSwapGuard> guard) { clickGuard_ = std::move(guard); }

    // ----- Layout (the ring layout's operations)
    double scaledDiameter() const { return layout_.scaledDiameter(); }
    void setScaledDiameter(double diameter) { layout_.setScaledDiameter(diameter); }
    double scaleFactor() const { return layout_.scaleFactor(); }
    void rebuild() override;
    void rebuildSegmentsForDirectory(DirectoryItem* directory, uint64_t ringIndex, DirectoryItem* baseDirectory) override;
    void prepareLayoutOfDirectory(DirectoryItem* directory) override { layout_.prepareChildTotals(directory); }
    void continuePreparingLayout() override { layout_.continuePreparingChildTotals(TPLayout::childTotalsSliceSize); }
    void dropPreparedLayout() override { layout_.dropPreparedChildTotals(); }
    // The item's segment replaced by its subtree's (a package opened in
    // place); the selection and the glow follow to the new segments. Animated:
    // the glow stops, the new contents fade in (blocking), then the selection
    // is refreshed and glows again.
    void rebuildItemSegments(Item* item, bool animated);
    void recalculateAllSegments() override;
    void replaceRings(std::vector<TPRingRef> rings) override;
    const std::vector<TPRingRef>& rings() const override { return layout_.rings(); }
    const std::vector<TPSegmentRef>& segments() const override { return layout_.segments(); }
    TPSpan displaySpan() const override { return layout_.displaySpan(); }
    void setDisplaySpan(TPSpan span) override;
    double displaySpanPosition() const { return layout_.displaySpanPosition(); }
    void setDisplaySpanPosition(double position);
    double minVisualizableRelativeSize() const override { return layout_.minVisualizableRelativeSize(); }
    void setMinVisualizableRelativeSize(double size);
    TPSegmentRef segmentFromItem(const Item* item) const override { return layout_.segmentFromItem(item); }
    TPSegmentRef segmentFromItem(const Item* item, bool lookIntoSmallerGroups, std::size_t* outIndex) const
    {
        return layout_.segmentFromItem(item, lookIntoSmallerGroups, outIndex);
    }
    // Handed out to be changed: the picture is drawn again.
    TPSizeLabel& sizeLabel() override;
    const std::vector<TPSegmentRef>& smallerItemsGroupSegments() const { return layout_.smallerItemsGroupSegments(); }

    // ----- Navigation
    void setCurrentDirectory(DirectoryItem* directory, const ItemArray& collapsePackageItems,
                             const ItemArray& expandPackageItems, bool animated);
    void blossomOut();
    void showEmptyUntilBlossom();
    bool isShowingEmptyUntilBlossom() const { return isShowingEmptyUntilBlossom_; }

    // ----- Selection and pulsation
    void selectItem(Item* item);
    TPSegmentRef selectedSegment() const override { return selectedSegment_; }
    void setSelectedSegment(TPSegmentRef segment) { selectedSegment_ = std::move(segment); }
    void pulsateSelectedSegment();
    void stopPulsatingSelectedSegment();
    QPointF selectedSegmentCenter() const;
    QPointF segmentCenterForItem(Item* item) const;
    void refreshSelection();
    void zoomSelectedItem();
    void addZoomAnimationForSegment(const TPSegmentRef& segment);
    void removeZoomAnimationForSegment(const TPSegment* segment) override;
    TPSegmentZoomAnimation* zoomAnimationForSegment(const TPSegment* segment) const;
    // The running zoom's swelling level, -1 without one.
    double zoomSwellingLevelForSegment(const TPSegment* segment) const;
    // The running navigation chain, if any.
    TPNavigationAnimationChainBase* navigationAnimation() const { return navigationAnimation_.get(); }
    void cancelAllAnimationsIncludingPulsation(bool includingPulsation);
    TPSimpleAnimationView* simpleAnimationView() const { return simpleAnimationView_; }

    // ----- Removal and insertion of items (the collector)
    void removeItem(Item* item, bool isUndraggable);
    void insertItem(Item* item, bool isUndraggable);
    void completeManipulationAnimationsUnlessCanCancelRemovingItem(Item* item);
    void manipulationDidEnd(ITPManipulationAnimationChain* chain) override;
    bool isManipulating() const { return removeManipulationAnimation_ || insertManipulationAnimation_; }
    TPRemoveManipulationAnimationChain* removeManipulationAnimation() const { return removeManipulationAnimation_.get(); }
    TPInsertManipulationAnimationChain* insertManipulationAnimation() const { return insertManipulationAnimation_.get(); }

    // ----- Callouts
    void showCalloutsForItems(const ItemArray& items);
    const std::vector<TPSegmentCallout>& callouts() const { return callouts_; }

    // ----- Drawing
    void invalidateView() override;
    void refreshView() override;
    // Everything the view paints, into any painter whose coordinates are the
    // view's (tools and benchmarks draw through it too).
    void drawChart(QPainter& painter, const QRectF& dirtyRect) const;
    // Whether repaints of the steady chart copy its kept picture (the
    // default) or draw it afresh every time.
    void setPaintsFromImage(bool paints);
    bool paintsFromImage() const { return paintsFromImage_; }
    const TPChartImage& chartImage() const { return chartImage_; }

    // ----- Mouse and input (the event handlers call these with IXMouseEvents)
    void mouseMoved(const IXMouseEvent& event);
    void mouseDown(const IXMouseEvent& event);
    void mouseDragged(const IXMouseEvent& event);
    void mouseUp(const IXMouseEvent& event);
    void magnify(const IXMouseEvent& event, Qt::NativeGestureType type);
    void rightMouseDown(const IXMouseEvent& event);
    void mouseExitedWhenOccluded(bool occluded);
    void delegateWantsFirstMouseMove() { delegateWantsFirstMouseMove_ = true; }
    void autoDragTimerDidFire();
    void cancelAutoDragTimer();
    bool isAutoDragging() const { return isAutoDragging_; }
    bool hasAutoDragTimer() const { return autoDragTimer_ != nullptr; }
    bool isPointOccludedBySiblingViews(QPointF point) const;
    // `point` in the view's coordinates.
    TPSegmentRef hitTestPoint(QPointF point) const;
    // The view's point in the chart's y-up space around the centre, and back.
    QPointF chartPointFromViewPoint(QPointF point) const;
    QRectF viewRectFromChartRect(const QRectF& rect) const;
    bool ignoresMouseMove() const { return ignoresMouseMove_; }
    void setIgnoresMouseMove(bool ignores) { ignoresMouseMove_ = ignores; }
    const std::optional<IXMouseEvent>& lastMouseDownEvent() const { return lastMouseDownEvent_; }
    void updateTrackingAreas() {}
    // The menu for a press or context-menu request at `point`, after telling
    // the delegate to fill it; null when occluded or without a menu.
    QMenu* menuForEventAt(QPointF point, bool isMousePress);
    void blockUserInput() override;
    void unblockUserInput() override;
    void drillDownNavigationAnimationDidFadeOut() override;
    void navigationAnimationDidComplete() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    // TPLayoutHost
    void layoutWillRebuildSegments() override { selectItem(nullptr); }
    void layoutDidRebuildSegments() override { rebuildCallouts(); }
    void layoutDidRecalculateSegments() override { recalculateCallouts(); }
    void layoutWillRescale() override { stopPulsatingSelectedSegment(); }
    void layoutNeedsDisplay() override { invalidateView(); }
    Item* removedItem() const override;

    bool isBelowCurrentDirectory(const Item* item) const;
    // The segment that shows `item` when selected; null for none.
    TPSegmentRef segmentForSelectingItem(Item* item) const;
    // The selected segment found again from its item, in the current list.
    void reselectSegment();
    // Blocking; true when the view was destroyed meanwhile.
    bool fadeInItemSubtree(Item* item);
    void rebuildCallouts();
    void recalculateCallouts();
    void drawCallouts(QPainter& painter) const;
    // What drawChart draws, for the segments whose pixels may fall in `area`.
    void drawChartInArea(QPainter& painter, const QRegion& area) const;
    // The steady chart copied from its picture into `area`; false where the
    // picture cannot stand in (animating, a painter that scales otherwise).
    bool paintFromImage(QPainter& painter, const QRegion& area);
    bool isAnimating() const;
    // The picture must be drawn again in `area` / everywhere (no repaint is
    // asked for: the caller asks for one where the view shows the change).
    void damageImage(const QRegion& area) { chartImage_.damage(area); }
    void damageWholeImage() { chartImage_.damageAll(); }
    // The area, and the pixels in the picture, that change when the glow
    // takes the segment or gives it back.
    void markGlowChange(const TPSegment& segment);
    // The square of side 2R around the chart's centre, in view coordinates.
    QRectF chartSquare() const;
    void markDirty(const QRectF& rect);
    bool isItemVisible(const Item* item) const;
    TPSegmentRef insertionSegmentForItem(Item* item) const;
    bool isManipulationTarget(const Item* item) const;
    void reportFirstMoveIfAsked();
    IXMouseEvent wrap(const QEvent& event);

    TPLayout layout_;
    std::shared_ptr<TPNavigationAnimationChainBase> navigationAnimation_;
    std::map<const TPSegment*, std::shared_ptr<TPSegmentZoomAnimation>> segmentZoomAnimations_;
    std::shared_ptr<TPRemoveManipulationAnimationChain> removeManipulationAnimation_;
    std::shared_ptr<TPInsertManipulationAnimationChain> insertManipulationAnimation_;
    Ref<DirectoryItem> topmostDirectory_;
    Ref<DirectoryItem> currentDirectory_;
    TPSizeLabel sizeLabel_;
    std::vector<TPSegmentCallout> callouts_;
    ItemArray calloutItems_;
    bool ignoresMouseMove_ = false;
    bool delegateWantsFirstMouseMove_ = false;
    bool didMouseDrag_ = false;
    std::unique_ptr<RunLoopTimer> autoDragTimer_;
    bool isAutoDragging_ = false;
    bool isUserInputBlocked_ = false;
    double accMagnification_ = 0.0;
    bool accMagnificationComplete_ = false;
    QPointF centerOffset_;
    bool isShowingEmptyUntilBlossom_ = false;
    bool traceNextPaint_ = false;
    TPChartImage chartImage_;
    bool paintsFromImage_ = true;
    // Blocking runs of animations on the stack (blossom, fade in place).
    int blockingRuns_ = 0;
    TPSimpleAnimationView* simpleAnimationView_ = nullptr;
    TreePieViewDelegate* delegate_ = nullptr;
    TPSegmentRef selectedSegment_;
    std::optional<IXMouseEvent> lastMouseDownEvent_;
    std::shared_ptr<ClickAfterSwapGuard> clickGuard_;
    QPointer<QMenu> menu_;
    QRegion pendingDirty_;
    ClickCounter clickCounter_;
    // Ends the hover when the pointer leaves by a path that brings the view
    // no move of its own; armed by every move the view takes as hover.
    TPPointerWatch pointerWatch_{*this, [this] { mouseExitedWhenOccluded(true); }};
};

} // namespace qv
