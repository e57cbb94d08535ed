// The Quorvanta application: quorvanta [PATH | URL]...
//
// A folder given on the command line (or by a later launch, which hands its
// arguments to this one and exits) is scanned; the window shows its chart
// when the scan ends. One folder at a time: with several paths none is
// opened, and the refusal is told on stderr and in the window's bar. A
// launch whose running instance stays silent says "Quorvanta is busy" and
// ends with 1.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/BusyWindowWait.h"
#include "app/Application.h"
#include "app/CrashCatcher.h"
#include "app/InstanceHandOver.h"
#include "app/ProcessSeal.h"
#include "app/SettingsFileBound.h"
#include "app/StartUp.h"
#include "app/UrlCommand.h"
#include "app/feedback/DFCrashReportWindowController.h"
#include "app/install/MoveToApplicationsFolder.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/StartupTrace.h"
#include "platform/dispatch/ReleaseOffMainThread.h"
#include "window/MainWindowController.h"
#include "window/PathRefusal.h"

using namespace qv;

namespace {

// What a later launch can tell of an argument by itself; the instance may
// still refuse more (a folder being deleted, a dialog in the way).
window::PathRefusal localRefusal(const QString& argument)
{
    if (!InstanceHandOver::isURL(argument))
        return window::folderRefusalForPath(argument.toStdString());
    window::PathRefusal refusal = window::PathRefusal::None;
    const std::unique_ptr<app::UrlCommandProtocol> command =
        app::UrlCommandFactory::factoryCommandWithUrl(argument, &refusal);
    const auto* scan = dynamic_cast<const app::ScanFolderUrlCommand*>(command.get());
    if (!scan)
        return refusal == window::PathRefusal::None ? window::PathRefusal::UnknownCommand : refusal;
    return window::folderRefusalForPath(scan->path().toStdString());
}

void printRefusal(const QString& what, window::PathRefusal refusal)
{
    std::fprintf(stderr, "quorvanta: %s\n", window::pathRefusalMessage(what.toStdString(), refusal).c_str());
}

// Several arguments in one message, listed as the window's bar lists them.
void printRefusal(const QStringList& arguments, window::PathRefusal refusal)
{
    std::vector<std::string> named;
    for (const QString& argument : arguments)
        named.push_back(argument.toStdString());
    printRefusal(QString::fromStdString(localizedList(named)), refusal);
}

// The running instance (or this one) refused at least one argument: say
// which and why.
void printRefusals(const QStringList& arguments, uint8_t reply)
{
    // Several paths: which one was meant cannot be told, so none was opened.
    const window::PathRefusal answered = window::pathRefusalFromReply(reply);
    if (answered == window::PathRefusal::OneFolderAtATime) {
        printRefusal(arguments, answered);
        return;
    }
    // Too many to repeat them all.
    if (answered == window::PathRefusal::TooMany || answered == window::PathRefusal::TooLong) {
        printRefusal(arguments.front().left(200) + QStringLiteral(" …"), answered);
        return;
    }
    bool printed = false;
    for (const QString& argument : arguments) {
        const window::PathRefusal refusal = localRefusal(argument);
        if (refusal == window::PathRefusal::None)
            continue;
        printRefusal(argument, refusal);
        printed = true;
    }
    // Only the instance knew: its reason for the first it refused.
    if (!printed)
        printRefusal(arguments, answered);
}

} // namespace

