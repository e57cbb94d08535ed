/*
 * Copies the shared row, text and scroll bar values from the common styles into an item table and
 * adds the values that are the table's own. The common styles must be complete before the call,
 * and callers change what differs for them after it, because a later call would overwrite their
 * changes.
 */
#include "uikit/skin/ItemTableSkin.h"

#include "uikit/skin/SkinHelpers.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ItemTableViewStyles.h"

namespace qv {

QColor SystemBlueColor()
{
    return ColorWithHex(SystemBlueHex);
}

void FillItemTableSkin(ItemTableViewStyles& table, const CommonStyles& common)
{
    table.setRowHeight(common.tableItemHeight());
    table.setDragAutoDelay(0.8);
    table.setDragThreshold(2);
    table.setItem(common.tableItem());
    table.setIconCellWidth(14);
    table.setIconMargin(10);
    table.setIconWidth(7);
    table.setItemFadeAnimationDuration(0.1);
    table.setItemHealAnimationDuration(0.2);
    table.setItemHorzPadding(12);
    table.setNameCellMargin(3);
    table.setScrollBarFillColor(common.scrollBarFillColor());
    table.setScrollBarHotAlpha(common.scrollBarHotAlpha());
    table.setScrollBarNormalAlpha(common.scrollBarNormalAlpha());
    table.setScrollBarRadius(common.scrollBarRadius());
    table.setSelectionFillColor(ColorWithHex(0x46525E));
    table.setCheckedFillColor(SystemBlueColor());
    // The default for both lists; the collector drawer turns it on after this call.
    table.setSelectionHasButton(false);
    table.setSelectionZoomAnimationDuration(0.1);
    table.setSelectionZoomAnimationInset(5);
    table.scroll()->setWheelFactor(5);
    table.scroll()->setBarMargin(common.scrollBarMargin());
    table.scroll()->setBarWidth(common.scrollBarWidth());
    // One scroll line is one row. It reads the height set at the top of this function, so that
    // line has to stay above this one.
    table.scroll()->setLineSize(table.rowHeight());
    table.setRunningText(common.runningText());
}

} // namespace qv
