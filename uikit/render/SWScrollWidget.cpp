/*
 * Keeps a scroll offset within the range the content allows and passes input to the current mode.
 * Mouse events are converted from view to space, the mode asks for an offset through SWContext,
 * and setLimitedScrollOffset rounds, limits and stores it, brings the bars up to date and tells
 * the delegate. Bounds and conversions are fetched from the delegate at each use and not cached,
 * so a change of size reaches the offset only with the next request or a call to
 * rebuildSustainingScrollOffset.
 */
#include "uikit/render/SWScrollWidget.h"

#include "platform/core/Assert.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/render/SWModes.h"
#include "uikit/styles/SWScrollWidgetStyles.h"

#include <cfloat>
#include <cmath>

namespace qv {

namespace {

// A wheel movement that is not a number or is endless (a broken device or
// wheel factor) moves nothing.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

SWScrollWidget::SWScrollWidget(SWScrollWidgetDelegate* delegate) : delegate_(delegate)
{
    defaultMoveMode_ = std::make_shared<SWMoveMode>(*this);
    // Set directly because switchMode stops the previous mode, and there is none yet. From here on
    // currMode_ must not be null: the event methods use it unchecked.
    currMode_ = defaultMoveMode_;
    currMode_->start();
    rebuildSustainingScrollOffset(false);
}

SWScrollWidget::~SWScrollWidget() = default;

// ---- Events -------------------------------------------------------------------

bool SWScrollWidget::dispatch(const IXMouseEvent& event, bool (SWModeProtocol::*method)(IXMouseEvent&))
{
    // Modes may write a new point into the event; that reaches this clone only, not the caller's
    // event.
    IXMouseEvent clone = event.cloneWithPoint(viewPointToSpace(event.point()));
    // The mode may switch modes and so release itself while it runs.
    const SWModePtr mode = currMode_;
    return ((*mode).*method)(clone);
}

bool SWScrollWidget::mouseDown(const IXMouseEvent& event)
{
    return dispatch(event, &SWModeProtocol::mouseDown);
}

bool SWScrollWidget::mouseUp(const IXMouseEvent& event)
{
    return dispatch(event, &SWModeProtocol::mouseUp);
}

bool SWScrollWidget::mouseDragged(const IXMouseEvent& event)
{
    return dispatch(event, &SWModeProtocol::mouseDragged);
}

bool SWScrollWidget::mouseMoved(const IXMouseEvent& event)
{
    return dispatch(event, &SWModeProtocol::mouseMoved);
}

void SWScrollWidget::mouseExited()
{
    const SWModePtr mode = currMode_;
    mode->mouseExited();
}

bool SWScrollWidget::scrollWheel(const IXMouseEvent& event)
{
    const QPointF delta = event.wheelDelta();
    const double dx = finiteOrZero(delta.x());
    const double dy = finiteOrZero(delta.y());
    // Wheel movement counts only along an axis that has a bar; otherwise the event is left to
    // other handlers. The finite check comes first because a NaN compares unequal to zero and
    // would pass as movement.
    if ((dx != 0 && horz_) || (dy != 0 && vert_))
        return dispatch(event, &SWModeProtocol::scrollWheel);
    return false;
}

bool SWScrollWidget::keyDown(const IXKeyEvent& event)
{
    const SWModePtr mode = currMode_;
    return mode->keyDown(event);
}

bool SWScrollWidget::keyUp(const IXKeyEvent& event)
{
    const SWModePtr mode = currMode_;
    return mode->keyUp(event);
}

void SWScrollWidget::imitateMouseMove()
{
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetWantsImitateMouseMove(*this);
}

// ---- Offset ---------------------------------------------------------------------

void SWScrollWidget::rebuild()
{
    for (SWScrollbar* bar : {horz_.get(), vert_.get()}) {
        if (!bar)
            continue;
        if (disabled_)
            bar->reset();
        else
            bar->rebuild();
    }
}

void SWScrollWidget::rebuildSustainingScrollOffset(bool sustain)
{
    rebuild();
    if (sustain) {
        setLimitedScrollOffset(scrollOffset_, false, nullptr);
    } else {
        // Clearing the flag makes the request below count as a change even if the offset is
        // already zero, so a bar that is not clamped gets its position updated too.
        hasScrollOffset_ = false;
        setLimitedScrollOffset(QPointF(0, 0), false, nullptr);
    }
}

void SWScrollWidget::calculateMaxMinScrollOffset(QPointF* maxOffset, QPointF* minOffset) const
{
    const QRectF space = getSpaceBounds();
    const QRectF view = viewRectToSpace(getViewBounds());
    if (maxOffset)
        *maxOffset = QPointF(-space.x(), -space.y());
    if (minOffset) {
        // The lowest offset puts the far edge of the content at the far edge of the view: content
        // 1000 high from 0 in a view of 300 gives -700, with a maximum of 0. Content smaller than
        // the view gives 0, so it can't scroll.
        const double ax = space.x() + space.width() - view.width();
        const double ay = space.y() + space.height() - view.height();
        *minOffset = QPointF(ax >= 0 ? -ax : 0, ay >= 0 ? -ay : 0);
    }
}

SWLimitedScrollOffset SWScrollWidget::calculateDetailedLimitedScrollOffset(const QPointF& offset) const
{
    QPointF maximum, minimum;
    calculateMaxMinScrollOffset(&maximum, &minimum);
    // Only the request is rounded. The limits are used as they are, so an offset held at a limit
    // of -150.5 stays fractional.
    SWLimitedScrollOffset limited{SWRoundPoint(offset), 0};
    QPointF& p = limited.offset;
    if (minimum.x() > p.x()) {
        p.setX(minimum.x());
        limited.flags |= SWLimitedScrollOffset::MinX;
    }
    if (minimum.y() > p.y()) {
        p.setY(minimum.y());
        limited.flags |= SWLimitedScrollOffset::MinY;
    }
    // The maximum is applied last, so it wins if the two limits ever cross.
    if (p.x() > maximum.x()) {
        p.setX(maximum.x());
        limited.flags |= SWLimitedScrollOffset::MaxX;
    }
    if (p.y() > maximum.y()) {
        p.setY(maximum.y());
        limited.flags |= SWLimitedScrollOffset::MaxY;
    }
    return limited;
}

QPointF SWScrollWidget::calculateLimitedScrollOffset(const QPointF& offset) const
{
    return calculateDetailedLimitedScrollOffset(offset).offset;
}

void SWScrollWidget::setLimitedScrollOffset(const QPointF& offset, bool fromKeyboard, QPointF* outPoint)
{
    const SWLimitedScrollOffset limited = calculateDetailedLimitedScrollOffset(offset);
    if (outPoint)
        *outPoint = viewPointToSpace(spacePointToView(*outPoint));
    const bool horzClamped = limited.flags & (SWLimitedScrollOffset::MinX | SWLimitedScrollOffset::MaxX);
    const bool vertClamped = limited.flags & (SWLimitedScrollOffset::MinY | SWLimitedScrollOffset::MaxY);
    // Until an offset has been set, the first request is stored and shown even when it equals the
    // initial zero. The offset must be stored before the bars are touched, so that they can read
    // the new value through scrollOffset().
    if (!hasScrollOffset_ || limited.offset != scrollOffset_) {
        scrollOffset_ = limited.offset;
        hasScrollOffset_ = true;
        if (horz_ && !horzClamped)
            horz_->updatePosition();
        if (vert_ && !vertClamped)
            vert_->updatePosition();
    }
    // An axis held at a limit gets a full rebuild, also when the offset did not change; an axis
    // within its limits only had its position updated above.
    if (horz_ && horzClamped)
        horz_->rebuild();
    if (vert_ && vertClamped)
        vert_->rebuild();
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetOffsetDidChange(*this, fromKeyboard);
}

void SWScrollWidget::scrollWithEvent(const IXMouseEvent& event, QPointF* outPoint)
{
    QPointF delta = event.wheelDelta();
    // Precise deltas are used as they come, others are scaled by the wheel factor. Without styles
    // that factor is 0, so a coarse wheel adds nothing.
    if (!event.hasPreciseWheelDeltas()) {
        const double factor = styles_ ? styles_->wheelFactor() : 0.0;
        delta *= factor;
    }
    // Filtered after the scaling, because the multiplication itself can overflow or give NaN.
    delta = QPointF(finiteOrZero(delta.x()), finiteOrZero(delta.y()));
    // Rounding in view coordinates puts the result on whole view units before it is converted back
    // and limited.
    const QPointF inView = SWRoundPoint(spacePointToView(scrollOffset_ + delta));
    setLimitedScrollOffset(viewPointToSpace(inView), false, outPoint);
}

void SWScrollWidget::scrollToBottom()
{
    // A huge but finite request that the limiting turns into the minimum; the horizontal offset is
    // kept. With a range of -700 to 0 it ends at -700, and content that fits stays at 0.
    setLimitedScrollOffset(QPointF(scrollOffset_.x(), -double(FLT_MAX)), false, nullptr);
}

// ---- Bars and modes ---------------------------------------------------------------

void SWScrollWidget::setHorzScrollbarEnabled(bool enabled)
{
    if (enabled == isHorzScrollbarEnabled())
        return;
    // The bar is replaced before the delegate is told, so the delegate already finds the new state
    // in horzScrollbar().
    horz_.reset();
    if (enabled)
        horz_ = std::make_shared<SWScrollbar>(*this, SWScrollbar::Horizontal);
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetHorzScrollBarDidChangeEnabled(*this);
}

void SWScrollWidget::setVertScrollbarEnabled(bool enabled)
{
    if (enabled == isVertScrollbarEnabled())
        return;
    vert_.reset();
    if (enabled)
        vert_ = std::make_shared<SWScrollbar>(*this, SWScrollbar::Vertical);
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetVertScrollBarDidChangeEnabled(*this);
}

void SWScrollWidget::setDisabled(bool disabled)
{
    // Set first because rebuild() reads it to choose between resetting and rebuilding the bars.
    // Disabling also asks for a zero offset, so the earlier position is not restored on enabling.
    // The mode switch at the end drops a drag in progress, and enabling starts a new move mode
    // that holds no hot state.
    disabled_ = disabled;
    rebuildSustainingScrollOffset(!disabled);
    if (disabled)
        switchMode(std::make_shared<SWDisabledMode>());
    else
        switchMode(std::make_shared<SWMoveMode>(*this));
}

void SWScrollWidget::switchMode(SWModePtr mode)
{
    if (mode == currMode_)
        return;
    QV_ASSERT(mode != nullptr, "New mode should not be null for scroll widget");
    if (!mode)
        return;
    // The new mode is in place before the old one is stopped, so currMode() already returns it
    // during stop(). The local pointer keeps the old mode alive until this method returns; after
    // that a mode that called from its own method lives only as long as its caller holds it, as
    // dispatch does.
    const SWModePtr old = std::exchange(currMode_, std::move(mode));
    old->stop();
    currMode_->start();
}

// ---- Geometry through the delegate ------------------------------------------------

QRectF SWScrollWidget::getSpaceBounds() const
{
    // The delegate is held weakly and may be gone. Bounds and points then come back empty or zero,
    // which limits every offset to zero.
    auto* delegate = delegate_.get();
    return delegate ? delegate->scrollWidgetWantsSpaceBounds(*this) : QRectF();
}

QRectF SWScrollWidget::getViewBounds() const
{
    auto* delegate = delegate_.get();
    return delegate ? delegate->scrollWidgetWantsViewBounds(*this) : QRectF();
}

QPointF SWScrollWidget::spacePointToView(const QPointF& point) const
{
    auto* delegate = delegate_.get();
    return delegate ? delegate->scrollWidgetWantsSpacePointToView(*this, point)
                    : QPointF();
}

QPointF SWScrollWidget::viewPointToSpace(const QPointF& point) const
{
    auto* delegate = delegate_.get();
    return delegate ? delegate->scrollWidgetWantsViewPointToSpace(*this, point)
                    : QPointF();
}

QRectF SWScrollWidget::viewRectToSpace(const QRectF& rect) const
{
    // Both corners are converted and the size is their difference, so a shift by the scroll offset
    // cancels out and a scaling delegate still gives the right size.
    const QPointF a = viewPointToSpace(rect.topLeft());
    const QPointF b = viewPointToSpace(rect.bottomRight());
    return QRectF(a, QSizeF(b.x() - a.x(), b.y() - a.y()));
}

QRectF SWScrollWidget::spaceRectToView(const QRectF& rect) const
{
    const QPointF a = spacePointToView(rect.topLeft());
    const QPointF b = spacePointToView(rect.bottomRight());
    return QRectF(a, QSizeF(b.x() - a.x(), b.y() - a.y()));
}

void SWScrollWidget::scrollBarDidChangeHot(SWScrollbar& bar)
{
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetScrollBarDidChangeHot(*this, bar);
}

void SWScrollWidget::scrollBarDidChangeVisible(SWScrollbar& bar)
{
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetScrollBarDidChangeVisible(*this, bar);
}

void SWScrollWidget::scrollBarWillRebuild(SWScrollbar& bar)
{
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetScrollBarWillRebuild(*this, bar);
}

void SWScrollWidget::scrollBarDidRebuild(SWScrollbar& bar)
{
    if (auto* delegate = delegate_.get())
        delegate->scrollWidgetScrollBarDidRebuild(*this, bar);
}

} // namespace qv
