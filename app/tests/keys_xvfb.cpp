// The keys of docs/KEYS.md pressed as a user presses them (run through
// scripts/with-xvfb.sh with openbox as the window manager): xdotool types
// into the application assembled as main() assembles it, on a scanned folder
// (keep/ with two files, junk/ with 1 MB, sub/deeper/). Ctrl+Backspace
// collects without a countdown; Shift+Delete starts the countdown and Stop
// deletes nothing; Backspace and Alt+Left go back, Alt+Right forward, Alt+Up
// up; Ctrl+Up at the top shows the source page; Ctrl+O, Ctrl+Comma and F1
// open the Scan Folder dialog, Preferences and help.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/StartUp.h"
#include "app/preferences/PreferencesWindowController.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/XvfbApplication.h"
#include "engine/tests/support/ScanFixtures.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/report/SelectionController.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

using test::runEventsUntil;

class KeysTest : public test::XvfbApplicationTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is missing";
        fs::create_directories(dir_ / "bin");
        const std::string opener = dir_ / "bin/xdg-open";
        QFile script(QString::fromStdString(opener));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n")
                         .arg(QString::fromStdString(dir_ / "xdg-open.record"))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(dir_ / "bin") + ":" + savedPath_);

        fixture_ = dir_ / "Fixture";
        test::makeCommandFixture(fixture_);
    }
    void TearDown() override { qputenv("PATH", savedPath_); }

    window::MainWindowController& window() { return assembled_->mainWindow(); }
    window::ReportPageController& report() { return *window().reportPageViewController(); }
    DirectoryItem* current() { return report().currentDirectory(); }
    SourceController* controller() { return window().sourcePageViewController()->controllerForPath(fixture_); }

    // Presses keys with the main window in front, as a user does.
    void key(const char* keys)
    {
        // As a user waits for the chart to settle: input is held back while it moves.
        runEventsUntil([&] { return !application_->isUserInputBlocked() && !report().isUserInputBlocked(); }, 5000);
        activate(window().window());
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        // The X server delivers the keys to this process: let them arrive.
        QDeadlineTimer settle(400);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void activate(QWidget* target)
    {
        if (QApplication::activeWindow() == target)
            return;
        target->activateWindow();
        target->raise();
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QString::number(target->winId())});
        runEventsUntil([&] { return QApplication::activeWindow() == target; }, 5000);
    }
    DirectoryItem* child(DirectoryItem* parent, const std::string& name)
    {
        for (const auto& each : parent->childItems())
            if (each->name() == name && each->isDirectory())
                return static_cast<DirectoryItem*>(each.get());
        return nullptr;
    }

    test::TempDir dir_;
    std::string fixture_;
    QByteArray savedPath_;
};

TEST_F(KeysTest, EveryKeyOfTheTableDoesItsCommand)
{
    window().window()->resize(1000, 680);
    window().showWindow();
    ASSERT_EQ(window().applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(runEventsUntil([&] { return window().isShowingReportPage() && !window().isSlidingPages(); }));
    ASSERT_TRUE(current());
    DirectoryItem* top = current();
    Collector& collector = controller()->source()->collector();

    // Ctrl+Backspace collects the selection, with no countdown.
    DirectoryItem* junk = child(top, "junk");
    ASSERT_TRUE(junk);
    report().selectionController()->selectItemFromSummary(junk, false);
    key("ctrl+BackSpace");
    ASSERT_EQ(collector.collectedItems().size(), 1u) << "Ctrl+Backspace collects";
    EXPECT_EQ(collector.collectedItems().front().get(), static_cast<Item*>(junk));
    EXPECT_FALSE(controller()->isCountingDown());

    // Shift+Delete starts the countdown; Stop deletes nothing.
    key("shift+Delete");
    ASSERT_TRUE(controller()->isCountingDown()) << "Shift+Delete starts the countdown";
    test::saveScreenshot(window().window()->grab().toImage(), QStringLiteral("keys_countdown.png"));
    report().stopCountdown(nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return !controller()->isCountingDown(); }));
    EXPECT_TRUE(fs::exists(fixture_ + "/junk/big.bin"));

    // Back, forward and up.
    DirectoryItem* sub = child(top, "sub");
    ASSERT_TRUE(sub);
    report().setCurrentDirectory(sub);
    ASSERT_EQ(current(), sub);
    key("BackSpace");
    EXPECT_EQ(current(), top) << "Backspace goes back";
    key("alt+Right");
    EXPECT_EQ(current(), sub) << "Alt+Right goes forward";
    key("alt+Left");
    EXPECT_EQ(current(), top) << "Alt+Left goes back";
    report().setCurrentDirectory(sub);
    key("alt+Up");
    EXPECT_EQ(current(), top) << "Alt+Up goes up";
    report().setCurrentDirectory(sub);
    key("ctrl+Up");
    EXPECT_EQ(current(), top) << "Ctrl+Up goes up";

    // Ctrl+Up at the top shows the source page.
    key("ctrl+Up");
    ASSERT_TRUE(runEventsUntil([&] { return window().isShowingSourceListPage() && !window().isSlidingPages(); }))
        << "Ctrl+Up at the topmost folder shows the source page";

    // Ctrl+O: the Scan Folder dialog.
    key("ctrl+o");
    window::SourcePageController& sources = *window().sourcePageViewController();
    ASSERT_TRUE(runEventsUntil([&] { return sources.scanFolderDialog() && sources.scanFolderDialog()->isVisible(); }, 5000))
        << "Ctrl+O opens Scan Folder";
    sources.scanFolderDialog()->reject();
    ASSERT_TRUE(runEventsUntil([&] { return !sources.scanFolderDialog(); }));

    // Ctrl+Comma: Preferences.
    key("ctrl+comma");
    QWidget* preferences = PreferencesWindowController::singleton().window();
    ASSERT_TRUE(runEventsUntil([&] { return preferences && preferences->isVisible(); }, 5000)) << "Ctrl+Comma opens Preferences";
    preferences->close();

    // F1: help, handed to the desktop.
    key("F1");
    QFile record(QString::fromStdString(dir_ / "xdg-open.record"));
    EXPECT_TRUE(runEventsUntil([&] { return record.exists() && record.size() > 0; }, 10000)) << "F1 opens help";

    // Nothing of the folder went.
    EXPECT_TRUE(fs::exists(fixture_ + "/keep/a.txt"));
    EXPECT_TRUE(fs::exists(fixture_ + "/keep/b.txt"));
    EXPECT_EQ(fs::file_size(fixture_ + "/junk/big.bin"), uintmax_t(1 << 20));
}

} // namespace
} // namespace qv::app
