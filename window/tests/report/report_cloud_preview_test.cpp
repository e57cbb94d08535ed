// Space on an item of a cloud source, through the real report page bound to
// a cloud source controller whose Box account talks to a fake Box service on
// loopback: the download goes into the preview caches folder while the
// window shows the name and a busy bar, then the window shows the file; a
// second preview needs no download; closing the window cuts a download and
// nothing is written; a file the service no longer has is marked missing; an
// internal server error reaches the error bar; a file above the preview
// limit is not downloaded; a folder cannot be previewed.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxAccount.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "engine/tests/support/ItemLookup.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/desktop/PreviewWindow.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/ScopeBar.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qv::window {
namespace {

using test::FakeBoxServer;

// The scan and the downloads run on threads against a loopback server: a
// generous bound, so a heavily loaded machine still gets there.
constexpr int kWaitMs = 60000;

QByteArray pngBytes()
{
    QImage picture(160, 100, QImage::Format_RGB32);
    picture.fill(QColor(0x3F, 0x8E, 0xE0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class ReportCloudPreviewTest : public ::testing::Test {
protected:
    // The fakes listen as they are made: the application comes first.
    static void SetUpTestSuite() { test::ensureApplication(); }

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, xdg.path());
        QSettings().clear();
        qputenv("XDG_CACHE_HOME", xdg.path().toUtf8());
        box.pointSettingsHere();
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        box.addFolder("0", {FakeBoxServer::entry("file", "f1", "photo.png", uint64_t(png.size())),
                            FakeBoxServer::entry("file", "f2", "gone.txt", 10),
                            FakeBoxServer::entry("file", "f3", "broken.txt", 10),
                            FakeBoxServer::entry("file", "f4", "huge.iso", 300ull * 1024 * 1024),
                            FakeBoxServer::entry("file", "f5", "slow.bin", 1000),
                            FakeBoxServer::entry("folder", "d1", "Folder")});
        box.addFolder("d1", {});
        box.addFile("f1", png);
        box.addFile("f2", "gone");
        box.addFile("f3", "broken");
        box.script("GET", "/2.0/files/f2/content",
                   {test::FakeHttpReply::json(404, R"({"type":"error","status":404,"code":"not_found"})")});
        box.script("GET", "/2.0/files/f3/content",
                   {test::FakeHttpReply::json(503, R"({"type":"error","status":503,"code":"unavailable"})")});
        box.api.route("GET", "/2.0/files/f5/content",
                      test::FakeHttpReply::redirect(302, QString("http://127.0.0.1:%1/held").arg(silent.serverPort()).toUtf8()));

        auto account = std::make_shared<CSBoxAccount>();
        account->setUserID(box.userID);
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>(box.accessToken, box.refreshToken));
        source = CloudSource::create(account);
        controller = std::make_shared<CloudSourceController>(clock);
        controller->bindToModel(source, &view);
        controller->scanSourceAsNormalUser();
        // The clock keeps pace with real time: stepped on every turn of the
        // loop, it would run past the scan's inactivity limit while a loaded
        // machine's server is still answering.
        QElapsedTimer real;
        real.start();
        qint64 stepped = 0;
        ASSERT_TRUE(test::runUntil([&] {
            const qint64 now = real.nsecsElapsed();
            clock.advance(dispatch::fromSeconds(double(now - stepped) / 1e9));
            stepped = now;
            dispatch::MainLoop::drain();
            return !controller->isScanning();
        }, kWaitMs));
        ASSERT_TRUE(source->topmostDirectory());
        page = std::make_unique<ReportPageController>();
        page->view()->resize(900, 600);
        page->setViewHidden(false);
        page->setSourceController(controller.get());
        page->didSlide(true);
        // The window hides the source page as the report page slides in.
        controller->sourcePageVisibilityDidChange(false);
        MediaClock::advance(2.0);
    }
    void TearDown() override
    {
        PreviewWindow::singleton().closePreview();
        page.reset();
        controller.reset();
    }

    Item* child(const std::string& name) const { return test::childNamed(source->topmostDirectory(), name); }
    void preview(const std::string& name)
    {
        Item* item = child(name);
        ASSERT_TRUE(item) << name;
        page->selectionController()->selectItemFromSummary(item, false);
        page->collecting()->previewPointedItem();
    }
    bool waitUntilIdle()
    {
        return test::runUntil([&] { return !page->collecting()->cloudPreview().isRunning(); }, kWaitMs);
    }
    int contentRequests(const QString& id) const
    {
        return int(box.api.requestsTo(QString("/2.0/files/%1/content").arg(id)).size());
    }
    QStringList cachedFiles() const
    {
        QStringList files;
        QDirIterator it(xdg.path() + "/Quorvanta/Preview", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    test::ScopedEnglishTexts texts;
    ManualClockScope mediaClock{4.0};
    QTemporaryDir xdg;
    const QByteArray png = pngBytes();
    FakeBoxServer box;
    QTcpServer silent; // accepts a download and never answers
    dispatch::ManualClock clock;
    test::RecordingView view;
    std::shared_ptr<CloudSource> source;
    std::shared_ptr<CloudSourceController> controller;
    std::unique_ptr<ReportPageController> page;
};

TEST_F(ReportCloudPreviewTest, ADownloadShowsProgressThenTheFileAndIsKept)
{
    PreviewWindow& window = PreviewWindow::singleton();
    preview("photo.png");
    EXPECT_TRUE(page->collecting()->cloudPreview().isRunning());
    EXPECT_EQ(window.content(), PreviewWindow::Content::Progress);
    EXPECT_EQ(window.infoText(), "photo.png");
    test::saveScreenshot(window.grab().toImage(), QStringLiteral("report_cloud_preview_progress.png"));
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(window.content(), PreviewWindow::Content::Image);
    EXPECT_EQ(window.image().size(), QSize(160, 100));
    test::saveScreenshot(window.grab().toImage(), QStringLiteral("report_cloud_preview_image.png"));

    // 0600 in a fresh 0700 folder under the preview caches.
    const QFileInfo file(window.path());
    EXPECT_TRUE(window.path().startsWith(xdg.path() + "/Quorvanta/Preview/")) << window.path().toStdString();
    struct stat fileStat{}, folderStat{};
    ASSERT_EQ(::stat(QFile::encodeName(file.filePath()).constData(), &fileStat), 0);
    ASSERT_EQ(::stat(QFile::encodeName(file.path()).constData(), &folderStat), 0);
    EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
    EXPECT_EQ(box.authorizationLeaks, 0);

    // Space again: the kept download, no second request.
    window.closePreview();
    preview("photo.png");
    EXPECT_FALSE(page->collecting()->cloudPreview().isRunning());
    EXPECT_EQ(window.path(), file.filePath());
    EXPECT_EQ(contentRequests("f1"), 1);
}

TEST_F(ReportCloudPreviewTest, ClosingTheWindowCutsTheDownloadAndWritesNothing)
{
    int accepted = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { ++accepted; });
    preview("slow.bin");
    ASSERT_TRUE(test::runUntil([&] { return accepted > 0; }, kWaitMs));
    EXPECT_TRUE(page->collecting()->cloudPreview().isRunning());
    PreviewWindow::singleton().close(); // as the user closes it
    EXPECT_FALSE(page->collecting()->cloudPreview().isRunning());
    test::runUntil([] { return false; }, 200);
    EXPECT_TRUE(cachedFiles().isEmpty()) << cachedFiles().join(", ").toStdString();

    // A new preview or another folder drops a running one as well.
    preview("slow.bin");
    EXPECT_TRUE(page->collecting()->cloudPreview().isRunning());
    page->setCurrentDirectory(static_cast<DirectoryItem*>(child("Folder")));
    EXPECT_FALSE(page->collecting()->cloudPreview().isRunning());
}

TEST_F(ReportCloudPreviewTest, TheBarFollowsTheBytesAgainstTheItemsSize)
{
    // The held download answers 400 of its 1,000 bytes and waits.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = silent.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n");
            socket->write(QByteArray(400, 'x'));
        });
    });
    PreviewWindow& window = PreviewWindow::singleton();
    preview("slow.bin");
    EXPECT_EQ(window.content(), PreviewWindow::Content::Progress);
    EXPECT_EQ(window.progressMaximum(), 1000); // per mille of the item's 1,000 bytes
    ASSERT_TRUE(test::runUntil([&] { return window.progressValue() == 400; }, kWaitMs))
        << window.progressValue() << " of " << window.progressMaximum();
    test::saveScreenshot(window.grab().toImage(), QStringLiteral("report_cloud_preview_bytes.png"));
    PreviewWindow::singleton().close();
}

