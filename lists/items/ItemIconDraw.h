#pragma once
// The small icon of an item, drawn by the item rows, the drag image and the
// summary: a filled disc (a ring for a secondary link, a white square inside
// for a primary one), an outlined circle, nothing, or a tilde.

#include "engine/items/ItemTypes.h"

#include <QColor>
#include <QRectF>

#include <cstdint>

class QPainter;

namespace qv {

class Item;

// Nothing for a colour without alpha. Icon types above 3 come from item data,
// not from a programming error: nothing is drawn and the first one is logged.
void ItemIconDraw(QPainter& painter, uint8_t iconType, LinkType linkType, const QColor& color, const QRectF& rect);
// The item's own icon type, link type and colour.
void ItemIconDrawForItem(QPainter& painter, const Item& item, const QRectF& rect);

} // namespace qv
