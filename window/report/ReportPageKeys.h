#pragma once
// What the report page makes of keys, extra mouse buttons and gestures that
// its views leave to it: Space previews, Ctrl+Backspace moves the selection
// into or out of the collector, Return and the navigation keys go to the
// summary list, Tab starts keyboard navigation; the back and forward mouse
// buttons and horizontal swipes go back and forward, a swipe down shows the
// source page, and a pinch in goes up or, out on the summary, opens the row.

#include <QPointF>
#include <Qt>

namespace qv {

enum class ReportKeyAction {
    None,
    Preview,
    StartKeyboardNavigation,
    MoveSelectionThroughCollector,
    ToSummary,
};

// Qt key codes and modifiers; Ctrl is the command modifier.
ReportKeyAction reportActionForKey(int key, Qt::KeyboardModifiers modifiers);
// Whether the page answers the key as handled for this action (the summary's
// own answer stands for ToSummary, and Preview is handled only when it previews).
bool reportKeyIsAlwaysHandled(ReportKeyAction action);

enum class ReportNavigationAction { None, Back, Forward, Up, OpenSelected, ShowSourcePage };

// The back button goes back and the forward button forward, as everywhere
// on Linux desktops.
ReportNavigationAction reportActionForMouseButton(Qt::MouseButton button);
// A horizontal part decides first; only a purely vertical swipe down shows
// the source page.
ReportNavigationAction reportActionForSwipe(const QPointF& delta);
// Only the first event of a pinch counts; outward opens only on the summary.
ReportNavigationAction reportActionForPinch(double magnification, bool firstEvent, bool summarySelected);

} // namespace qv
