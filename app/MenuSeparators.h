#pragma once
// Hides the separators that would show without items between them: one at
// the menu's end or right after another separator (or at the top), counting
// only items that are visible.

class QMenu;

namespace qv::app {

void hideExtraSeparators(QMenu* menu);

} // namespace qv::app
