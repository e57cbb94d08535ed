/*
 * Defers a callback until a window is exposed. Event filters on the widget and on its native
 * window drive the wait: the widget's events serve to find the native window, whose Expose event
 * leads to finishIfOnScreen(). That queues the callback, after which the wait deletes itself.
 */
#include "app/feedback/WindowOnScreenWait.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace qv {

bool WindowOnScreenWait::isOnScreen(const QWidget* window)
{
    const QWindow* native = window ? window->windowHandle() : nullptr;
    return native && window->isVisible() && native->isExposed();
}

WindowOnScreenWait* WindowOnScreenWait::whenOnScreen(QWidget* window, std::function<void()> then)
{
    if (isOnScreen(window)) {
        then();
        return nullptr;
    }
    return new WindowOnScreenWait(window, std::move(then));
}

WindowOnScreenWait::WindowOnScreenWait(QWidget* window, std::function<void()> then)
    : QObject(window)
    , window_(window)
    , then_(std::move(then))
{
    window_->installEventFilter(this);
    watchNativeWindow();
}

void WindowOnScreenWait::watchNativeWindow()
{
    QWindow* native = window_->windowHandle();
    if (!native || native == nativeWindow_)
        return;
    // The native window can be replaced while waiting (WinIdChange), and the filter moves along
    // with it.
    if (nativeWindow_)
        nativeWindow_->removeEventFilter(this);
    nativeWindow_ = native;
    native->installEventFilter(this);
}

void WindowOnScreenWait::finishIfOnScreen()
{
    // Once the callback is queued, a further exposure must not queue it again.
    if (isFinishing_ || !isOnScreen(window_))
        return;
    isFinishing_ = true;
    window_->removeEventFilter(this);
    if (nativeWindow_)
        nativeWindow_->removeEventFilter(this);
    // Outside the exposure's own handling: what `then` shows is mapped after
    // the window has been drawn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Moved into a local first: `then` may delete the window and with it this wait, which
            // would destroy the function while it runs.
            auto then = std::exchange(then_, nullptr);
            deleteLater();
            if (then)
                then();
        },
        Qt::QueuedConnection);
}

bool WindowOnScreenWait::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        watchNativeWindow();
    else if (watched == nativeWindow_ && event->type() == QEvent::Expose)
        finishIfOnScreen();
    return QObject::eventFilter(watched, event);
}

} // namespace qv
