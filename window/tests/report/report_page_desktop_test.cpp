// What the report page hands to the desktop for the pointed item: our own
// preview of an image and of a text file; a terminal opened in a folder whose
// name is a shell command (a fake terminal on PATH records its arguments and
// working folder, and the command never runs); the item revealed through a
// fake org.freedesktop.FileManager1 on a private session bus.

#include "collector/tests/support/CollectorFixtures.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/tests/support/ItemLookup.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/core/tests/support/EventLoopWait.h"
#include "platform/desktop/FileManager.h"
#include "platform/desktop/PreviewWindow.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/tests/support/FakeFileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

namespace qv::window {
namespace {

using namespace qv::test;

// Each test scans a small folder with known contents, shows it in the page, selects one item and
// calls one command of the page's collecting part. That command takes no item, so the selection
// made just before it decides what it acts on. Results are read where they arrive: in the shared
// preview window, in a file written by a child process, or in the list a fake file manager keeps.
// This pointer is set during static initialisation, before any test runs, and the last test asks
// it whether a bus is there.
test::SessionBusEnvironment* const sessionBus = test::addSessionBusEnvironment();

class ReportPageDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // Settings and cache go to a temporary folder, so a run neither reads nor changes the
        // user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, xdg.path());
        qputenv("XDG_CACHE_HOME", xdg.path().toUtf8());
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x58, 0xB8, 0x6A));
        {
            // The inner block ends the painter before the image is saved, so no painter is still
            // active on it.
            QPainter painter(&picture);
            painter.setBrush(QColor(0x3F, 0x8E, 0xE0));
            painter.drawRect(QRect(60, 40, 200, 120));
        }
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / "picture.png")));
        QFile text(QString::fromStdString(dir / "notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Shopping list\n- bread\n- tea\n");
        text.close();
        QFile data(QString::fromStdString(dir / "figures.bin"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        // The size tells the two kinds of unit apart: 1,500,000 bytes are 1.5 MB when divided by
        // 1000 twice, but about 1.43 when divided by 1024 twice.
        data.write(QByteArray(1'500'000, '\x01'));
        data.close();
        // Pasted between double quotes in a shell line, this name would end the string at its
        // first quote, leave touch PWNED as a command of its own, and open a new string with its
        // last quote.
        makeDirectory(dir / "a\";touch PWNED;\"");
        writeFile(dir / "a\";touch PWNED;\"/inside", 1000);

        source = CollectorTestSource::create(dir.path());
        controller = std::make_shared<CollectorTestController>(clock);
        controller->bindToModel(source, &view);
        controller->scanSourceAsNormalUser();
        ASSERT_TRUE(dispatch::MainLoop::runUntil(
            [&] {
                // The controller runs on the manual clock, so each poll moves it one progress
                // interval and then drains the main queue; without this step no time would pass
                // for the scan's polling.
                clock.advance(dispatch::fromSeconds(SourceController::kScanProgressInterval));
                dispatch::MainLoop::drain();
                return !controller->isScanning();
            },
            std::chrono::seconds(60)));
        page = std::make_unique<ReportPageController>();
        page->view()->resize(900, 600);
        page->setViewHidden(false);
        page->setSourceController(controller.get());
        page->didSlide(true);
        MediaClock::advance(2.0);
    }

    // The page was given a raw pointer to the controller, so it goes first. This also runs when an
    // assertion in SetUp failed, and resetting a pointer that is still empty does nothing.
    void TearDown() override
    {
        PreviewWindow::singleton().closePreview();
        page.reset();
        controller.reset();
    }

    Item* child(const std::string& name) const { return test::childNamed(source->topmostDirectory(), name); }

    // Members are destroyed from last to first, so the page, controller and source go before the
    // clocks, the view and the temporary folders; keep those declared above them.
    ManualClockScope mediaClock{4.0};
    QTemporaryDir xdg;
    ScopedEnglishTexts texts;
    TempDir dir;
    dispatch::ManualClock clock;
    RecordingView view;
    std::shared_ptr<CollectorTestSource> source;
    std::shared_ptr<CollectorTestController> controller;
    std::unique_ptr<ReportPageController> page;
};

TEST_F(ReportPageDesktopTest, PreviewOfAnImageAndATextFile)
{
    // One window serves all three previews, so each later check also shows that the earlier
    // content was replaced.
    PreviewWindow& preview = PreviewWindow::singleton();
    Item* picture = child("picture.png");
    ASSERT_TRUE(picture);
    page->selectionController()->selectItemFromSummary(picture, false);
    page->collecting()->previewPointedItem();
    EXPECT_EQ(preview.content(), PreviewWindow::Content::Image);
    EXPECT_EQ(preview.image().size(), QSize(320, 200));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("picture.png"));
    saveScreenshot(preview.grab().toImage(), QStringLiteral("report_page_preview_image.png"));

    page->selectionController()->selectItemFromSummary(child("notes.txt"), false);
    page->collecting()->previewPointedItem();
    EXPECT_EQ(preview.content(), PreviewWindow::Content::Text);
    EXPECT_TRUE(preview.text().startsWith(QStringLiteral("Shopping list")));
    saveScreenshot(preview.grab().toImage(), QStringLiteral("report_page_preview_text.png"));

    // A file without a preview gives its size in the list's units, not in binary ones.
    page->selectionController()->selectItemFromSummary(child("figures.bin"), false);
    page->collecting()->previewPointedItem();
    EXPECT_EQ(preview.content(), PreviewWindow::Content::Info);
    EXPECT_TRUE(preview.infoText().startsWith(QStringLiteral("figures.bin\n1.5 MB"))) << preview.infoText().toStdString();
}

