// Crash reports reach the feedback address or stay on disk: the windows as
// the application's start sets them up (FeedbackController::startUp), with
// private XDG folders, a fake endpoint and no built-in address.

#include "app/CrashCatcher.h"
#include "app/feedback/CrashReportStore.h"
#include "app/feedback/DFCrashReportWindowController.h"
#include "app/feedback/DFFeedbackSender.h"
#include "app/feedback/DFFeedbackWindowController.h"
#include "app/feedback/DFPlaceholderTextView.h"
#include "app/feedback/FeedbackController.h"
#include "app/tests/support/FakeProfileTool.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;
using test::runUntil;
using Outcome = DFCrashReportWindowController::Outcome;

// A death test's child runs this again: the folders must be the parent's.
QString sharedFolder(const char* variable)
{
    // A child started for the death test makes a folder of its own here too, but ignores it: the
    // variable it inherited is already set.
    static QTemporaryDir dir;
    // The first caller exports the folder and later fixtures in this process find it set, so the
    // tests share one root. Reports left by one test are therefore seen by the next, unless it
    // removes them first.
    if (qEnvironmentVariableIsEmpty(variable))
        qputenv(variable, dir.path().toUtf8());
    return qEnvironmentVariable(variable);
}

// What quorvanta.cpp has before it calls startUp: its own XDG folders,
// settings and texts; a profile tool that answers at once.
struct StartFixture {
    StartFixture()
    {
        test::ensureApplication();
        const QString root = sharedFolder("QV_REPORT_TEST_XDG");
        // Each variable gets its own subfolder, named after it: XDG_DATA_HOME becomes
        // <root>/XDG_DATA_HOME.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(name, (root + u'/' + QString::fromLatin1(name)).toUtf8());
        EXPECT_TRUE(server.listen());
        DFCrashReportWindowController::resetSingleton();
    }
    // The destructor's body runs before the members are destroyed, so the singleton is reset while
    // the server, tool folder, settings and texts still exist.
    ~StartFixture() { DFCrashReportWindowController::resetSingleton(); }

    // Tests that want an address call this before start(). The server has been listening since the
    // constructor, so its URL can be asked for here.
    void setAddress() { QSettings().setValue(DFFeedbackSender::kFeedbackURLSetting, server.url("/report")); }
    // The start of the application, the crash window's profile tool faked.
    void start()
    {
        // Each call stands for a new launch: the reset drops the window of the last one, so what a
        // later start offers has to come from the disk.
        DFCrashReportWindowController::resetSingleton();
        // This belongs between the reset and startUp: set before the reset, the path would go to
        // the old singleton, and after startUp the window might already have begun to fetch with
        // the real tool.
        crashWindow().fetcher().setToolPath(test::writeFakeProfileTool(tools.path(), "echo 'Hardware: fine'\n"));
        FeedbackController::startUp();
    }
    static DFCrashReportWindowController& crashWindow() { return DFCrashReportWindowController::singleton(); }
    static QStringList reportFiles()
    {
        // The folder is read anew at each call, so a test can poll this while it waits for a
        // report to go.
        return QDir(CrashReportStore::defaultFolder()).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    }
    static bool crashWindowShows()
    {
        // The window may not exist yet when polling begins, hence the null check before isVisible.
        return runUntil([] { return crashWindow().window() && crashWindow().window()->isVisible(); });
    }
    static QString addressLine(QWidget* window)
    {
        // The line is recognised by the setting's name in its text. Hidden labels are passed over,
        // so an empty result means that the user sees no such line.
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QLatin1String(DFFeedbackSender::kFeedbackURLSetting)))
                return label->text();
        return {};
    }

    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    QTemporaryDir tools;
    FakeHttpServer server;
};

