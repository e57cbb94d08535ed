/*
 * Answers questions about a window's workspace and state by reading the window manager's
 * properties from the X server. Qt's own knowledge is asked first where it settles the matter,
 * since each property read waits for a reply. Atoms for the window state are looked up once and
 * shared by the state queries and the event filter. When X11 or a reply is lacking, each query
 * falls back to its own default: visible, not tiled, or no answer. A caller can use the event test
 * to learn when to ask the state queries again.
 */
#include "window/WindowManagerState.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <optional>

#if QV_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

namespace qv::window {

namespace {

#if QV_HAVE_XCB
// Null when there is no application object or Qt runs on another platform than X11; callers take
// that as the sign to use their default.
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes back
// only when the request itself fails. Waits for the server's reply.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

struct StateAtoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t maximizedVertically = XCB_ATOM_NONE;
    xcb_atom_t maximizedHorizontally = XCB_ATOM_NONE;
    xcb_atom_t fullScreen = XCB_ATOM_NONE;
};

// The application has one X connection for its life.
const StateAtoms& stateAtoms(xcb_connection_t* connection)
{
    // Filled on the first call only; later calls cost no round trip, which matters because
    // isWindowManagerStateChange can run for every property event.
    static const StateAtoms atoms{atomNamed(connection, "_NET_WM_STATE"),
                                  atomNamed(connection, "_NET_WM_STATE_MAXIMIZED_VERT"),
                                  atomNamed(connection, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                                  atomNamed(connection, "_NET_WM_STATE_FULLSCREEN")};
    return atoms;
}

// A CARDINAL property of a window, when it is set.
std::optional<uint32_t> cardinalProperty(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    const xcb_atom_t atom = atomNamed(connection, name);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> value;
    // An unset property is answered with format 0, and one of another type with no data, so both
    // checks are needed before the value is read.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= int(sizeof(uint32_t)))
        value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // xcb replies are allocated with malloc and belong to the caller; free also accepts the null
    // of a failed request.
    std::free(reply);
    return value;
}
#endif

} // namespace

bool isWindowOnCurrentWorkspace(const QWidget* window)
{
    if (!window || window->isMinimized())
        return false;
#if QV_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    // The handle is tested before winId() is called, because winId() would create a native window
    // for a widget that has none.
    if (!connection || !window->windowHandle())
        return true;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::optional<uint32_t> desktop =
        cardinalProperty(connection, xcb_window_t(window->winId()), "_NET_WM_DESKTOP");
    // The current desktop is a property of the root window, the window's own desktop one of the
    // window itself.
    const std::optional<uint32_t> current =
        screen ? cardinalProperty(connection, screen->root, "_NET_CURRENT_DESKTOP") : std::nullopt;
    constexpr uint32_t kOnEveryDesktop = 0xFFFFFFFF;
    // When either number is unknown the window counts as visible. With both known, a window on
    // desktop 1 while 0 is current gives false.
    if (!desktop || !current || *desktop == kOnEveryDesktop)
        return true;
    return *desktop == *current;
#else
    return true;
#endif
}

bool isWindowTiled(const QWidget* window)
{
#if QV_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    // Windows that Qt already reports as maximised or full screen are not tiled, and leave before
    // the server is asked.
    if (!connection || !window || !window->windowHandle() || window->isMaximized() || window->isFullScreen())
        return false;
    const StateAtoms& atoms = stateAtoms(connection);
    if (atoms.state == XCB_ATOM_NONE)
        return false;
    // Asked of the server each time: the window manager changes the state
    // together with the geometry, so it is current when the resize arrives.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window->winId()), atoms.state, XCB_ATOM_ATOM, 0, 32),
        nullptr);
    if (!reply)
        return false;
    bool vertical = false;
    bool horizontal = false;
    if (reply->format == 32) {
        const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The property is a list of atoms, at most 32 as requested, and its length is in bytes, so
        // 8 bytes make two states.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            vertical = vertical || states[i] == atoms.maximizedVertically;
            horizontal = horizontal || states[i] == atoms.maximizedHorizontally;
        }
    }
    std::free(reply);
    // Exactly one axis means tiled: only the vertical atom gives true, while both (fully
    // maximised) or neither give false.
    return vertical != horizontal;
#else
    (void)window;
    return false;
#endif
}

// An empty result means the server could not be asked; false is a real answer, also when the
// window has no state property at all, since the reply then has format 0.
std::optional<bool> isWindowFullScreenForWindowManager(const QWidget* window)
{
#if QV_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->windowHandle())
        return std::nullopt;
    const StateAtoms& atoms = stateAtoms(connection);
    if (atoms.state == XCB_ATOM_NONE || atoms.fullScreen == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window->winId()), atoms.state, XCB_ATOM_ATOM, 0, 32),
        nullptr);
    if (!reply)
        return std::nullopt;
    bool fullScreen = false;
    if (reply->format == 32) {
        const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            fullScreen = fullScreen || states[i] == atoms.fullScreen;
    }
    std::free(reply);
    return fullScreen;
#else
    (void)window;
    return std::nullopt;
#endif
}

bool isWindowSizedByWindowManager(const QWidget* window)
{
    // The two Qt checks come first, so the server is read only for a window Qt holds to be normal.
    return window && (window->isFullScreen() || window->isMaximized() || isWindowTiled(window));
}

bool isWindowManagerStateChange(const QByteArray& eventType, void* message)
{
#if QV_HAVE_XCB
    // The message is an xcb event only under this type name, so the cast below depends on the
    // check.
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is masked off to compare the bare event
    // type.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    xcb_connection_t* connection = x11Connection();
    // Only the atom is compared, not the window, so a state change on any window whose events
    // arrive here gives true.
    return connection
        && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == stateAtoms(connection).state;
#else
    (void)eventType, (void)message;
    return false;
#endif
}

} // namespace qv::window
