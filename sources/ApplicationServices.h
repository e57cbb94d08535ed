#pragma once
// What the source controllers and the scan queues need of the application
// beyond its pages: whether it is the active application, the desktop
// notifications it posts, and the score it keeps of recovered space. The
// application installs these singletons at start-up; until then singleton()
// is null and callers skip the call. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace qv {

struct RequestError;

class Application {
public:
    virtual ~Application() = default;
    static Application* singleton();
    static void setSingleton(Application* application);

    virtual bool isActive() const = 0;
    // Quits and starts the application again (the error bar's Restart).
    virtual void relaunch() {}
    // Refreshes the hover under a still pointer: a fake mouse move for the
    // window, handled when the event queue reaches it.
    virtual void postFakeMouseMovedEventToWindow(QWidget* window) { (void)window; }
    // Drops the mouse input queued before now (clicks made while a view moved).
    virtual void flushMouseEvents() {}
};

// The application's commands that the source rows and error bars offer.
// Each does nothing until the application installs its delegate.
class AppDelegate {
public:
    virtual ~AppDelegate() = default;
    static AppDelegate* singleton();
    static void setSingleton(AppDelegate* delegate);

    // "View Log": the feedback form with the error (never any token).
    virtual void reportBug(const std::shared_ptr<const RequestError>& error) { (void)error; }
    // The disk utility of the desktop, to check a disk that timed out.
    virtual void launchDiskUtility() {}
    // A source's folder in the desktop's file manager: selected in its parent
    // (`properties` false) or in the file manager's properties window.
    virtual void showInFileManager(const std::string& path, bool properties) { (void)path, (void)properties; }
    // A help topic ("EnableAdmin") from a place of the interface ("Source").
    virtual void openHelp(const std::string& topic, const std::string& subtopic, const std::string& source)
    {
        (void)topic, (void)subtopic, (void)source;
    }
};

class DefinedNotifications {
public:
    virtual ~DefinedNotifications() = default;
    static DefinedNotifications* singleton();
    static void setSingleton(DefinedNotifications* notifications);

    virtual void notifyScanComplete(const std::string& name, double seconds) = 0;
    virtual void notifyScanFailed(const std::string& name, const std::string& errorMessage) = 0;
};

class ScoreManager {
public:
    virtual ~ScoreManager() = default;
    static ScoreManager* singleton();
    static void setSingleton(ScoreManager* manager);

    virtual void deletionDidCompleteRecoveringBytes(uint64_t bytes, uint16_t sizeMathBase, bool hasErrors) = 0;
};

} // namespace qv
