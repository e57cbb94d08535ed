/*
 * Draws and runs a row of segments that share one root layer: it lays them out, routes mouse
 * events to the current mode, starts menus and commands, and strokes a focus ring around the key
 * segment. Mouse events enter through the host's mouse manager and go to the mode, which calls
 * back through the context methods to hit test, mark the hot segment and send actions. Segments
 * are held by shared_ptr, and raw pointers coming in are matched against that list before they are
 * stored or acted on. Changes of size, visibility or hot segment lead back to one of two layouts,
 * normal or popping.
 */
#include "uikit/controls/IXButton.h"

#include "platform/core/Assert.h"
#include "platform/dispatch/Queue.h"
#include "platform/layers/Drawing.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/PresenterShadow.h"
#include "uikit/styles/Command.h"

#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QWidget>

#include <cmath>

namespace qv {

namespace {

// Halves away from zero.
double roundPoint(double value) { return std::round(value); }

// Names both the animated property and the slot the animation is stored under, so
// stopFrameAnimation() removes exactly what the animated setFrameOrigin() added.
const QString PositionKey = QStringLiteral("position");

// Shows the tool tip of the segment under the pointer when the host asks.
class ToolTipFilter : public QObject {
public:
    ToolTipFilter(IXButton& button, IXHostProtocol& host) : button_(button), host_(host) {}

    // Returns true once a tip has been shown, which ends the event's handling; in the other cases
    // the event goes on to the view. The segment's rectangle is passed to QToolTip so that the tip
    // disappears when the pointer leaves that segment.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || watched != host_.view() || button_.isHiddenOrHasHiddenAncestor())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        Layer* layer = button_.layer();
        const QPointF point = host_.coordinateTransformer().viewPointFromRootPoint(help->pos(), layer, true);
        QRectF rect;
        const QString text = button_.toolTipAtPoint(point, &rect);
        if (text.isEmpty())
            return false;
        const QRectF rootRect = host_.coordinateTransformer().rootRectFromViewRect(rect, layer, true);
        QToolTip::showText(help->globalPos(), text, host_.view(), rootRect.toAlignedRect());
        return true;
    }

private:
    IXButton& button_;
    IXHostProtocol& host_;
};

} // namespace

IXButton::IXButton()
    : defaultMoveMode_(std::make_shared<IXBMoveMode>(*this))
    , rootLayer_(makeNamedLayer("segmented button root"))
    , focusLayer_(ShapeLayer::create())
{
    // Set directly rather than through switchMode(), so start() is not run while there is no host;
    // from here on currentMode_ is not null.
    currentMode_ = defaultMoveMode_;
    focusLayer_->setName(QStringLiteral("segmented button focus"));
    focusLayer_->setAnchorPoint({0, 0});
}

IXButton::~IXButton()
{
    // Segments were built with a reference to this button and may outlive it, for example inside a
    // queued command, so they are detached before the button goes.
    for (const auto& segment : segments_)
        segment->detachFromButton();
    if (host_)
        disconnectFromIxHost();
    if (cursorSet_ && host_ && host_->view())
        host_->view()->unsetCursor();
    rootLayer_->removeFromSuperlayer();
}

void IXButton::setStyles(std::shared_ptr<IXButtonStyles> styles)
{
    styles_ = std::move(styles);
    for (const auto& segment : segments_)
        segment->updateStyles();
    updateFocusLayerWithAnimation(false);
}

void IXButton::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
    updateFocusLayerWithAnimation(false);
    for (const auto& segment : segments_)
        segment->refresh();
}

void IXButton::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

// ---- Host ------------------------------------------------------------------------------

void IXButton::connectToIxHost(IXHostProtocol* host, bool connectMouse, bool connectKey)
{
    // Connecting again first undoes the previous connection, so the button is not registered
    // twice. The two flags record what was registered, and disconnectFromIxHost() undoes just
    // that.
    if (host_)
        disconnectFromIxHost();
    host_ = host;
    if (!host_)
        return;
    addToolTips();
    if (connectMouse) {
        host_->mouseViewManager().addMouseView(this);
        mouseConnected_ = true;
    }
    if (connectKey) {
        std::vector<IXKeyViewProtocol*> views;
        for (const auto& segment : segments_)
            views.push_back(segment.get());
        host_->keyViewManager().addKeyViews(views);
        keyConnected_ = true;
    }
}

