/*
 * Maps raw keys, mouse buttons, swipe deltas and pinch steps to the report page's action enums and
 * leaves acting on them to the caller. The functions keep no state, so what depends on the moment,
 * such as whether a pinch has just begun, comes in as an argument. Input without a meaning here
 * gives None.
 */
#include "window/report/ReportPageKeys.h"

namespace qv {

ReportKeyAction reportActionForKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Space:
        return ReportKeyAction::Preview;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return ReportKeyAction::StartKeyboardNavigation;
    // Just the Control bit is tested, so Ctrl+Shift+Backspace counts too, while a plain Backspace
    // gives None.
    case Qt::Key_Backspace:
        return (modifiers & Qt::ControlModifier) ? ReportKeyAction::MoveSelectionThroughCollector
                                                 : ReportKeyAction::None;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return ReportKeyAction::ToSummary;
    default:
        return ReportKeyAction::None;
    }
}

bool reportKeyIsAlwaysHandled(ReportKeyAction action)
{
    return action == ReportKeyAction::MoveSelectionThroughCollector;
}

ReportNavigationAction reportActionForMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::BackButton:
        return ReportNavigationAction::Back;
    case Qt::ForwardButton:
        return ReportNavigationAction::Forward;
    default:
        return ReportNavigationAction::None;
    }
}

ReportNavigationAction reportActionForSwipe(const QPointF& delta)
{
    // The horizontal test has no threshold: (3, -40) gives Back, while (0, 40) gives None.
    if (delta.x() > 0)
        return ReportNavigationAction::Back;
    if (delta.x() < 0)
        return ReportNavigationAction::Forward;
    if (delta.y() < 0)
        return ReportNavigationAction::ShowSourcePage;
    return ReportNavigationAction::None;
}

ReportNavigationAction reportActionForPinch(double magnification, bool firstEvent, bool summarySelected)
{
    // A first event with magnification 0 gives None, and later events of that pinch cannot make up
    // for it.
    if (!firstEvent)
        return ReportNavigationAction::None;
    if (magnification < 0)
        return ReportNavigationAction::Up;
    if (magnification > 0 && summarySelected)
        return ReportNavigationAction::OpenSelected;
    return ReportNavigationAction::None;
}

} // namespace qv
