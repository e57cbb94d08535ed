// The Quorvanta application: quorvanta [PATH | URL]...
//
// A folder given on the command line (or by a later launch, which hands its
// arguments to this one and exits) is scanned; the window shows its chart
// when the scan ends.

#include <QDir>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/CrashCatcher.h"
#include "app/InstanceHandOver.h"
#include "app/StartUp.h"
#include "app/feedback/DFCrashReportWindowController.h"
#include "app/install/MoveToApplicationsFolder.h"
#include "window/MainWindowController.h"

using namespace qv;

int main(int argc, char** argv)
{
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
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    AppInfo::configureSettings();
    app::Application application(count, arguments.data());
    AppInfo::configureSettings();

    QStringList requested;
    for (int i = 1; i < count; ++i)
        requested << QString::fromLocal8Bit(arguments[size_t(i)]);
    requested = InstanceHandOver::normalisedArguments(requested, QDir::currentPath());

    InstanceHandOver handOver;
    switch (handOver.start(requested)) {
    case InstanceHandOver::Result::HandedOver:
        return 0;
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
    auto open = [&delegate](const QStringList& items) {
        for (const QString& item : items) {
            if (InstanceHandOver::isURL(item))
                delegate.getUrl(item);
            else
                delegate.applicationOpenFile(item);
        }
    };
    QObject::connect(&handOver, &InstanceHandOver::argumentsReceived, &application, [&](const QStringList& items) {
        controller.showWindow();
        open(items);
    });
    controller.showWindow();
    // After the window is up, so the scan's progress shows in its row.
    QTimer::singleShot(0, &application, [&] { open(requested); });
    // Once per start, over the window: the offer to install system-wide.
    QTimer::singleShot(0, &application, [] { MoveToApplicationsFolderIfNeeded(); });

    return application.exec();
}
