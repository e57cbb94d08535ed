/*
 * Puts a filter in front of Qt's event delivery and keeps a few start-up facts in the settings.
 * Each event enters notify(), which first asks filterEvent() whether to drop or consume it, then
 * lets the delegate rewrite command keys, and only then passes it to QApplication. The flush and
 * fake-move functions just post events to the application itself; their work is done when those
 * events come back through filterEvent(). The constructor uses default-constructed QSettings, so
 * the organisation and application names must be set before it runs.
 */
#include "app/Application.h"

#include <QKeyEvent>

#include "app/AppDelegate.h"

#include <QCursor>
#include <QSettings>
#include <QWidget>

#include <exception>
#include <typeinfo>

#include "app/CrashCatcher.h"
#include "platform/layers/UserInputBlocker.h"
#include "sources/MachineSleepMonitor.h"
#include "uikit/controls/BackgroundView.h"

namespace qv::app {

// registerEventType() hands out a number unused in this process, so the filter can tell these
// types from Qt's and cast by type alone.
const QEvent::Type Application::FakeMouseMovedEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type Application::FlushMarkerEventType = QEvent::Type(QEvent::registerEventType());

namespace {
const QString kFirstLaunchKey = QStringLiteral("Application_isFirstLaunch");
const QString kShareAnalyticsKey = QStringLiteral("Application_shareAnalyticsConsent");
} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    loadAbsolutelyFirstLaunch();
    QSettings settings;
    shareAnalytics_ = settings.value(kShareAnalyticsKey, false).toBool();
    stats_ = std::make_unique<AppStats>(settings, QDateTime::currentDateTimeUtc());
    // Registered last, when the members that callers may ask about are filled.
    qv::Application::setSingleton(this);
}

Application::~Application()
{
    // Another object may have been registered since; that one is left in place.
    if (qv::Application::singleton() == this)
        qv::Application::setSingleton(nullptr);
}

