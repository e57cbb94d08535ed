/*
 * Exercises application start-up, launch statistics, crash handling, input blocking and the
 * analytics consent against real QSettings files and real Qt events. The fixture points QSettings
 * at a temporary folder, so state passes from one launch to the next through that folder, and a
 * second Application or AppStats in a test plays a later start. The crash tests swap the catcher's
 * launcher, presenter and terminator for lambdas that count, so a crash can be followed to its end
 * without leaving the process. The input tests send events to small widgets that count what
 * reaches them.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include "app/AppInfo.h"
#include "app/AppStats.h"
#include "app/Application.h"
#include "app/CrashCatcher.h"
#include "app/SettingsFileBound.h"
#include "platform/core/tests/support/EnglishTexts.h"

using namespace qv;

namespace {

// Every test keeps its settings in a folder of its own.
class ApplicationTest : public ::testing::Test {
protected:
    // QSettings::setPath does not affect QSettings objects that already exist, so the paths are
    // set here, before a test body creates its first one. Both formats are redirected, so neither
    // reaches the user's own settings.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        AppInfo::configureSettings();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
    }

    // A Qt application needs argc and argv for as long as it lives. They are fixture members for
    // that reason, and outlive the pointer a test holds.
    std::unique_ptr<app::Application> makeApplication()
    {
        return std::make_unique<app::Application>(argc_, argv_);
    }

    // Removes the folder and its contents when the fixture is destroyed, which is why a test must
    // leave the folder writable.
    QTemporaryDir folder_;
    int argc_ = 1;
    char name_[16] = "quorvanta";
    // Ends with a null pointer that argc_ does not count, as the argv of main() does.
    char* argv_[2] = {name_, nullptr};
};

// A settings file too large to read is moved aside whole, never over an
// earlier one, and the start reads the defaults; a file within the bound,
// or none, is left alone.
TEST_F(ApplicationTest, AnOversizedSettingsFileIsMovedAsideWholeAndTheStartReadsDefaults)
{
    test::ScopedEnglishTexts texts;
    // QFile creates a file but not the folder above it, so the folder must exist before the first
    // write.
    QDir().mkpath(folder_.filePath(QStringLiteral("Quorvanta")));
    const QString path = QSettings().fileName();
    // Replaces the whole file. The QFile closes as the lambda returns, so what was written is on
    // disk for the next call.
    auto write = [&](const QByteArray& contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    // Gives an empty array for a file that cannot be opened, the same as for an empty one.
    auto read = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_FALSE(app::setAsideOversizedSettingsFile(path, 100)) << "no file";
    // 17 bytes, well within the bound of 100 passed below.
    const QByteArray small = "[General]\nkept=1\n";
    write(small);
    EXPECT_FALSE(app::setAsideOversizedSettingsFile(path, 100));
    EXPECT_EQ(read(path), small);

    // 40 bytes of header and first key, then ten lines of 37 bytes and ten of 38: 790 in all, far
    // over the bound of 100.
    QByteArray large = "[General]\nApplication_firstLaunch=false\n";
    for (int i = 0; i < 20; ++i)
        large += "extra_" + QByteArray::number(i) + "=a value another program left\n";
    // The second pass finds the first name taken by the file the first pass moved, so it must end
    // at the numbered one.
    for (const QString& aside : {path + ".too-large", path + ".too-large-2"}) {
        write(large);
        const auto outcome = app::setAsideOversizedSettingsFile(path, 100);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->file, path);
        EXPECT_EQ(outcome->size, large.size());
        EXPECT_EQ(outcome->movedTo, aside);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(read(aside), large) << "moved whole, never over an earlier one";
        const QString message = app::oversizedSettingsMessage(*outcome);
        EXPECT_TRUE(message.contains(path) && message.contains(aside)) << message.toStdString();
        // Makes the second file differ from the first, so that overwriting the earlier one could
        // not go unnoticed.
        large += "one more=line\n";
    }
    // The added line is 14 bytes long: 790 + 14 = 804. The file from the first pass still has its
    // old size.
    EXPECT_EQ(read(path + ".too-large").size() + 14, read(path + ".too-large-2").size());
    // What reads the settings now finds the defaults.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Application_firstLaunch")));
    // The moved file said firstLaunch=false; a start that still read it would not count as the
    // first.
    EXPECT_TRUE(makeApplication()->isAbsolutelyFirstLaunch());

    // A file that cannot be moved stays, and says why.
    write(large);
    // Renaming a file needs write permission on its folder, not on the file. The permission is
    // given back before the assertions, since a failing one would leave the test with a folder
    // that cannot be cleaned up.
    ASSERT_EQ(::chmod(QFile::encodeName(folder_.filePath(QStringLiteral("Quorvanta"))).constData(), 0500), 0);
    const auto stuck = app::setAsideOversizedSettingsFile(path, 100);
    ::chmod(QFile::encodeName(folder_.filePath(QStringLiteral("Quorvanta"))).constData(), 0700);
    ASSERT_TRUE(stuck);
    // Root is not held back by the folder's permission bits, so the move can succeed there and
    // these checks would not apply.
    if (geteuid() != 0) {
        EXPECT_TRUE(stuck->movedTo.isEmpty());
        EXPECT_FALSE(stuck->failure.isEmpty());
        EXPECT_EQ(read(path), large);
        EXPECT_TRUE(app::oversizedSettingsMessage(*stuck).contains(stuck->failure));
    }
}

TEST_F(ApplicationTest, OnlyTheVeryFirstLaunchIsTheFirst)
{
    {
        // The scope ends this application before the next is made, as Qt allows one application
        // object at a time. The launch count survives in the settings.
        auto application = makeApplication();
        EXPECT_TRUE(application->isAbsolutelyFirstLaunch());
        EXPECT_EQ(application->stats().launchCount(), 1u);
    }
    {
        auto application = makeApplication();
        EXPECT_FALSE(application->isAbsolutelyFirstLaunch());
        EXPECT_EQ(application->stats().launchCount(), 2u);
        // Puts back the first-launch state in the settings, so the next start below counts as the
        // first again.
        application->resetAbsolutelyFirstLaunch();
    }
    auto application = makeApplication();
    EXPECT_TRUE(application->isAbsolutelyFirstLaunch());
}

TEST_F(ApplicationTest, LaunchPeriodCountsOnlyIntervalsOfEightHoursOrMore)
{
    // All four AppStats share these settings; constructing one counts a launch and stores its date
    // for the next to measure from.
    QSettings settings;
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    AppStats first(settings, start);
    EXPECT_EQ(first.launchCount(), 1u);
    AppStats second(settings, start.addSecs(7 * 3600));
    EXPECT_EQ(second.launchCount(), 2u);
    // Seven hours is below the limit, so there is no period and no count key yet, though the
    // launch itself was counted.
    EXPECT_EQ(second.launchPeriod(), 0.0);
    EXPECT_FALSE(settings.contains(QStringLiteral("ApplicationStats_launchPeriodCount")));
    AppStats third(settings, start.addSecs(16 * 3600));
    // Measured from the second launch, 16 - 7 = 9 hours: a launch too early to count still moves
    // the last launch date.
    EXPECT_EQ(third.launchPeriod(), 9.0 * 3600);
    EXPECT_EQ(settings.value(QStringLiteral("ApplicationStats_launchPeriodCount")).toInt(), 1);
    AppStats fourth(settings, start.addSecs(27 * 3600));
    // The new interval is 27 - 16 = 11 hours, and the period is the mean of the counted ones: (9 +
    // 11) / 2 = 10 hours.
    EXPECT_EQ(fourth.launchPeriod(), (11.0 * 3600 + 9.0 * 3600) / 2);
}

TEST_F(ApplicationTest, AnUnreadableLastLaunchDateMeasuresNoInterval)
{
    QSettings settings;
    settings.setValue(QStringLiteral("ApplicationStats_lastLaunchDate"), QStringLiteral("yesterday"));
    AppStats stats(settings, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(stats.launchPeriod(), 0.0);
    // The constructor has replaced the unreadable text with a date that parses, so the next launch
    // has something to measure from.
    EXPECT_TRUE(AppStats::parseDate(settings.value(QStringLiteral("ApplicationStats_lastLaunchDate")).toString())
                    .isValid());
}

// One crash: the counter in the settings before it, whether the program is started again, and the
// counter afterwards.
struct CrashCase {
    int storedCount;
    bool relaunches;
    int countAfter; // -1: removed
};

// Building on the fixture gives each case a settings folder of its own, so no counter carries over
// between cases.
class CrashSequence : public ApplicationTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashSequence, RelaunchesAtMostTwiceInARow)
{
    const CrashCase& c = GetParam();
    auto application = makeApplication();
    {
        QSettings settings;
        settings.setValue(QString::fromLatin1(CrashCatcher::kCrashSequenceKey), c.storedCount);
    }
    CrashCatcher catcher;
    std::vector<std::vector<std::string>> launched;
    int reports = 0;
    int terminations = 0;
    // Records the command line instead of starting a process; true reports the launch as done.
    catcher.setLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    catcher.setPresenter([&](const std::string&, const std::string&) {
        ++reports;
        return true;
    });
    // Takes the place of ending the process, so the code after a report still runs and can check
    // the outcome.
    catcher.setTerminator([&] { ++terminations; });
    catcher.setRelaunchArguments({"/some/folder"});

    catcher.reportExceptionInMainThread("std::runtime_error: boom", "#0 frame");
    // A second exception while the first is reported is not shown again.
    catcher.reportExceptionInMainThread("another", "#0 frame");

    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(catcher.isPostmortem());
    EXPECT_EQ(terminations, 1);
    // Stops the test on a mismatch, because launched[0] is read next.
    ASSERT_EQ(launched.size(), c.relaunches ? 1u : 0u);
    if (c.relaunches) {
        EXPECT_EQ(launched[0], CrashCatcher::relaunchArgv(application->applicationFilePath().toStdString(),
                                                          long(getpid()), {"/some/folder"}));
    }
    QSettings settings;
    if (c.countAfter < 0)
        EXPECT_FALSE(settings.contains(QString::fromLatin1(CrashCatcher::kCrashSequenceKey)));
    else
        EXPECT_EQ(settings.value(QString::fromLatin1(CrashCatcher::kCrashSequenceKey)).toInt(), c.countAfter);
}

// A counter of 0 or 1 goes up by one and the program restarts. At 2 it does not restart and the
// key is removed, so a later start by hand begins a new sequence.
INSTANTIATE_TEST_SUITE_P(Counter, CrashSequence,
                         ::testing::Values(CrashCase{0, true, 1}, CrashCase{1, true, 2}, CrashCase{2, false, -1}));

TEST_F(ApplicationTest, AnOrdinaryQuitOrRelaunchClearsTheCrashCounter)
{
    auto application = makeApplication();
    QSettings().setValue(QString::fromLatin1(CrashCatcher::kCrashSequenceKey), 1);
    CrashCatcher catcher;
    int launches = 0;
    catcher.setLauncher([&](const std::vector<std::string>&) { return ++launches, true; });
    catcher.setTerminator([] {});
    catcher.relaunch();
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(QSettings().contains(QString::fromLatin1(CrashCatcher::kCrashSequenceKey)));

    // Stored again because relaunch() has just removed it; terminate() has to clear it by itself.
    QSettings().setValue(QString::fromLatin1(CrashCatcher::kCrashSequenceKey), 1);
    catcher.terminate();
    EXPECT_FALSE(QSettings().contains(QString::fromLatin1(CrashCatcher::kCrashSequenceKey)));
}

TEST_F(ApplicationTest, IgnoredStackTracesAreNotReported)
{
    CrashCatcher catcher;
    int reports = 0;
    catcher.setPresenter([&](const std::string&, const std::string&) { return ++reports, false; });
    catcher.setTerminator([] {});
    // Set on the class rather than on this catcher, and before the report. The match is on part of
    // the trace: the frame below names libQuirkyPlugin.so.
    CrashCatcher::ignoreExceptionsWhoseStackTraceContains({"libQuirkyPlugin"});
    catcher.reportException("boom", "#3 libQuirkyPlugin.so 0x1 f()");
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(catcher.isPostmortem());
}

TEST_F(ApplicationTest, RelaunchArgumentsRoundTrip)
{
    const auto argv = CrashCatcher::relaunchArgv("/usr/bin/quorvanta", 4242, {"/a", "quorvanta:scan?path=/b"});
    // Holds pointers into the strings of argv, laid out as main() gets them, so argv must stay
    // alive and unchanged while they are used.
    std::vector<char*> raw;
    for (const std::string& each : argv)
        raw.push_back(const_cast<char*>(each.c_str()));
    long pid = 0;
    std::vector<std::string> rest;
    ASSERT_TRUE(CrashCatcher::parseRelaunchArguments(int(raw.size()), raw.data(), pid, rest));
    EXPECT_EQ(pid, 4242);
    EXPECT_EQ(rest, (std::vector<std::string>{"/a", "quorvanta:scan?path=/b"}));
    char program[] = "quorvanta";
    char flag[] = "--relaunch-after-pid";
    // The trailing letter makes the process id invalid, and the parse is refused rather than read
    // as 12.
    char bad[] = "12x";
    char* broken[] = {program, flag, bad};
    EXPECT_FALSE(CrashCatcher::parseRelaunchArguments(3, broken, pid, rest));
}

TEST_F(ApplicationTest, StackTracesNameTheirFrames)
{
    const std::string trace = currentStackTrace();
    EXPECT_NE(trace.find("#0 "), std::string::npos);
    EXPECT_EQ(stackTraceFromAddresses(nullptr, 0), "");
}

// Counts the mouse events that are delivered, so a count that stays at zero means the event was
// stopped on its way.
class CountingWidget : public QWidget {
public:
    int presses = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

TEST_F(ApplicationTest, InputBlocksNestAndDropInput)
{
    auto application = makeApplication();
    CountingWidget widget;
    widget.setMouseTracking(true);
    auto press = [&] {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent delivers before it returns, so the counter can be checked without running the
        // event loop.
        QApplication::sendEvent(&widget, &event);
    };
    application->blockUserInput();
    application->blockUserInput();
    // Two blocks less one leaves one, so input is still held back.
    application->unblockUserInput();
    EXPECT_TRUE(application->isUserInputBlocked());
    press();
    EXPECT_EQ(widget.presses, 0);
    application->unblockUserInput();
    EXPECT_FALSE(application->isUserInputBlocked());
    // One unblock too many leaves the count at zero instead of wrapping the unsigned number, and
    // input goes on arriving.
    application->unblockUserInput();
    EXPECT_EQ(application->blockUserInputCount(), 0u);
    press();
    EXPECT_EQ(widget.presses, 1);
}

// Counts close events and passes them on to QWidget, which accepts them, so a close that arrives
// also hides the window.
class ClosingWidget : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// The window manager's close (the close box, Alt+F4) arrives through the
// platform window, as QWindow::close sends it. Under a block it is held, the
// window stays; the block's end asks it again from the event loop, once, and
// only of a window still shown.
TEST_F(ApplicationTest, AWindowManagersCloseIsHeldUntilTheBlockEnds)
{
    auto application = makeApplication();
    ClosingWidget window;
    ClosingWidget hiddenMeanwhile;
    for (ClosingWidget* widget : {&window, &hiddenMeanwhile}) {
        widget->resize(100, 100);
        // windowHandle() is null until the platform window exists, and showing the widget creates
        // it.
        widget->show();
    }
    application->blockUserInput();
    application->blockUserInput();
    window.windowHandle()->close();
    // A second request under the same block; together they must lead to a single close.
    window.windowHandle()->close();
    hiddenMeanwhile.windowHandle()->close();
    QApplication::processEvents();
    EXPECT_EQ(window.closes, 0);
    EXPECT_TRUE(window.isVisible());
    hiddenMeanwhile.hide();
    application->unblockUserInput();
    QApplication::processEvents();
    EXPECT_EQ(window.closes, 0) << "still blocked";
    application->unblockUserInput();
    EXPECT_EQ(window.closes, 0) << "asked from the event loop, not beneath the code that blocked";
    QApplication::processEvents();
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hiddenMeanwhile.closes, 0);

    // Qt sends a close the application asks for through the platform window
    // too: it waits for the block's end the same way.
    window.show();
    application->blockUserInput();
    window.close();
    EXPECT_TRUE(window.isVisible());
    application->unblockUserInput();
    QApplication::processEvents();
    // One close from the first part and one from here.
    EXPECT_EQ(window.closes, 2);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ApplicationTest, FakeMouseMovesAreDroppedWhileBlockedAndOtherCustomEventsPass)
{
    auto application = makeApplication();
    QWidget window;
    window.resize(100, 100);
    auto* child = new CountingWidget;
    child->setParent(&window);
    // Without tracking, Qt sends a widget move events only while a button is down.
    child->setMouseTracking(true);
    child->setGeometry(0, 0, 100, 100);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The middle of the window, which the child covers entirely, so the move is the child's.
    QCursor::setPos(window.mapToGlobal(QPoint(50, 50)));

    application->blockUserInput();
    application->postFakeMouseMovedEventToWindow(&window);
    QApplication::processEvents();
    EXPECT_EQ(child->moves, 0);
    application->unblockUserInput();

    application->postFakeMouseMovedEventToWindow(&window);
    QApplication::processEvents();
    // One, not two: the move posted under the block was dropped, not kept for later as a close is.
    EXPECT_EQ(child->moves, 1);
}

TEST_F(ApplicationTest, AnalyticsConsentIsStoredAndAnnouncedOnChange)
{
    auto application = makeApplication();
    int announcements = 0;
    QObject::connect(application.get(), &app::Application::shareAnalyticsDidChange, [&] { ++announcements; });
    application->setShareAnalytics(false);
    // Consent starts out as false, so setting it to false changes nothing and is not announced.
    EXPECT_EQ(announcements, 0);
    application->setShareAnalytics(true);
    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(QSettings().value(QStringLiteral("Application_shareAnalyticsConsent")).toBool());
}

} // namespace
