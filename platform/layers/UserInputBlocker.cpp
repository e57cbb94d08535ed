#include "platform/layers/UserInputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace qv {

namespace {

// The windows whose close the window manager asked for while input was
// blocked, in the order asked.
QList<QPointer<QWindow>>& heldCloses()
{
    static QList<QPointer<QWindow>> windows;
    return windows;
}

// A close from the window manager (the close box, Alt+F4) is a request like
// a key: answering it under the block would run what the window offers (the
// quit warnings, the quit itself) beneath the code that blocked, and a window
// closed there leaves the process on unseen until that code returns. It is
// held and asked again once the block ends.
bool holdClose(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !event->spontaneous())
        return false;
    event->ignore();
    if (!heldCloses().contains(window))
        heldCloses().append(window);
    return true;
}

// After the code that blocked has returned to the event loop, a window still
// shown is asked to close as the window manager asked, and answers as it
// would have then (a quit warning, or the quit); blocked again by then, it
// waits for that block's end.
void askHeldClosesAgain()
{
    const QList<QPointer<QWindow>> windows = std::exchange(heldCloses(), {});
    for (const QPointer<QWindow>& window : windows) {
        if (!window)
            continue;
        QTimer::singleShot(0, window, [window] {
            if (!window || !window->isVisible())
                return;
            if (!UserInputBlocker::isBlocking())
                window->close();
            else if (!heldCloses().contains(window))
                heldCloses().append(window);
        });
    }
}

class InputFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Close:
            return holdClose(watched, event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
};

int depth = 0;
InputFilter* filter = nullptr;

} // namespace

UserInputBlocker::UserInputBlocker()
{
    block();
}

UserInputBlocker::~UserInputBlocker()
{
    unblock();
}

void UserInputBlocker::block()
{
    if (depth++ == 0 && QCoreApplication::instance()) {
        filter = new InputFilter;
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

void UserInputBlocker::unblock()
{
    if (depth == 0)
        return;
    if (--depth == 0 && filter) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(filter);
        delete filter;
        filter = nullptr;
        askHeldClosesAgain();
    }
}

int UserInputBlocker::blockCount()
{
    return depth;
}

bool UserInputBlocker::isBlocking()
{
    return depth > 0;
}

} // namespace qv
