/*
 * Turns mouse events on a segmented button into hovering, pressing and clicking, with one mode
 * object in charge at a time. While the pointer moves, a fresh hit test picks the hot segment; a
 * press hands that hit test to a new drag mode, which presses the segment, follows the pointer and
 * on release sends the action or clears the hot segment. Control then returns to the default move
 * mode, whose start() asks for an imitated move so that hovering is worked out again.
 */
#include "uikit/controls/IXBContext.h"

#include "uikit/controls/IXButtonSegment.h"

#include <QVariantMap>

namespace qv {

std::optional<QPointF> IXBPointFromVariant(const QVariant& value)
{
    if (value.typeId() == QMetaType::QPointF || value.typeId() == QMetaType::QPoint)
        return value.toPointF();
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        bool okX = false;
        bool okY = false;
        const double x = map.value(QStringLiteral("x")).toDouble(&okX);
        const double y = map.value(QStringLiteral("y")).toDouble(&okY);
        // A missing key gives an invalid QVariant, so a map with just "x" yields no point; numeric
        // text such as "3" converts and is accepted.
        if (okX && okY)
            return QPointF(x, y);
    }
    return std::nullopt;
}

// ---- IXBSegmentHotState ------------------------------------------------------

IXBSegmentHotState::IXBSegmentHotState(IXBContext& context, IXBSegmentHitTestRef hitTest)
    : context_(context)
    , hitTest_(std::move(hitTest))
{
}

void IXBSegmentHotState::start()
{
    context_.setHotSegment(hitTest_ ? hitTest_->segment.get() : nullptr);
}

std::shared_ptr<IXBModeProtocol> IXBSegmentHotState::complete() const
{
    return std::make_shared<IXBSegmentDragMode>(context_, hitTest_);
}

// ---- IXBMoveMode ---------------------------------------------------------------

void IXBMoveMode::start()
{
    context_.imitateMouseMove();
}

void IXBMoveMode::mouseMoved(const IXMouseEvent& event)
{
    currHotState_ = std::make_unique<IXBSegmentHotState>(context_, context_.segmentsHitTest(event));
    currHotState_->start();
}

void IXBMoveMode::mouseDown(const IXMouseEvent& event)
{
    // A press may come without a move before it; this refreshes the hit test and guarantees that
    // currHotState_ is set for the next line.
    mouseMoved(event);
    context_.switchMode(currHotState_->complete());
}

void IXBMoveMode::mouseExited()
{
    currHotState_.reset();
    context_.setHotSegment(nullptr);
}

// ---- IXBSegmentDragMode --------------------------------------------------------

IXBSegmentDragMode::IXBSegmentDragMode(IXBContext& context, IXBSegmentHitTestRef hitTest)
    : context_(context)
    , hitTest_(std::move(hitTest))
{
}

// For a segment with a menu this runs mouseUp() with the press event itself, so the button has
// already left this mode when start() returns.
void IXBSegmentDragMode::start()
{
    if (!hitTest_)
        return;
    IXButtonSegment* segment = hitTest_->segment.get();
    context_.setHotSegment(segment);
    segment->setPressed(true);
    // A menu opens on the press, not on the release.
    if (segment->menu())
        mouseUp(hitTest_->ixEvent);
}

void IXBSegmentDragMode::mouseDragged(const IXMouseEvent& event)
{
    if (!hitTest_)
        return;
    const IXBSegmentHitTestRef hit = context_.segmentsHitTest(event);
    hitTest_->segment->setPressed(hit && hit->segment == hitTest_->segment);
}

void IXBSegmentDragMode::mouseUp(const IXMouseEvent& event)
{
    const IXBSegmentHitTestRef hit = context_.segmentsHitTest(event);
    if (hitTest_ && hit && hit->segment == hitTest_->segment)
        context_.sendActionForSegment(hitTest_->segment.get(), ClickPress::of(hitTest_->ixEvent));
    else
        context_.setHotSegment(nullptr);
    // Switching calls stop(), which unpresses the segment, so the action above is sent first.
    context_.switchMode(context_.defaultMoveMode());
}

void IXBSegmentDragMode::mouseExited()
{
    unpress();
}

void IXBSegmentDragMode::stop()
{
    unpress();
}

void IXBSegmentDragMode::unpress()
{
    if (hitTest_)
        hitTest_->segment->setPressed(false);
}

} // namespace qv
