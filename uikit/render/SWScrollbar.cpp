/*
 * Works out where a scroll bar sits and turns a dragged bar position back into a scroll offset.
 * rebuild takes the view, the content and their union, derives the lane and the factor from
 * content length to lane length, and places the bar; updatePosition places it again with that
 * stored factor. spacePointToScrollOffset runs the same mapping backwards, so both directions must
 * change together.
 */
#include "uikit/render/SWScrollbar.h"

#include "platform/core/Assert.h"
#include "uikit/styles/SWScrollWidgetStyles.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

double barWidthOf(const SWContext& context)
{
    const auto* styles = context.styles();
    return styles ? styles->barWidth() : 0.0;
}

double barMarginOf(const SWContext& context)
{
    const auto* styles = context.styles();
    return styles ? styles->barMargin() : 0.0;
}

} // namespace

SWScrollbar::SWScrollbar(SWContext& context, int32_t orientation) : context_(context), orientation_(orientation) {}

// Callers leave early on false; the axis helpers below take every value but Horizontal as
// vertical.
bool SWScrollbar::knowsOrientation() const
{
    QV_ASSERT(orientation_ == Horizontal || orientation_ == Vertical, "Invalid case for scrollbar orientation, %d",
              int(orientation_));
    return orientation_ == Horizontal || orientation_ == Vertical;
}

double SWScrollbar::along(const QPointF& point) const
{
    return orientation_ == Horizontal ? point.x() : point.y();
}

double SWScrollbar::alongOrigin(const QRectF& rect) const
{
    return orientation_ == Horizontal ? rect.x() : rect.y();
}

double SWScrollbar::alongLength(const QRectF& rect) const
{
    return orientation_ == Horizontal ? rect.width() : rect.height();
}

void SWScrollbar::reset()
{
    barFrame_ = QRectF();
    hot_ = false;
    visible_ = false;
    laneOrigin_ = laneLength_ = laneFactor_ = 0;
}

// The union with the view counts the gap as scrolled length when the content is scrolled past its
// end.
SWScrollbar::Geometry SWScrollbar::geometry(bool roundContent) const
{
    Geometry g;
    g.space = context_.getSpaceBounds();
    g.view = context_.getViewBounds();
    g.content = context_.spaceRectToView(g.space);
    if (roundContent)
        g.content = SWRoundRect(g.content);
    g.all = SWUnionRect(g.content, g.view);
    return g;
}

// Maps the view's start and length into the lane. With a view from 0 to 200, content from -100 to
// 300, a margin of 2 and no other bar, the factor is 196 / 400 = 0.49, so the bar starts at 100 *
// 0.49 + 2 = 51 and is 98 long.
void SWScrollbar::placeBar(const Geometry& g)
{
    const double width = barWidthOf(context_);
    const double margin = barMarginOf(context_);
    const double origin = (alongOrigin(g.view) - alongOrigin(g.all)) * laneFactor_ + laneOrigin_;
    const double length = laneFactor_ * alongLength(g.view);
    QRectF frame;
    if (orientation_ == Horizontal)
        frame = QRectF(origin, g.view.bottom() - margin - width, length, width);
    else
        frame = QRectF(g.view.right() - margin - width, origin, width, length);
    // The minimum length is applied after rounding, so rounding cannot take the bar below the
    // style's bar width.
    frame = SWRoundRect(frame);
    if (orientation_ == Horizontal)
        frame.setWidth(std::max(frame.width(), width));
    else
        frame.setHeight(std::max(frame.height(), width));
    barFrame_ = frame;
}

void SWScrollbar::rebuild()
{
    if (!knowsOrientation())
        return;
    context_.scrollBarWillRebuild(*this);
    const Geometry g = geometry(true);
    const double width = barWidthOf(context_);
    const double margin = barMarginOf(context_);
    const SWScrollbar* other = orientation_ == Horizontal ? context_.vertScrollbar() : context_.horzScrollbar();

    // The other bar, if there is one, shortens the lane at its far end even while that bar is
    // hidden.
    laneLength_ = alongLength(g.view) - 2 * margin;
    if (other)
        laneLength_ -= width + margin;
    laneOrigin_ = alongOrigin(g.view) + margin;

    const double contentOrigin = alongOrigin(g.content);
    const double contentFar = contentOrigin + alongLength(g.content);
    const double viewOrigin = alongOrigin(g.view);
    const double viewFar = viewOrigin + alongLength(g.view);
    // A lane with no length (a view lower than its margins) shows no bar and
    // maps no drag.
    const bool visible = alongLength(g.all) > 0 && alongLength(g.space) > alongLength(g.view)
        && (viewOrigin > contentOrigin || contentFar > viewFar) && laneLength_ > 0;
    // This may notify the context before the factor and frame are updated; scrollBarDidRebuild
    // comes after both.
    setVisible(visible);
    if (visible) {
        laneFactor_ = laneLength_ / alongLength(g.all);
        placeBar(g);
    } else {
        // A zero factor turns off updatePosition and makes spacePointToScrollOffset return the
        // current offset.
        laneFactor_ = 0;
    }
    context_.scrollBarDidRebuild(*this);
}

void SWScrollbar::updatePosition()
{
    if (!knowsOrientation())
        return;
    const Geometry g = geometry(true);
    if (visible_ && laneFactor_ > 0)
        placeBar(g);
}

// The bar must be owned by a shared_ptr, or shared_from_this throws. The slip is measured from the
// frame's top-left corner in space, so the pointer minus the slip is the bar's origin.
std::shared_ptr<SWScrollbarHitTest> SWScrollbar::hitTest(const QPointF& point)
{
    if (!visible_)
        return nullptr;
    const QRectF frame = context_.viewRectToSpace(barFrame_);
    if (!SWRectContainsPoint(frame, point))
        return nullptr;
    return std::make_shared<SWScrollbarHitTest>(SWScrollbarHitTest{shared_from_this(), point - frame.topLeft()});
}

// Only the bar's own axis changes. In the placeBar example, a bar origin of 100 gives (100 - 2) /
// 0.49 - 100 = 100 in the view; that point, taken to space and negated, is the offset.
QPointF SWScrollbar::spacePointToScrollOffset(const QPointF& point) const
{
    QPointF offset = context_.scrollOffset();
    if (!knowsOrientation() || !(laneFactor_ > 0) || !std::isfinite(laneFactor_))
        return offset;
    const Geometry g = geometry(false);
    const QPointF inView = context_.spacePointToView(point);
    const double contentInView = (along(inView) - laneOrigin_) / laneFactor_ + alongOrigin(g.all);
    if (orientation_ == Horizontal)
        offset.setX(-context_.viewPointToSpace(QPointF(contentInView, 0)).x());
    else
        offset.setY(-context_.viewPointToSpace(QPointF(0, contentInView)).y());
    return offset;
}

void SWScrollbar::setHot(bool hot)
{
    if (hot == hot_)
        return;
    hot_ = hot;
    context_.scrollBarDidChangeHot(*this);
}

void SWScrollbar::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    context_.scrollBarDidChangeVisible(*this);
}

} // namespace qv
