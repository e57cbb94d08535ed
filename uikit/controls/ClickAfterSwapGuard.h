#pragma once
// Keeps what takes another meaning at the same spot once clicked (a button:
// Scan becomes Cancel, Stop becomes Delete; a row of a list whose folder
// opens in its place; a segment of a chart that drills in) from acting on the
// second click of a double click: that click was meant for what is gone. It
// knows the press whose click last acted; a click of the mouse from a press
// that the window system would count as the second of a double click with
// that one does nothing: within the system's double-click interval
// (QStyleHints::mouseDoubleClickInterval, by the events' own time stamps) and
// double-click distance (mouseDoubleClickDistance, on the screen) of it. A
// click elsewhere is a click of its own and acts, however soon. A key never
// asks: a key on the focused button is always meant, whatever the mouse did
// before it.
//
// One guard serves everything that can take another's place: the buttons of
// one source row's states share the row's, the collector bar's button has the
// drop area's. IXButton, ItemTableView and TreePieView consult the guard they
// are given.

#include <QPointF>

#include <cstdint>

namespace qv {

class IXMouseEvent;

// The press a click of the mouse came from.
struct ClickPress {
    // The window system's time stamp (ms).
    uint64_t timestamp = 0;
    QPointF screenPosition;

    static ClickPress of(const IXMouseEvent& press);
};

class ClickAfterSwapGuard {
public:
    // Whether a click of the mouse from `press` should act; one that does
    // becomes the click the next ones are measured against.
    bool admitsClickFromPress(const ClickPress& press);

private:
    // The press whose click was last admitted.
    bool hasClickPress_ = false;
    ClickPress clickPress_;
};

} // namespace qv
