// Plays a file manager that drags items over a window, for the end-to-end
// check of drops: qv-xdnd-drag [--drop] [--hold SECONDS] TITLE PATH...
//
// Speaks the X drag-and-drop protocol (version 5) to the top-level window
// titled TITLE: enters with text/uri-list, moves to the window's middle and
// prints "accept" or "refuse" as the window answers. With --drop it then
// drops (handing over the paths as file URIs) and prints "dropped" once the
// window has finished; otherwise it leaves. --hold keeps the pointer over the
// window that long before dropping or leaving (for a picture of the overlay).
// Exit code 0 when the window answered, 1 otherwise.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Acts as the source side of one drag against a single target window, over one X connection that
// the helpers share through this pointer. The arguments become a URI list, the window tree is
// searched for the target, and enter and position messages open the drag. From then on a polling
// loop drives everything: the target's first status starts the hold, the end of the hold triggers
// a drop or a leave, and selection requests are answered in between. The pointer must be set by
// XOpenDisplay before any helper runs.
Display* display = nullptr;

Atom atom(const char* name)
{
    // False makes the server create the atom if it does not exist yet, so a name no other client
    // has used still gives a valid atom.
    return XInternAtom(display, name, False);
}

std::string windowTitle(Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so up to 4096 bytes of title are read. Older clients set
    // only WM_NAME, which the fallback below reads.
    if (XGetWindowProperty(display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format,
                           &count, &after, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

bool isDropAware(Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Only the property's presence matters: a missing one still returns Success, but with type
    // None. The protocol version stored in it is not compared.
    const bool aware = XGetWindowProperty(display, window, atom("XdndAware"), 0, 1, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data)
                           == Success
                       && type != None;
    if (data)
        XFree(data);
    return aware;
}

// The largest window of that title that takes drops.
void findWindows(Window window, const std::string& title, Window& best, long& bestArea)
{
    if (windowTitle(window) == title && isDropAware(window)) {
        XWindowAttributes attributes {};
        XGetWindowAttributes(display, window, &attributes);
        const long area = long(attributes.width) * attributes.height;
        // Unmapped windows are passed over. The strict comparison keeps the first of two equally
        // large windows.
        if (attributes.map_state == IsViewable && area > bestArea) {
            best = window;
            bestArea = area;
        }
    }
    // The search goes on below a match and through the whole tree, because a window manager may
    // wrap a top-level window in its own frame instead of leaving it directly under the root.
    Window parent = 0, rootReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        findWindows(children[i], title, best, bestArea);
    if (children)
        XFree(children);
}

Window findWindow(Window root, const std::string& title)
{
    // Zero is no valid window, so it stands for "not found" when nothing matches.
    Window best = 0;
    long area = 0;
    findWindows(root, title, best, area);
    return best;
}

void sendClientMessage(Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    // Format 32 selects the five longs of the data union, each sent as 32 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the target
    // window.
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

std::string fileUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    // The unsigned type keeps bytes above 127 from turning negative, which would break isalnum and
    // the index into the hex digits. Each UTF-8 byte is escaped by itself: 0xC3 gives 12 and 3, so
    // "%C3".
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-_.~", c))
            uri += char(c);
        else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

} // namespace

int main(int argc, char** argv)
{
    bool drop = false;
    double hold = 0;
    int i = 1;
    // Options end at the first argument without a dash, so TITLE cannot begin with one. A --hold
    // without a value after it is skipped.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--drop") == 0)
            drop = true;
        else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc)
            hold = std::atof(argv[++i]);
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: qv-xdnd-drag [--drop] [--hold SECONDS] TITLE PATH...\n");
        // A wrong command line exits with 2, apart from the 1 used for a missing display, window
        // or answer.
        return 2;
    }
    const std::string title = argv[i++];
    std::string uriList;
    for (; i < argc; ++i)
        uriList += fileUri(argv[i]) + "\r\n";

    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "qv-xdnd-drag: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Window target = findWindow(root, title);
    if (!target) {
        std::fprintf(stderr, "qv-xdnd-drag: no window \"%s\"\n", title.c_str());
        return 1;
    }
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, target, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // XdndPosition carries root coordinates, so the point inside the target is translated first.
    XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2 + 40, &x, &y, &child);

    // The source's own window owns the selection the target reads.
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom uriType = atom("text/uri-list");
    // Ownership is taken before the enter message, since the target may ask for the data as soon
    // as it knows of the drag.
    XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
    // The top byte carries version 5. Bit 0 stays clear, which says that the offered types fit in
    // the last three longs; here there is one.
    sendClientMessage(target, atom("XdndEnter"), long(source), 5L << 24, long(uriType), 0, 0);
    // The point is packed with x in the upper 16 bits: x 600 and y 440 give 600 * 65536 + 440 =
    // 39322040.
    sendClientMessage(target, atom("XdndPosition"), long(source), 0, (long(x) << 16) | long(y), CurrentTime,
                      long(atom("XdndActionCopy")));

    // These ten seconds cover the answer, the hold and the finish together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false, accepted = false, finished = false, dropped = false;
    auto holdUntil = std::chrono::steady_clock::time_point::max();
    while (std::chrono::steady_clock::now() < deadline) {
        // Polling instead of blocking in XNextEvent lets the loop notice the end of the hold and
        // the deadline when no events arrive.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
                // Only the first status counts; later ones neither print again nor restart the
                // hold.
                if (!answered) {
                    answered = true;
                    // Bit 0 alone tells whether the target accepts: flags of 3 accept, flags of 2
                    // refuse.
                    accepted = (event.xclient.data.l[1] & 1) != 0;
                    std::printf("%s\n", accepted ? "accept" : "refuse");
                    std::fflush(stdout);
                    holdUntil = std::chrono::steady_clock::now()
                                + std::chrono::milliseconds(long(hold * 1000));
                }
            } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
                finished = true;
            } else if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // None tells the requestor that the conversion failed. It stands for every type
                // but the URI list, so each request gets a reply and no requestor is left waiting.
                reply.xselection.property = None;
                if (request.target == uriType) {
                    // The data must be in the requestor's property before the notification goes
                    // out, because the requestor reads it on that event.
                    XChangeProperty(display, request.requestor, request.property, uriType, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uriList.data()), int(uriList.size()));
                    reply.xselection.property = request.property;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
        }
        if (answered && !dropped && std::chrono::steady_clock::now() >= holdUntil) {
            // Set for a leave as well, so the drag is ended only once.
            dropped = true;
            // A refused drag leaves even with --drop.
            if (drop && accepted) {
                sendClientMessage(target, atom("XdndDrop"), long(source), 0, CurrentTime, 0, 0);
            } else {
                sendClientMessage(target, atom("XdndLeave"), long(source), 0, 0, 0, 0);
                // The protocol has no reply to a leave, so there is nothing more to wait for.
                break;
            }
        }
        if (finished) {
            std::printf("dropped\n");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Destroying the source gives up the selection, so this waits until the loop has served the
    // target's requests.
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return answered ? 0 : 1;
}