TEST_F(ReportPageDesktopTest, TerminalInAFolderNamedLikeACommandRunsNoCommand)
{
    const QString bin = xdg.path() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString record = xdg.path() + "/record";
    QFile script(bin + "/x-terminal-emulator");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Only %1 is filled in by arg(), and %s stays for the shell. The script writes its argument
    // count and its working folder, one per line. Both printf and pwd are built into common
    // shells, so it needs nothing from PATH.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$(pwd)\" > '%1'\n").arg(record).toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Item* folder = child("a\";touch PWNED;\"");
    ASSERT_TRUE(folder);
    page->selectionController()->selectItemFromSummary(folder, false);

    const QByteArray savedPath = qgetenv("PATH");
    const QString savedCwd = QDir::currentPath();
    // PATH holds just the fake's folder during the call, so no terminal installed on the machine
    // can be picked instead.
    qputenv("PATH", bin.toUtf8());
    // The current folder becomes the parent of the one to open: a terminal that merely inherited
    // it would record the parent and fail the comparison below.
    QDir::setCurrent(QString::fromStdString(dir.path()));
    page->collecting()->openInTerminal();
    qputenv("PATH", savedPath);
    QFile file(record);
    // The terminal is another process: wait for its record.
    ASSERT_TRUE(runEventsUntil([&] { return file.exists() && file.size() > 0; }, 10000));
    QDir::setCurrent(savedCwd);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text ends with a newline, so a plain split would give a third, empty part.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("0")) << "no arguments: the folder is the working directory";
    // The temporary path may run through a symbolic link, so the expected path is resolved before
    // it is compared.
    EXPECT_EQ(lines[1].toStdString(), std::filesystem::canonical(dir / "a\";touch PWNED;\"").string());
    // A relative name lands in the working folder of whoever creates it, so the parent, the opened
    // folder and the earlier current folder are each looked at.
    EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a\";touch PWNED;\"/PWNED"));
    EXPECT_FALSE(QFileInfo::exists(savedCwd + "/PWNED"));
}

TEST_F(ReportPageDesktopTest, RevealGoesToTheFileManagerOnTheSessionBus)
{
    if (!sessionBus->isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    // The fake must be registered before the reveal is asked for, or nobody on the private bus
    // would answer to the name.
    test::RecordingFileManager fake(sessionBus->bus->address());
    ASSERT_TRUE(fake.isRegistered());
    Item* picture = child("picture.png");
    page->selectionController()->selectItemFromSummary(picture, false);
    page->collecting()->showInFileManager();
    EXPECT_TRUE(runEventsUntil([&] { return !fake.shown.isEmpty(); }, 10000));
    // Comparing the whole list also demands a single entry, and QUrl builds the expected file URL
    // from the item's full path.
    EXPECT_EQ(fake.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(picture->fullPath())).toString()});
}

} // namespace
} // namespace qv::window
