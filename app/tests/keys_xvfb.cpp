// The keys of docs/KEYS.md pressed as a user presses them (run through
// scripts/with-xvfb.sh with openbox as the window manager): xdotool types
// into the application assembled as main() assembles it, on a scanned folder
// (keep/ with two files, junk/ with 1 MB, sub/deeper/). The first F11, held
// past the repeat delay, enters full screen once. Ctrl+Backspace
// collects without a countdown; Shift+Delete starts the countdown and Stop
// deletes nothing; Backspace and Alt+Left go back, Alt+Right forward, Alt+Up
// up; Ctrl+Up at the top shows the source page; Ctrl+O, Ctrl+Comma and F1
// open the Scan Folder dialog, Preferences and help.
// Then the same keys after menus: before each key a menu of the bar is opened
// with the pointer and closed with Escape, on both pages, at the topmost
// folder and below it; every key still does its command, and Qt never
// reports a key bound twice ("Ambiguous shortcut"). Space's preview lies
// wholly on its screen, also on one smaller than the preview (xrandr).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <memory>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/MainMenu.h"
#include "app/Application.h"
#include "app/StartUp.h"
#include "app/about/AboutWindowController.h"
#include "app/preferences/PreferencesWindowController.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "platform/desktop/PreviewWindow.h"
#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/ReportShown.h"
#include "app/tests/support/XvfbApplication.h"
#include "engine/tests/support/ScanFixtures.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/WindowManagerState.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryViewController.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

using test::runEventsUntil;

// What Qt says about keys bound twice, from the whole program.
QStringList& ambiguousKeyMessages()
{
    static QStringList messages;
    return messages;
}
QtMessageHandler previousMessageHandler = nullptr;
void recordAmbiguousKeys(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Ambiguous shortcut")))
        ambiguousKeyMessages().append(message);
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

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
        ambiguousKeyMessages().clear();
        previousMessageHandler = qInstallMessageHandler(recordAmbiguousKeys);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousMessageHandler);
        qputenv("PATH", savedPath_);
    }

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
    // Opens the next menu of the bar with the pointer, as a user does, and
    // closes it with Escape.
    void openAndEscapeNextMenu()
    {
        MainMenu* mainMenu = AppDelegate::singleton()->mainMenu();
        ASSERT_TRUE(mainMenu);
        const std::vector<QMenu*>& menus = mainMenu->menus();
        QMenu* menu = menus[nextMenu_++ % menus.size()];
        runEventsUntil([&] { return !application_->isUserInputBlocked() && !report().isUserInputBlocked(); }, 5000);
        activate(window().window());
        QMenuBar* bar = mainMenu->menuBar();
        const QPoint title = bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center());
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(title.x()),
                                                      QString::number(title.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")});
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::activePopupWidget() == menu; }, 5000))
            << "the menu " << menu->title().toStdString() << " did not open";
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(runEventsUntil([&] { return !QApplication::activePopupWidget(); }, 5000))
            << "Escape did not close " << menu->title().toStdString();
        movePointerAway();
    }
    // The pointer leaves the window, as a hand goes back to the keys: over
    // the page it would point at (and select) what lies under it.
    void movePointerAway()
    {
        const QRect frame = window().window()->frameGeometry();
        const QRect screen = window().window()->screen()->geometry();
        const QPoint away(frame.right() + 10 < screen.right() ? frame.right() + 10 : std::max(0, frame.left() - 10),
                          screen.bottom() - 5);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(away.x()),
                                                      QString::number(away.y())});
    }
    // A key after a menu was opened and closed with Escape.
    void keyAfterMenu(const char* keys)
    {
        openAndEscapeNextMenu();
        key(keys);
    }
    void closeWindowWithKey(QWidget* shown, const char* keys)
    {
        ASSERT_TRUE(shown);
        activate(shown);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        EXPECT_TRUE(runEventsUntil([&] { return !shown->isVisible(); }, 5000))
            << keys << " closes " << shown->windowTitle().toStdString();
    }

    DirectoryItem* child(DirectoryItem* parent, const std::string& name)
    {
        for (const auto& each : parent->childItems())
            if (each->name() == name && each->isDirectory())
                return static_cast<DirectoryItem*>(each.get());
        return nullptr;
    }

    size_t nextMenu_ = 0;
    test::TempDir dir_;
    std::string fixture_;
    QByteArray savedPath_;
};

