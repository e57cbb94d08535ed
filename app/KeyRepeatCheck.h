#pragma once
// Which key presses are a held key's repeats. Qt on X11 takes a release for
// a repeat's when the press that follows it already waits in its event
// queue; on a busy machine the thread that reads the X server may not have
// queued that press yet, and the repeat passes for a new press. A shortcut
// that must not repeat (F11's full screen) then ran again while the key was
// held, and the window left full screen at once. The X server gives a
// repeat's release and press the same time, which this reads as well.

#include <cstdint>
#include <optional>

class QEvent;
class QObject;

namespace qv::app {

class KeyRepeatCheck {
public:
    // Notes the key events that pass; true for a shortcut a repeated press
    // would run although it does not repeat (as Qt would have held it back
    // had it seen the repeat).
    bool isUnwantedRepeat(QObject* receiver, const QEvent* event);

private:
    struct Release {
        uint32_t scanCode = 0;
        uint64_t timestamp = 0;
    };
    std::optional<Release> lastRelease_;
    // The key press whose shortcuts run now is a repeat.
    bool pressIsRepeat_ = false;
};

} // namespace qv::app