TEST_F(ReportCloudPreviewTest, FailuresMarkTheItemOrReachTheErrorBarAndCloseTheWindow)
{
    PreviewWindow& window = PreviewWindow::singleton();
    preview("gone.txt"); // 404: the service no longer has it
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(child("gone.txt")->isCloudMissing());
    EXPECT_TRUE(window.isClosedRequested());

    preview("broken.txt");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(window.isClosedRequested());
    EXPECT_FALSE(child("broken.txt")->isCloudMissing());
    ScopeBar& bar = page->scopeBarViewController()->errorScopeBar();
    EXPECT_TRUE(bar.isShowing());
    EXPECT_EQ(bar.runningString().text().text.toStdString(),
              localizedString("ReportPageView", "Report_ScopebarError_InternalServerError"));
    test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("report_cloud_preview_server_error.png"));

    // A folder cannot be previewed: the error of the last preview goes.
    preview("Folder");
    EXPECT_FALSE(page->collecting()->cloudPreview().isRunning());
    EXPECT_FALSE(bar.isShowing());
}

TEST_F(ReportCloudPreviewTest, AFileAboveTheLimitIsNotDownloaded)
{
    PreviewWindow& window = PreviewWindow::singleton();
    preview("huge.iso");
    EXPECT_FALSE(page->collecting()->cloudPreview().isRunning());
    EXPECT_EQ(window.content(), PreviewWindow::Content::Message);
    EXPECT_EQ(window.infoText(), "“huge.iso” is too large to preview.");
    EXPECT_EQ(contentRequests("f4"), 0);
    test::saveScreenshot(window.grab().toImage(), QStringLiteral("report_cloud_preview_too_large.png"));
}

} // namespace
} // namespace qv::window