// A held key's presses and releases as they reach the application, each
// counted once: at the window, which every key event passes before the
// focused widget (a press that runs a shortcut passes both only as
// ShortcutOverride). Counted, not told apart by time: the X server gives a
// repeat's release and press the time of the repeat, and on a busy machine
// the release of the key can come in the same millisecond as a repeat.
class HeldKeyEvents : public QObject {
public:
    explicit HeldKeyEvents(int key) : key_(key) { QCoreApplication::instance()->installEventFilter(this); }
    ~HeldKeyEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    size_t presses() const { return presses_; }
    size_t releases() const { return releases_; }
    // Every press was followed by its release: the key is up.
    bool released() const { return presses_ > 0 && releases_ == presses_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched->isWindowType() && event->spontaneous()
            && (type == QEvent::ShortcutOverride || type == QEvent::KeyRelease)
            && static_cast<QKeyEvent*>(event)->key() == key_)
            ++(type == QEvent::KeyRelease ? releases_ : presses_);
        return QObject::eventFilter(watched, event);
    }

private:
    int key_;
    size_t presses_ = 0;
    size_t releases_ = 0;
};

// The first F11 after the window shows, held past the repeat delay while the
// X server repeats it as a desktop does (after 300 ms, 30 a second): full
// screen, entered once. Qt holds back the repeats of a key that does not
// repeat, and on a busy machine it took some for new presses (their release
// came before the press in its queue): the window left full screen again.
// A short F11 then leaves full screen.
TEST_F(KeysTest, TheFirstF11HeldPastTheRepeatDelayEntersFullScreenOnce)
{
    window().window()->resize(1000, 680);
    window().showWindow();
    ASSERT_EQ(window().applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(window(), fixture_));
    ASSERT_FALSE(window().window()->isFullScreen());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"),
                                                         QStringLiteral("300"), QStringLiteral("30")}),
              0);
    // The server's own rate again for the tests that follow.
    const std::unique_ptr<void, void (*)(void*)> serverRate(
        this, [](void*) { QProcess::execute(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate")}); });
    MainMenu* mainMenu = AppDelegate::singleton()->mainMenu();
    ASSERT_TRUE(mainMenu);
    QAction* fullScreenKey = mainMenu->keyActionForItem(mainMenu->itemForAction("toggleFullScreen"));
    ASSERT_TRUE(fullScreenKey);
    int toggles = 0;
    // The application lives on into the next tests: the count ends with this
    // one, also when an assertion ends it early.
    QObject counting;
    QObject::connect(fullScreenKey, &QAction::triggered, &counting, [&toggles] { ++toggles; });

    runEventsUntil([&] { return !application_->isUserInputBlocked() && !report().isUserInputBlocked(); }, 5000);
    activate(window().window());
    {
        HeldKeyEvents f11(Qt::Key_F11);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("F11")});
        // The first press, then repeats for about a second and a half.
        const bool repeated = runEventsUntil([&] { return f11.presses() >= 48; }, 60000);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("F11")});
        ASSERT_TRUE(repeated) << "the held F11 reached the application " << f11.presses() << " times";
        ASSERT_TRUE(runEventsUntil([&] { return f11.released(); }, 30000))
            << "the release of F11 did not come: " << f11.presses() << " presses, " << f11.releases() << " releases";
    }
    fullScreenKey->disconnect(&counting);
    EXPECT_EQ(toggles, 1) << "the held F11 toggled full screen " << toggles << " times";
    EXPECT_TRUE(window().window()->isFullScreen()) << "the held F11 left the window not full screen";
    EXPECT_TRUE(runEventsUntil([&] {
        return window::isWindowFullScreenForWindowManager(window().window()).value_or(false);
    }, 15000)) << "the window manager does not hold the window full screen";

    key("F11");
    EXPECT_TRUE(runEventsUntil([&] { return !window().window()->isFullScreen(); }, 5000)) << "F11 leaves full screen";
    EXPECT_TRUE(runEventsUntil([&] {
        return !window::isWindowFullScreenForWindowManager(window().window()).value_or(true);
    }, 15000));
}