// Safe to call repeatedly: without a host it does nothing. host_ is cleared last because the tool
// tips, both managers and the cursor are all reached through it.
void IXButton::disconnectFromIxHost()
{
    if (!host_)
        return;
    removeToolTips();
    if (mouseConnected_)
        host_->mouseViewManager().removeMouseView(this);
    if (keyConnected_) {
        std::vector<IXKeyViewProtocol*> views;
        for (const auto& segment : segments_)
            views.push_back(segment.get());
        host_->keyViewManager().removeKeyViews(views);
    }
    if (cursorSet_ && host_->view())
        host_->view()->unsetCursor();
    cursorSet_ = false;
    mouseConnected_ = false;
    keyConnected_ = false;
    host_ = nullptr;
}

void IXButton::addToolTips()
{
    if (!host_ || !host_->view() || toolTips_)
        return;
    toolTips_ = std::make_unique<ToolTipFilter>(*this, *host_);
    host_->view()->installEventFilter(toolTips_.get());
}

void IXButton::removeToolTips()
{
    if (toolTips_ && host_ && host_->view())
        host_->view()->removeEventFilter(toolTips_.get());
    toolTips_.reset();
}

// Gives the first visible segment under the point that has a tip. Unlike segmentsHitTest() it does
// not ask whether the segment is disabled, so a disabled segment can still explain itself.
QString IXButton::toolTipAtPoint(const QPointF& point, QRectF* rect) const
{
    for (const auto& segment : segments_) {
        if (segment->isHidden() || segment->toolTip().isEmpty() || !segment->frame().contains(point))
            continue;
        if (rect)
            *rect = segment->frame();
        return segment->toolTip();
    }
    return {};
}

// ---- Segments ---------------------------------------------------------------------------

IXButtonSegment* IXButton::addSegment()
{
    return insertSegmentAtIndex(segments_.size());
}

// An index past the end is clamped, so it appends. The button keeps ownership and the returned
// pointer is valid while the segment stays in the row. Key views are registered here only if the
// host was connected for keys; otherwise connectToIxHost() collects them later.
IXButtonSegment* IXButton::insertSegmentAtIndex(size_t index)
{
    auto segment = std::make_shared<IXButtonSegment>(*this);
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + std::ptrdiff_t(index), segment);
    segment->addToSuperlayer();
    updateFocusLayerWithAnimation(false);
    segment->updateStyles();
    if (keyConnected_ && host_)
        host_->keyViewManager().addKeyView(segment.get());
    segment->setFocusLevel(focusLevel_);
    return segment.get();
}

void IXButton::removeSegmentAtIndex(size_t index)
{
    if (index >= segments_.size())
        return;
    // This copy keeps the segment alive after erase() drops the list's reference, since it is
    // still compared and detached below.
    const std::shared_ptr<IXButtonSegment> segment = segments_[index];
    segment->removeFromSuperlayer();
    if (keyConnected_ && host_)
        host_->keyViewManager().removeKeyView(segment.get());
    segments_.erase(segments_.begin() + std::ptrdiff_t(index));
    // The key segment must be forgotten before the focus layer is updated at the end; with none
    // left, that update takes the ring off the row.
    if (keySegment_ == segment)
        keySegment_.reset();
    if (hotSegment_ == segment)
        hotSegment_.reset();
    segment->detachFromButton();
    updateFocusLayerWithAnimation(false);
}

void IXButton::removeSegment(IXButtonSegment* segment)
{
    for (size_t index = 0; index < segments_.size(); ++index) {
        if (segments_[index].get() == segment) {
            removeSegmentAtIndex(index);
            return;
        }
    }
}

void IXButton::removeLastSegment()
{
    if (!segments_.empty())
        removeSegmentAtIndex(segments_.size() - 1);
}

