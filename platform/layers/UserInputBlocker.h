#pragma once
// While one of these exists, user input (mouse, wheel, keys, touch, gestures,
// context menus, shortcuts) sent to any widget of the application is dropped
// before it arrives. A window manager's close of a window is held instead and
// asked again from the event loop once the last blocker ends (only of a window
// still shown), so the window stays until it can answer; Qt sends a top-level
// window's close() the same way, so one the application asks for meanwhile
// waits as well. Blockers nest. Main thread only.

namespace qv {

class UserInputBlocker {
public:
    UserInputBlocker();
    ~UserInputBlocker();
    UserInputBlocker(const UserInputBlocker&) = delete;
    UserInputBlocker& operator=(const UserInputBlocker&) = delete;

    static bool isBlocking();
    // The counter itself, for callers that pair calls instead of scopes (the
    // application's blockUserInput/unblockUserInput). Unblocking at zero does
    // nothing.
    static void block();
    static void unblock();
    static int blockCount();
};

} // namespace qv
