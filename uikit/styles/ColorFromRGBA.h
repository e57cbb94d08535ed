#pragma once
// Packed colours (platform/core/Color.h: red in the low byte, alpha in the
// high byte) as Qt colours for drawing: each component is its byte / 255.

#include <QColor>

#include "platform/core/Color.h"

namespace qv {

inline QColor ColorFromRGBA(RGBA color)
{
    return QColor(color.red(), color.green(), color.blue(), color.alpha());
}

} // namespace qv