bool IXButton::hasSegment(const IXButtonSegment* segment) const
{
    return sharedSegment(segment) != nullptr;
}

// Turns a raw pointer into the owning one, or null if the segment is not in this row. Just
// addresses are compared and the argument is not dereferenced, so a pointer to a segment already
// removed is harmless here.
std::shared_ptr<IXButtonSegment> IXButton::sharedSegment(const IXButtonSegment* segment) const
{
    if (!segment)
        return nullptr;
    for (const auto& candidate : segments_) {
        if (candidate.get() == segment)
            return candidate;
    }
    return nullptr;
}

std::vector<IXButtonSegment*> IXButton::visibleSegments() const
{
    std::vector<IXButtonSegment*> visible;
    for (const auto& segment : segments_) {
        if (!segment->isHidden())
            visible.push_back(segment.get());
    }
    return visible;
}

// First and last are counted among visible segments: with A hidden in A, B, C, B becomes first and
// C last, and a lone visible segment is both. The focus ring relies on these flags for its insets
// and rounded corners. Hidden segments keep their old flags.
void IXButton::refreshVisibleSegments()
{
    const std::vector<IXButtonSegment*> visible = visibleSegments();
    for (size_t index = 0; index < visible.size(); ++index) {
        visible[index]->setFirst(index == 0);
        visible[index]->setLast(index + 1 == visible.size());
    }
}

// ---- Geometry -------------------------------------------------------------------------------

void IXButton::setFrameSize(const QSizeF& size)
{
    // The height comes from the styles and the one passed in is ignored; without styles it is 0. A
    // call that changes nothing returns before any layout.
    const QSizeF newSize(size.width(), styles_ ? styles_->height() : 0.0);
    if (newSize == rootLayer_->frame().size())
        return;
    rootLayer_->setFrame(QRectF(rootLayer_->frame().topLeft(), newSize));
    performLayout();
}

void IXButton::setFrameOrigin(const QPointF& origin)
{
    if (origin == rootLayer_->frame().topLeft())
        return;
    rootLayer_->setFrame(QRectF(origin, rootLayer_->frame().size()));
}

void IXButton::setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate)
{
    // The start point is read before the frame changes below; afterwards the layer would report
    // the destination.
    auto animation = BasicAnimation::make(PositionKey, rootLayer_->frame().topLeft(), origin, duration);
    animation->setTimingFunction(TimingFunction::Linear);
    animation->setDelegate(delegate);
    {
        // The layer gets its final place at once, with implicit actions off, and the explicit
        // animation then plays over it. When that ends or is removed, the layer is already at the
        // destination.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        rootLayer_->setFrame(QRectF(origin, rootLayer_->frame().size()));
    }
    rootLayer_->addAnimation(*animation, PositionKey);
}

void IXButton::stopFrameAnimation()
{
    rootLayer_->removeAnimation(PositionKey);
}

// Gives the visible segments their natural or fixed width and makes the root as wide as their sum.
// The layout that follows then finds nothing to stretch: widths 50, 60 and 40 give a root of 150,
// and in the normal layout the middle one gets 150 - 40 - 50 = 60 again.
void IXButton::sizeToFit()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    refreshVisibleSegments();
    const double height = styles_ ? styles_->height() : 0.0;
    const double fixedWidth = styles_ ? styles_->widthFixed() : 0.0;
    double x = 0.0;
    for (IXButtonSegment* segment : visibleSegments()) {
        const double width = fixedWidth > 0.0 ? fixedWidth : roundPoint(segment->calculateFullWidth());
        segment->setFrame(QRectF(x, 0, width, height));
        x += width;
    }
    rootLayer_->setFrame(QRectF(rootLayer_->frame().topLeft(), QSizeF(x, height)));
    performLayout();
}

void IXButton::setHidden(bool hidden, bool animated)
{
    // The optional keeps the transaction open until the function returns; when animated, none is
    // opened and the surrounding settings apply.
    std::optional<ScopedTransaction> transaction;
    if (!animated)
        transaction.emplace(ScopedTransaction::WithoutActions);
    rootLayer_->setHidden(hidden);
}

