#pragma once
// The image of items dragged out of the chart or the item list: one row of the
// item list drawn alone.

#include "uikit/styles/ItemTableViewStyles.h"

#define QV_ITEMS_DRAG_IMAGE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                    \
    STORED(double, iconCellWidth, setIconCellWidth)                                                        \
    STORED(double, iconMargin, setIconMargin)                                                              \
    STORED(double, iconWidth, setIconWidth)                                                                \
    STORED(double, rowHeight, setRowHeight)                                                                \
    NESTED(ItemTableItemStyles, item, setItem)

namespace qv {

class ItemsDragImageStyles : public StylesBase {
    QV_STYLES_CLASS(ItemsDragImageStyles, StylesBase, QV_ITEMS_DRAG_IMAGE_STYLES_PROPERTIES)
};

} // namespace qv
