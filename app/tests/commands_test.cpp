/*
 * Drives the application delegate together with a real main window and checks how it answers URLs,
 * folder paths, key presses, menu validation and requests to quit. The base fixture builds both
 * afresh for each test. The quit tests give that window their own source controllers with faked
 * scans and deletions, so a test decides what counts as running. A question to the user shows up
 * in the global list of alerts; a test reads it there and answers it by cancelling the sheet with
 * a button's code. The menu separator and modifier tests use neither fixture.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MainMenuActionProxy.h"
#include "uikit/controls/MenuAlternator.h"
#include "app/MenuSeparators.h"
#include "app/UrlCommand.h"
#include "chart/TPRing.h"
#include "engine/items/DirectoryItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/TextTable.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/Source.h"
#include "sources/VolumeSourceList.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

// The delegate is built on a reference to the window, so the window is made first and must be
// destroyed last.
class CommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureWindowTestApplication(); }

    void SetUp() override
    {
        window_ = std::make_unique<window::MainWindowController>(std::make_shared<VolumeSourceList>());
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        // Counting calls in place of quitting lets a test tell that quitting went through exactly
        // once, and go on checking afterwards.
        delegate_->setQuitHandler([this] { ++quits_; });
        delegate_->applicationWillFinishLaunching();
    }

    void TearDown() override
    {
        // Cancelling a sheet takes its alert out of the global list, so the loop walks a copy,
        // whose shared pointers also keep each alert alive during the call. This happens while the
        // delegate and the window still exist.
        for (const auto& alert : std::vector(SkinnedAlert::globalInstances()))
            alert->cancelSheet(SkinnedAlert::AbortReturn);
        // The delegate refers to the window and so goes first.
        delegate_.reset();
        window_.reset();
    }

    // Makes the folder below the test's temporary one and returns its full path. A folder that is
    // already there is no error.
    std::string folder(const std::string& name)
    {
        const std::string path = dir_ / name;
        fs::create_directories(path);
        return path;
    }

    // The alerts shown now.
    static std::vector<std::shared_ptr<SkinnedAlert>> alerts() { return SkinnedAlert::globalInstances(); }

    test::PrivateSettings settings_;
    test::TempDir dir_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
    int quits_ = 0;
};

// ---- URL commands -----------------------------------------------------------------

TEST_F(CommandsTest, UrlCommandsScanOnlyWellFormedScanRequests)
{
    // Both readings of "a+b" exist on disk, so a wrong decoding shows as the wrong path and not as
    // a missing folder.
    const std::string plus = folder("a+b");
    folder("a b");
    const QString base = QString::fromStdString(dir_.path());
    using window::PathRefusal;
    struct Case {
        QString url;
        PathRefusal refusal; // None: a command is made
    };
    // The rows also fix the order of the checks: "path=a=b" is relative as well, yet it is refused
    // as an unknown command, so the malformed query is found before the path is judged. Scheme and
    // command match in any case, while the form with "//" does not match.
    const std::vector<Case> cases = {
        {QStringLiteral("quorvanta:scan?path=") + base + QStringLiteral("/a%2Bb"), PathRefusal::None},
        {QStringLiteral("QUORVANTA:SCAN?path=") + base + QStringLiteral("/a%2Bb"), PathRefusal::None},
        {QStringLiteral("quorvanta://scan?path=") + base + QStringLiteral("/a%2Bb"), PathRefusal::UnknownCommand},
        {QStringLiteral("quorvanta:scan?path=a=b"), PathRefusal::UnknownCommand},
        {QStringLiteral("quorvanta:scan"), PathRefusal::UnknownCommand},
        {QStringLiteral("quorvanta:erase?path=") + base, PathRefusal::UnknownCommand},
        {QStringLiteral("other:scan?path=") + base, PathRefusal::UnknownCommand},
        {QStringLiteral("quorvanta:"), PathRefusal::UnknownCommand},
        // The caller's working folder is not the instance's: only absolute paths.
        {QStringLiteral("quorvanta:scan?path=a%2Bb"), PathRefusal::RelativeUrlPath},
        {QStringLiteral("quorvanta:scan?path=./a%2Bb"), PathRefusal::RelativeUrlPath},
        {QStringLiteral("quorvanta:scan?path=") + base + QStringLiteral("&path=/etc"), PathRefusal::RepeatedUrlKey},
        {QStringLiteral("quorvanta:scan?path=") + base + QStringLiteral("/a%00b"), PathRefusal::NulInUrl},
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so a factory that leaves the refusal unwritten
        // fails the comparison below.
        PathRefusal refusal = PathRefusal::WindowBusy;
        const auto command = UrlCommandFactory::factoryCommandWithUrl(c.url, &refusal);
        EXPECT_EQ(command != nullptr, c.refusal == PathRefusal::None) << c.url.toStdString();
        EXPECT_EQ(refusal, c.refusal) << c.url.toStdString();
        if (command) {
            EXPECT_EQ(command->commandType(), UrlCommandProtocol::kScanCommand);
        } else {
            // Only refused URLs go to the delegate here, which must give the same reason as the
            // factory. The accepted ones would start a scan and wait for the loop further down.
            EXPECT_EQ(delegate_->getUrl(c.url), c.refusal) << c.url.toStdString();
        }
    }
    // "%2B" stays a plus sign; a plain "+" is a blank.
    const auto plusCommand = UrlCommandFactory::factoryCommandWithUrl(QStringLiteral("quorvanta:scan?path=") + base + "/a%2Bb");
    // The path belongs to the concrete command, so the cast also checks which kind the factory
    // made.
    auto* scan = dynamic_cast<ScanFolderUrlCommand*>(plusCommand.get());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->path().toStdString(), plus);
    const auto blankCommand = UrlCommandFactory::factoryCommandWithUrl(QStringLiteral("quorvanta:scan?path=") + base + "/a+b");
    auto* blank = dynamic_cast<ScanFolderUrlCommand*>(blankCommand.get());
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->path().toStdString(), dir_ / "a b");

    window::SourcePageController& page = *window_->sourcePageViewController();
    // The first two rows name the same folder, so the single row expected below also shows that
    // asking twice adds no second source.
    for (const Case& c : cases)
        delegate_->getUrl(c.url);
    EXPECT_TRUE(page.controllerForPath(plus)) << "the folder named a+b is scanned";
    EXPECT_EQ(page.rowCount(), 1u) << "no other URL scanned anything";
}

// ---- Opening paths ----------------------------------------------------------------

TEST_F(CommandsTest, OpeningRefusesLoopsMissingPathsFilesAndSeveralPaths)
{
    const std::string target = folder("target");
    // A symbolic link may name a target that does not exist yet, so the first can point at the
    // second. Once both exist, each leads to the other and neither can be resolved.
    fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
    fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
    fs::create_symlink(target, dir_ / "link");
    test::writeFile(dir_ / "plain", 10);

    EXPECT_FALSE(delegate_->applicationOpenFile(QString::fromStdString(dir_ / "loop-a")));
    EXPECT_FALSE(delegate_->applicationOpenFile(QString::fromStdString(dir_ / "missing")));
    EXPECT_FALSE(delegate_->applicationOpenFile(QString::fromStdString(dir_ / "plain")));
    window::PathRefusal refusal = window::PathRefusal::None;
    // The same folder given twice is still refused: the number of paths counts, not the number of
    // different folders.
    EXPECT_EQ(delegate_->applicationOpenFiles({QString::fromStdString(target), QString::fromStdString(target)},
                                              &refusal),
              AppDelegate::kOpenFailure);
    EXPECT_EQ(refusal, window::PathRefusal::OneFolderAtATime);
    // None of the refusals above may leave a source behind.
    EXPECT_EQ(window_->sourcePageViewController()->rowCount(), 0u);

    // A link to a folder scans the folder it names.
    EXPECT_EQ(delegate_->applicationOpenFiles({QString::fromStdString(dir_ / "link")}), AppDelegate::kOpenSuccess);
    // Looked up by the target's path, since the source is kept under the folder the link leads to
    // and not under the link's own name.
    EXPECT_TRUE(window_->sourcePageViewController()->controllerForPath(target));
}

TEST_F(CommandsTest, AFolderWhoseSourceCountsDownIsRefused)
{
    const std::string path = folder("counted");
    ASSERT_EQ(window_->applicationOpenFile(path), window::MainWindowController::kOpenFileScan);
    SourceController* controller = window_->sourcePageViewController()->controllerForPath(path);
    ASSERT_TRUE(controller);
    // Wait for the scan to end, then collect something and count down.
    QEventLoop loop;
    // The nested loop lets the end of the scan be delivered. Each turn lasts about 10 ms, so 2000
    // turns give up after some 20 seconds and the assertion below reports it.
    for (int i = 0; i < 2000 && (controller->isScanning() || controller->isWaiting()); ++i) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_FALSE(controller->isScanning());
    DirectoryItem* tree = controller->source()->topmostDirectory();
    ASSERT_TRUE(tree);
    // Collects the whole tree by its top folder, which gives the countdown something to delete.
    controller->source()->collector().setCollectedItems({Ref<Item>(tree)});
    controller->startCountdown();
    ASSERT_TRUE(controller->isCountingDown());
    EXPECT_EQ(window_->applicationOpenFile(path), window::MainWindowController::kOpenFileRefused);
    SourceController* existing = nullptr;
    // No path comes back, but the controller that stands in the way is still handed out, so a
    // caller can point to it.
    EXPECT_FALSE(window_->scannablePathFromPath(path, &existing));
    EXPECT_EQ(existing, controller);
    // Stopped before the collector is emptied, so that no countdown runs over an empty collection.
    controller->stopCountdown();
    controller->source()->collector().setCollectedItems({});
    // The source is still open here and the path is accepted, so being open already was not what
    // refused it above.
    EXPECT_EQ(window_->scannablePathFromPath(path), path);
}

TEST_F(CommandsTest, TheLogKeysListTheRunningScansFromTheirDispatchers)
{
    const std::string path = folder("busy");
    for (int i = 0; i < 30; ++i) {
        const fs::path sub = fs::path(path) / ("sub" + std::to_string(i));
        fs::create_directories(sub);
        test::writeFile(sub / "file", 100);
    }
    // Guards the lines, as the sink may be called from a scan's thread as well as from the test's
    // own.
    std::mutex mutex;
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    // The scan's end reaches the page through the main queue: until then the
    // source still holds its running request.
    ASSERT_EQ(window_->applicationOpenFile(path), window::MainWindowController::kOpenFileScan);
    SourceController* controller = window_->sourcePageViewController()->controllerForPath(path);
    ASSERT_TRUE(controller && controller->isScanning());
    // Either key must write the whole listing, so the lines are cleared before each one.
    for (const Qt::Key key : {Qt::Key_L, Qt::Key_M}) {
        {
            // The lock ends with this block, before the key is sent. The sink takes the same
            // mutex, which is not recursive, so holding it through the key press would deadlock.
            std::lock_guard lock(mutex);
            lines.clear();
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_TRUE(delegate_->rewriteCommandKeyEvent(window_->window(), &press)) << "the key is taken";
        // Nothing waits here: the whole listing must have been written by the time the key call
        // returns.
        std::lock_guard lock(mutex);
        const auto logged = [&](const std::string& text) {
            // Compares whole lines, so the blank at the end of the first text counts too.
            return std::find(lines.begin(), lines.end(), text) != lines.end();
        };
        EXPECT_TRUE(logged("===== Logging folders being scanned: "));
        EXPECT_TRUE(logged("===== Source busy"));
        EXPECT_TRUE(logged("List of currently scanned paths:")) << "the scan's dispatcher lists its tasks";
        EXPECT_TRUE(logged("(End of the list)"));
    }
    // The sink refers to this test's local variables and so is taken away before they go.
    setLogSink(nullptr);
    controller->cancelScan();
}

// ---- Quitting -----------------------------------------------------------------------

class QuitTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        volume_ = test::makeVolume("/mnt/quit-test", 0, 0, "nvme9n1");
        // The window asks this function for its controllers, so folders added later in a test are
        // seen too. It hands out plain pointers, which hold only while controllers_ owns the
        // objects.
        window_->setSourceControllersProvider([this] {
            std::vector<SourceController*> result;
            for (const auto& controller : controllers_)
                result.push_back(controller.get());
            return result;
        });
    }
    void TearDown() override
    {
        // Emptied before the window goes: the provider then returns an empty list and no pointer
        // to a destroyed controller.
        controllers_.clear();
        CommandsTest::TearDown();
        // Work the window left posted still holds the sources; run it, so
        // that each source (and its tree's colouring thread) ends here.
        views_.clear();
        sources_.clear();
        QCoreApplication::processEvents();
    }

    // Adds a source whose scan is already finished, with a tree of one file, and a controller
    // bound to it. The source gets its tree before the binding, so the controller meets a complete
    // model.
    test::TestFolderController& addFolder(const std::string& name)
    {
        auto source = test::TestFolderSource::create(folder(name), volume_);
        source->setDisplayName(name);
        auto tree = fixture::directory(source->path(), {fixture::file("x", 30)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        source->setTopmostDirectory(tree);
        auto controller = std::make_shared<test::TestFolderController>(clock_);
        controller->useFakeScans = true;
        controller->useFakeDeletions = true;
        // The controller keeps the view's address. views_ is a list, so adding more folders does
        // not move the earlier views, as a vector would.
        controller->bindToModel(source, &views_.emplace_back());
        sources_.push_back(source);
        controllers_.push_back(controller);
        // Stays valid when more folders are added: the vector may move its shared pointers, but
        // not the controllers they own.
        return *controller;
    }
    // A tree from addFolder has exactly one child, so its front is everything there is to collect.
    // The tree must not be empty.
    static void collectAll(test::TestFolderController& controller)
    {
        DirectoryItem* tree = controller.source()->topmostDirectory();
        controller.source()->collector().setCollectedItems({tree->childItems().front()});
    }

    // Given to every controller added here. It moves only when a test advances it, so the real
    // time a test takes does not run a countdown down.
    dispatch::ManualClock clock_;
    std::shared_ptr<VolumeSource> volume_;
    std::list<test::RecordingView> views_;
    std::vector<std::shared_ptr<Source>> sources_;
    std::vector<std::shared_ptr<test::TestFolderController>> controllers_;
};

TEST_F(QuitTest, NothingRunningQuitsAtOnceAndClosingNeedsNoQuestion)
{
    addFolder("idle");
    // With one idle source the handler is called within this call, and no alert comes first.
    delegate_->terminate();
    EXPECT_EQ(quits_, 1);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(delegate_->isTerminating());
    EXPECT_TRUE(delegate_->mainWindowShouldClose());
}

TEST_F(QuitTest, OnlyTheDeletionWarningShowsNamingTheDeletingSource)
{
    test::TestFolderController& scanning = addFolder("Scanning Folder");
    test::TestFolderController& deleting = addFolder("Deleting Folder");
    scanning.enqueueScanAsAdmin(false);
    collectAll(deleting);
    deleting.startDeletion();
    ASSERT_TRUE(deleting.isDeleting());
    // A queued scan counts as much as one that has begun, so either state will do.
    ASSERT_TRUE(scanning.isScanning() || scanning.isWaiting());

    window_->showWindow();
    // Later means that the question stands and the answer decides. The deletion outranks the scan
    // that also runs, so there is one alert and it leaves the scanning source out.
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(alerts().size(), 1u);
    const auto alert = alerts().front();
    EXPECT_EQ(alert->messageText().toStdString(), localizedString("MainWindow", "Main_Alert_QuitWarning_Deleting_Title"));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Deleting Folder")));
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("Scanning Folder")));
    if (alert->window())
        test::saveScreenshot(alert->window()->grab().toImage(), QStringLiteral("quit_warning_deleting.png"));

    // Cancel keeps running.
    alert->cancelSheet(SkinnedAlert::FirstButtonReturn);
    EXPECT_EQ(quits_, 0);
    EXPECT_FALSE(delegate_->isTerminating());

    // Quit quits without asking again.
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(alerts().size(), 1u);
    // The first button is Cancel and the next code is Quit.
    alerts().front()->cancelSheet(SkinnedAlert::FirstButtonReturn + 1);
    EXPECT_EQ(quits_, 1);
    EXPECT_TRUE(delegate_->isTerminating());
    // The scan and the deletion still run, but after a confirmed Quit nothing is asked again.
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Now);
    EXPECT_TRUE(alerts().empty());
}

// A running deletion is asked about before a countdown, naming its own
// source: only it is cut short by quitting. Once it has ended, the question
// that stands is the held countdown's, which says that nothing is deleted.
TEST_F(QuitTest, ARunningDeletionIsAskedAboutBeforeAHeldCountdown)
{
    // Added and started before the deleting folder, so the deletion is asked about first because
    // of its kind and not because of its place in the list.
    test::TestFolderController& counting = addFolder("Counting Folder");
    test::TestFolderController& deleting = addFolder("Deleting Folder");
    collectAll(counting);
    counting.startCountdown();
    ASSERT_TRUE(counting.isCountingDown());
    collectAll(deleting);
    deleting.startDeletion();
    ASSERT_TRUE(deleting.isDeleting());

    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->messageText().toStdString(),
              localizedString("MainWindow", "Main_Alert_QuitWarning_Deleting_Title"));
    EXPECT_TRUE(alerts().front()->informativeText().contains(QStringLiteral("Deleting Folder")));
    EXPECT_FALSE(alerts().front()->informativeText().contains(QStringLiteral("Counting Folder")));
    EXPECT_TRUE(counting.isCountdownPaused()) << "the question holds every countdown";
    alerts().front()->cancelSheet(SkinnedAlert::FirstButtonReturn);
    EXPECT_FALSE(counting.isCountdownPaused());

    ASSERT_TRUE(deleting.lastFakeDeletion);
    deleting.lastFakeDeletion->finishDeletingAll();
    // The end of the deletion is delivered by moving the clock and then running the main queue. A
    // tenth of a second is too short to end the countdown, which is checked below.
    clock_.advance(dispatch::fromSeconds(0.1));
    dispatch::MainLoop::drain();
    ASSERT_FALSE(deleting.isDeleting());
    ASSERT_TRUE(counting.isCountingDown()) << "the countdown was held while the question stood, not stopped";
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->messageText().toStdString(),
              localizedString("MainWindow", "Main_Alert_QuitWarning_CountdownHeld_Title"));
    EXPECT_TRUE(alerts().front()->informativeText().contains(QStringLiteral("Counting Folder")));
    EXPECT_TRUE(counting.isCountdownPaused());
    alerts().front()->cancelSheet(SkinnedAlert::FirstButtonReturn);
    EXPECT_EQ(quits_, 0);
}

TEST_F(QuitTest, ScanBeforeCollectorAndACollectorAlone)
{
    // This folder also comes first in the list, and still the scan in the second one is asked
    // about first.
    test::TestFolderController& collecting = addFolder("Collecting");
    collectAll(collecting);
    test::TestFolderController& scanning = addFolder("Busy");
    scanning.enqueueScanAsAdmin(false);
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->messageText().toStdString(),
              localizedString("MainWindow", "Main_Alert_QuitWarning_Scanning_Title"));
    alerts().front()->cancelSheet(SkinnedAlert::FirstButtonReturn);

    // With the scan cancelled, the same request now falls through to the collector that is not
    // empty.
    scanning.cancelScanCommand();
    ASSERT_FALSE(scanning.isScanning() || scanning.isWaiting());
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts().front()->messageText().toStdString(),
              localizedString("MainWindow", "Main_Alert_QuitWarning_NonEmptyCollector_Title"));
    EXPECT_TRUE(alerts().front()->informativeText().contains(QStringLiteral("Collecting")));
    alerts().front()->cancelSheet(SkinnedAlert::FirstButtonReturn);
    EXPECT_EQ(quits_, 0);
}

TEST_F(CommandsTest, ToolWindowsAndTheWindowsOwnSheetsDoNotCountAsOtherWindows)
{
    QWidget* main = window_->window();
    window_->showWindow();
    // Has no parent, so it is a top-level window of its own; its type as a tool window is what
    // leaves it out of the count.
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    EXPECT_TRUE(AppDelegate::isLastWindow(main));
    QDialog sheet(main);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    EXPECT_TRUE(AppDelegate::isLastWindow(main));
    // A plain widget without a parent is an ordinary window and does count.
    QWidget other;
    other.show();
    EXPECT_FALSE(AppDelegate::isLastWindow(main));
    // Closing the last window asks the quit question: nothing runs, so it may.
    other.hide();
    // The tool window and the sheet are still open and do not stand in the way.
    EXPECT_TRUE(delegate_->mainWindowShouldClose());
    EXPECT_TRUE(delegate_->isTerminating());
}

TEST_F(CommandsTest, TheSourceRowsReachTheDelegateWhileItLives)
{
    // The singleton is held under the base class in the outer namespace, so the pointer is cast to
    // that type before comparing.
    EXPECT_EQ(qv::AppDelegate::singleton(), static_cast<qv::AppDelegate*>(delegate_.get()));
    // Destroying the delegate clears the singleton, so nobody is left with a dangling pointer.
    // TearDown then resets an empty pointer, which does nothing.
    delegate_.reset();
    EXPECT_EQ(qv::AppDelegate::singleton(), nullptr);
}

// ---- Keys and menus -----------------------------------------------------------------

class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<std::pair<int, QString>> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.emplace_back(event->key(), event->text());
        // An accepted key stops here; an ignored one would travel on to the parent, which for one
        // recorder is the main window.
        event->accept();
    }
};

TEST_F(CommandsTest, CtrlLeftBecomesABracketOnlyInTheMainWindow)
{
    // Owned by the main window through its parent. The other recorder is a window of its own.
    auto* inMain = new KeyRecorder(window_->window());
    KeyRecorder other;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    // True means the press was taken. Its replacement is delivered during the call, so exactly one
    // key has arrived below: the bracket, without the arrow.
    EXPECT_TRUE(delegate_->rewriteCommandKeyEvent(inMain, &press));
    ASSERT_EQ(inMain->keys.size(), 1u);
    EXPECT_EQ(inMain->keys[0].first, Qt::Key_BracketLeft);
    EXPECT_EQ(inMain->keys[0].second, QStringLiteral("["));

    QKeyEvent again(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_FALSE(delegate_->rewriteCommandKeyEvent(&other, &again));
    EXPECT_TRUE(other.keys.empty());

    // Shift or Alt keep the key; Ctrl+Right is "]".
    EXPECT_TRUE(delegate_->processCommandKeyDown(Qt::Key_Left, Keyboard::ShiftModifier, true).replaceChars.isEmpty());
    EXPECT_TRUE(delegate_->processCommandKeyDown(Qt::Key_Left, Keyboard::OptionModifier, true).replaceChars.isEmpty());
    // Ctrl is implied in these calls, so 0 means that no further modifier is held.
    EXPECT_EQ(delegate_->processCommandKeyDown(Qt::Key_Right, 0, true).replaceChars, QStringLiteral("]"));
    // Going up impossible (the report page is hidden): Ctrl+Up, and Alt+Up
    // with it, becomes Ctrl+Shift+Up before the shortcuts see it, in the main
    // window only. Where going up is possible, the main-menu table shows.
    const auto up = delegate_->processCommandKeyDown(Qt::Key_Up, 0, true);
    EXPECT_TRUE(up.addShift);
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                            Qt::KeyboardModifiers(Qt::AltModifier)}) {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Up, modifiers);
        EXPECT_TRUE(delegate_->keyIsRewrittenBeforeShortcuts(inMain, &override));
        EXPECT_FALSE(delegate_->keyIsRewrittenBeforeShortcuts(&other, &override));
    }
    QKeyEvent shiftUp(QEvent::ShortcutOverride, Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    // With Shift already held there is nothing to add, so the key passes unchanged.
    EXPECT_FALSE(delegate_->keyIsRewrittenBeforeShortcuts(inMain, &shiftUp));
    EXPECT_TRUE(delegate_->processCommandKeyDown(Qt::Key_L, Keyboard::OptionModifier | Keyboard::ShiftModifier, false)
                    .consume);
}

TEST(MenuSeparatorsTest, SeparatorsWithoutItemsBetweenThemHide)
{
    QMenu menu;
    QAction* s0 = menu.addSeparator();
    menu.addAction(QStringLiteral("one"));
    QAction* s2 = menu.addSeparator();
    QAction* s3 = menu.addSeparator();
    menu.addAction(QStringLiteral("two"));
    QAction* s5 = menu.addSeparator();
    hideExtraSeparators(&menu);
    // The menu reads separator, "one", separator, separator, "two", separator. The first has no
    // item before it, the fourth entry directly follows another separator and the last has no item
    // after it, so only s2 stays.
    EXPECT_FALSE(s0->isVisible());
    EXPECT_TRUE(s2->isVisible());
    EXPECT_FALSE(s3->isVisible());
    EXPECT_FALSE(s5->isVisible());

    // A hidden item does not count.
    menu.actions()[1]->setVisible(false);
    // With "one" hidden, s2 has no visible item before it and goes the way of s0. Calling again
    // works from what is visible now.
    hideExtraSeparators(&menu);
    EXPECT_FALSE(s2->isVisible());
}

class RecordingAlternatorDelegate : public MenuAlternatorDelegate {
public:
    void menuAlternatorDidTrack(MenuAlternator&, bool option, bool command, bool control) override
    {
        reports.push_back({option, command, control});
    }
    std::vector<std::array<bool, 3>> reports;
};

TEST(MenuAlternatorTest, ReportsOnOpeningAndOnEachTrackedChange)
{
    QMenu menu;
    MenuAlternator alternator;
    RecordingAlternatorDelegate delegate;
    uint64_t flags = Keyboard::OptionModifier;
    // Read afresh through the reference, so setting flags stands for a change on the keyboard. The
    // events below only prompt the alternator to look again.
    alternator.setModifierSource([&flags] { return flags; });
    alternator.setMenu(&menu);
    alternator.setDelegate(&delegate);

    // Emitted by hand, so the menu counts as opening without being shown.
    emit menu.aboutToShow();
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_EQ(delegate.reports[0], (std::array<bool, 3>{true, false, false}));

    flags = 0;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    // sendEvent delivers before it returns, so the report can be checked at once.
    QCoreApplication::sendEvent(&menu, &release);
    ASSERT_EQ(delegate.reports.size(), 2u);
    EXPECT_EQ(delegate.reports[1], (std::array<bool, 3>{false, false, false}));

    // Shift counts as Alt (Qt closes a menu on Alt, window managers take
    // Alt with a click); Shift with Alt is no further change.
    flags = Keyboard::ShiftModifier;
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&menu, &shift);
    ASSERT_EQ(delegate.reports.size(), 3u);
    EXPECT_EQ(delegate.reports[2], (std::array<bool, 3>{true, false, false}));
    // Shift alone already reported {true, false, false}. With Alt added the three values stay the
    // same, so no fourth report comes.
    flags = Keyboard::ShiftModifier | Keyboard::OptionModifier;
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(&menu, &alt);
    EXPECT_EQ(delegate.reports.size(), 3u) << "Alt with Shift is no change";

    // Every opening reports once more.
    emit menu.aboutToHide();
    // The flags are as they were at the last report, so the fourth one comes from the opening
    // alone.
    emit menu.aboutToShow();
    EXPECT_EQ(delegate.reports.size(), 4u);
}

TEST_F(CommandsTest, CloseIsDisabledWhileASheetIsAttached)
{
    QWidget* main = window_->window();
    window_->showWindow();
    QApplication::setActiveWindow(main);
    QAction close;
    // The action is in no menu and has no connection: this property alone tells the delegate which
    // command to validate.
    close.setProperty("qvAction", QByteArray("close"));
    EXPECT_TRUE(delegate_->validateMenuItem(&close));
    QDialog sheet(main);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    // The sheet is made the active window, as it would be for a user. Close must go by the sheet
    // on the main window.
    QApplication::setActiveWindow(&sheet);
    EXPECT_FALSE(delegate_->validateMenuItem(&close));
    sheet.hide();
    QApplication::setActiveWindow(main);
    // The answer is worked out anew at each call, so hiding the sheet is enough to bring Close
    // back.
    EXPECT_TRUE(delegate_->validateMenuItem(&close));
}

} // namespace
} // namespace qv::app