void IXButton::performLayout()
{
    if (isPopping_)
        performPoppingLayout(false);
    else
        performNormalLayout();
}

void IXButton::performNormalLayout()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    refreshVisibleSegments();
    const std::vector<IXButtonSegment*> visible = visibleSegments();
    if (visible.empty())
        return;
    const double width = rootLayer_->bounds().width();
    // The last but one segment absorbs the spare width, or the single one if there are no others.
    // The sum starts with the last segment's width because that is needed before the loop reaches
    // it. For widths 50, 60, 40 in a root of 300, the sum is 90 at the middle segment, which gets
    // 210 and ends at 260, leaving 40 for the last.
    IXButtonSegment* stretching = visible.size() >= 2 ? visible[visible.size() - 2] : visible.front();
    double sum = visible.size() >= 2 ? visible.back()->frame().width() : 0.0;
    double x = 0.0;
    for (IXButtonSegment* segment : visible) {
        QRectF frame = segment->frame();
        frame.moveLeft(x);
        if (segment == stretching)
            frame.setWidth(width - sum);
        segment->setFrame(frame);
        sum += frame.width();
        x += frame.width();
    }
}

void IXButton::performPoppingLayout(bool animated)
{
    // Declared outside the branches so that it covers the whole layout. The duration is set after
    // the transaction opens, so that it belongs to this one.
    std::optional<ScopedTransaction> transaction;
    if (animated) {
        transaction.emplace(ScopedTransaction::WithActions);
        if (styles_ && styles_->layoutAnimationDuration() > 0.0)
            Transaction::setAnimationDuration(styles_->layoutAnimationDuration());
    } else {
        transaction.emplace(ScopedTransaction::WithoutActions);
    }
    refreshVisibleSegments();
    const std::vector<IXButtonSegment*> visible = visibleSegments();
    if (visible.empty())
        return;
    // The pinned segment keeps its full width while other collapsible ones shrink: the hot one if
    // it can collapse, otherwise the last of the row. Hence a change of hot segment calls for a
    // new layout.
    IXButtonSegment* pinned = hotSegment_ && hotSegment_->isCollapsible() ? hotSegment_.get() : segments_.back().get();
    double fullSum = 0.0;
    double minSum = 0.0;
    for (IXButtonSegment* segment : visible) {
        const double full = segment->calculateFullWidth();
        fullSum += full;
        minSum += segment == pinned || !segment->isCollapsible() ? full : segment->calculateMinWidth();
    }
    const double width = rootLayer_->bounds().width();
    const double height = rootLayer_->bounds().height();
    // The share of collapsible width that still fits, from 0 (all at minimum) to 1 (all at full).
    // Three collapsible segments of full width 100 and minimum 40, one pinned, have sums 300 and
    // 180; a root of 240 gives (240 - 180) / 120 = 0.5, so the two unpinned ones get 70 each. The
    // division is reached only when minSum < width < fullSum, so the divisor is positive.
    double fraction = 1.0;
    if (width < fullSum)
        fraction = width <= minSum ? 0.0 : (width - minSum) / (fullSum - minSum);
    double x = 0.0;
    for (IXButtonSegment* segment : visible) {
        const double full = segment->calculateFullWidth();
        const double min = segment->calculateMinWidth();
        double w = full;
        if (segment->isCollapsible() && segment != pinned) {
            w = min + (full - min) * fraction;
        } else if (segment == visible.back() && segment != hotSegment_.get()) {
            // The last segment takes exactly the room that is left.
            if (min + x <= width && width < full + x)
                w = width - x;
        }
        // Whole points: part layers at fractional edges would let the
        // background show through as seams between the segments.
        const double left = roundPoint(x);
        // Both edges are rounded, not the width, so neighbours share an edge: two segments of 33.4
        // become 0 to 33 and 33 to 67. x itself stays unrounded so that the errors do not add up.
        segment->setFrame(QRectF(left, 0, roundPoint(x + w) - left, height));
        x += w;
    }
}

