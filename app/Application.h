#pragma once
// The application object: one per process, over QApplication. At start it
// records the first launch, reads the analytics consent, counts the launch
// and follows the machine's sleep. Every event passes its notify(), which
// drops user input while input is blocked (the counter UserInputBlocker
// keeps) and the shortcuts a held key's repeat would run although they do
// not repeat (KeyRepeatCheck.h), turns the posted fake mouse move into a
// hover refresh of the view under the pointer, discards queued input when
// asked to flush it, and hands exceptions that escape an event handler to
// the crash catcher.
//
// It lives in qv::app because qv::Application is what the sources ask of the
// application (ApplicationServices.h); this class implements that.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/AppStats.h"
#include "app/KeyRepeatCheck.h"
#include "sources/ApplicationServices.h"

namespace qv::app {

class Application : public QApplication, public qv::Application {
    Q_OBJECT
public:
    // Custom event types: the fake mouse move and the flush marker.
    static const QEvent::Type FakeMouseMovedEventType;
    static const QEvent::Type FlushMarkerEventType;

    Application(int& argc, char** argv);
    ~Application() override;
    static Application* singleton();

    const AppStats& stats() const { return *stats_; }
    bool shareAnalytics() const { return shareAnalytics_; }
    void setShareAnalytics(bool share);
    bool isAbsolutelyFirstLaunch() const { return isAbsolutelyFirstLaunch_; }
    void resetAbsolutelyFirstLaunch();
    bool isMachineSleeping() const;

    void blockUserInput();
    void unblockUserInput();
    bool isUserInputBlocked() const;
    uint64_t blockUserInputCount() const;

    // Refreshes the hover state of the view under the pointer in the window
    // (when it is the active window) once the queue reaches the event. After a
    // key press the keys lead until the pointer moves: a refresh under the
    // same pointer position would replace what the keys chose with what the
    // pointer happens to rest on, so it is dropped.
    void postFakeMouseMovedEventToWindow(QWidget* window) override;
    // Drop every mouse (keyboard) event that reaches notify() before the
    // marker posted now.
    void flushMouseEvents() override;
    void flushKeyboardEvents();

    // qv::Application
    bool isActive() const override;
    // Through the delegate, which asks what Quit asks first.
    void relaunch() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The events the flushes drop.
    static bool isMouseInputEvent(QEvent::Type type);
    static bool isKeyboardInputEvent(QEvent::Type type);

signals:
    void shareAnalyticsDidChange();

private:
    void loadAbsolutelyFirstLaunch();
    static void saveAbsolutelyFirstLaunch(bool first);
    bool filterEvent(QObject* receiver, QEvent* event);

    std::unique_ptr<AppStats> stats_;
    bool shareAnalytics_ = false;
    bool isAbsolutelyFirstLaunch_ = false;
    int pendingMouseFlushes_ = 0;
    int pendingKeyboardFlushes_ = 0;
    // Where the pointer was at the last key press, while the keys lead.
    std::optional<QPoint> keysLeadAt_;
    KeyRepeatCheck keyRepeats_;
};

// The fake mouse move for a window: handled when the queue reaches it.
class FakeMouseMovedEvent : public QEvent {
public:
    explicit FakeMouseMovedEvent(QWidget* window)
        : QEvent(Application::FakeMouseMovedEventType), window(window)
    {
    }
    QPointer<QWidget> window;
};

class FlushMarkerEvent : public QEvent {
public:
    explicit FlushMarkerEvent(bool mouse) : QEvent(Application::FlushMarkerEventType), mouse(mouse) {}
    bool mouse;
};

} // namespace qv::app
