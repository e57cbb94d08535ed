/*
 * Turns hover, presses, wheel movement and keys into lit bars and requests for a new scroll
 * offset. A pointer move tests the bars and keeps a hit as the current hot state; a press
 * completes that state into a bar drag, or starts a fake drag when there is none. Both drags end
 * by switching back to the default move mode.
 */
#include "uikit/render/SWModes.h"

#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/styles/SWScrollWidgetStyles.h"

namespace qv {

void SWScrollbarHotState::start()
{
    hitTest_->scrollbar->setHot(true);
}

SWModePtr SWScrollbarHotState::complete()
{
    return std::make_shared<SWScrollbarDragMode>(context_, hitTest_);
}

bool SWMoveMode::mouseMoved(IXMouseEvent& event)
{
    // The horizontal bar is asked first, and the first hit ends the search.
    for (SWScrollbar* bar : {context_.horzScrollbar(), context_.vertScrollbar()}) {
        if (!bar)
            continue;
        if (auto hit = bar->hitTest(event.point())) {
            currHotState_ = std::make_shared<SWScrollbarHotState>(context_, std::move(hit));
            currHotState_->start();
            return true;
        }
        bar->setHot(false);
    }
    currHotState_.reset();
    return false;
}

bool SWMoveMode::mouseDown(IXMouseEvent& event)
{
    // Taken before the late hit test: a press without an earlier hover can still start a bar drag,
    // but is reported as unhandled.
    const bool hadHotState = currHotState_ != nullptr;
    if (!hadHotState)
        mouseMoved(event);
    SWModePtr next = currHotState_ ? currHotState_->complete() : std::make_shared<SWFakeDragMode>(context_);
    context_.switchMode(std::move(next));
    return hadHotState;
}

void SWMoveMode::mouseExited()
{
    currHotState_.reset();
    for (SWScrollbar* bar : {context_.horzScrollbar(), context_.vertScrollbar()})
        if (bar)
            bar->setHot(false);
}

bool SWMoveMode::scrollWheel(IXMouseEvent& event)
{
    context_.scrollWithEvent(event, nullptr);
    return true;
}

bool SWMoveMode::keyDown(const IXKeyEvent& event)
{
    // Offsets fall towards the end of the content: with a page of 300 and an offset of -500, Page
    // Down asks for -800 and Page Up for -200. Requests may overshoot, since the context limits
    // them. Without styles the arrow keys ask for the present offset.
    const QPointF offset = context_.scrollOffset();
    const QRectF space = context_.getSpaceBounds();
    const double page = context_.getViewBounds().height();
    const auto* styles = context_.styles();
    const double line = styles ? styles->lineSize() : 0.0;
    QPointF next;
    switch (event.keyCode()) {
    case Qt::Key_Home:
        next = {0, 0};
        break;
    case Qt::Key_PageUp:
        next = {offset.x(), offset.y() + page};
        break;
    case Qt::Key_End:
        next = {-space.width(), -space.height()};
        break;
    case Qt::Key_PageDown:
        next = {offset.x(), offset.y() - page};
        break;
    case Qt::Key_Left:
        next = {offset.x() + line, offset.y()};
        break;
    case Qt::Key_Right:
        next = {offset.x() - line, offset.y()};
        break;
    case Qt::Key_Down:
        next = {offset.x(), offset.y() - line};
        break;
    case Qt::Key_Up:
        next = {offset.x(), offset.y() + line};
        break;
    default:
        return false;
    }
    context_.setLimitedScrollOffset(next, true, nullptr);
    return true;
}

void SWScrollbarDragMode::start()
{
    hitTest_->scrollbar->setHot(true);
}

bool SWScrollbarDragMode::mouseDragged(IXMouseEvent& event)
{
    // Worked out from the pointer itself, not from the previous step, so clamped steps add no
    // drift. A pointer at 120 with a slip of 15 aims at 105.
    const QPointF target = event.point() - hitTest_->mouseSlip;
    const QPointF offset = hitTest_->scrollbar->spacePointToScrollOffset(target);
    QPointF point = event.point();
    context_.setLimitedScrollOffset(offset, false, &point);
    event.setPoint(point);
    return true;
}

bool SWScrollbarDragMode::mouseUp(IXMouseEvent&)
{
    // Switching releases this mode: keep what is needed on the stack.
    SWContext& context = context_;
    context.switchMode(context.defaultMoveMode());
    // Must follow the switch: this mode ignores moves, while the move mode tests the bars again.
    context.imitateMouseMove();
    return true;
}

bool SWFakeDragMode::end()
{
    // False lets the event that ended the fake drag go on to other handlers; hover resumes with
    // the next move.
    context_.switchMode(context_.defaultMoveMode());
    return false;
}

} // namespace qv