// ---- State ------------------------------------------------------------------------------------

void IXButton::setDisabled(bool disabled)
{
    if (disabled == isDisabled_)
        return;
    isDisabled_ = disabled;
    for (const auto& segment : segments_)
        segment->redraw();
}

void IXButton::setInactive(bool inactive)
{
    if (inactive == isInactive_)
        return;
    isInactive_ = inactive;
    for (const auto& segment : segments_)
        segment->setInactive(inactive);
}

void IXButton::setFocusLevel(int64_t level)
{
    focusLevel_ = level;
    for (const auto& segment : segments_)
        segment->setFocusLevel(level);
}

void IXButton::setKeyboardFocusDisabled(bool disabled)
{
    isKeyboardFocusDisabled_ = disabled;
    if (host_)
        host_->keyViewManager().setDisabled(disabled);
}

void IXButton::setPopping(bool popping)
{
    if (popping == isPopping_)
        return;
    isPopping_ = popping;
    performLayout();
}

// A flag and not a count: the first endUpdate() closes any number of begins and does one layout,
// and further calls return at once.
void IXButton::beginUpdateKeepFocusOnSegment(bool)
{
    isUpdating_ = true;
}

void IXButton::endUpdate()
{
    if (!isUpdating_)
        return;
    isUpdating_ = false;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    performLayout();
}

// Starts at the button's own root layer and climbs to the top, so hiding any containing layer
// counts as hiding the button.
bool IXButton::isHiddenOrHasHiddenAncestor() const
{
    for (const Layer* layer = rootLayer_.get(); layer; layer = layer->superlayer()) {
        if (layer->isHidden())
            return true;
    }
    return false;
}

// ---- IXBContext ----------------------------------------------------------------------------------

void IXButton::switchMode(const std::shared_ptr<IXBModeProtocol>& mode)
{
    QV_ASSERT(mode != nullptr, "Invalid mode for the button");
    // Switching to the mode already running is ignored, without a stop() or start().
    if (!mode || mode == currentMode_)
        return;
    // The old mode may be the caller: it stays alive until this returns.
    const std::shared_ptr<IXBModeProtocol> old = currentMode_;
    old->stop();
    currentMode_ = mode;
    // currentMode_ is set before this call because start() may switch again: a press on a segment
    // with a menu goes straight back to the move mode. The inner switch must find the new mode as
    // current in order to stop it.
    mode->start();
}

void IXButton::imitateMouseMove()
{
    if (host_)
        host_->mouseViewManager().imitateMouseMoveBySending();
}

void IXButton::imitateMouseMoveByPosting()
{
    if (host_)
        host_->mouseViewManager().imitateMouseMoveByPosting();
}

// The hit keeps a shared reference to the segment, so a drag can outlast the segment's removal.
// The slip is relative to the segment: a point at (75, 10) in a segment starting at x = 50 gives
// (25, 10).
IXBSegmentHitTestRef IXButton::segmentsHitTest(const IXMouseEvent& event)
{
    for (const auto& segment : segments_) {
        if (segment->isHidden() || segment->isDisabled() || !segment->hitTestAtLocation(event.point()))
            continue;
        return std::make_shared<IXBSegmentHitTest>(
            IXBSegmentHitTest{segment, event, event.point() - segment->frame().topLeft()});
    }
    return nullptr;
}

void IXButton::setHotSegment(IXButtonSegment* segment)
{
    // A null or foreign pointer leaves no hot segment, and the loop then clears hovering
    // everywhere. The old one is cleared before the new one is set, so two are not hovered at
    // once.
    hotSegment_ = sharedSegment(segment);
    for (const auto& candidate : segments_) {
        if (candidate != hotSegment_)
            candidate->setHovered(false);
    }
    if (hotSegment_)
        hotSegment_->setHovered(true);
    if (isPopping_)
        performPoppingLayout(true);
}

void IXButton::setKeySegment(IXButtonSegment* segment, bool shouldAnimateFocus)
{
    const std::shared_ptr<IXButtonSegment> shared = sharedSegment(segment);
    // Setting the same key segment again returns here, so the ring's animation does not restart.
    if (shared == keySegment_)
        return;
    keySegment_ = shared;
    updateFocusLayerWithAnimation(shouldAnimateFocus);
}

