#include "uikit/controls/ClickAfterSwapGuard.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

namespace qv {

bool ClickAfterSwapGuard::admitsClickFromPress(uint64_t pressTimestamp)
{
    if (hasClickPress_) {
        const auto interval = uint64_t(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
        if (pressTimestamp >= clickPressTime_ && pressTimestamp - clickPressTime_ < interval)
            return false;
    }
    hasClickPress_ = true;
    clickPressTime_ = pressTimestamp;
    return true;
}

} // namespace qv