// GoogleTest runs suites whose names end in DeathTest before the others, so no report of another
// test is in the shared folder when this one expects exactly one.
TEST(ReportDeliveryDeathTest, WithoutAnAddressEveryWindowOpensWithSendDisabledAndSaysWhy)
{
    // In this style the child executes the test binary again and runs this test from its top,
    // building its own StartFixture before it reaches the signal.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartFixture fixture;
    // A fatal signal in a child leaves the report the start offers.
    EXPECT_EXIT(
        {
            CrashReportStore::installFatalSignalHandler(CrashReportStore::defaultFolder());
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    ASSERT_EQ(fixture.reportFiles().size(), 1);
    // The route would accept a report, so one sent by mistake would arrive normally and show in
    // the request count at the end.
    fixture.server.route("POST", "/report", FakeHttpReply::text(200, "ok"));
    EXPECT_TRUE(DFFeedbackSender::feedbackURL().isEmpty());

    fixture.start();
    ASSERT_TRUE(fixture.crashWindowShows());
    DFCrashReportWindowController& stored = fixture.crashWindow();
    EXPECT_TRUE(stored.detailsText().contains("Fatal signal SIGSEGV"));
    EXPECT_FALSE(stored.isSendEnabled());
    EXPECT_EQ(fixture.addressLine(stored.window()),
              "Reports cannot be sent: no feedback address is set (setting \"Feedback_URL\").");
    stored.sendReport(); // refused: nothing to send to
    EXPECT_TRUE(stored.window()->isVisible());
    // Only the screenshot depends on the fetched profile, so the result of the wait is not
    // checked.
    runUntil([&] { return stored.fetcher().isDoneFetching(); });
    test::saveScreenshot(stored.window()->grab().toImage(), "crash-report-without-address.png");

    // The modal window of a crash in this run.
    bool modalDisabled = false;
    QString modalLine;
    // Queued before showReportForException, which blocks until the window is done: the timer fires
    // while the modal window turns the event loop, notes its state, and cancel() lets the call
    // return.
    QTimer::singleShot(0, [&] {
        modalDisabled = !stored.isSendEnabled();
        modalLine = fixture.addressLine(stored.window());
        stored.cancel();
    });
    EXPECT_EQ(stored.showReportForException("std::runtime_error: x", "#0 f"), Outcome::Cancelled);
    EXPECT_TRUE(modalDisabled);
    EXPECT_FALSE(modalLine.isEmpty());

    // The feedback window, with a message typed.
    FeedbackController::singleton().provideFeedback();
    DFFeedbackWindowController& feedback = DFFeedbackWindowController::singleton();
    // With a message present, an empty text cannot be the reason that Send is disabled.
    feedback.setMessage(QStringLiteral("The chart is lovely"));
    EXPECT_TRUE(feedback.window()->isVisible());
    EXPECT_FALSE(feedback.isSendEnabled());
    EXPECT_FALSE(fixture.addressLine(feedback.window()).isEmpty());
    // Called directly, past the disabled button, to show that the controller itself sends nothing.
    feedback.sendReport();
    // The condition never holds, so this turns the event loop for the full 200 ms and gives a
    // stray request time to arrive.
    runUntil([] { return false; }, 200);
    feedback.dismiss();
    EXPECT_TRUE(fixture.server.requests().isEmpty());
}

TEST(ReportDelivery, AFailedSendKeepsTheStoredReportUntilASendSucceeds)
{
    StartFixture fixture;
    fixture.setAddress();
    // The replies are used in order: the first send gets the 500, the second the 200.
    fixture.server.route("POST", "/report",
                         QList<FakeHttpReply>{FakeHttpReply::text(500, "down"), FakeHttpReply::text(200, "ok")});
    for (const QString& file : fixture.reportFiles())
        CrashReportStore::remove(CrashReportStore::defaultFolder() + u'/' + file);
    const QString path = CrashReportStore().write("Fatal signal SIGBUS (bus error)", "#0 0x1 f");
    ASSERT_FALSE(path.isEmpty());

    fixture.start();
    ASSERT_TRUE(fixture.crashWindowShows());
    DFCrashReportWindowController& window = fixture.crashWindow();
    EXPECT_TRUE(window.isSendEnabled());
    EXPECT_TRUE(fixture.addressLine(window.window()).isEmpty());
    window.sendReport();
    QMessageBox* alert = nullptr;
    // The send ends later, in the event loop. The condition stores the message box as it finds it,
    // so alert is set once the wait succeeds.
    ASSERT_TRUE(runUntil([&] { return (alert = window.window()->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_EQ(alert->windowTitle(), "Your report was not sent");
    EXPECT_TRUE(alert->text().contains("500")) << alert->text().toStdString();
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_TRUE(window.isSendEnabled());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(fixture.server.requests().size(), 1);

    // The user quits without choosing: the next start offers it again, and a
    // send that gets through removes it.
    fixture.start();
    ASSERT_TRUE(fixture.crashWindowShows());
    EXPECT_TRUE(fixture.crashWindow().detailsText().contains("SIGBUS"));
    fixture.crashWindow().sendReport();
    ASSERT_TRUE(runUntil([&] { return !fixture.crashWindow().window()->isVisible(); }));
    EXPECT_EQ(fixture.server.requests().size(), 2);
    // Hiding the window and removing the file are waited for separately, so the two need not
    // happen in the same turn of the loop.
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(path); }));
}

// Every report a start finds is offered, newest first; closing a window or
// quitting with one open keeps its report, and only Send or Cancel (the
// user's discarding it) removes one.
TEST(ReportDelivery, EveryReportLeftIsOfferedAndStaysUntilSentOrDiscarded)
{
    StartFixture fixture;
    for (const QString& file : fixture.reportFiles())
        CrashReportStore::remove(CrashReportStore::defaultFolder() + u'/' + file);
    const QDateTime now = QDateTime::currentDateTime();
    // The age drops by 100 before each use: the first crash is dated 200 seconds ago, the second
    // 100 and the third now. Dates left to the three quick writes could be too close to order
    // them.
    int age = 300;
    for (const char* message : {"first crash", "second crash", "third crash"}) {
        const QString path = CrashReportStore().write(QString::fromLatin1(message), "#0 0x1 f");
        ASSERT_FALSE(path.isEmpty());
        QFile file(path);
        // setFileTime needs an open file, and ReadWrite opens it without truncating the report.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addSecs(-(age -= 100)), QFileDevice::FileModificationTime);
    }
    auto shownMessage = [&] {
        const QString details = fixture.crashWindow().detailsText();
        for (const char* message : {"first crash", "second crash", "third crash"})
            if (details.contains(QLatin1String(message)))
                return QString::fromLatin1(message);
        return QString();
    };

    fixture.start();
    QStringList offered;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fixture.crashWindowShows()) << i;
        offered << shownMessage();
        fixture.crashWindow().window()->close(); // the close box
        ASSERT_TRUE(runUntil([&] { return !fixture.crashWindow().window()->isVisible(); }));
        // Work queued by the close gets 50 ms to run before the next round looks at the window.
        runUntil([] { return false; }, 50);
    }
    EXPECT_EQ(offered, (QStringList{"third crash", "second crash", "first crash"}));
    EXPECT_EQ(fixture.reportFiles().size(), 3);

    // Quitting closes every window: the report shown stays.
    fixture.start();
    ASSERT_TRUE(fixture.crashWindowShows());
    // The newest comes first again: having been offered and closed in the last run does not move a
    // report back.
    EXPECT_EQ(shownMessage(), "third crash");
    QApplication::closeAllWindows();
    runUntil([] { return false; }, 100);
    EXPECT_EQ(fixture.reportFiles().size(), 3);

    // Cancel discards the one shown, and no other.
    fixture.start();
    ASSERT_TRUE(fixture.crashWindowShows());
    EXPECT_EQ(shownMessage(), "third crash");
    fixture.crashWindow().cancel();
    ASSERT_TRUE(runUntil([&] { return fixture.reportFiles().size() == 2; }));
    // The count alone would not tell which report went, so the two left are checked by message.
    for (const CrashReport& report : CrashReportStore().pendingReports())
        EXPECT_NE(report.message, "third crash");
    EXPECT_TRUE(fixture.server.requests().isEmpty());
}

TEST(ReportDelivery, AFailedModalSendRelaunchesAndKeepsTheReportWithTheComments)
{
    StartFixture fixture;
    fixture.setAddress();
    fixture.server.route("POST", "/report", FakeHttpReply::text(503, "busy"));
    for (const QString& file : fixture.reportFiles())
        CrashReportStore::remove(CrashReportStore::defaultFolder() + u'/' + file);
    // This also gives the crash window its fake profile tool before the catcher presents it.
    fixture.start(); // nothing stored: nothing offered

    std::vector<std::vector<std::string>> launched;
    CrashCatcher catcher;
    // The comma expression records the arguments and then returns true, so no process is started
    // but the launcher reports success.
    catcher.setLauncher([&](const std::vector<std::string>& argv) { return launched.push_back(argv), true; });
    // An empty terminator lets reportExceptionInMainThread return, so that the checks after it can
    // run.
    catcher.setTerminator([] {});
    catcher.setPresenter(DFCrashReportWindowController::presenter());
    // As in the modal case above, the timer has to be queued before the blocking call. It types
    // the comments first, so they are part of the report whose send fails.
    QTimer::singleShot(0, [&] {
        auto* comments = fixture.crashWindow().window()->findChild<DFPlaceholderTextView*>();
        ASSERT_TRUE(comments);
        comments->setPlainText(QStringLiteral("It happened while I dragged a folder."));
        fixture.crashWindow().sendReport();
    });
    catcher.reportExceptionInMainThread("std::logic_error: broken", "#0 frame");
    EXPECT_EQ(launched.size(), 1u);
    // One request only: the failed send is not repeated before the relaunch.
    ASSERT_EQ(fixture.server.requests().size(), 1);
    ASSERT_EQ(fixture.reportFiles().size(), 1);
    // A new store reads the report back from disk, so the checks cover what was written and not
    // what the window still holds.
    const std::vector<CrashReport> pending = CrashReportStore().pendingReports();
    ASSERT_EQ(pending.size(), 1u);
    const std::optional<CrashReport> kept = pending.front();
    EXPECT_EQ(kept->message, "std::logic_error: broken");
    EXPECT_EQ(kept->stackTrace, "#0 frame");
    EXPECT_EQ(kept->comments, "It happened while I dragged a folder.");

    // The relaunched copy offers it with the comments.
    fixture.start();
    ASSERT_TRUE(fixture.crashWindowShows());
    EXPECT_EQ(fixture.crashWindow().comments(), "It happened while I dragged a folder.");
    fixture.crashWindow().cancel();
    ASSERT_TRUE(runUntil([&] { return fixture.reportFiles().isEmpty(); }));
}

} // namespace
} // namespace qv
