// The crash report window and the reports kept on disk: when a report is
// sent, what relaunches, what a fatal signal leaves behind and what the next
// start does with it.

#include "app/CrashCatcher.h"
#include "app/feedback/CrashReportStore.h"
#include "app/feedback/DFCrashReportWindowController.h"
#include "app/tests/support/FakeProfileTool.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "engine/utilities/RunOnThreads.h"
#include "platform/core/Log.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/Queue.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QSettings>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;
using test::runUntil;
using Outcome = DFCrashReportWindowController::Outcome;

struct CrashWindowFixture {
    explicit CrashWindowFixture(const QString& updateUrl = QString())
    {
        test::ensureApplication();
        EXPECT_TRUE(server.listen());
        server.route("POST", "/report", FakeHttpReply::text(200, "ok"));
        // The controller is a singleton, so one left over from before would keep its old address.
        // It has to be dropped before the initialisation below.
        DFCrashReportWindowController::resetSingleton();
        DialogSkinInitialize(260.0);
        DFCrashReportWindowController::initializeWithFeedbackUrl(server.url("/report"), updateUrl, SkinCrashReportIcon,
                                                                  DFSystemProfileFetcher::kApplicationDataTypes);
        // The tool sleeps 0.3 seconds before it prints, which leaves a test time to act while the
        // profile is still being fetched.
        controller().fetcher().setToolPath(test::writeFakeProfileTool(tools.path(), "sleep 0.3\necho 'Hardware: user ada on ada-box'\n"));
    }
    ~CrashWindowFixture() { DFCrashReportWindowController::resetSingleton(); }
    static DFCrashReportWindowController& controller() { return DFCrashReportWindowController::singleton(); }

    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    QTemporaryDir tools;
    FakeHttpServer server;
};