void IXButton::sendActionForSegment(IXButtonSegment* segment, std::optional<ClickPress> press)
{
    // The segment may have been removed or disabled between press and release, so membership and
    // state are checked again. A menu takes precedence: if there is one, the command is not run.
    const std::shared_ptr<IXButtonSegment> shared = sharedSegment(segment);
    if (!host_ || isDisabled_ || !shared || shared->isDisabled())
        return;
    if (QMenu* menu = shared->menu()) {
        QWidget* view = host_->view();
        if (!view)
            return;
        menu->setTitle(QString());
        const QRectF rect = host_->coordinateTransformer().rootRectFromViewRect(rootLayer_->bounds(),
                                                                               rootLayer_.get(), true);
        // With a button 200 wide and a menu 120 wide, the menu moves right by 80 so that the right
        // edges meet; a wider menu starts at the button's left edge. It opens 4 points below the
        // button.
        const double buttonWidth = rootLayer_->bounds().width();
        const double menuWidth = menu->sizeHint().width();
        double x = rect.x();
        // The menu ends at the button's right edge when the button is wider.
        if (buttonWidth > menuWidth)
            x += buttonWidth - menuWidth;
        const double y = rect.y() + rootLayer_->bounds().height() + 4.0;
        // The view may be gone by the time the menu hides, hence the guard. The connection is
        // single-shot because this runs at each opening, and lasting connections would pile up on
        // the same menu. The posted move lets hovering catch up with where the pointer is after
        // the menu closes.
        QPointer<QWidget> guardedView(view);
        QObject::connect(
            menu, &QMenu::aboutToHide, view,
            [guardedView] {
                if (guardedView)
                    postFakeMouseMovedEvent(*guardedView);
            },
            Qt::SingleShotConnection);
        menu->popup(view->mapToGlobal(QPointF(x, y)).toPoint());
        return;
    }
    if (shared->command()) {
        // Keyboard actions carry no press and so bypass the guard.
        if (clickGuard_ && press && !clickGuard_->admitsClickFromPress(*press))
            return;
        // Never inside the event: the command may rebuild this very button.
        dispatch::Queue::main().async([shared] {
            // The lambda holds the segment and not the button, so it can run after the button is
            // destroyed. The command is read again at that moment; if it was cleared meanwhile,
            // nothing happens.
            if (const std::shared_ptr<Command> command = shared->command())
                command->executeWithSender(shared.get(), true);
        });
    }
}

void IXButton::segmentDidChangeHidden(IXButtonSegment*)
{
    performLayout();
    updateFocusLayerWithAnimation(false);
}

void IXButton::updateMouseCursorForSegment(IXButtonSegment* segment)
{
    QWidget* view = host_ ? host_->view() : nullptr;
    // An earlier cursor is taken back first and then set anew if the conditions still hold.
    // Passing null therefore just clears it, and a cursor this button did not set is left alone.
    if (cursorSet_) {
        if (view)
            view->unsetCursor();
        cursorSet_ = false;
    }
    if (!segment || !view || segment->isDisabledOrHasDisabledAncestor() || segment->isHiddenOrHasHiddenAncestor())
        return;
    if (!styles_ || !styles_->hoverCursor() || !segment->isHovered())
        return;
    const QPointF inView = view->mapFromGlobal(QCursor::pos());
    const QPointF point = host_->coordinateTransformer().viewPointFromRootPoint(inView, rootLayer_.get(), true);
    if (!segment->hitTestAtLocation(point))
        return;
    // On the host only: an application-wide cursor would leak into other windows.
    view->setCursor(*styles_->hoverCursor());
    cursorSet_ = true;
}

// ---- Mouse -----------------------------------------------------------------------------------------

bool IXButton::mouseMoved(const IXMouseEvent& event)
{
    if (!rootLayer_->bounds().contains(event.point()))
        return false;
    currentMode_->mouseMoved(event);
    return true;
}

