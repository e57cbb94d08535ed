/*
 * Decides whether a mouse click may act by comparing its press with the last admitted one, in time
 * and in screen position.
 */
#include "uikit/controls/ClickAfterSwapGuard.h"

#include "uikit/controls/IXMouseEvent.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace qv {

ClickPress ClickPress::of(const IXMouseEvent& press)
{
    return {press.timestamp(), press.screenPoint()};
}

bool ClickAfterSwapGuard::admitsClickFromPress(const ClickPress& press)
{
    if (hasClickPress_) {
        const QStyleHints* hints = QGuiApplication::styleHints();
        const auto interval = uint64_t(std::max(0, hints->mouseDoubleClickInterval()));
        const double distance = hints->mouseDoubleClickDistance();
        const QPointF moved = press.screenPosition - clickPress_.screenPosition;
        const bool soon = press.timestamp >= clickPress_.timestamp && press.timestamp - clickPress_.timestamp < interval;
        const bool nearby = std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance;
        if (soon && nearby)
            return false;
    }
    // A refused press is not stored: with an interval of 500 ms, presses at 0, 300 and 600 on one
    // spot are admitted, refused and admitted, the last being measured from 0.
    hasClickPress_ = true;
    clickPress_ = press;
    return true;
}

} // namespace qv
