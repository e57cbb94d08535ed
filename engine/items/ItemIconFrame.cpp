#include "engine/items/ItemIconFrame.h"

#include <cmath>

namespace qv {

IconFrame ItemIconFrame(double itemHorzPadding, double iconCellWidth, double iconWidth, double iconMargin,
                        double rowHeight)
{
    IconFrame frame;
    frame.x = itemHorzPadding + iconCellWidth - iconWidth - iconMargin;
    // std::round rounds halves away from zero and, unlike adding 0.5 and
    // truncating, leaves 0.49999999999999994 at 0.
    frame.y = std::round((rowHeight - iconWidth) * 0.5);
    frame.width = iconWidth;
    frame.height = iconWidth;
    return frame;
}

} // namespace qv
