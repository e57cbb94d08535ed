#pragma once
// Escape and Ctrl+W close a utility window (Preferences, About), as Linux
// desktops close such windows. The keys are actions of that window alone, so
// they never meet the main window's keys.

class QWidget;

namespace qv {

void installWindowClosingKeys(QWidget* window);

} // namespace qv