TEST_F(KeysTest, EveryKeyOfTheTableDoesItsCommand)
{
    window().window()->resize(1000, 680);
    window().showWindow();
    ASSERT_EQ(window().applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(window(), fixture_));
    ASSERT_TRUE(current());
    DirectoryItem* top = current();
    Collector& collector = controller()->source()->collector();

    // Ctrl+Backspace collects the selection, with no countdown.
    DirectoryItem* junk = child(top, "junk");
    ASSERT_TRUE(junk);
    movePointerAway();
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

TEST_F(KeysTest, EveryKeyWorksAfterAMenuWasClosedWithEscape)
{
    window().window()->resize(1000, 680);
    window().showWindow();
    ASSERT_EQ(window().applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(window(), fixture_));
    DirectoryItem* top = current();
    ASSERT_TRUE(top);
    DirectoryItem* sub = child(top, "sub");
    DirectoryItem* keep = child(top, "keep");
    ASSERT_TRUE(sub && keep);
    SelectionController& selection = *report().selectionController();
    Collector& collector = controller()->source()->collector();

    // ---- The report page, at its topmost folder.
    DirectoryItem* junk = child(top, "junk");
    ASSERT_TRUE(junk);
    // Collecting, the countdown and stopping it.
    selection.selectItemFromSummary(junk, false);
    keyAfterMenu("ctrl+BackSpace");
    ASSERT_EQ(collector.collectedItems().size(), 1u) << "Ctrl+Backspace collects";
    keyAfterMenu("shift+Delete");
    ASSERT_TRUE(controller()->isCountingDown()) << "Shift+Delete starts the countdown";
    report().stopCountdown(nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return !controller()->isCountingDown(); }));
    report().collecting()->removeAllFromCollector(nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return collector.isEmpty(); }));

    keyAfterMenu("ctrl+a");
    EXPECT_FALSE(selection.checkedSummaryItems().empty()) << "Ctrl+A checks the list's items";
    selection.uncheckAllSummaryItems();

    selection.selectItemFromSummary(keep, false);
    keyAfterMenu("Return");
    EXPECT_EQ(current(), keep) << "Return opens the selected folder";
    keyAfterMenu("BackSpace");
    EXPECT_EQ(current(), top) << "Backspace goes back";
    keyAfterMenu("alt+Right");
    EXPECT_EQ(current(), keep) << "Alt+Right goes forward";
    keyAfterMenu("alt+Left");
    EXPECT_EQ(current(), top) << "Alt+Left goes back";
    keyAfterMenu("ctrl+bracketright");
    EXPECT_EQ(current(), keep) << "Ctrl+] goes forward";
    keyAfterMenu("ctrl+bracketleft");
    EXPECT_EQ(current(), top) << "Ctrl+[ goes back";
    keyAfterMenu("ctrl+Right");
    EXPECT_EQ(current(), keep) << "Ctrl+Right goes forward";
    keyAfterMenu("ctrl+Left");
    EXPECT_EQ(current(), top) << "Ctrl+Left goes back";
    report().setCurrentDirectory(sub);
    keyAfterMenu("alt+Up");
    EXPECT_EQ(current(), top) << "Alt+Up goes up";
    report().setCurrentDirectory(sub);
    keyAfterMenu("ctrl+Up");
    EXPECT_EQ(current(), top) << "Ctrl+Up goes up";

    // Space previews the selected file; Escape closes the preview.
    report().setCurrentDirectory(keep);
    ASSERT_FALSE(keep->childItems().empty());
    selection.selectItemFromSummary(keep->childItems().front().get(), false);
    keyAfterMenu("space");
    PreviewWindow& preview = PreviewWindow::singleton();
    EXPECT_TRUE(runEventsUntil([&] { return preview.isVisible(); }, 5000)) << "Space previews";
    if (preview.isVisible()) {
        const QRect screen = preview.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(preview.frameGeometry())) << "the preview lies wholly on its screen";
        const std::string shot = test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN),
                                                      test::screenshotPath(QStringLiteral("xvfb_preview_placed.png")));
        EXPECT_TRUE(shot.empty()) << shot;
        preview.closePreview();
        runEventsUntil([&] { return !preview.isVisible(); }, 5000);
    }
    report().setCurrentDirectory(top);

    // Down moves the selection in the list.
    selection.selectItemFromSummary(keep, false);
    Item* before = selection.selectedSummaryItem();
    keyAfterMenu("Down");
    EXPECT_NE(selection.selectedSummaryItem(), before) << "Down moves in the list";

    // F11 enters full screen and leaves it for the size the window had.
    const QSize normal = window().window()->size();
    keyAfterMenu("F11");
    EXPECT_TRUE(runEventsUntil([&] { return window().window()->isFullScreen(); }, 5000)) << "F11 enters full screen";
    key("F11");
    EXPECT_TRUE(runEventsUntil([&] { return !window().window()->isFullScreen(); }, 5000)) << "F11 leaves full screen";
    EXPECT_TRUE(runEventsUntil([&] { return window().window()->size() == normal; }, 5000))
        << "back to the size before full screen";

    // Ctrl+Shift+Up at the topmost folder: the source page.
    keyAfterMenu("ctrl+shift+Up");
    ASSERT_TRUE(runEventsUntil([&] { return window().isShowingSourceListPage() && !window().isSlidingPages(); }))
        << "Ctrl+Shift+Up shows the source page";

    // ---- The source page.
    keyAfterMenu("ctrl+o");
    window::SourcePageController& sources = *window().sourcePageViewController();
    ASSERT_TRUE(runEventsUntil([&] { return sources.scanFolderDialog() && sources.scanFolderDialog()->isVisible(); }, 5000))
        << "Ctrl+O opens Scan Folder";
    sources.scanFolderDialog()->reject();
    ASSERT_TRUE(runEventsUntil([&] { return !sources.scanFolderDialog(); }));

    keyAfterMenu("ctrl+comma");
    QWidget* preferences = PreferencesWindowController::singleton().window();
    ASSERT_TRUE(runEventsUntil([&] { return preferences && preferences->isVisible(); }, 5000)) << "Ctrl+Comma opens Preferences";
    closeWindowWithKey(preferences, "Escape");
    keyAfterMenu("ctrl+comma");
    ASSERT_TRUE(runEventsUntil([&] { return preferences->isVisible(); }, 5000));
    closeWindowWithKey(preferences, "ctrl+w");
    AboutWindowController::show();
    QWidget* about = AboutWindowController::singleton().window();
    ASSERT_TRUE(runEventsUntil([&] { return about && about->isVisible(); }, 5000));
    closeWindowWithKey(about, "Escape");
    AboutWindowController::show();
    ASSERT_TRUE(runEventsUntil([&] { return about->isVisible(); }, 5000));
    closeWindowWithKey(about, "ctrl+w");

    keyAfterMenu("F1");
    QFile record(QString::fromStdString(dir_ / "xdg-open.record"));
    EXPECT_TRUE(runEventsUntil([&] { return record.exists() && record.size() > 0; }, 10000)) << "F1 opens help";

    // Ctrl+R rescans the folder viewed last, which finds a new file.
    test::writeFile(fixture_ + "/new.txt", 10);
    auto hasNewFile = [&] {
        DirectoryItem* tree = controller()->source()->topmostDirectory();
        if (!tree || controller()->isScanning() || controller()->isWaiting())
            return false;
        for (const auto& each : tree->childItems())
            if (each->name() == "new.txt")
                return true;
        return false;
    };
    keyAfterMenu("ctrl+r");
    EXPECT_TRUE(runEventsUntil(hasNewFile)) << "Ctrl+R rescans";

    EXPECT_TRUE(ambiguousKeyMessages().isEmpty()) << ambiguousKeyMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(fs::exists(fixture_ + "/junk/big.bin"));
}