TEST(CrashReportWindow, SendBeforeTheProfilePostsOnceItIsIn)
{
    CrashWindowFixture fixture;
    DFCrashReportWindowController& controller = fixture.controller();
    bool sendWasDisabled = false;
    QString shownDetails;
    // showReportForException returns only when the window has ended. Whatever the user would do is
    // therefore queued first, and the zero timer fires once the window's event loop runs.
    QTimer::singleShot(0, [&] {
        shownDetails = controller.detailsText();
        controller.sendReport();
        // The profile is still on its way here, so the send is only remembered: the button goes
        // grey and the server has seen no request.
        sendWasDisabled = !controller.isSendEnabled();
        EXPECT_TRUE(fixture.server.requests().isEmpty());
    });
    // The trace carries the real home directory, which has to arrive as "~", while the message
    // names another user's home, which has to arrive as "/home/<other user>".
    const QString home = QDir::homePath();
    // The message names files as the stack does: both are anonymised.
    const Outcome outcome = controller.showReportForException("std::runtime_error: boom in /home/bob/notes.txt",
                                                              "#0 " + home + "/src/a.cpp:12 crash()");
    EXPECT_EQ(outcome, Outcome::Sent);
    EXPECT_TRUE(sendWasDisabled);
    EXPECT_TRUE(shownDetails.startsWith("MESSAGE:\nstd::runtime_error: boom in /home/<other user>/notes.txt\n"))
        << shownDetails.toStdString();
    // Exactly one request: the send that waited for the profile must not post a second time. The
    // check is an ASSERT because the next line reads the first element.
    ASSERT_EQ(fixture.server.requests().size(), 1);
    const QByteArray body = fixture.server.requests()[0].body;
    EXPECT_TRUE(body.contains("Crash"));
    // The comments were left empty, so nothing but blank lines stands between the two headings.
    EXPECT_TRUE(body.contains("MESSAGE:\nstd::runtime_error: boom in /home/<other user>/notes.txt\n\nCOMMENTS:\n\n\n"
                              "STACK TRACE:\n#0 ~/src/a.cpp:12"));
    EXPECT_FALSE(body.contains("bob"));
    EXPECT_TRUE(body.contains("Hardware:"));
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST(CrashReportWindow, CloseBoxQuitsCancelRelaunchesAndNothingIsSent)
{
    CrashWindowFixture fixture;
    QTemporaryDir reports;
    std::vector<std::vector<std::string>> launched;
    // The order matters because the launches add up over both passes: the close box comes first
    // and leaves the count at 0, then Cancel brings it to 1.
    for (const bool closeBox : {true, false}) {
        CrashCatcher catcher;
        // The comma expression records the command line and then returns true, which reports the
        // launch as successful.
        catcher.setLauncher([&](const std::vector<std::string>& argv) { return launched.push_back(argv), true; });
        // A terminator that does nothing keeps the test process alive, so the checks after the
        // crash can run.
        catcher.setTerminator([] {});
        catcher.setPresenter(DFCrashReportWindowController::presenter(CrashReportStore(reports.path())));
        bool reportOnDisk = false;
        QTimer::singleShot(0, [&] {
            // This can be seen only from inside the window's event loop, because the file is
            // removed by the time reportExceptionInMainThread returns.
            reportOnDisk = !QDir(reports.path()).entryList(QDir::Files).isEmpty();
            if (closeBox)
                fixture.controller().window()->close();
            else
                fixture.controller().cancel();
        });
        catcher.reportExceptionInMainThread("std::logic_error: no", "#0 frame");
        EXPECT_TRUE(reportOnDisk) << "kept while the window shows";
        EXPECT_TRUE(QDir(reports.path()).entryList(QDir::Files).isEmpty()) << "removed when it ends";
        EXPECT_EQ(launched.size(), closeBox ? 0u : 1u);
    }
    EXPECT_TRUE(fixture.server.requests().isEmpty());
}

TEST(CrashReportWindow, CollapsingABoxKeepsTheTopEdgeAndTheUpdateLinkNeedsAnAddress)
{
    {
        // This fixture has a scope of its own: its destructor resets the singleton, which must
        // happen before the second fixture initialises it again with an update address.
        CrashWindowFixture fixture;
        // Initialising builds no window; it is there once a report is shown.
        EXPECT_EQ(fixture.controller().window(), nullptr);
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(fixture.controller().window()->findChild<DFLinkLabel*>(), nullptr);
            fixture.controller().cancel();
        });
        fixture.controller().showReportForException("m", "s");
    }
    CrashWindowFixture fixture(QStringLiteral("https://quorvanta.example/update"));
    DFCrashReportWindowController& controller = fixture.controller();
    QTimer::singleShot(0, [&] {
        QDialog* window = controller.window();
        ASSERT_NE(window->findChild<DFLinkLabel*>(), nullptr);
        // The animations follow a clock moved by hand, so the checks halfway through do not depend
        // on how fast the machine is.
        ManualClockScope clock(5.0);
        const QRect before = window->geometry();
        // The comments box starts open: a click closes it.
        window->findChildren<QToolButton*>()[0]->click();
        // Partway through the animation the window is already shorter, yet its top edge must not
        // have moved even for a moment.
        MediaClock::advance(0.1);
        EXPECT_EQ(window->geometry().top(), before.top());
        EXPECT_LT(window->geometry().height(), before.height());
        // This makes 0.3 seconds in all, and the two frames after it let the final layout settle
        // before it is measured.
        MediaClock::advance(0.2);
        MediaClock::advanceFrames(2);
        EXPECT_EQ(window->geometry().top(), before.top());
        // A window 400 high would end at 310.
        EXPECT_EQ(window->geometry().height(), before.height() - 90);
        // The profile tool is a real process and does not follow the manual clock, so this waits
        // in real time. Cancelling earlier could leave the profile checked at the end of the test
        // empty.
        runUntil([&] { return controller.fetcher().isDoneFetching(); });
        // The details open: the profile is in them, anonymised.
        window->findChildren<QToolButton*>()[1]->click();
        MediaClock::advance(0.5);
        MediaClock::advanceFrames(2);
        test::saveScreenshot(window->grab().toImage(), "crash-report.png");
        controller.cancel();
    });
    controller.showReportForException("std::bad_alloc: std::bad_alloc", "#0 0x1234 operator new\n#1 0x5678 main");
    // The profile stays readable on the controller after the window has ended.
    EXPECT_TRUE(controller.systemProfile().contains("Hardware:"));
}

