// The application as main() assembles it, on a private Xvfb display with
// openbox (scripts/with-xvfb.sh): whether the main window counts as seen where
// it is, which decides whether a finished scan shows its report or posts a
// notification, follows the window manager's workspaces and minimising; and a
// directory's failed size check reports the installed helper and the deletion
// log, which the assembly supplies.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "app/StartUp.h"
#include "app/tests/support/XvfbApplication.h"
#include "engine/items/DirectoryItem.h"
#include "window/MainWindowController.h"

namespace qv::app {
namespace {

void settle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs a window-manager tool; a missing tool fails the test by its name.
void tool(const QString& program, const QStringList& arguments)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty()) << program.toStdString() << " is needed";
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

bool waitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

class WorkspaceTest : public test::XvfbApplicationTest {};

TEST_F(WorkspaceTest, TheWindowIsSeenOnlyOnTheWorkspaceInFrontAndNotMinimised)
{
    window::MainWindowController& main = assembled_->mainWindow();
    main.showWindow();
    ASSERT_TRUE(waitFor([&] { return main.window()->isVisible(); }));
    settle(300);
    EXPECT_TRUE(main.isWindowOnActiveSpace()) << "shown on the workspace in front";

    // Another workspace in front: the window is there, but not seen.
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return !main.isWindowOnActiveSpace(); })) << "on workspace 0 while 1 is in front";
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
    EXPECT_TRUE(waitFor([&] { return main.isWindowOnActiveSpace(); }));

    // The window moved to the workspace in front goes with it.
    const QString id = QString::number(main.window()->winId());
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-t"), QStringLiteral("2")});
    EXPECT_TRUE(waitFor([&] { return !main.isWindowOnActiveSpace(); }));
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("2")});
    EXPECT_TRUE(waitFor([&] { return main.isWindowOnActiveSpace(); }));

    // Minimised, it is not seen on any workspace.
    main.window()->showMinimized();
    EXPECT_TRUE(waitFor([&] { return !main.isWindowOnActiveSpace(); }));
    main.window()->showNormal();
    EXPECT_TRUE(waitFor([&] { return main.isWindowOnActiveSpace(); }));
}

TEST_F(WorkspaceTest, AFailedSizeCheckNamesTheHelperAndTheDeletionLog)
{
    // A directory whose size was never computed fails its check.
    Ref<DirectoryItem> unsized = makeRef<DirectoryItem>();
    unsized->setName("unsized");
    EXPECT_DEATH(unsized->sizeInLinks(), "doesn't have size in links.*helper .*\nDeletion Log:\n");
}

} // namespace
} // namespace qv::app
