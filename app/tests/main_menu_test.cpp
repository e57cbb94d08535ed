// The main menu of the assembled application (offscreen): the real
// AppDelegate, main window and both pages on a scanned folder (keep/ with two
// files, junk/ with 1 MB, sub/deeper/). In each state every item's enabled
// state, title and check mark are checked as the opening menu shows them, and
// items run from the menu and from their keys. What they do is seen where the
// process meets the outside: a fake org.freedesktop.FileManager1 on a private
// session bus, fake programs on PATH that record their arguments and folder,
// the windows shown, the PNG written, and a countdown whose Stop deletes
// nothing. The Alt alternates of the Scan menu and of a source row's menu
// follow the Alt key while the menu is open.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <filesystem>
#include <map>
#include <set>

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MainMenuActionProxy.h"
#include "app/about/AboutWindowController.h"
#include "app/preferences/PreferencesWindowController.h"
#include "chart/TreePieView.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/MainWindowKeys.h"
#include "engine/tests/support/ScanFixtures.h"
#include "sources/ScanQueueController.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/SourceTexts.h"
#include "sources/VolumeSourceList.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/controls/MenuAlternator.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/SourceRowView.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/ReportPageMenuCommands.h"
#include "window/report/SelectionController.h"
#include "window/tests/support/PrivateSessionBus.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
    void ShowItemProperties(const QStringList&, const QString&) {}
};

// The program's session bus, in place before anything connects to it.
class SessionBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        bus = std::make_unique<test::PrivateSessionBus>(QStringLiteral("qv-menu-bus"));
        if (!bus->address().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    void TearDown() override { bus.reset(); }
    std::unique_ptr<test::PrivateSessionBus> bus;
};
SessionBusEnvironment* const sessionBus =
    static_cast<SessionBusEnvironment*>(::testing::AddGlobalTestEnvironment(new SessionBusEnvironment));

using test::runEventsUntil;

const std::vector<QByteArray> kActions = {
    "scanFolder", "close", "terminate", "selectAll", "showPreferences", "rescanSourceAsLastTime",
    "rescanSourceAsAdmin", "rescanSourceAsNormalUser", "rescanCurrentFolder", "moveAllToCollector",
    "removeAllFromCollector", "deleteCollected", "goBack", "goForward", "goUp", "showSourcePage", "showInFinder",
    "openInTerminal", "expandSmallerObjects", "alwaysExpandSmallerObjects", "makeScreenshot", "makeMiniature",
    "launchDiskUtility", "showHelp", "openProductHomePage", "openProductX", "openProductTermsOfUse",
    "openProductPrivacyPolicy", "provideFeedback", "requestSupport", "checkForUpdates", "showAbout"};

// Enabled whenever the main window is in front.
// The social page has no address by default, so its item stays off.
const std::set<QByteArray> kApplicationWide = {
    "close", "terminate", "showPreferences", "launchDiskUtility", "showHelp", "openProductHomePage",
    "openProductTermsOfUse", "openProductPrivacyPolicy", "provideFeedback", "requestSupport",
    "checkForUpdates", "showAbout"};

class MainMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::ensureWindowTestApplication();
        // Home (the chart pictures) and the fake programs first on PATH, set
        // once for the whole program: sources look up their icons on worker
        // threads, which read the environment, so it never changes while a
        // test's sources (or the last test's) may be at work.
        static test::TempDir suiteDir;
        home_ = suiteDir / "home";
        bin_ = suiteDir / "bin";
        fs::create_directories(home_);
        fs::create_directories(bin_);
        qputenv("HOME", QByteArray::fromStdString(home_));
        qputenv("PATH", QByteArray::fromStdString(bin_) + ":" + qgetenv("PATH"));
    }

    void SetUp() override
    {
        fs::remove_all(home_ + "/Pictures");
        for (const char* program : {"x-terminal-emulator", "gnome-disks", "xdg-open"})
            writeRecorder(program);

        if (sessionBus->bus && sessionBus->bus->isConnected()) {
            QDBusConnection server = sessionBus->bus->serverConnection();
            server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager_,
                                  QDBusConnection::ExportAllSlots);
            server.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        }

        fixture_ = dir_ / "Fixture";
        test::makeCommandFixture(fixture_);

        window_ = std::make_unique<window::MainWindowController>(volumes_);
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        delegate_->setQuitHandler([this] { ++quits_; });
        delegate_->applicationWillFinishLaunching();
        // The offscreen platform reports the modifiers of the last key event
        // as held (Shift after Ctrl+Shift+Up): the menus here open with none.
        if (auto* alternator = qobject_cast<MenuAlternator*>(
                menu().scanMenu()->property(MenuAlternator::kObservedProperty).value<QObject*>()))
            alternator->setModifierSource([] { return uint64_t(0); });
        window_->window()->resize(1000, 680);
        window_->showWindow();
        window_->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window()));
    }

    void TearDown() override
    {
        for (const auto& alert : std::vector(SkinnedAlert::globalInstances()))
            alert->cancelSheet(SkinnedAlert::AbortReturn);
        if (sessionBus->bus && sessionBus->bus->isConnected())
            sessionBus->bus->serverConnection().unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        delegate_.reset();
        window_.reset();
    }

    // A program that writes its arguments and working folder to <name>.record.
    void writeRecorder(const char* name)
    {
        const std::string script = bin_ + "/" + name;
        QFile file(QString::fromStdString(script));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"$@\" > '%1.record'\n")
                       .arg(QString::fromStdString(dir_ / name))
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The recorded folder and arguments of a fake program, once it ran.
    QStringList record(const char* name)
    {
        QFile file(QString::fromStdString(dir_ / (std::string(name) + ".record")));
        if (!runEventsUntil([&] { return file.exists() && file.size() > 0; }, 10000) || !file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        file.close();
        file.remove();
        return lines;
    }

    MainMenu& menu() { return *delegate_->mainMenu(); }
    QAction* item(const QByteArray& action) { return menu().itemForAction(action); }
    window::ReportPageController& report() { return *window_->reportPageViewController(); }
    window::SourcePageController& sources() { return *window_->sourcePageViewController(); }
    SourceController* controller() { return sources().controllerForPath(fixture_); }

    QMenu* menuOf(QAction* action)
    {
        for (QMenu* each : menu().menus())
            if (each->actions().contains(action))
                return each;
        return nullptr;
    }
    // As the user opens the item's menu.
    void openMenuOf(QAction* action)
    {
        QMenu* owner = menuOf(action);
        ASSERT_TRUE(owner);
        emit owner->aboutToShow();
        emit owner->aboutToHide();
    }
    // Opens the item's menu and clicks the item: false when it was disabled.
    bool fromMenu(const QByteArray& action)
    {
        QAction* each = item(action);
        if (!each)
            return false;
        openMenuOf(each);
        if (!each->isEnabled() || !each->isVisible())
            return false;
        each->trigger();
        QCoreApplication::processEvents();
        return true;
    }
    // Presses a key in the main window, as the window system delivers it.
    void press(const QKeySequence& keys) { test::pressInMainWindow(window_->window(), keys); }

    struct Expected {
        std::set<QByteArray> enabled;
        std::map<QByteArray, QString> titles;
        std::map<QByteArray, bool> checked;
    };
    // Every item as the opening menu shows it.
    void expectMenu(const char* state, const Expected& expected)
    {
        SCOPED_TRACE(state);
        for (const QByteArray& action : kActions) {
            QAction* each = item(action);
            ASSERT_TRUE(each) << action.constData();
            openMenuOf(each);
            const bool enabled = kApplicationWide.count(action) || expected.enabled.count(action);
            EXPECT_EQ(each->isEnabled(), enabled) << action.constData();
            if (auto title = expected.titles.find(action); title != expected.titles.end()) {
                EXPECT_EQ(MainMenu::itemTitle(each), title->second) << action.constData();
            }
            if (auto check = expected.checked.find(action); check != expected.checked.end()) {
                EXPECT_TRUE(each->isCheckable()) << action.constData();
                EXPECT_EQ(each->isChecked(), check->second) << action.constData();
            }
        }
        for (QAction* each : menu().itemsForAction("addCloudAccount")) {
            openMenuOf(each);
            EXPECT_EQ(each->isEnabled(), expected.enabled.count("addCloudAccount") > 0);
        }
    }

    DirectoryItem* child(DirectoryItem* parent, const std::string& name)
    {
        for (const auto& each : parent->childItems())
            if (each->name() == name && each->isDirectory())
                return static_cast<DirectoryItem*>(each.get());
        return nullptr;
    }
    DirectoryItem* current() { return report().currentDirectory(); }
    void finishSlide()
    {
        window_->finishSlide();
        QCoreApplication::processEvents();
    }
    // Opens the fixture and waits for its report.
    void scanFixture()
    {
        ASSERT_EQ(window_->applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
        ASSERT_TRUE(runEventsUntil([&] { return window_->isShowingReportPage(); }));
        finishSlide();
        ASSERT_TRUE(current());
    }
    static QString rescanTitle(const char* key, const std::string& name)
    {
        QString format = QString::fromStdString(localizedString("MainWindow", key));
        return format.replace(QStringLiteral("%@"), QString::fromStdString(name));
    }
    bool windowShown(const char* objectOrTitle)
    {
        for (QWidget* each : QApplication::topLevelWidgets())
            if (each->isVisible()
                && (each->objectName() == QLatin1String(objectOrTitle) || each->windowTitle() == QLatin1String(objectOrTitle)))
                return true;
        return false;
    }

    test::PrivateSettings settings_;
    test::TempDir dir_;
    std::shared_ptr<VolumeSourceList> volumes_ = std::make_shared<VolumeSourceList>();
    std::string fixture_;
    static inline std::string home_;
    static inline std::string bin_;
    RecordingFileManager fileManager_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
    int quits_ = 0;
};

TEST_F(MainMenuTest, EveryItemInEveryStateFromTheMenuAndFromItsKey)
{
    // ---- The source page before any scan: nothing was viewed yet.
    expectMenu("source page, nothing scanned",
               {{"scanFolder", "addCloudAccount"},
                {{"rescanSourceAsLastTime", QString::fromStdString(localizedString("MainWindow", "Main_Menu_RescanAsLastTimeNone"))}},
                {}});
    // Scan Folder… from its key and from the menu shows the dialog.
    press(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(sources().scanFolderDialog());
    EXPECT_TRUE(sources().scanFolderDialog()->isVisible());
    sources().scanFolderDialog()->reject();
    ASSERT_TRUE(runEventsUntil([&] { return !sources().scanFolderDialog(); }));
    EXPECT_TRUE(fromMenu("scanFolder"));
    ASSERT_TRUE(sources().scanFolderDialog());
    test::saveScreenshot(sources().scanFolderDialog()->grab().toImage(), QStringLiteral("main_menu_scan_folder.png"));
    sources().scanFolderDialog()->reject();
    ASSERT_TRUE(runEventsUntil([&] { return !sources().scanFolderDialog(); }));

    // ---- The report page, fresh.
    scanFixture();
    const QString fixtureUri = QUrl::fromLocalFile(QString::fromStdString(fixture_)).toString();
    Expected fresh{{"rescanSourceAsLastTime", "rescanCurrentFolder", "moveAllToCollector", "showSourcePage", "selectAll",
                    "showInFinder", "openInTerminal", "alwaysExpandSmallerObjects", "makeScreenshot",
                    "makeMiniature"},
                   {{"rescanSourceAsLastTime", rescanTitle("Main_Menu_RescanAsLastTime", "Fixture")}},
                   {{"alwaysExpandSmallerObjects", false}}};
    expectMenu("report page, fresh", fresh);
    test::saveScreenshot(window_->window()->grab().toImage(), QStringLiteral("main_menu_report_page.png"));

    // Reveal and terminal reach the desktop with the current folder.
    if (sessionBus->bus && sessionBus->bus->isConnected()) {
        EXPECT_TRUE(fromMenu("showInFinder"));
        ASSERT_TRUE(runEventsUntil([&] { return !fileManager_.shown.isEmpty(); }, 10000));
        EXPECT_EQ(fileManager_.shown, QStringList{fixtureUri});
    }
    EXPECT_TRUE(fromMenu("openInTerminal"));
    EXPECT_EQ(record("x-terminal-emulator").value(0).toStdString(), fs::canonical(fixture_).string());
    EXPECT_TRUE(fromMenu("launchDiskUtility"));
    EXPECT_FALSE(record("gnome-disks").isEmpty());

    // The chart pictures: the column as shown, and the chart at 512 by 512,
    // each through a save dialog that offers its own name in the pictures
    // folder; an alert says where each went.
    const QString pictures = QString::fromStdString(home_ + "/Pictures");
    QDir().mkpath(pictures);
    auto* commands = qobject_cast<window::ReportPageMenuCommands*>(
        delegate_->menuActionProxy().target(MainMenuActionProxy::Target::ReportPage));
    ASSERT_TRUE(commands);
    auto saveThroughDialog = [&](const QByteArray& action, const QString& name) {
        EXPECT_TRUE(fromMenu(action));
        QFileDialog* dialog = commands->chartPictureDialog();
        EXPECT_TRUE(dialog && dialog->isVisible()) << action.constData() << " asks where to save";
        if (!dialog)
            return QString();
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
        const QString offered = dialog->selectedFiles().value(0);
        EXPECT_EQ(QFileInfo(offered).fileName(), name);
        EXPECT_EQ(QDir(QFileInfo(offered).absolutePath()).canonicalPath(), QDir(pictures).canonicalPath());
        QMetaObject::invokeMethod(dialog, "accept");
        QCoreApplication::processEvents();
        EXPECT_EQ(SkinnedAlert::globalInstances().size(), 1u) << "the saved place is said";
        if (!SkinnedAlert::globalInstances().empty()) {
            const auto alert = SkinnedAlert::globalInstances().front();
            EXPECT_TRUE(alert->informativeText().contains(offered)) << alert->informativeText().toStdString();
            alert->cancelSheet(SkinnedAlert::FirstButtonReturn);
        }
        return offered;
    };
    const QString picture = saveThroughDialog("makeScreenshot", QStringLiteral("Fixture chart.png"));
    QImage column(picture);
    ASSERT_FALSE(column.isNull());
    EXPECT_EQ(column.height(), report().treePieViewController()->treePieView()->height());
    test::saveScreenshot(column, QStringLiteral("main_menu_chart_picture.png"));
    const QString miniature = saveThroughDialog("makeMiniature", QStringLiteral("Fixture chart miniature.png"));
    EXPECT_EQ(QImage(miniature).size(), QSize(512, 512));
    EXPECT_EQ(QImage(picture).size(), column.size()) << "the miniature leaves the picture alone";
    test::saveScreenshot(QImage(miniature), QStringLiteral("main_menu_chart_miniature.png"));
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files),
              (QStringList{"Fixture chart miniature.png", "Fixture chart.png"}))
        << "written whole under their names, nothing left beside them";
    window_->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window()));

    // Always Expand toggles its check mark.
    EXPECT_TRUE(fromMenu("alwaysExpandSmallerObjects"));
    expectMenu("always expanding", {fresh.enabled, {}, {{"alwaysExpandSmallerObjects", true}}});
    EXPECT_TRUE(fromMenu("alwaysExpandSmallerObjects"));

    // Up at the topmost folder does nothing; the windows come up.
    DirectoryItem* top = current();
    press(QKeySequence(Qt::CTRL | Qt::Key_Up));
    press(QKeySequence(Qt::ALT | Qt::Key_Up));
    EXPECT_EQ(current(), top);
    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(PreferencesWindowController::singleton().window()->isVisible());
    PreferencesWindowController::singleton().window()->close();
    EXPECT_TRUE(fromMenu("showPreferences"));
    EXPECT_TRUE(PreferencesWindowController::singleton().window()->isVisible());
    PreferencesWindowController::singleton().window()->close();
    EXPECT_TRUE(fromMenu("showAbout"));
    EXPECT_TRUE(AboutWindowController::singleton().window()->isVisible());
    AboutWindowController::singleton().window()->close();
    window_->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window()));

    // ---- After opening sub/.
    DirectoryItem* sub = child(top, "sub");
    ASSERT_TRUE(sub);
    report().setCurrentDirectory(sub);
    ASSERT_EQ(current(), sub);
    Expected inSub = fresh;
    inSub.enabled.insert({"goBack", "goUp"});
    expectMenu("after opening sub/", inSub);

    // ---- After Back.
    EXPECT_TRUE(fromMenu("goBack"));
    ASSERT_EQ(current(), top);
    Expected afterBack = fresh;
    afterBack.enabled.insert("goForward");
    expectMenu("after Back", afterBack);

    // Back, Forward and Up from every key and from the menu.
    EXPECT_TRUE(fromMenu("goForward"));
    EXPECT_EQ(current(), sub);
    press(QKeySequence(Qt::Key_Backspace));
    EXPECT_EQ(current(), top) << "Backspace goes back";
    press(QKeySequence(Qt::ALT | Qt::Key_Right));
    EXPECT_EQ(current(), sub) << "Alt+Right goes forward";
    press(QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(current(), top) << "Alt+Left goes back";
    press(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    EXPECT_EQ(current(), sub) << "Ctrl+] goes forward";
    press(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    EXPECT_EQ(current(), top) << "Ctrl+[ goes back";
    report().setCurrentDirectory(sub);
    press(QKeySequence(Qt::ALT | Qt::Key_Up));
    EXPECT_EQ(current(), top) << "Alt+Up goes up";
    report().setCurrentDirectory(sub);
    press(QKeySequence(Qt::CTRL | Qt::Key_Up));
    EXPECT_EQ(current(), top) << "Ctrl+Up goes up";
    report().setCurrentDirectory(sub);
    EXPECT_TRUE(fromMenu("goUp"));
    EXPECT_EQ(current(), top);
    // From here on the history holds earlier folders.
    afterBack.enabled.erase("goForward");
    afterBack.enabled.insert("goBack");

    // ---- Move All and Remove All; then junk/ alone collected.
    Collector& collector = controller()->source()->collector();
    EXPECT_TRUE(fromMenu("moveAllToCollector"));
    EXPECT_EQ(collector.collectedItems().size(), 3u);
    EXPECT_TRUE(fromMenu("removeAllFromCollector"));
    EXPECT_TRUE(collector.isEmpty());
    DirectoryItem* junk = child(top, "junk");
    ASSERT_TRUE(junk);
    report().selectionController()->selectItemFromSummary(junk, false);
    report().collecting()->moveToCollector();
    ASSERT_EQ(collector.collectedItems().size(), 1u);
    report().selectionController()->unselectItemToCurrentDirectory(top);
    Expected collected = afterBack;
    collected.enabled.insert({"removeAllFromCollector", "deleteCollected"});
    expectMenu("with junk/ collected", collected);

    // ---- The countdown, from the key and from the menu; Stop deletes nothing.
    press(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    ASSERT_TRUE(controller()->isCountingDown()) << "Shift+Delete starts the countdown";
    Expected countingDown{{"showSourcePage", "selectAll", "showInFinder", "openInTerminal", "alwaysExpandSmallerObjects",
                           "makeScreenshot", "makeMiniature", "goBack"},
                          {},
                          {}};
    expectMenu("during the countdown", countingDown);
    report().stopCountdown(nullptr);
    EXPECT_FALSE(controller()->isCountingDown());
    EXPECT_TRUE(fromMenu("deleteCollected"));
    EXPECT_TRUE(controller()->isCountingDown());
    report().stopCountdown(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(fixture_ + "/junk/big.bin")) << "Stop deletes nothing";
    EXPECT_EQ(fs::file_size(fixture_ + "/junk/big.bin"), uintmax_t(1 << 20));

    // ---- Back on the source page (Ctrl+Shift+Up), the fixture viewed last.
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    finishSlide();
    ASSERT_TRUE(window_->isShowingSourceListPage());
    expectMenu("source page",
               {{"scanFolder", "addCloudAccount", "rescanSourceAsLastTime"},
                {{"rescanSourceAsLastTime", rescanTitle("Main_Menu_RescanAsLastTime", "Fixture")}},
                {}});

    // Rescan from its key: the fixture scans again and finds a new file.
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
    ASSERT_FALSE(hasNewFile());
    press(QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(runEventsUntil(hasNewFile)) << "Ctrl+R rescans the folder viewed last";

    // Quitting and closing with junk/ collected ask first.
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(quits_, 0);
    ASSERT_EQ(SkinnedAlert::globalInstances().size(), 1u) << "the collector holds items";
    SkinnedAlert::globalInstances().front()->cancelSheet(SkinnedAlert::FirstButtonReturn);
}

TEST_F(MainMenuTest, EveryKeyHasOneBindingAndItsItemShowsIt)
{
    // Every shortcut of the main window and of its menus, counted.
    std::map<QString, int> bindings;
    QList<QAction*> actions = window_->window()->findChildren<QAction*>();
    for (QMenu* each : menu().menus())
        actions += each->actions();
    for (QAction* action : actions)
        for (const QKeySequence& keys : action->shortcuts())
            ++bindings[keys.toString(QKeySequence::PortableText)];
    for (const auto& [keys, count] : bindings)
        EXPECT_EQ(count, 1) << keys.toStdString() << " is bound " << count << " times";
    // The items bind none, and each shows the first key of its window action.
    for (QMenu* each : menu().menus()) {
        for (QAction* item : each->actions()) {
            EXPECT_TRUE(item->shortcuts().isEmpty()) << item->text().toStdString();
            QAction* key = menu().keyActionForItem(item);
            if (!key)
                continue;
            const QString shown = key->shortcuts().front().toString(QKeySequence::NativeText);
            EXPECT_EQ(MainMenu::itemKeys(item), shown);
            EXPECT_TRUE(item->text().endsWith(QLatin1Char('\t') + shown)) << item->text().toStdString();
        }
    }
    // A held F11 toggles full screen once, not on each repeat.
    QAction* fullScreen = menu().keyActionForItem(item("toggleFullScreen"));
    ASSERT_TRUE(fullScreen);
    EXPECT_FALSE(fullScreen->autoRepeat());
    // A title set by a validation keeps the key shown.
    QAction* rescan = item("rescanSourceAsLastTime");
    rescan->setText(QStringLiteral("Rescan Something"));
    EXPECT_EQ(MainMenu::itemTitle(rescan), QStringLiteral("Rescan Something"));
    EXPECT_TRUE(rescan->text().endsWith(QStringLiteral("\tCtrl+R"))) << rescan->text().toStdString();
}

// The fixture on a volume that may be scanned as administrator.
class AlternatesTest : public MainMenuTest {
protected:
    void SetUp() override
    {
        auto volume = test::makeVolume(dir_.path(), 0, 0, "");
        volume->diskProperties()->setScannableAsAdmin(true);
        volumes_->insertSource(volume, 0);
        MainMenuTest::SetUp();
    }
};

TEST_F(AlternatesTest, AltSwitchesTheAdministratorRescanInTheScanMenuAndInARowMenu)
{
    scanFixture();
    SourceController* viewed = controller();
    ASSERT_TRUE(viewed);
    uint64_t flags = 0;
    auto alternatorOf = [](QMenu* menu) {
        return qobject_cast<MenuAlternator*>(menu->property(MenuAlternator::kObservedProperty).value<QObject*>());
    };
    auto altKey = [&](QMenu* menu, bool down) {
        flags = down ? Keyboard::OptionModifier : 0;
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Alt,
                        down ? Qt::AltModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &event);
    };

    // The Scan menu: Rescan, and with Alt the full administrator rescan.
    QMenu* scan = menu().scanMenu();
    MenuAlternator* alternator = alternatorOf(scan);
    ASSERT_TRUE(alternator);
    alternator->setModifierSource([&flags] { return flags; });
    QAction* admin = item("rescanSourceAsAdmin");
    QAction* again = item("rescanSourceAsLastTime");
    emit scan->aboutToShow();
    EXPECT_EQ(MainMenu::itemTitle(admin), rescanTitle("Main_Menu_RescanAsAdminQuick", "Fixture"));
    EXPECT_FALSE(admin->isVisible());
    EXPECT_TRUE(again->isVisible());
    altKey(scan, true);
    EXPECT_EQ(MainMenu::itemTitle(admin), rescanTitle("Main_Menu_RescanAsAdminFull", "Fixture"));
    EXPECT_TRUE(admin->isVisible());
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(viewed->rescanAsAdminMenuMode(), 1u);
    altKey(scan, false);
    EXPECT_EQ(MainMenu::itemTitle(admin), rescanTitle("Main_Menu_RescanAsAdminQuick", "Fixture"));
    EXPECT_EQ(viewed->rescanAsAdminMenuMode(), 0u);
    // Shift shows the alternates as Alt does (Alt closes a menu, and window
    // managers take Alt with a click).
    flags = Keyboard::ShiftModifier;
    {
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QCoreApplication::sendEvent(scan, &shift);
    }
    EXPECT_TRUE(admin->isVisible());
    EXPECT_TRUE(item("rescanSourceAsNormalUser")->isVisible());
    EXPECT_FALSE(again->isVisible());
    altKey(scan, false);
    EXPECT_FALSE(admin->isVisible());
    emit scan->aboutToHide();
    // The alternate's key does not depend on what the menu showed last.
    EXPECT_TRUE(menu().keyActionForKeys(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)));
    EXPECT_TRUE(menu().keyActionForItem(admin)->isEnabled());

    // A source row's menu, open, follows Alt the same way.
    window_->showSourcePage();
    finishSlide();
    window::SourceRowView* row = sources().rowViewForController(viewed);
    ASSERT_TRUE(row);
    QMenu* rowMenu = row->menuFor(viewed->overviewButtonMenu());
    ASSERT_TRUE(rowMenu);
    MenuAlternator* rowAlternator = alternatorOf(rowMenu);
    ASSERT_TRUE(rowAlternator);
    rowAlternator->setModifierSource([&flags] { return flags; });
    SourceMenuItem* rowAdmin = viewed->rescanAsAdminMenuItem();
    ASSERT_TRUE(rowAdmin);
    const std::string full = SourcePageString("Source_Menu_RescanAsAdminFull");
    const std::string quick = SourcePageString("Source_Menu_RescanAsAdminQuick");
    emit rowMenu->aboutToShow();
    EXPECT_EQ(rowAdmin->title, quick);
    altKey(rowMenu, true);
    EXPECT_EQ(rowAdmin->title, full);
    EXPECT_EQ(viewed->rescanAsAdminMenuMode(), 1u);
    altKey(rowMenu, false);
    EXPECT_EQ(rowAdmin->title, quick);
    EXPECT_EQ(viewed->rescanAsAdminMenuMode(), 0u);
    emit rowMenu->aboutToHide();
}

} // namespace
} // namespace qv::app

#include "main_menu_test.moc"