TEST(CrashReportStore, OffersEveryReadableReportNewestFirstAndSetsAsideWhatCannotBeShown)
{
    QTemporaryDir dir;
    const CrashReportStore store(dir.path());
    // Writes a file and dates it the given number of seconds back, so the order of the reports
    // comes from the chosen ages and not from how fast the files were written.
    auto put = [&](const QString& name, const QByteArray& contents, qint64 age) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(contents);
        file.close();
        const QDateTime when = QDateTime::currentDateTime().addSecs(-age);
        // The file is closed and opened again before its time is set: a write still in the buffer
        // would otherwise reach the disk later and move the time to now. setFileTime needs an open
        // file.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(when, QFileDevice::FileModificationTime);
    };
    put("crash-1.txt", "QUORVANTA-CRASH 1\nMESSAGE old\nSTACK\n#0\n", 300);
    // The message runs on until the STACK line, so it can span several lines. At 100 seconds old
    // this report comes before crash-1, which is 300 seconds old.
    put("crash-2.txt", "QUORVANTA-CRASH 1\nMESSAGE newest\nline two\nSTACK\n#0 a\n#1 b\n", 100);
    // From here on each file fails in its own way: no header, too large, no STACK line, an empty
    // message. All are newer than the good ones, so being skipped cannot be put down to age.
    put("crash-3.txt", "garbage that is no report", 10);
    // The message alone is as long as the limit, so the header and the STACK line push the file
    // over it.
    put("crash-4.txt", "QUORVANTA-CRASH 1\nMESSAGE " + QByteArray(CrashReportStore::kMaxReportSize, 'x') + "\nSTACK\n", 5);
    put("crash-5.txt", "QUORVANTA-CRASH 1\nMESSAGE no stack", 1);
    put("crash-6.txt", "QUORVANTA-CRASH 1\nMESSAGE \nSTACK\n#0\n", 1);
    // The link leads to a good report, which must be neither offered twice nor lost when the link
    // is removed.
    ASSERT_TRUE(QFile::link(dir.filePath("crash-1.txt"), dir.filePath("crash-7.txt")));
    std::vector<std::string> logged;
    setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    const std::vector<CrashReport> reports = store.pendingReports();
    // The sink refers to a local vector, so it is taken off as soon as the call is done.
    setLogSink(nullptr);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, "newest\nline two");
    EXPECT_EQ(reports[0].stackTrace, "#0 a\n#1 b");
    EXPECT_EQ(reports[1].message, "old");
    // QDir::System also lists links whose target is missing, so a dangling one left behind would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name),
              (QStringList{"crash-1.txt", "crash-2.txt"}));
    // What does not read is the user's still: kept aside, each with a log
    // line that names it; the link held nothing and is gone.
    const QStringList unreadable{"crash-3.txt", "crash-4.txt", "crash-5.txt", "crash-6.txt"};
    EXPECT_EQ(QDir(dir.filePath("Unreadable")).entryList(QDir::Files, QDir::Name), unreadable);
    for (const QString& name : unreadable)
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const std::string& line) {
                                    return line.find("Unreadable/" + name.toStdString()) != std::string::npos;
                                }),
                  1)
            << name.toStdString();
    // Offering takes nothing away, and what was set aside is not offered again.
    logged.clear();
    setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(store.pendingReports().size(), 2u);
    setLogSink(nullptr);
    EXPECT_TRUE(logged.empty());
    // The second report is the older one, crash-1, so crash-2 is what remains.
    CrashReportStore::remove(reports[1].path);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"crash-2.txt"});

    // A written report is the user's alone.
    const QString path = store.write("m", "s");
    ASSERT_FALSE(path.isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits. 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A CrashReports folder that is a link is refused, never followed: nothing
// is written to, read from or changed in the folder it points to.
TEST(CrashReportStore, AReportsFolderThatIsALinkIsRefusedAndItsTargetLeftAlone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkdir(target));
    // The mode is set outright so that it does not depend on the umask, and so that any tightening
    // done through the link would show as a change from 0755.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
    QFile planted(target + "/crash-1.txt");
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    // The planted report is well formed: if the link were followed, pendingReports would offer it.
    planted.write("QUORVANTA-CRASH 1\nMESSAGE planted\nSTACK\n#0\n");
    planted.close();
    const QString folder = dir.filePath("CrashReports");
    ASSERT_TRUE(QFile::link(target, folder));

    std::vector<std::string> logged;
    setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    const CrashReportStore store(folder);
    EXPECT_TRUE(store.pendingReports().empty());
    EXPECT_TRUE(store.write("m", "s").isEmpty());
    CrashReportStore::installFatalSignalHandler(folder);
    // The path itself leads through the link, so this must leave the planted file where it is.
    CrashReportStore::remove(folder + "/crash-1.txt");
    setLogSink(nullptr);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList{"crash-1.txt"});
    ASSERT_FALSE(logged.empty());
    // The first line logged must give the link as the reason.
    EXPECT_NE(logged.front().find("is not a folder but a link"), std::string::npos) << logged.front();
}

