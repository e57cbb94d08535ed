/*
 * Ties the main window, the main menu, the updater, notifications and later launches together and
 * gives quitting one set of rules. The constructor hooks up the window's callbacks and the
 * updater; applicationWillFinishLaunching() then builds the menu, and until it has run the methods
 * that look up menu items find none. Quit, restart and closing the last window all ask
 * applicationShouldTerminate(), while isTerminating_ and relaunchRequested_ carry the decision
 * from the question to its answer. Ctrl key presses are judged in processCommandKeyDown(), which
 * both the shortcut check and the event rewrite consult, so the two agree. URLs and paths end in
 * the main window, and a refusal travels back as a code.
 */
#include "app/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QPalette>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "app/AppInfo.h"
#include "app/CrashCatcher.h"
#include "app/InstanceHandOver.h"
#include "app/MainMenu.h"
#include "app/MenuSeparators.h"
#include "app/SoftwareVersion.h"
#include "app/UrlCommand.h"
#include "app/about/AboutWindowController.h"
#include "app/feedback/FeedbackController.h"
#include "app/preferences/PreferencesWindowController.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/RequestError.h"
#include "platform/core/StartupTrace.h"
#include "platform/dispatch/MainThreadWait.h"
#include "uikit/controls/SkinnedAlert.h"
#include "platform/update/Updater.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/skin/Skins.h"
#include "window/BlockingWindowAnimation.h"
#include "window/DockProgressController.h"
#include "window/ExternalProgramAlert.h"
#include "window/HelpBook.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/report/ReportPageMenuCommands.h"

namespace qv::app {

namespace {

// Does not own the delegate: the constructor sets it, and the destructor clears it only if it
// still points to the object being destroyed.
AppDelegate* sharedDelegate = nullptr;

// The character that stands for "up arrow" among replacement characters.
const QChar kUpArrowFunctionKey(0xF700);

// The modifiers a key press counts with: Alt+Up, Go Up's Linux alternate,
// counts as Ctrl+Up.
Qt::KeyboardModifiers commandKeyModifiers(const QKeyEvent* event)
{
    // The keypad bit is set aside for the comparison and put back in the result, so Alt+Up counts
    // as Ctrl+Up with or without it. Alt+Shift+Up is not exactly Alt and passes through unchanged.
    const Qt::KeyboardModifiers keypad = event->modifiers() & Qt::KeypadModifier;
    if (event->key() == Qt::Key_Up && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier)
        return Qt::ControlModifier | keypad;
    return event->modifiers();
}

// A sheet here is a window-modal top-level window with a parent. An application-modal dialog is
// not one, even when it has a parent.
bool isSheet(const QWidget* window)
{
    return window && window->isWindow() && window->parentWidget() && window->isModal()
           && window->windowModality() == Qt::WindowModal;
}

// The sheet shown on `window`, if any.
QWidget* attachedSheet(const QWidget* window)
{
    // A sheet's parent may be a widget deep inside the window, so the parent's top-level window is
    // compared rather than the parent itself.
    for (QWidget* each : QApplication::topLevelWidgets())
        if (each != window && each->isVisible() && isSheet(each) && each->parentWidget()->window() == window)
            return each;
    return nullptr;
}

// A window may close when its frame has (or may have) a close button and no
// sheet is attached: closing it would leave the sheet's question unanswered.
bool isClosable(const QWidget* window)
{
    if (!window || attachedSheet(window))
        return false;
    // Without CustomizeWindowHint the flags do not spell out the frame's buttons, so a close
    // button is assumed. With it, the button exists only if WindowCloseButtonHint is set too.
    const Qt::WindowFlags flags = window->windowFlags();
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowCloseButtonHint);
}

} // namespace