Application* Application::singleton()
{
    // Null when there is no application object or it is of another class.
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::loadAbsolutelyFirstLaunch()
{
    // The key's presence is what counts, not its value. It is written at once, so the next start
    // is no longer a first one even if this run ends badly, while the member keeps the answer for
    // this run.
    isAbsolutelyFirstLaunch_ = !QSettings().contains(kFirstLaunchKey);
    saveAbsolutelyFirstLaunch(false);
}

void Application::saveAbsolutelyFirstLaunch(bool first)
{
    QSettings settings;
    if (first)
        settings.remove(kFirstLaunchKey);
    else
        settings.setValue(kFirstLaunchKey, false);
    settings.sync();
}

void Application::resetAbsolutelyFirstLaunch()
{
    // Takes effect for this run and, with the key removed, for the next start too.
    isAbsolutelyFirstLaunch_ = true;
    saveAbsolutelyFirstLaunch(true);
}

void Application::setShareAnalytics(bool share)
{
    // Setting the same value neither writes the settings nor emits the signal.
    if (share == shareAnalytics_)
        return;
    shareAnalytics_ = share;
    QSettings settings;
    settings.setValue(kShareAnalyticsKey, share);
    settings.sync();
    emit shareAnalyticsDidChange();
}

bool Application::isMachineSleeping() const
{
    return MachineSleepMonitor::singleton().isMachineSleeping();
}

void Application::blockUserInput()
{
    UserInputBlocker::block();
}

void Application::unblockUserInput()
{
    UserInputBlocker::unblock();
}

bool Application::isUserInputBlocked() const
{
    return UserInputBlocker::isBlocking();
}

uint64_t Application::blockUserInputCount() const
{
    return uint64_t(UserInputBlocker::blockCount());
}

void Application::relaunch()
{
    if (AppDelegate* delegate = AppDelegate::singleton())
        delegate->relaunch();
}

bool Application::isActive() const
{
    return applicationState() == Qt::ApplicationActive;
}

void Application::postFakeMouseMovedEventToWindow(QWidget* window)
{
    // postEvent() takes ownership of the event. The receiver is the application, and the window
    // travels inside the event.
    postEvent(this, new FakeMouseMovedEvent(window));
}

void Application::flushMouseEvents()
{
    // The count starts the dropping at once and the marker ends it. With two flushes under way it
    // goes from 2 to 1 at the first marker, so dropping lasts until the second.
    ++pendingMouseFlushes_;
    postEvent(this, new FlushMarkerEvent(true));
}

void Application::flushKeyboardEvents()
{
    ++pendingKeyboardFlushes_;
    postEvent(this, new FlushMarkerEvent(false));
}

bool Application::isMouseInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

bool Application::isKeyboardInputEvent(QEvent::Type type)
{
    // Qt sends ShortcutOverride ahead of a key press, so a flushed key has to lose both.
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

// True when the event is dropped.
bool Application::filterEvent(QObject* receiver, QEvent* event)
{
    // Asked first, so the repeat check also sees the events that the steps below drop.
    if (keyRepeats_.isUnwantedRepeat(receiver, event))
        return true;
    const QEvent::Type type = event->type();
    // Has to come before the test for blocked input: a marker passed over there would never lower
    // its count, and input would go on being dropped after unblocking.
    if (type == FlushMarkerEventType) {
        auto* marker = static_cast<FlushMarkerEvent*>(event);
        int& pending = marker->mouse ? pendingMouseFlushes_ : pendingKeyboardFlushes_;
        if (pending > 0)
            --pending;
        return true;
    }
    // Only spontaneous events, those from the window system, are dropped; events the program sends
    // itself pass.
    if (pendingMouseFlushes_ > 0 && event->spontaneous() && isMouseInputEvent(type))
        return true;
    if (pendingKeyboardFlushes_ > 0 && event->spontaneous() && isKeyboardInputEvent(type))
        return true;
    // Blocked input itself is dropped by UserInputBlocker's filter, which
    // stands while its counter is above zero; the posted fake move goes too.
    if (isUserInputBlocked())
        return type == FakeMouseMovedEventType;
    if (event->spontaneous()) {
        // Qt also sends a spontaneous move when a widget appears under a still
        // pointer, so only a press or a new position hands the lead back.
        if (type == QEvent::KeyPress)
            keysLeadAt_ = QCursor::pos();
        else if (type == QEvent::MouseButtonPress)
            keysLeadAt_.reset();
    }
    if (type == FakeMouseMovedEventType) {
        // A key pressed with the pointer at (300, 200) holds back refreshes while it stays there.
        // At (301, 200) the lead ends and the refresh goes ahead.
        if (keysLeadAt_ && *keysLeadAt_ == QCursor::pos())
            return true;
        keysLeadAt_.reset();
        auto* fake = static_cast<FakeMouseMovedEvent*>(event);
        // The event holds a QPointer, so a window destroyed while the event was queued reads as
        // null here.
        QWidget* window = fake->window;
        if (window && window == activeWindow()) {
            const QPoint local = window->mapFromGlobal(QCursor::pos());
            // childAt() gives null where no child lies under the pointer; the window itself is
            // refreshed then, provided the pointer is inside it.
            if (QWidget* view = window->childAt(local))
                sendFakeMouseMovedEvent(*view);
            else if (window->rect().contains(local))
                sendFakeMouseMovedEvent(*window);
        }
        return true;
    }
    return false;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Qt does not support exceptions passing through its event loop, so this is the last place to
    // catch what a handler throws.
    try {
        if (filterEvent(receiver, event))
            return true;
        // A few Ctrl key presses stand for others in the main window; a key
        // that is rewritten keeps its shortcut from running first.
        if (event->type() == QEvent::ShortcutOverride && AppDelegate::singleton()
            && AppDelegate::singleton()->keyIsRewrittenBeforeShortcuts(receiver, static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        // The delegate is looked up for each event because events can arrive while there is none.
        if (event->type() == QEvent::KeyPress && AppDelegate::singleton()
            && AppDelegate::singleton()->rewriteCommandKeyEvent(receiver, static_cast<QKeyEvent*>(event)))
            return true;
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        CrashCatcher::shared().reportException(std::string(typeid(error).name()) + ": " + error.what(),
                                               currentStackTrace());
    } catch (...) {
        CrashCatcher::shared().reportException("unknown exception", currentStackTrace());
    }
    // Reached after an exception was reported; the event counts as not handled.
    return false;
}

} // namespace qv::app
