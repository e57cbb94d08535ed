#pragma once
// The application's delegate: it hands documents and URL commands to the main
// window, asks before quitting while work is under way, rewrites a few Ctrl
// key presses for the main window, validates and performs the application-wide
// menu commands, and owns the update checks (which only announce).
//
// Quitting: requestTermination() (the Quit command, or closing the main window
// when it is the last one) answers now, later (a warning is up; its answer
// ends the question) or cancel. At most one warning shows: a running
// deletion, else a running scan, else a collector that holds items.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainMenuActionProxy.h"
#include "uikit/controls/MenuAlternator.h"
#include "app/NotificationController.h"
#include "sources/ApplicationServices.h"
#include "window/PathRefusal.h"

class QAction;
class QKeyEvent;
class QMenuBar;
class QWidget;

namespace qv {
class InstanceHandOver;
class Updater;
namespace window {
class MainWindowController;
class ReportPageMenuCommands;
}
} // namespace qv

namespace qv::app {

class MainMenu;

// It sits in qv::app because qv::AppDelegate is what the source rows and
// error bars ask of it (ApplicationServices.h); this class implements that.
class AppDelegate final : public QObject,
                          public qv::AppDelegate,
                          public INotificationControllerDelegate,
                          public MenuAlternatorDelegate {
    Q_OBJECT
public:
    enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };
    // Replies to a request to open documents.
    static constexpr int kOpenSuccess = 0;
    static constexpr int kOpenFailure = 2;
    static constexpr double kUpdateCheckInterval = 86400.0;

    // What to do with a Ctrl key press (the table below applies).
    struct CommandKeyRewrite {
        QString replaceChars; // the key that stands in, empty for none
        bool addShift = false;
        bool consume = false;
    };

    AppDelegate(window::MainWindowController& mainWindow, bool isAbsolutelyFirstLaunch);
    ~AppDelegate() override;
    static AppDelegate* singleton();

    window::MainWindowController& mainWindowController() const { return mainWindow_; }
    MainMenuActionProxy& menuActionProxy() { return proxy_; }
    Updater& updater() const { return *updater_; }
    MainMenu* mainMenu() const { return menu_.get(); }
    QAction* goUpMenuItem() const;

    // Installs the URL handler, the dock progress styles and the main menu.
    void applicationWillFinishLaunching();

    // A URL of the application's scheme. What it asked for that was not
    // done shows in the yellow bar of the page in front and is answered;
    // None when done.
    window::PathRefusal getUrl(const QString& url);
    // True when the folder was taken for scanning; else the bar says why, and
    // so does `outRefusal` when given.
    bool applicationOpenFile(const QString& path, window::PathRefusal* outRefusal = nullptr);
    // Paths and URLs from the command line or a later launch: each URL is a
    // command of its own, and the paths are one request to open documents
    // (applicationOpenFiles). What was refused shows in the yellow bar. The
    // hand-over's answer: InstanceHandOver::kReplyTaken, else the first
    // refusal's code.
    uint8_t openArguments(const QStringList& items);
    // Opens what later launches hand over through openArguments, bringing the
    // window to the front; a launch waits while the window may not take it
    // (the administrator's password is asked, or the window changes its
    // height on its way to another page).
    void serveHandOver(InstanceHandOver& handOver);
    // Exactly one path, else nothing is opened (OneFolderAtATime, shown in the
    // yellow bar): kOpenSuccess or kOpenFailure.
    int applicationOpenFiles(const QStringList& paths, window::PathRefusal* outRefusal = nullptr);
    void applicationShouldHandleReopen();

    bool isTerminating() const { return isTerminating_; }
    TerminateReply applicationShouldTerminate();
    // The warning's answer (Quit: true).
    void applicationTerminationAlertDidEndWithResult(bool quit);
    // The work a shown warning named has ended and the warning closed.
    void terminationQuestionWasWithdrawn();
    // The Quit command: quits now when nothing holds it back.
    Q_INVOKABLE void terminate(QObject* sender = nullptr);
    bool mainWindowShouldClose();
    void applicationWillTerminate();
    // What quitting does (tests replace it); QCoreApplication::quit by default.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
    // Quits as Quit does (the same questions first) and then starts this
    // program again; the new process waits until this one has ended.
    void relaunch();
    // Starts the replacement (argv[0] the program, never a shell); tests
    // replace it. QProcess::startDetached by default.
    using Relauncher = std::function<bool(const std::vector<std::string>& argv)>;
    void setRelauncher(Relauncher relauncher) { relauncher_ = std::move(relauncher); }

