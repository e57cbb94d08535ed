/*
 * Assembles the application in a fixed order and takes it apart again. The constructor loads the
 * texts, starts the services, then makes the main window and the delegate that works on it. The
 * aboutToQuit handler does the orderly shutdown while everything still exists, and the destructor
 * releases the objects. The notifications singleton is only a pointer to an object owned here, so
 * both ending paths clear it.
 */
#include "app/StartUp.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <optional>

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/CloudStartUp.h"
#include "app/CrashCatcher.h"
#include "app/DefinedNotifications.h"
#include "app/about/AboutWindowController.h"
#include "app/feedback/FeedbackController.h"
#include "app/preferences/FDAHelpers.h"
#include "app/score/ScopeBarScoreHost.h"
#include "app/score/ScoreManager.h"
#include "chart/TPRing.h"
#include "engine/admin/AdminController.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/MachineSleepMonitor.h"
#include "uikit/skin/DialogSkin.h"
#include "window/DockProgressController.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/report/ScopeBarViewController.h"

namespace qv::app {

namespace {

// What a directory's failed size check adds to its report: the installed
// helper's version and the log of the deletion being merged, if any.
std::string directoryDiagnostics()
{
    // Read when a report asks for it, so the helper version and the log are those of that moment.
    const std::optional<std::string> helper = AdminController::singleton().blessedVersion();
    return ", helper " + helper.value_or("(none)") + "\nDeletion Log:\n" + FileDeletionRequest::currentDeletionLog();
}

} // namespace

void loadTexts(std::string path)
{
    // The default path is relative to the program's folder, which Qt knows only once the
    // application object exists.
    if (path.empty())
        path = QCoreApplication::applicationDirPath().toStdString() + "/../share/quorvanta/texts/en.texts";
    if (auto table = TextTable::load(path, nullptr))
        setTextProvider(std::make_shared<const TextTable>(std::move(*table)));
    else
        std::fprintf(stderr, "quorvanta: no texts at %s\n", path.c_str());
}

AssembledApplication::AssembledApplication(Application& application, const std::string& textsPath)
{
    // First, so that any later step that looks up a text finds the table.
    loadTexts(textsPath);
    DirectoryItem::setDiagnosticsProvider(&directoryDiagnostics);
    DialogSkinInitialize(TPRingTable::outerRadius());
    FeedbackController::startUp();
    FDAInitialize();
    startCloudServices();
    ScoreManager::singleton();
    AboutWindowController::registerForRestoration();
    mainQueue_ = std::make_unique<MainQueueQtBinding>();
    MachineSleepMonitor::singleton().listenToLogind();

    // The window comes before the delegate, which is given a reference to it.
    mainWindow_ = std::make_unique<window::MainWindowController>();
    delegate_ = std::make_unique<AppDelegate>(*mainWindow_, application.isAbsolutelyFirstLaunch());
    window::DockProgressController::singleton().setTileWindow(mainWindow_->window());
    delegate_->applicationWillFinishLaunching();
    notifications_ = std::make_unique<DefinedNotifications>();
    // Ownership stays with notifications_; the singleton must not outlive it.
    qv::DefinedNotifications::setSingleton(notifications_.get());
    // The congratulation after large deletions shows in the score bar of
    // whichever page is in front.
    if (window::SourcePageController* source = mainWindow_->sourcePageViewController())
        ScopeBarScoreHost::registerBar(source->header(), source->scoreScopeBar(), &application);
    if (window::ReportPageController* report = mainWindow_->reportPageViewController()) {
        ScopeBarViewController* bars = report->scopeBarViewController();
        ScopeBarScoreHost::registerBar(*bars->scopeBarHost(), bars->scoreScopeBar(), &application);
    }

    // Heard only while this assembly lives (its main queue binding is the context).
    QObject::connect(&application, &QCoreApplication::aboutToQuit, mainQueue_.get(), [this] {
        // Cleared before the termination steps, so code they run no longer finds this object
        // through the singleton.
        qv::DefinedNotifications::setSingleton(nullptr);
        delegate_->applicationWillTerminate();
        finishCloudServices();
        // An ordinary quit ends any crash sequence.
        if (!CrashCatcher::shared().isPostmortem()) {
            // A postmortem run skips this and leaves the stored sequence in place. sync() writes
            // the removal out at once, as the process is about to end.
            QSettings settings;
            settings.remove(QString::fromLatin1(CrashCatcher::kCrashSequenceKey));
            settings.sync();
        }
    });
}

AssembledApplication::~AssembledApplication()
{
    // Covers an assembly destroyed without aboutToQuit. The comparison leaves a singleton set by
    // someone else untouched.
    if (qv::DefinedNotifications::singleton() == notifications_.get())
        qv::DefinedNotifications::setSingleton(nullptr);
    // The delegate goes first because it was built on a reference to the window; the explicit
    // resets fix that order whatever the order of the members.
    delegate_.reset();
    mainWindow_.reset();
}

} // namespace qv::app
