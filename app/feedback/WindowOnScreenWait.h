#pragma once
// Waiting for a top-level window to be on the screen: shown, mapped by the
// window manager and exposed. A window shown before another one has been
// mapped is stacked by the window manager as it likes (openbox puts the
// window mapped last on top, whatever is transient for what); what must come
// above a window is shown once that window is there.

#include <QObject>
#include <QPointer>

#include <functional>

class QEvent;
class QWidget;
class QWindow;

namespace qv {

class WindowOnScreenWait final : public QObject {
public:
    // Runs `then` once `window` is on the screen: at once when it already
    // is, else on the event loop's turn after its first exposure. Answers the
    // wait, owned by `window` (nothing runs if the window goes first), or
    // null when `then` already ran; deleting the wait drops `then` unrun.
    static WindowOnScreenWait* whenOnScreen(QWidget* window, std::function<void()> then);

    static bool isOnScreen(const QWidget* window);

private:
    WindowOnScreenWait(QWidget* window, std::function<void()> then);
    // The native window comes with the first show: watched from then on.
    void watchNativeWindow();
    void finishIfOnScreen();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* window_;
    QPointer<QWindow> nativeWindow_;
    std::function<void()> then_;
    bool isFinishing_ = false;
};

} // namespace qv