TEST(CrashReportStoreDeathTest, AFatalSignalLeavesAReportTheNextStartOffers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static QTemporaryDir dir;
    // The death-test child runs this test again from the top. It finds the variable set and uses
    // the parent's folder instead of its own new one, so its report lands where the parent looks.
    if (qEnvironmentVariableIsEmpty("QV_CRASH_TEST_REPORTS"))
        qputenv("QV_CRASH_TEST_REPORTS", dir.path().toUtf8());
    const QString folder = qEnvironmentVariable("QV_CRASH_TEST_REPORTS");
    // The child has to die of the signal itself: a handler that ended the process with an exit
    // code would fail here.
    EXPECT_EXIT(
        {
            CrashReportStore::installFatalSignalHandler(folder);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    // Built only after the death test, so the child, which ends inside EXPECT_EXIT, never gets as
    // far as a window.
    CrashWindowFixture fixture;
    const CrashReportStore store(folder);
    const std::vector<CrashReport> reports = store.pendingReports();
    ASSERT_EQ(reports.size(), 1u);
    std::optional<CrashReport> report = reports.front();
    EXPECT_TRUE(report->message.startsWith("Fatal signal SIGSEGV"));
    EXPECT_FALSE(report->stackTrace.isEmpty());

    // Offered without blocking; Cancel drops it unsent and relaunches nothing.
    std::optional<Outcome> ended;
    // The call returns while the window is still up, and the callback is told later how it ended.
    // Removing the file is left to that callback.
    fixture.controller().showStoredReport(*report, [&](Outcome outcome) {
        CrashReportStore::remove(report->path);
        ended = outcome;
    });
    EXPECT_TRUE(fixture.controller().window()->isVisible());
    EXPECT_FALSE(fixture.controller().window()->isModal());
    fixture.controller().cancel();
    // The callback need not have run by the time cancel() returns, so the event loop is turned
    // until it has.
    ASSERT_TRUE(runUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, Outcome::Cancelled);
    EXPECT_FALSE(QFile::exists(report->path));
    EXPECT_TRUE(fixture.server.requests().isEmpty());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body.
#define QV_SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizer takes fatal signals and stack overflows itself"
#else
#define QV_SKIP_UNDER_SANITIZERS() (void)0
#endif

// A folder the death-test children share with their parent: the threadsafe
// style runs each child as a new process, which inherits the environment.
QString sharedFolder(const char* variable)
{
    // The folders are held until the process ends, since a QTemporaryDir deletes its folder when
    // it is destroyed.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    if (qEnvironmentVariableIsEmpty(variable)) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        qputenv(variable, folders.back()->path().toUtf8());
    }
    return qEnvironmentVariable(variable);
}

// Recurses until the stack runs out; the frame and the sum after the call
// keep it from becoming a loop.
volatile int stopRecursion = 0;
int overflowStack(int depth)
{
    // Being volatile, the array is really written and read, so each level takes at least 512
    // bytes: a stack of 8 MiB is used up after at most 16384 levels.
    volatile char frame[512];
    frame[0] = char(depth);
    if (stopRecursion)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

// A handler cannot run on a stack that has just run out. It needs an alternate signal stack, which
// is set per thread, so both ways of starting a thread are tried: the dispatch queue and
// runOnThreads.
TEST(CrashReportStoreDeathTest, AStackOverflowOnAThreadWeStartLeavesAReport)
{
    QV_SKIP_UNDER_SANITIZERS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = sharedFolder("QV_CRASH_TEST_OVERFLOW");
    // Each case gets its own folder, so that exactly one report can be expected in each.
    const QString worker = folder + QStringLiteral("/worker");
    const QString threads = folder + QStringLiteral("/threads");
    // The child's main thread only pauses, so nothing but the worker's overflow can end it.
    EXPECT_EXIT(
        {
            CrashReportStore::installFatalSignalHandler(worker);
            dispatch::Queue::global().async([] { overflowStack(0); });
            for (;;)
                pause();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            CrashReportStore::installFatalSignalHandler(threads);
            runOnThreads(1, [](size_t index) {
                // Any other index just waits, so the signal can come only from the thread with
                // index 1.
                if (index == 1)
                    overflowStack(0);
                for (;;)
                    pause();
            });
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // What the next start offers.
    for (const QString& each : {worker, threads}) {
        SCOPED_TRACE(each.toStdString());
        const std::vector<CrashReport> reports = CrashReportStore(each).pendingReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports.front().message.startsWith("Fatal signal SIGSEGV"));
        EXPECT_FALSE(reports.front().stackTrace.isEmpty());
    }
}

// Both threads let an exception escape, so std::terminate is entered twice at nearly the same
// time. Only one of them may launch the replacement before the process exits with code 70.
TEST(CrashCatcherDeathTest, TwoThreadsTerminatingTogetherWithoutTheApplicationStartOneReplacement)
{
    QV_SKIP_UNDER_SANITIZERS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = sharedFolder("QV_CRASH_TEST_TERMINATE");
    const std::string launches = (folder + QStringLiteral("/launches")).toStdString();
    EXPECT_EXIT(
        {
            // No application object: it is gone, as at the end of a run.
            QCoreApplication::setOrganizationName(QStringLiteral("QuorvantaCrashTest"));
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
            CrashCatcher& catcher = CrashCatcher::shared();
            catcher.setLauncher([launches](const std::vector<std::string>&) {
                // The launcher runs in the child, whose memory the parent cannot see, so launches
                // are counted in a file. With O_APPEND a second launch would add a second line
                // instead of overwriting the first.
                const int fd = ::open(launches.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                const bool written = fd >= 0 && ::write(fd, "launch\n", 7) == 7;
                ::close(fd);
                return written;
            });
            catcher.installTerminateHandler();
            std::atomic<int> ready{0};
            auto fail = [&ready] {
                // Each thread counts itself in and spins until the count is 2, so neither throws
                // before the other is ready.
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                // Nothing catches this in the thread function, which makes the runtime call
                // std::terminate on that thread.
                throw std::runtime_error("both at once");
            };
            std::thread first(fail);
            std::thread second(fail);
            for (;;)
                pause();
        },
        ::testing::ExitedWithCode(70), "both at once");
    QFile file(QString::fromStdString(launches));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole content catches both a missing launch and a second one, which would read
    // "launch\nlaunch\n".
    EXPECT_EQ(file.readAll(), QByteArray("launch\n"));
}

} // namespace
} // namespace qv
