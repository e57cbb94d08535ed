#pragma once
// The item list's skin, shared by the summary beside the chart and the
// collector drawer.

#include <QColor>

#include <cstdint>

namespace qv {

class CommonStyles;
class ItemTableViewStyles;

// The fill of checked rows. A fixed blue rather than the desktop theme's
// accent, which could be anything and clash with the dark skin.
constexpr uint32_t SystemBlueHex = 0x2D7FF0;
QColor SystemBlueColor();

// Row metrics, texts, scroll bar, selection and timings; no separator and no
// selection button (the callers add what differs).
void FillItemTableSkin(ItemTableViewStyles& table, const CommonStyles& common);

} // namespace qv
