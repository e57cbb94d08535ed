#include "uikit/controls/ClickAfterSwapGuard.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

namespace qv {

void ClickAfterSwapGuard::notePress(uint64_t timestamp)
{
    ++pressCount_;
    lastPressTime_ = timestamp;
}

bool ClickAfterSwapGuard::admitsClick()
{
    // No press since the last click judged: a key, always meant.
    if (pressCount_ == judgedPressCount_)
        return true;
    judgedPressCount_ = pressCount_;
    if (hasClickPress_) {
        const auto interval = uint64_t(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
        if (lastPressTime_ >= clickPressTime_ && lastPressTime_ - clickPressTime_ < interval)
            return false;
    }
    hasClickPress_ = true;
    clickPressTime_ = lastPressTime_;
    return true;
}

} // namespace qv