AppDelegate::AppDelegate(window::MainWindowController& mainWindow, bool isAbsolutelyFirstLaunch)
    : mainWindow_(mainWindow), updater_(std::make_unique<Updater>()), quitHandler_([] { QCoreApplication::quit(); })
{
    sharedDelegate = this;
    updater_->setSendsSystemProfile(false);
    updater_->setUpdateCheckInterval(kUpdateCheckInterval);
    // Touched on the very first launch only; on later launches the updater's own setting stands,
    // so a user's choice is not overwritten here.
    if (isAbsolutelyFirstLaunch)
        updater_->setAutomaticallyChecksForUpdates(true);
    const QString edition = QString::fromStdString(AppInfo::edition());
    const QString osVersion = QString::fromStdString(OSXVersion::version().displayName());
    const QString appVersion = QString::fromStdString(AppInfo::versionPublic());
    // An empty edition name is reported to the feed as "Standard", so the parameter has a value
    // either way.
    const QString shownEdition = edition.isEmpty() ? QStringLiteral("Standard") : edition;
    updater_->setFeedParameters({{QStringLiteral("osVersion"), osVersion, QStringLiteral("OSX Version"), osVersion},
                                 {QStringLiteral("appVersion"), appVersion, QStringLiteral("Application Version"),
                                  appVersion},
                                 {QStringLiteral("appEdition"), shownEdition, QStringLiteral("Application Edition"),
                                  shownEdition}});
    // A version counts as newer only if both strings parse and the running one compares below the
    // found one. An unreadable version on either side, or an equal one, therefore announces
    // nothing.
    updater_->setIsNewerVersion([](const QString& version) {
        const auto found = SoftwareVersion::makeVersionFromString(version.toStdString());
        const auto running = SoftwareVersion::makeVersionFromString(AppInfo::versionPublic());
        return found && running && running->compare(&*found) < 0;
    });
    connect(updater_.get(), &Updater::updateFound, this, [this](const QString& version, const QUrl& info) {
        QV_LOG("A newer version is available: %s", qPrintable(version));
        announceUpdate(version, info);
        emit updateAnnounced(version);
    });
    // These three callbacks capture this object while the window is held only by reference, so the
    // destructor has to take them back.
    mainWindow_.setTerminationAlertHandler([this](bool quit) { applicationTerminationAlertDidEndWithResult(quit); });
    mainWindow_.setTerminationQuestionWithdrawnHandler([this] { terminationQuestionWasWithdrawn(); });
    mainWindow_.setWindowShouldCloseHandler([this] { return mainWindowShouldClose(); });
    // Registered as the last step, so code that reaches the delegate through the interface finds
    // the callbacks and the updater already set up.
    qv::AppDelegate::setSingleton(this);
}