bool IXButton::mouseDown(const IXMouseEvent& event)
{
    if (!rootLayer_->bounds().contains(event.point()))
        return false;
    // The local reference keeps the mode alive through its own handler, since switchMode() may
    // replace currentMode_ while it runs.
    const std::shared_ptr<IXBModeProtocol> mode = currentMode_;
    mode->mouseDown(event);
    return true;
}

void IXButton::mouseUp(const IXMouseEvent& event)
{
    // Unlike a press, a release is not checked against the bounds: one outside the button must
    // still reach the drag mode, or that mode would stay current.
    const std::shared_ptr<IXBModeProtocol> mode = currentMode_;
    mode->mouseUp(event);
}

void IXButton::mouseDragged(const IXMouseEvent& event)
{
    const std::shared_ptr<IXBModeProtocol> mode = currentMode_;
    mode->mouseDragged(event);
}

void IXButton::mouseExited()
{
    // Leaving does not switch modes. A drag mode merely unpresses its segment, so dragging back
    // over it presses it again.
    const std::shared_ptr<IXBModeProtocol> mode = currentMode_;
    mode->mouseExited();
    updateMouseCursorForSegment(nullptr);
}

// ---- Focus ring ----------------------------------------------------------------------------------------

QRectF IXButton::calculateSegmentFocusFrameWithScale(double scale) const
{
    if (!keySegment_ || !styles_)
        return {};
    const QSizeF size = keySegment_->frame().size();
    const Insets modification = styles_->focusRingModification();
    double x = 0.0;
    double width = size.width();
    double height = size.height();
    // Insets apply at the outer ends of the row; a last segment that is not also first starts 1
    // point further in. With all insets 2 and a segment of 80 by 24, a first one gives x = 2 and
    // width 78, a last one x = 1 and width 77, a lone one x = 2 and width 76; the height is 20 in
    // each case.
    if (keySegment_->isFirst()) {
        x = modification.left;
        width -= modification.left;
    }
    if (keySegment_->isLast()) {
        width -= modification.right;
        if (!keySegment_->isFirst()) {
            x += 1.0;
            width -= 1.0;
        }
    }
    height -= modification.top + modification.bottom;
    QPointF origin(x, modification.top);
    // A polygon is placed relative to the background image. When the image has a fixed width and
    // no positive padding is given, it is centred: width 76 and an image of 60 give a pad of 8.
    const bool hasPolygon = !styles_->fixedFocusPolygon().isEmpty();
    if (hasPolygon) {
        const auto background = nestedStylesWithoutCreation<ButtonSlicedImageStyles>(*styles_, "backgroundImage");
        const SlicedImageRef neutral = background ? background->neutral() : nullptr;
        if (neutral && neutral->isWidthFixed()) {
            const double padX = styles_->fixedPaddingLeft() > 0.0
                ? styles_->fixedPaddingLeft()
                : roundPoint((width - neutral->fixedWidthRange().lengthF()) * 0.5);
            const double padY = styles_->fixedPaddingTop() > 0.0 ? styles_->fixedPaddingTop()
                                                                 : roundPoint((height - neutral->imageHeight()) * 0.5);
            origin += QPointF(padX, padY);
        }
    }
    // At scale 1 this changes nothing. At scale 2, origin (2, 2) and size 76 by 20 give (4, 4) -
    // (38, 10) = (-34, -6). The returned size stays unscaled, and newFocusPathWithScale()
    // multiplies it itself.
    origin = origin * scale - QPointF(width, height) * ((scale - 1.0) / 2.0);
    if (hasPolygon)
        origin += QPointF(0.5, 0.5);
    return QRectF(origin, QSizeF(width, height));
}

