#pragma once
// Keeps a button that takes another meaning at the same spot once clicked
// (Scan becomes Cancel, Stop becomes Delete) from acting on the second click of
// a double click: that click was meant for the button that is gone. It notes
// the presses of the mouse on the buttons it guards and the press whose click
// they last acted on; a click from a press within the system's double-click
// interval (QStyleHints::mouseDoubleClickInterval, by the events' own time
// stamps) of that one does nothing. A click without a press of its own (a key
// on the focused button) is always meant.
//
// One guard serves every button that can take another's place: the buttons
// of one source row's states share the row's, the collector bar's button has
// the drop area's. IXButton consults the guard it is given.

#include <cstdint>

namespace qv {

class ClickAfterSwapGuard {
public:
    // A press of the mouse, with its event's time stamp (ms).
    void notePress(uint64_t timestamp);
    // Whether a click that comes now should act; one that does becomes the
    // click the next ones are measured against.
    bool admitsClick();

private:
    uint64_t pressCount_ = 0;
    uint64_t lastPressTime_ = 0;
    // The last press a click came from, admitted or not: a click with no
    // press after it comes from a key.
    uint64_t judgedPressCount_ = 0;
    // The time of the press whose click was last admitted.
    bool hasClickPress_ = false;
    uint64_t clickPressTime_ = 0;
};

} // namespace qv
