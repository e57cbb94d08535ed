#include "platform/layers/UserInputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace qv {

namespace {

class InputFilter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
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