QPainterPath IXButton::newFocusPathWithScale(double scale) const
{
    QPainterPath path;
    if (!keySegment_ || !styles_)
        return path;
    const QRectF frame = calculateSegmentFocusFrameWithScale(scale);
    const double x0 = frame.x(), y0 = frame.y();
    if (!styles_->fixedFocusPolygon().isEmpty()) {
        // A flag rather than an index, because unreadable entries are skipped and the first
        // readable point must open the path.
        bool first = true;
        for (const QVariant& entry : styles_->fixedFocusPolygon()) {
            const auto point = IXBPointFromVariant(entry);
            if (!point)
                continue;
            const QPointF p(x0 + point->x() * scale, y0 + point->y() * scale);
            if (first)
                path.moveTo(p);
            else
                path.lineTo(p);
            first = false;
        }
        path.closeSubpath();
        return path;
    }
    const double c = styles_->cornerRadius() * scale;
    const double left = x0, right = x0 + frame.width() * scale;
    const double top = y0, bottom = y0 + frame.height() * scale;
    // Only the ends of the row are rounded.
    const double cl = keySegment_->isFirst() ? c : 0.0;
    const double cr = keySegment_->isLast() ? c : 0.0;
    return roundedRectPath(QRectF(left, top, right - left, bottom - top), cl, cr, cl, cr);
}

// An even-odd mask: the large rectangle is filled and the focus shape becomes a hole in it, so the
// stroke shows only outside the shape. The margin of 100 leaves room for the stroke while it is
// animated from a width of 40, of which 20 lies outside.
QPainterPath IXButton::newFocusMaskPath() const
{
    QPainterPath path;
    path.addRect(calculateSegmentFocusFrameWithScale(1.0).adjusted(-100, -100, 100, 100));
    path.addPath(newFocusPathWithScale(1.0));
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

void IXButton::updateFocusLayerWithAnimation(bool animated)
{
    if (!styles_)
        return;
    const auto focus = nestedStylesWithoutCreation<FocusStyles>(*styles_, "focus");
    QV_ASSERT(focus != nullptr, "IX button focus style not set");
    if (!focus)
        return;
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // With no key segment the ring is taken down altogether, along with any animation still
        // running on it.
        if (!keySegment_) {
            focusLayer_->removeAllAnimations();
            focusLayer_->removeFromSuperlayer();
            return;
        }
        // The layer sits exactly on the segment, which is why the path and the mask are computed
        // in coordinates starting at the segment's corner.
        focusLayer_->setFrame(keySegment_->frame());
        focusLayer_->setPath(newFocusPathWithScale(1.0));
        focusLayer_->setStrokeColor(focus->lineColor());
        // A stroke is centred on its path and the mask removes the inner half, so the width is
        // doubled: a style width of 3 is stroked as 6 and shows 3.
        focusLayer_->setLineWidth(focus->lineWidth() * 2.0);
        focusLayer_->setLineJoin(LineJoin::Round);
        focusLayer_->setFillColor(QColor());
        auto mask = ShapeLayer::create();
        mask->setAnchorPoint({0, 0});
        mask->setFrame(focusLayer_->bounds());
        mask->setFillColor(Qt::white);
        mask->setFillRule(FillRule::EvenOdd);
        mask->setPath(newFocusMaskPath());
        focusLayer_->setMask(mask);
        addSublayer(*rootLayer_, focusLayer_, true);
    }
    // The layer already has its final values, so these animations just play over them for a
    // quarter of a second: the ring narrows from 40 to its real width while it fades in, slowly at
    // first, with opacity 0.15 at half time.
    if (animated && focus->shouldAnimate()) {
        KeyframeAnimation opacity(QStringLiteral("opacity"));
        opacity.setDuration(0.25);
        opacity.setTimingFunction(TimingFunction::Linear);
        opacity.setKeyTimes({0, 0.25, 0.5, 0.75, 1});
        opacity.setValues({0.0, 0.05, 0.15, 0.5, 1.0});
        focusLayer_->addAnimation(opacity, QStringLiteral("opacity"));
        auto lineWidth = BasicAnimation::make(QStringLiteral("lineWidth"), 40.0, focus->lineWidth() * 2.0, 0.25);
        lineWidth->setTimingFunction(TimingFunction::EaseOut);
        focusLayer_->addAnimation(*lineWidth, QStringLiteral("lineWidth"));
    }
}

} // namespace qv