    // Menus and windows.
    bool validateMenuItem(QAction* item) const;
    static QWidget* keyWindowOrSheetParent();
    // Whether no other window than `window` (and its sheets) counts.
    static bool isLastWindow(QWidget* window);

    CommandKeyRewrite processCommandKeyDown(int key, uint64_t modifierFlags, bool mainWindowIsKey) const;
    // The application's event filter hands Ctrl key presses here; true when
    // the press was consumed or delivered as its replacement. Alt+Up, Go Up's
    // Linux alternate, is rewritten as Ctrl+Up is.
    bool rewriteCommandKeyEvent(QObject* receiver, QKeyEvent* event);
    // Whether the key's shortcut must stand aside for the rewrite (asked on
    // ShortcutOverride): Go Up's keys at the topmost folder.
    bool keyIsRewrittenBeforeShortcuts(QObject* receiver, const QKeyEvent* event) const;

    // Menu actions.
    Q_INVOKABLE void close(QObject* sender);
    Q_INVOKABLE void provideFeedback(QObject* sender);
    Q_INVOKABLE void requestSupport(QObject* sender);
    Q_INVOKABLE void reportBug(QObject* sender);
    Q_INVOKABLE void showPreferences(QObject* sender);
    Q_INVOKABLE void showAbout(QObject* sender);
    Q_INVOKABLE void openProductHomePage(QObject* sender);
    Q_INVOKABLE void openProductX(QObject* sender);
    Q_INVOKABLE void openProductTermsOfUse(QObject* sender);
    Q_INVOKABLE void openProductPrivacyPolicy(QObject* sender);
    Q_INVOKABLE void showHelp(QObject* sender);
    Q_INVOKABLE void launchDiskUtility(QObject* sender);
    Q_INVOKABLE void checkForUpdates(QObject* sender);
    Q_INVOKABLE void tweakParameters(QObject*) {}
    Q_INVOKABLE void emulateCrash(QObject*) {}
    Q_INVOKABLE void showSourcePage(QObject* sender);
    Q_INVOKABLE void toggleFullScreen(QObject* sender);

    // qv::AppDelegate: what the source rows and error bars offer.
    void reportBug(const std::shared_ptr<const RequestError>& error) override;
    void launchDiskUtility() override;
    void showInFileManager(const std::string& path, bool properties) override;
    void openHelp(const std::string& topic, const std::string& subtopic, const std::string& source) override;

    // INotificationControllerDelegate: a click brings the main window forward.
    void notificationControllerUserDidClickNotification(NotificationController& controller,
                                                        const Notification& notification) override;
    // MenuAlternatorDelegate: Alt turns the rescan into the administrator's.
    void menuAlternatorDidTrack(MenuAlternator& alternator, bool isOptionDown, bool isCommandDown,
                                bool isControlDown) override;
    // The Scan menu as it is with Alt held or not: which rescans show, the
    // administrator rescan's title (everything, or the restricted folders)
    // and its mode on the last viewed source (1 or 0).
    void trackAlternates(bool isAltDown);

signals:
    // A newer version was announced by the update feed.
    void updateAnnounced(const QString& version);

private:
    void replyToApplicationShouldTerminate(bool terminate);
    bool isPostmortem() const;
    void openExternal(const std::string& url) const;
    void announceUpdate(const QString& version, const QUrl& info);

    window::MainWindowController& mainWindow_;
    MainMenuActionProxy proxy_;
    std::unique_ptr<window::ReportPageMenuCommands> reportMenuCommands_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<MainMenu> menu_;
    MenuAlternator scanMenuAlternator_;
    std::function<void()> quitHandler_;
    Relauncher relauncher_;
    bool relaunchRequested_ = false;
    bool isTerminating_ = false;
};

} // namespace qv::app