// Undoes the registrations before the members go. Each shared slot is cleared only if it still
// holds this object, so a delegate that has since taken the slot is not thrown out.
AppDelegate::~AppDelegate()
{
    mainWindow_.setTerminationAlertHandler({});
    mainWindow_.setTerminationQuestionWithdrawnHandler({});
    mainWindow_.setWindowShouldCloseHandler({});
    if (NotificationController::singleton().delegate() == this)
        NotificationController::singleton().setDelegate(nullptr);
    // The alternator lets go of the Scan menu first, because the next line destroys the menu while
    // the alternator itself is still alive.
    scanMenuAlternator_.setMenu(nullptr);
    menu_.reset();
    if (qv::AppDelegate::singleton() == this)
        qv::AppDelegate::setSingleton(nullptr);
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::singleton()
{
    return sharedDelegate;
}

QAction* AppDelegate::goUpMenuItem() const
{
    // Null until applicationWillFinishLaunching() has built the menu; callers must check.
    return menu_ ? menu_->itemForAction("goUp") : nullptr;
}

// The order matters: the menu must exist before its bar is placed and coloured, before the
// alternator gets the Scan menu, and before the first menuAlternatorDidTrack() call, which does
// nothing without a menu.
void AppDelegate::applicationWillFinishLaunching()
{
    // The refusal that getUrl() returns is dropped here, since the user is told in the window.
    mainWindow_.setURLHandler([this](const std::string& url) { getUrl(QString::fromStdString(url)); });
    window::DockProgressController::singleton().setStyles(DockProgressStylesShared());
    menu_ = std::make_unique<MainMenu>(*this);
    if (QLayout* layout = mainWindow_.window()->layout())
        layout->setMenuBar(menu_->menuBar());
    // The bar shares the title strip's dark colours; its menus stay the desktop's.
    if (QWidget* strip = mainWindow_.titlebarMainView()) {
        // Works on a copy of the strip's palette, so the strip keeps its own colours. Button takes
        // the strip's Window colour to make the bar blend into it.
        QPalette palette = strip->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
        palette.setColor(QPalette::ButtonText, QColor(0xE6, 0xE8, 0xEB));
        palette.setColor(QPalette::Button, palette.color(QPalette::Window));
        menu_->menuBar()->setPalette(palette);
        menu_->menuBar()->setAutoFillBackground(true);
    }
    // The report page's help and restart go through the application.
    window::ReportPageController::setHelpURLProvider(
        [](const std::string& topic, const std::string& subtopic, const std::string& source) {
            return AppInfo::helpURLForTopic(topic, subtopic, source);
        });
    window::ReportPageController::setRelaunchHandler([this] { relaunch(); });
    // Each page answers its own commands: the source page scanning and the
    // rescans, the report page navigation, the collector and the chart.
    proxy_.setTarget(MainMenuActionProxy::Target::SourcePage, mainWindow_.sourcePageViewController());
    if (window::ReportPageController* report = mainWindow_.reportPageViewController()) {
        // The proxy gets a plain pointer, so this object keeps the commands alive in
        // reportMenuCommands_. Without a report page the proxy's report target is left unset.
        reportMenuCommands_ = std::make_unique<window::ReportPageMenuCommands>(*report);
        proxy_.setTarget(MainMenuActionProxy::Target::ReportPage, reportMenuCommands_.get());
    }
    scanMenuAlternator_.setMenu(menu_->scanMenu());
    scanMenuAlternator_.setDelegate(this);
    // Called once by hand with no modifier held, to put the menu in its resting state: the
    // ordinary rescan shows and the two Alt variants are hidden.
    menuAlternatorDidTrack(scanMenuAlternator_, false, false, false);
    NotificationController::singleton().setDelegate(this);
}

// A command runs in two steps. If no command can be made, or the first step fails, the refusal is
// shown from here; if the second step fails, the reason is only returned, as showing it again
// would repeat it.
window::PathRefusal AppDelegate::getUrl(const QString& url)
{
    window::PathRefusal refusal = window::PathRefusal::None;
    const std::unique_ptr<UrlCommandProtocol> command = UrlCommandFactory::factoryCommandWithUrl(url, &refusal);
    if (!command || !command->executeBeforeWindowActivation()) {
        // The factory may fail without giving a reason, and so may the first step. UnknownCommand
        // stands in then, so a failure is not mistaken for None, which means done.
        if (refusal == window::PathRefusal::None)
            refusal = window::PathRefusal::UnknownCommand;
        mainWindow_.showPathRefusal(url.toStdString(), refusal);
        return refusal;
    }
    if (command->executeAfterWindowActivation())
        return window::PathRefusal::None;
    // The window already showed why.
    const auto* scan = dynamic_cast<const ScanFolderUrlCommand*>(command.get());
    // Only a folder scan carries a reason of its own; another command that fails in its second
    // step is reported as UnknownCommand.
    return scan ? scan->refusal() : window::PathRefusal::UnknownCommand;
}

bool AppDelegate::applicationOpenFile(const QString& path, window::PathRefusal* outRefusal)
{
    return mainWindow_.applicationOpenFile(path.toStdString(), outRefusal)
           != window::MainWindowController::kOpenFileRefused;
}

// URLs run at once in the order given, while paths are gathered and opened together at the end.
// With a refused URL and two paths, the reply is the URL's code even if the paths came first in
// the list; the later OneFolderAtATime is shown but not returned. An empty list answers
// kReplyTaken.
uint8_t AppDelegate::openArguments(const QStringList& items)
{
    uint8_t reply = InstanceHandOver::kReplyTaken;
    // Keeps the first refusal: once the reply has left kReplyTaken, later ones are ignored.
    auto note = [&reply](window::PathRefusal refusal) {
        if (refusal != window::PathRefusal::None && reply == InstanceHandOver::kReplyTaken)
            reply = uint8_t(refusal);
    };
    QStringList paths;
    for (const QString& item : items) {
        if (InstanceHandOver::isURL(item))
            note(getUrl(item));
        else
            paths << item;
    }
    if (!paths.isEmpty()) {
        window::PathRefusal refusal = window::PathRefusal::None;
        applicationOpenFiles(paths, &refusal);
        note(refusal);
    }
    return reply;
}

// Sets up three things on the hand-over: when it must wait, what happens as arguments arrive, and
// who answers them. Both the window call and the answer use this object, so it must outlive their
// use.
void AppDelegate::serveHandOver(InstanceHandOver& handOver)
{
    // pkexec's wait turns the event loop under a veil that keeps input away;
    // so does the window's change of height before it slides to a report,
    // while its page still says the source page: a folder opened then would
    // not be shown when scanned, and the report on its way would stay.
    handOver.setDeferWhile(
        [] { return dispatch::isMainThreadWaiting() || window::isBlockingWindowAnimationRunning(); });
    connect(&handOver, &InstanceHandOver::argumentsReceived, this, [this] {
        traceStartupMoment("arguments-received");
        mainWindow_.showWindow();
    });
    // Answered once handled: a refused path is no success.
    handOver.setArgumentsHandler([this](const QStringList& items) { return openArguments(items); });
}

int AppDelegate::applicationOpenFiles(const QStringList& paths, window::PathRefusal* outRefusal)
{
    // Which of several was meant cannot be told: none is opened.
    if (paths.size() != 1) {
        // An empty list lands here as well as a list of two or more, and gets the same refusal.
        if (outRefusal)
            *outRefusal = window::PathRefusal::OneFolderAtATime;
        std::vector<std::string> named;
        for (const QString& path : paths)
            named.push_back(path.toStdString());
        mainWindow_.showPathRefusal(localizedList(named), window::PathRefusal::OneFolderAtATime);
        return kOpenFailure;
    }
    return applicationOpenFile(paths.front(), outRefusal) ? kOpenSuccess : kOpenFailure;
}

void AppDelegate::applicationShouldHandleReopen()
{
    if (!mainWindow_.window()->isVisible())
        mainWindow_.showWindow();
}

// In this state quitting asks no question and validateMenuItem() turns down each item it is given.
bool AppDelegate::isPostmortem() const
{
    return CrashCatcher::shared().isPostmortem();
}

// Answers Now or Later, never Cancel. After Later, isTerminating_ stays false until the answer
// arrives in applicationTerminationAlertDidEndWithResult().
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // A quit already agreed to is not questioned again, for instance when the window closes as
    // part of it.
    if (isTerminating_ || isPostmortem())
        return TerminateReply::Now;
    if (mainWindow_.showTerminationQuestionIfNeeded())
        return TerminateReply::Later;
    isTerminating_ = true;
    return TerminateReply::Now;
}