// A long list scrolled with the wheel: its rows end at the title's lower edge
// and never show through the title (a picture of the X screen).
TEST_F(KeysTest, AScrolledListEndsUnderItsTitle)
{
    const std::string many = dir_ / "Many";
    test::makeDirectory(many);
    for (int i = 0; i < 80; ++i)
        test::writeFile(many + "/file" + std::to_string(i) + ".bin", 4096 * (i + 1));
    window().window()->resize(1000, 680);
    window().showWindow();
    ASSERT_EQ(window().applicationOpenFile(many), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(window(), many));
    QWidget* list = report().summaryViewController()->view();
    ASSERT_TRUE(list);
    activate(window().window());
    const QPoint middle = list->mapToGlobal(QPoint(list->width() / 2, list->height() / 2));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(middle.x()),
                                                  QString::number(middle.y()), QStringLiteral("click"),
                                                  QStringLiteral("--repeat"), QStringLiteral("6"), QStringLiteral("5")});
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::string shot = test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN),
                                                  test::screenshotPath(QStringLiteral("xvfb_list_scrolled_under_title.png")));
    EXPECT_TRUE(shot.empty()) << shot;
}

// The X screen at another size, as RandR sets it (xrandr), until the end of
// the scope; Qt's screen follows before the constructor returns.
class ScreenSizeScope {
public:
    explicit ScreenSizeScope(QSize size) { ok_ = setSize(size); }
    ~ScreenSizeScope() { setSize(QSize(1280, 800)); }
    bool ok() const { return ok_; }

private:
    static bool setSize(QSize size)
    {
        const QString mode = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const QString w = QString::number(size.width()), h = QString::number(size.height());
        // Xvfb has one output, "screen", with the mode it started in; other
        // sizes need a mode of their own.
        QProcess modes;
        modes.start(QStringLiteral("xrandr"), {QStringLiteral("--query")});
        modes.waitForFinished(10000);
        const QString known = QString::fromLocal8Bit(modes.readAllStandardOutput());
        if (!known.contains(QLatin1Char(' ') + mode + QLatin1Char(' '))) {
            QProcess::execute(QStringLiteral("xrandr"),
                              {QStringLiteral("--newmode"), mode, QStringLiteral("0"), w, QStringLiteral("0"),
                               QStringLiteral("0"), QStringLiteral("0"), h, QStringLiteral("0"), QStringLiteral("0"),
                               QStringLiteral("0")});
            QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--addmode"), QStringLiteral("screen"), mode});
        }
        if (QProcess::execute(QStringLiteral("xrandr"),
                              {QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--mode"), mode})
            != 0)
            return false;
        // The window manager's work area follows the screen.
        return runEventsUntil(
            [&] {
                QScreen* screen = QGuiApplication::primaryScreen();
                return screen->geometry().size() == size && screen->availableGeometry().size() == size;
            },
            10000);
    }
    bool ok_ = false;
};

// On a screen smaller than the preview (640x480), the preview shrinks to lie
// wholly on it, frame included, over a main window larger than the screen.
TEST_F(KeysTest, OnAScreenSmallerThanThePreviewThePreviewLiesWhollyOnIt)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        << "xrandr is missing (package x11-xserver-utils)";
    window().window()->resize(1000, 680);
    window().showWindow();
    ASSERT_EQ(window().applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(window(), fixture_));
    DirectoryItem* keep = child(current(), "keep");
    ASSERT_TRUE(keep && !keep->childItems().empty());
    report().setCurrentDirectory(keep);
    Item* picked = keep->childItems().front().get();
    const auto rowOnScreen = [&] {
        const std::optional<QPointF> row = report().summaryViewController()->windowLocationOfItem(picked, false);
        return row ? window().window()->mapToGlobal(row->toPoint()) : QPoint(-1, -1);
    };
    // The window, larger than the small screen, moved so that the file's row
    // lies in the small screen's middle.
    const QSize small(640, 480);
    const QPoint middle(small.width() / 2, small.height() / 2);
    ASSERT_NE(rowOnScreen(), QPoint(-1, -1));
    window().window()->move(window().window()->pos() + middle - rowOnScreen());
    runEventsUntil([&] { return rowOnScreen() == middle; }, 5000);

    ScreenSizeScope screenSize(small);
    ASSERT_TRUE(screenSize.ok()) << "the X screen did not take 640x480";
    // The file's row clicked, as a user picks it, and the pointer left on it.
    const QPoint at = rowOnScreen();
    ASSERT_TRUE(QRect(QPoint(0, 0), small).contains(at)) << "the row lies on the small screen";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                  QString::number(at.y()), QStringLiteral("click"),
                                                  QStringLiteral("1")});
    ASSERT_TRUE(runEventsUntil([&] { return report().selectionController()->selectedSummaryItem() == picked; }, 5000));
    key("space");
    PreviewWindow& preview = PreviewWindow::singleton();
    ASSERT_TRUE(runEventsUntil([&] { return preview.isVisible(); }, 5000)) << "Space previews";
    // Framed: the window manager's frame is known once it took the window.
    runEventsUntil([&] { return preview.frameGeometry() != preview.geometry(); }, 5000);
    QDeadlineTimer settle(500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QRect screen = preview.screen()->availableGeometry();
    EXPECT_EQ(screen.size(), small);
    EXPECT_NE(preview.frameGeometry(), preview.geometry()) << "the window manager framed the preview";
    EXPECT_TRUE(screen.contains(preview.frameGeometry()))
        << "the preview lies wholly on its screen: " << preview.frameGeometry().x() << ","
        << preview.frameGeometry().y() << " " << preview.frameGeometry().width() << "x"
        << preview.frameGeometry().height();
    // Xvfb keeps its frame buffer at the size it started with: the screen
    // is its top left corner.
    const QString file = test::screenshotPath(QStringLiteral("xvfb_preview_small_screen.png"));
    const std::string shot = test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file);
    ASSERT_TRUE(shot.empty()) << shot;
    const QImage whole(file);
    ASSERT_FALSE(whole.isNull());
    EXPECT_TRUE(whole.copy(QRect(QPoint(0, 0), small)).save(file));
    preview.closePreview();
    runEventsUntil([&] { return !preview.isVisible(); }, 5000);
}

} // namespace
} // namespace qv::app
