#pragma once
// Keeps what takes another meaning at the same spot once clicked (a button:
// Scan becomes Cancel, Stop becomes Delete; a row of a list whose folder
// opens in its place; a segment of a chart that drills in) from acting on the
// second click of a double click: that click was meant for what is gone. It
// knows the press whose click last acted; a click of the mouse from a press
// within the system's double-click interval
// (QStyleHints::mouseDoubleClickInterval, by the events' own time stamps) of
// that one does nothing. A key never asks: a key on the focused button is
// always meant, whatever the mouse did before it.
//
// One guard serves everything that can take another's place: the buttons of
// one source row's states share the row's, the collector bar's button has the
// drop area's. IXButton, ItemTableView and TreePieView consult the guard they
// are given.

#include <cstdint>

namespace qv {

class ClickAfterSwapGuard {
public:
    // Whether a click of the mouse should act, given the time stamp (ms) of
    // the press it came from; one that does becomes the click the next ones
    // are measured against.
    bool admitsClickFromPress(uint64_t pressTimestamp);

private:
    // The time of the press whose click was last admitted.
    bool hasClickPress_ = false;
    uint64_t clickPressTime_ = 0;
};

} // namespace qv