void AppDelegate::terminationQuestionWasWithdrawn()
{
    // The work the question named has ended. A question about other work
    // takes its place; with none the application stays, as after Cancel: it
    // never quits on an answer the user did not give.
    if (!isTerminating_ && !mainWindow_.showTerminationQuestionIfNeeded())
        applicationTerminationAlertDidEndWithResult(false);
}

// On Later nothing more happens here: the alert's handler sends the reply once the user has
// answered.
void AppDelegate::terminate(QObject*)
{
    if (applicationShouldTerminate() == TerminateReply::Now)
        replyToApplicationShouldTerminate(true);
}

void AppDelegate::relaunch()
{
    // Set before terminate(), which may reply before it returns; the reply reads this flag to
    // decide whether to start the program again.
    relaunchRequested_ = true;
    terminate(nullptr);
}

void AppDelegate::applicationTerminationAlertDidEndWithResult(bool quit)
{
    // Staying cancels a restart too.
    if (!quit)
        relaunchRequested_ = false;
    if (quit) {
        // Must be set before close(): closing the main window calls mainWindowShouldClose(), which
        // would otherwise put the question a second time.
        isTerminating_ = true;
        close(nullptr);
    }
    replyToApplicationShouldTerminate(quit);
}

// The last step of a quit. A requested restart starts the replacement first, and the quit handler
// runs only if that worked; a false reply does nothing.
void AppDelegate::replyToApplicationShouldTerminate(bool terminate)
{
    if (terminate && relaunchRequested_) {
        // Cleared before the attempt, so after a failed start a later plain Quit does not restart
        // the program.
        relaunchRequested_ = false;
        // The process id is handed over so that the new process can wait for this one to end.
        const std::vector<std::string> argv = CrashCatcher::relaunchArgv(
            QCoreApplication::applicationFilePath().toStdString(), long(QCoreApplication::applicationPid()), {});
        // A relauncher set from outside takes over completely; otherwise the lambda is called on
        // the spot and starts a detached process.
        const bool started = relauncher_ ? relauncher_(argv) : [&argv] {
            QStringList arguments;
            // Starts at 1 because argv[0] is the program and is passed separately: {"prog", "a",
            // "b"} becomes the program "prog" with the arguments "a" and "b".
            for (size_t i = 1; i < argv.size(); ++i)
                arguments << QString::fromStdString(argv[i]);
            return QProcess::startDetached(QString::fromStdString(argv.front()), arguments);
        }();
        // Without a replacement the user would be left with nothing: stay.
        if (!started) {
            QV_LOG("Cannot start %s again", argv.front().c_str());
            // The quit was already agreed to, so this is taken back; otherwise the next quit or
            // close would go through without asking about running work.
            isTerminating_ = false;
            return;
        }
    }
    if (terminate && quitHandler_)
        quitHandler_();
}