int main(int argc, char** argv)
{
    // Before threads, Qt or anything the environment could steer.
    app::sealApplicationProcess();
    traceStartupMoment("main-entered");
    // A relaunch first waits for the instance it replaces, then runs as usual
    // with the arguments that follow.
    long replacedPid = 0;
    std::vector<std::string> rest;
    std::vector<char*> arguments(argv, argv + argc);
    if (CrashCatcher::parseRelaunchArguments(argc, argv, replacedPid, rest)) {
        CrashCatcher::waitForProcessToEnd(replacedPid);
        arguments.assign(1, argv[0]);
        for (std::string& each : rest)
            arguments.push_back(each.data());
    }
    app::dropPluginFolderArguments(arguments);
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    AppInfo::configureSettings();
    // Before anything reads the settings: a file too large to read at once
    // is moved aside, and the window says so once it shows.
    std::unique_ptr<QTemporaryDir> settingsRunFolder;
    const std::optional<app::OversizedSettings> oversizedSettings = app::boundUserSettingsFile(settingsRunFolder);
    app::Application application(count, arguments.data());
    app::useInstalledPluginsOnly();
    AppInfo::configureSettings();
    if (isStartupTraceEnabled()) {
        std::string sealed = "sealed library-paths=" + QCoreApplication::libraryPaths().join(u':').toStdString()
                             + " variables-left=";
        for (const std::string& name : app::codeLoadingVariablesLeft())
            sealed += name + ",";
        traceStartupMoment(sealed.c_str());
    }

    QStringList requested;
    for (int i = 1; i < count; ++i)
        requested << QString::fromLocal8Bit(arguments[size_t(i)]);
    requested = InstanceHandOver::normalisedArguments(requested, QDir::currentPath());

    // Before the hand-over: a refusal is told in the user's words.
    app::loadTexts();
    // More than one launch may hand over is refused here, whole.
    if (const window::PathRefusal bounds = InstanceHandOver::boundsRefusal(requested);
        bounds != window::PathRefusal::None) {
        printRefusals(requested, uint8_t(bounds));
        return 1;
    }
    InstanceHandOver handOver;
    switch (handOver.start(requested)) {
    case InstanceHandOver::Result::HandedOver:
        traceStartupMoment("handed-over");
        return 0;
    case InstanceHandOver::Result::Refused:
        printRefusals(requested, handOver.refusalReply());
        return 1;
    case InstanceHandOver::Result::Busy:
        std::fprintf(stderr, "quorvanta: %s\n", localizedString("MainWindow", "Main_HandOver_Busy").c_str());
        return 1;
    case InstanceHandOver::Result::Failed:
        std::fprintf(stderr, "quorvanta: cannot listen on %s; later launches will start their own window\n",
                     qPrintable(handOver.socketPath()));
        break;
    case InstanceHandOver::Result::Listening:
        break;
    }

    CrashCatcher& catcher = CrashCatcher::shared();
    catcher.setPresenter(DFCrashReportWindowController::presenter());
    catcher.setLauncher([](const std::vector<std::string>& argv) {
        QStringList list;
        for (size_t i = 1; i < argv.size(); ++i)
            list << QString::fromStdString(argv[i]);
        return QProcess::startDetached(QString::fromStdString(argv[0]), list);
    });
    catcher.setRelaunchArguments({});
    catcher.installTerminateHandler();

    app::AssembledApplication assembled(application);
    window::MainWindowController& controller = assembled.mainWindow();
    app::AppDelegate& delegate = assembled.delegate();
    // pkexec's wait turns the event loop under a veil that keeps input away.
    BusyWindowWait::install(controller.window());
    delegate.serveHandOver(handOver);
    const auto answerOwnArguments = [&](uint8_t reply) {
        if (reply != InstanceHandOver::kReplyTaken)
            printRefusals(requested, reply);
    };
    // A listening instance opens its own arguments ahead of the launches
    // that came while it started.
    QObject::connect(&handOver, &InstanceHandOver::ownArgumentsHandled, &application, answerOwnArguments);
    controller.showWindow();
    traceStartupMoment("window-shown");
    // After the window is up, so the scan's progress shows in its row.
    if (!handOver.isListening() && !requested.isEmpty())
        QTimer::singleShot(0, &application, [&] { answerOwnArguments(delegate.openArguments(requested)); });
    if (oversizedSettings)
        QTimer::singleShot(0, &application, [&] { app::showOversizedSettingsAlert(*oversizedSettings); });
    // Once per start, over the window: the offer to install system-wide.
    QTimer::singleShot(0, &application, [] { MoveToApplicationsFolderIfNeeded(); });

    const int status = application.exec();
    // What is still being freed, and every tree the teardown lets go of, is
    // left to the end of the process: it gives the memory back at once.
    dispatch::abandonReleasesOffMainThread();
    return status;
}
