#pragma once
// The application's way of waiting on the main thread for work another
// thread does (dispatch/MainThreadWait.h): pkexec asking the administrator's
// consent. The event loop keeps turning, so the window repaints and a later
// launch's hand-over is answered; a veil over the main window says what it
// waits for, with a bar that keeps moving, and the user's input is dropped
// (UserInputBlocker) until the wait ends, as nothing the window offers may
// run under the wait.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace qv {

class BusyWindowWait final : public QObject {
public:
    // Becomes the main-thread waiter, with its veil over `window`.
    static void install(QWidget* window);

    explicit BusyWindowWait(QWidget* window);
    ~BusyWindowWait() override;
    void wait(const std::function<bool()>& isDone);

private:
    QPointer<QWidget> window_;
};

// A bar whose block sweeps back and forth while something of unknown length
// goes on.
class SweepingBar final : public QWidget {
public:
    explicit SweepingBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {240, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int phase_ = 0;
};

} // namespace qv