// Returning false keeps the window open under its question. When the user then chooses Quit, the
// answer closes the window again and the first check lets it pass.
bool AppDelegate::mainWindowShouldClose()
{
    if (isTerminating_)
        return true;
    // With another window open, closing this one does not end the application, so nothing is
    // asked.
    if (!isLastWindow(mainWindow_.window()))
        return true;
    return applicationShouldTerminate() == TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate()
{
    mainWindow_.applicationWillTerminate();
}

// Besides answering whether the item is enabled, this updates its check mark or visibility.
// Commands the proxy handles are left to the page they belong to, and an action not named here is
// enabled.
bool AppDelegate::validateMenuItem(QAction* item) const
{
    if (isPostmortem())
        return false;
    const QByteArray action = MenuItemAction(item);
    if (MainMenuActionProxy::handlesAction(action))
        return const_cast<MainMenuActionProxy&>(proxy_).validateMenuItem(item);
    // Judges the same window that close() will act on, so the item's state matches its effect.
    if (action == "close")
        return isClosable(keyWindowOrSheetParent());
    if (action == "showSourcePage")
        return mainWindow_.validateMenuItem(action);
    if (action == "toggleFullScreen") {
        item->setCheckable(true);
        item->setChecked(mainWindow_.window()->isFullScreen());
        return mainWindow_.validateMenuItem(action);
    }
    if (action == "openProductX") {
        // No social address is set by default: no item then.
        const bool hasAddress = !AppInfo::xURL().empty();
        item->setVisible(hasAddress);
        return hasAddress;
    }
    return true;
}

// Null when no window of the application is active. It climbs one level only: for a sheet lying on
// another sheet, the result is the lower sheet.
QWidget* AppDelegate::keyWindowOrSheetParent()
{
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return nullptr;
    if (isSheet(window) && window->parentWidget())
        return window->parentWidget()->window();
    return window;
}

bool AppDelegate::isLastWindow(QWidget* window)
{
    // The sheets attached to the window, one on the other.
    QList<QWidget*> sheets;
    // Follows the chain from the window to its sheet, to that sheet's sheet and so on; the
    // contains() test ends the loop should a sheet turn up twice.
    for (QWidget* sheet = attachedSheet(window); sheet && !sheets.contains(sheet); sheet = attachedSheet(sheet))
        sheets.append(sheet);
    // Hidden windows do not count, nor do sheets on other windows, because their parent is judged
    // in its own turn. An open, visible preferences window of an ordinary type would make the
    // answer false.
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (each == window || !each->isVisible() || sheets.contains(each) || isSheet(each))
            continue;
        // Tool windows float like panels; popups and tooltips are no windows.
        const Qt::WindowType type = each->windowType();
        if (type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
            continue;
        return false;
    }
    return true;
}

void AppDelegate::close(QObject*)
{
    if (QWidget* window = keyWindowOrSheetParent())
        window->close();
}

// Decides only what should happen to the key. It does not test for Ctrl, so callers must do that
// first; an empty result means the press goes on as it came.
AppDelegate::CommandKeyRewrite AppDelegate::processCommandKeyDown(int key, uint64_t flags, bool mainWindowIsKey) const
{
    CommandKeyRewrite result;
    const bool option = Keyboard::isModifierDown(Keyboard::OptionModifier, flags);
    const bool shift = Keyboard::isModifierDown(Keyboard::ShiftModifier, flags);
    switch (key) {
    case Qt::Key_L:
    case Qt::Key_M:
        // Works whichever window is in front, unlike the arrow keys below.
        if (option && shift) {
            mainWindow_.logScanningTasks();
            result.consume = true;
        }
        break;
    case Qt::Key_Left:
        // Plain Ctrl+Left stands for Ctrl+[ and Ctrl+Right for Ctrl+]. With Alt or Shift added,
        // the press is left alone.
        if (mainWindowIsKey && !option && !shift)
            result.replaceChars = QStringLiteral("[");
        break;
    case Qt::Key_Right:
        if (mainWindowIsKey && !option && !shift)
            result.replaceChars = QStringLiteral("]");
        break;
    case Qt::Key_Up:
        if (mainWindowIsKey && !option && !shift) {
            QAction* goUp = goUpMenuItem();
            // While Go Up is available the result stays empty and its own shortcut does the work.
            // Only when it is missing or disabled does the press turn into Ctrl+Shift+Up.
            if (!goUp || !const_cast<MainMenuActionProxy&>(proxy_).validateMenuItem(goUp)) {
                result.replaceChars = QString(kUpArrowFunctionKey);
                result.addShift = true;
            }
        }
        break;
    default:
        break;
    }
    return result;
}

// Builds a second key event, offers it to the same receiver, and then to the main menu if nobody
// accepted it. At the topmost folder, Alt+Up counts as Ctrl+Up and is delivered as Ctrl+Shift+Up.
bool AppDelegate::rewriteCommandKeyEvent(QObject* receiver, QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = commandKeyModifiers(event);
    if (event->type() != QEvent::KeyPress || !(modifiers & Qt::ControlModifier))
        return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    // Decided by the window the receiver sits in. A sheet is a window of its own, so arrow keys
    // typed there are not rewritten.
    const bool mainWindowIsKey = widget && widget->window() == mainWindow_.window();
    const CommandKeyRewrite rewrite =
        processCommandKeyDown(event->key(), Keyboard::modifierFlagsFromQt(modifiers), mainWindowIsKey);
    if (rewrite.consume) {
        event->accept();
        return true;
    }
    if (rewrite.replaceChars.isEmpty())
        return false;
    // The keypad bit described the arrow key that was pressed; left in, it would become part of
    // the key sequence looked up in the menu.
    Qt::KeyboardModifiers replaced = modifiers & ~Qt::KeypadModifier;
    int key = 0;
    QString text = rewrite.replaceChars;
    if (rewrite.replaceChars == QLatin1String("["))
        key = Qt::Key_BracketLeft;
    else if (rewrite.replaceChars == QLatin1String("]"))
        key = Qt::Key_BracketRight;
    else {
        key = Qt::Key_Up;
        text.clear();
    }
    if (rewrite.addShift)
        replaced |= Qt::ShiftModifier;
    QKeyEvent replacement(QEvent::KeyPress, key, replaced, text, event->isAutoRepeat(), ushort(event->count()));
    // A new event counts as accepted. Starting it as ignored means that acceptance afterwards
    // shows someone really took it.
    replacement.setAccepted(false);
    // Delivered before the call returns, so an event on the stack will do. It passes the
    // application's event filter again, but Ctrl+[, Ctrl+] and Ctrl+Shift+Up match no rule above,
    // so it is not rewritten twice.
    QCoreApplication::sendEvent(receiver, &replacement);
    // The replacement is a key of the main menu.
    if (!replacement.isAccepted() && menu_)
        menu_->performKeys(QKeySequence(QKeyCombination(replaced, Qt::Key(key))));
    // The original press is used up even if neither the receiver nor the menu wanted the
    // replacement.
    event->accept();
    return true;
}

// Asks the same question as the rewrite, but changes nothing and sends nothing. Keys other than Up
// answer false at once, and Up does too while Go Up can run.
bool AppDelegate::keyIsRewrittenBeforeShortcuts(QObject* receiver, const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers modifiers = commandKeyModifiers(event);
    if (event->key() != Qt::Key_Up || !(modifiers & Qt::ControlModifier))
        return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    const bool mainWindowIsKey = widget && widget->window() == mainWindow_.window();
    return !processCommandKeyDown(Qt::Key_Up, Keyboard::modifierFlagsFromQt(modifiers), mainWindowIsKey)
                .replaceChars.isEmpty();
}

void AppDelegate::openExternal(const std::string& url) const
{
    window::HelpBook::open(QUrl(QString::fromStdString(url)));
}

void AppDelegate::provideFeedback(QObject*)
{
    FeedbackController::singleton().provideFeedback();
}

void AppDelegate::requestSupport(QObject*)
{
    FeedbackController::singleton().requestSupport();
}

void AppDelegate::reportBug(QObject* sender)
{
    // Only a sender that carries an error (its description, in the property
    // "representedObject") has a bug to report.
    const QVariant error = sender ? sender->property("representedObject") : QVariant();
    // With no sender the variant is invalid, and an empty description counts as no error; in both
    // cases no report is opened.
    if (error.isValid() && !error.toString().isEmpty())
        FeedbackController::singleton().reportBug(error.toString());
}

void AppDelegate::showPreferences(QObject*)
{
    PreferencesWindowController::show();
}

void AppDelegate::showAbout(QObject*)
{
    AboutWindowController::show();
}

void AppDelegate::openProductHomePage(QObject*)
{
    openExternal(AppInfo::homePageURL());
}

void AppDelegate::openProductX(QObject*)
{
    openExternal(AppInfo::xURL());
}

void AppDelegate::openProductTermsOfUse(QObject*)
{
    openExternal(AppInfo::termsOfUseURLWithSource("MainMenu"));
}

void AppDelegate::openProductPrivacyPolicy(QObject*)
{
    openExternal(AppInfo::privacyPolicyURLWithSource("MainMenu"));
}

void AppDelegate::showHelp(QObject*)
{
    openHelp({}, {}, "MainMenu");
}

void AppDelegate::launchDiskUtility(QObject*)
{
    // The call without arguments picks the overload that does the work, so the menu and the error
    // bars share one way of starting the tool.
    launchDiskUtility();
}

void AppDelegate::showInFileManager(const std::string& path, bool properties)
{
    window::ShowInFileManager({path}, properties ? window::FileManagerView::Properties : window::FileManagerView::Reveal);
}

void AppDelegate::launchDiskUtility()
{
    // The desktop's disk tool, by argument vector.
    static const std::vector<window::ExternalProgram> tools{{"gnome-disks", "gnome-disk-utility"}};
    // The first tool that is both found and started ends the search. One that is missing or fails
    // to start is passed over, and the alert appears only after the whole list has failed.
    for (const window::ExternalProgram& tool : tools) {
        const QString program = QStandardPaths::findExecutable(QString::fromStdString(tool.command));
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return;
    }
    window::ShowExternalProgramMissingAlert("External_DiskTool", tools);
}

void AppDelegate::reportBug(const std::shared_ptr<const RequestError>& error)
{
    if (!error)
        return;
    // The error's own words; it never carries a token.
    QString description = QString::fromStdString(error->message);
    if (!error->failureReason.empty())
        description += QLatin1Char('\n') + QString::fromStdString(error->failureReason);
    // Domain and code go on a last line: the message "Cannot read", no failure reason, the domain
    // "Disk" and the code 5 give "Cannot read", then "(Disk 5)" below it.
    description += QStringLiteral("\n(%1 %2)").arg(QString::fromStdString(error->domain)).arg(error->code);
    FeedbackController::singleton().reportBug(description);
}

void AppDelegate::openHelp(const std::string& topic, const std::string& subtopic, const std::string& source)
{
    openExternal(AppInfo::helpURLForTopic(topic, subtopic, source));
}

void AppDelegate::checkForUpdates(QObject*)
{
    // Without a feed nothing is ever asked; the user is told so.
    if (Updater::feedURL().isEmpty())
        window::ShowExternalProgramAlert("External_NoUpdateFeed_Title", "External_NoUpdateFeed_Message",
                                         Updater::kFeedURLKey);
    else
        updater_->checkForUpdates();
}

void AppDelegate::announceUpdate(const QString& version, const QUrl& info)
{
    // Announced only: the user fetches the new version the way they installed
    // this one.
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(QString::fromStdString(localizedString("Updater", "Updater_NewVersion_Title")));
    QString message = QString::fromStdString(localizedString("Updater", "Updater_NewVersion_Message"));
    // The localized text marks the version's place with "%@", which Qt's own arg() does not know,
    // so it is replaced by hand.
    message.replace(QLatin1String("%@"), version);
    alert->setInformativeText(message);
    alert->addButtonWithTitle(QString::fromStdString(localizedString("Updater", "Updater_NewVersion_OK")));
    // The second button exists only when there is a page to open.
    if (info.isValid())
        alert->addButtonWithTitle(QString::fromStdString(localizedString("Updater", "Updater_NewVersion_Open")));
    // The address is captured by value, so the handler does not depend on this function's
    // parameter. Buttons are numbered from FirstButtonReturn in the order added, so +1 is the Open
    // button.
    mainWindow_.showAlert(alert, [info](int response) {
        if (info.isValid() && response == SkinnedAlert::FirstButtonReturn + 1)
            window::HelpBook::open(info);
    });
}

void AppDelegate::showSourcePage(QObject*)
{
    mainWindow_.showSourcePage();
}

void AppDelegate::toggleFullScreen(QObject*)
{
    mainWindow_.toggleFullScreen();
}

void AppDelegate::notificationControllerUserDidClickNotification(NotificationController&, const Notification&)
{
    mainWindow_.showWindow();
}

// Only the Option state matters here; Command and Control are ignored.
void AppDelegate::menuAlternatorDidTrack(MenuAlternator&, bool isOptionDown, bool, bool)
{
    trackAlternates(isOptionDown);
}

// With Alt up, the rescan as last time shows; with Alt down, the administrator and normal-user
// rescans take its place. An item the menu does not have is skipped.
void AppDelegate::trackAlternates(bool isAltDown)
{
    if (!menu_)
        return;
    if (QAction* normal = menu_->itemForAction("rescanSourceAsLastTime"))
        normal->setVisible(!isAltDown);
    if (QAction* admin = menu_->itemForAction("rescanSourceAsAdmin")) {
        admin->setVisible(isAltDown);
        // The title comes from the source page, which knows what the rescan would cover; without
        // that page the item keeps the text it had.
        if (window::SourcePageController* sources = mainWindow_.sourcePageViewController())
            admin->setText(QString::fromStdString(sources->alternateRescanAsAdminTitle(isAltDown)));
    }
    if (QAction* user = menu_->itemForAction("rescanSourceAsNormalUser"))
        user->setVisible(isAltDown);
    // Runs last, since it depends on which items ended up visible: hiding rescans can leave
    // separators with nothing between them.
    hideExtraSeparators(menu_->scanMenu());
}

} // namespace qv::app
