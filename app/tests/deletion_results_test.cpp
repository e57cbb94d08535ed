// Deletion results in the application as it is assembled at start-up (the
// real AppDelegate, main window, pages and a folder source from the catalog)
// over a temporary folder, with temporary settings and XDG folders. Delete is
// clicked at the drop area's button, the countdown runs on a stepped clock and
// the administrator's prompt is answered "cancel". Each case leaves one
// collected item on disk: the collector shows its Error state with View, the
// drawer holds exactly the survivors in error mode, everything else collected
// is gone, what was not collected keeps its inodes and contents, and the bytes
// counted as freed equal a census of the inodes that left the disk. Then View
// opens the drawer, a collector change withdraws the marking, and Delete
// removes what can now go. Pictures go to build/screenshots/. The same
// application also shows how the countdown meets the user: a quit question
// holds it until answered, and a double click on Stop or on the failure
// notice's View starts nothing again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStyleHints>
#include <QKeySequence>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/InstanceHandOver.h"
#include "app/tests/support/MainWindowKeys.h"
#include "collector/CZBar.h"
#include "collector/CZDropAreaStates.h"
#include "collector/DeletionReasonTexts.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/admin/AdminController.h"
#include "engine/deletion/DeletionFailure.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTErrorMessagePart.h"
#include "lists/sources/QVSTItemState.h"
#include "lists/sources/QVSTProgressParts.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerValues.h"
#include "platform/layers/TextDrawing.h"
#include "platform/layers/MediaClock.h"
#include "sources/ApplicationServices.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/SourceErrorController.h"
#include "sources/SourceErrorStates.h"
#include "sources/VolumeSourceList.h"
#include "uikit/controls/ISMultilineText.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/tests/support/HostTesting.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/ScopeBarViewController.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

// What the score keeper is handed at the end of each deletion.
class RecordingScore final : public qv::ScoreManager {
public:
    void deletionDidCompleteRecoveringBytes(uint64_t bytes, uint16_t, bool hasErrors) override
    {
        recovered.push_back(bytes);
        errors.push_back(hasErrors);
    }
    std::vector<uint64_t> recovered;
    std::vector<bool> errors;
};

// Every inode under a folder with its allocated bytes, each counted once.
std::map<std::pair<dev_t, ino_t>, uint64_t> census(const fs::path& root)
{
    std::map<std::pair<dev_t, ino_t>, uint64_t> inodes;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        // Folders too: their own blocks are counted as freed when they go.
        if (::lstat(it->path().c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
            inodes[{info.st_dev, info.st_ino}] = uint64_t(info.st_blocks) * 512;
    }
    return inodes;
}

uint64_t bytesThatLeft(const std::map<std::pair<dev_t, ino_t>, uint64_t>& before,
                       const std::map<std::pair<dev_t, ino_t>, uint64_t>& after)
{
    uint64_t bytes = 0;
    for (const auto& [inode, size] : before)
        if (!after.count(inode))
            bytes += size;
    return bytes;
}

struct FileRecord {
    ino_t inode = 0;
    std::string contents;
    bool operator==(const FileRecord&) const = default;
};

FileRecord recordOf(const fs::path& path)
{
    FileRecord record;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        record.inode = info.st_ino;
    std::ifstream in(path, std::ios::binary);
    record.contents.assign(std::istreambuf_iterator<char>(in), {});
    return record;
}

void writeData(const fs::path& path, size_t size, char fill)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, fill);
}

struct Case;
void makeData(const fs::path& root);
bool caseRunsWithoutPkexec(size_t index);

class DeletionResultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureWindowTestApplication(); }

    void SetUp() override
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            qputenv(name, QByteArray(xdg_.path().c_str()) + "/" + name);
        // A pkexec on the path, as on a desktop; the injected installer
        // stands for it and answers as a user who cancels its prompt. A case
        // without pkexec has a path of that folder alone, without it.
        const QString caseIndex = qEnvironmentVariable("QV_DELETION_CASE");
        const bool withoutPkexec = !caseIndex.isEmpty() && caseRunsWithoutPkexec(caseIndex.toULong());
        const fs::path programs = fs::path(xdg_.path()) / "programs";
        fs::create_directories(programs);
        if (!withoutPkexec) {
            writeData(programs / "pkexec", 0, ' ');
            fs::permissions(programs / "pkexec",
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
        fs::permissions(xdg_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", withoutPkexec ? QByteArray(programs.c_str())
                                      : QByteArray(programs.c_str()) + ":" + savedPath_);
        AdminController::Configuration admin;
        admin.paths.root = xdg_.path();
        admin.runInstaller = [this](const std::vector<std::string>&) {
            ++prompts_;
            return AdminController::kPkexecDismissed;
        };
        AdminController::singleton().configure(admin);
        window_ = std::make_unique<window::MainWindowController>(std::make_shared<VolumeSourceList>(), clock_);
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        delegate_->setQuitHandler([] {});
        delegate_->applicationWillFinishLaunching();
        qv::ScoreManager::setSingleton(&score_);
        window_->window()->resize(1100, 720);
        window_->showWindow();
    }

    void TearDown() override
    {
        qv::ScoreManager::setSingleton(nullptr);
        delegate_.reset();
        window_.reset();
        AdminController::singleton().configure({});
        qputenv("PATH", savedPath_);
        for (const auto& release : releases_)
            release();
    }

    void runCase(const Case& c, const fs::path& root, const QString& pictures);
    // `smallestType`: the least share of the notice's own type its wrapped
    // lines may take (1: its own type exactly).
    void expectWholeTextsAtTheSmallestWindow(const Case& c, const QString& picture, double smallestType = 1.0);

    // The data folder made and shown in its report, with `col` collected.
    fs::path openWithColCollected()
    {
        const fs::path root = fs::canonical(dir_.path()) / "data";
        makeData(root);
        open(root);
        if (!HasFatalFailure())
            collect("col");
        return root;
    }

    // Runs the event loop, stepping the clock a little each turn, until done.
    bool runUntil(const std::function<bool()>& done, int turns = 4000)
    {
        for (int i = 0; i < turns && !done(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            dispatch::MainLoop::drain();
            if (i % 4 == 3)
                step(0.05);
            else
                ::usleep(2000);
        }
        return done();
    }
    void step(double seconds)
    {
        clock_.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
        QApplication::processEvents();
    }

    // Scans the folder through the window, as a folder given on the command line.
    void open(const fs::path& folder)
    {
        ASSERT_EQ(window_->applicationOpenFile(folder.string()), window::MainWindowController::kOpenFileScan);
        showReportOnceScanned(folder);
    }

    // Scans the folder as a later launch's hand-over does, through the
    // handler the instance gives it.
    void openAsLaunch(const fs::path& folder)
    {
        ASSERT_EQ(delegate_->openArguments({QString::fromStdString(folder.string())}),
                  InstanceHandOver::kReplyTaken);
        showReportOnceScanned(folder);
    }

    void showReportOnceScanned(const fs::path& folder)
    {
        controller_ = window_->sourcePageViewController()->controllerForPath(folder.string());
        ASSERT_NE(controller_, nullptr);
        report_ = window_->reportPageViewController();
        ASSERT_TRUE(runUntil([&] {
            return window_->isShowingReportPage() && !controller_->isScanning()
                   && report_->sourceController() == controller_;
        }));
        window_->finishSlide();
        collecting_ = report_->collecting();
    }

    Item* item(const std::string& relative) const
    {
        Item* at = controller_->source()->topmostDirectory();
        for (const auto& part : fs::path(relative)) {
            Item* next = nullptr;
            for (const auto& child : at->childItems())
                if (child->name() == part.string())
                    next = child.get();
            if (!next)
                return nullptr;
            at = next;
        }
        return at;
    }

    void collect(const std::string& relative)
    {
        Item* found = item(relative);
        ASSERT_NE(found, nullptr) << relative;
        collecting_->moveItemToCollector(found, report_->summaryViewController());
        ASSERT_TRUE(found->isCollected()) << relative;
        // The chart's and lists' animations run on real time: let them end,
        // as they do during a real countdown.
        QElapsedTimer animations;
        animations.start();
        while (animations.elapsed() < 1200)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    std::string state() const { return test::dropAreaStateName(*collecting_->dropArea()); }

    // The tree's total: the folder leaves collected items out of its size.
    uint64_t treeTotal() const
    {
        Source* source = controller_->source();
        uint64_t total = source->topmostDirectory()->fixedSizeInBytes();
        for (const auto& collected : source->collector().collectedItems())
            total += collected->fixedSizeInBytes();
        return total;
    }

    // A click at the centre of the drop area's button.
    void clickDropAreaButton()
    {
        CZDropAreaView& area = *collecting_->dropArea();
        IXButton& button = area.bar()->button();
        const QRectF frame = button.layer()->convertRectTo(button.layer()->bounds(), area.rootLayer().get());
        QTest::mouseMove(&area, frame.center().toPoint());
        QTest::mouseClick(&area, Qt::LeftButton, Qt::NoModifier, frame.center().toPoint());
        // The button's command arrives through the event loop; the clock stays.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            dispatch::MainLoop::drain();
        }
    }

    // The button's centre in the drop area's coordinates.
    QPoint dropAreaButtonCentre() const
    {
        CZDropAreaView& area = *collecting_->dropArea();
        IXButton& button = area.bar()->button();
        return button.layer()->convertRectTo(button.layer()->bounds(), area.rootLayer().get()).center().toPoint();
    }

    // A click at the button at the window system's time `pressTime` (ms);
    // `second` sends it as a double click's second.
    void clickDropAreaButtonAt(ulong pressTime, bool second = false)
    {
        CZDropAreaView& area = *collecting_->dropArea();
        const QPoint at = dropAreaButtonCentre();
        if (second)
            test::secondClickOfDoubleClick(area, at, pressTime);
        else
            test::click(area, at, pressTime);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            dispatch::MainLoop::drain();
        }
    }

    // After a double click on the button that started nothing: a click of
    // its own after the double-click interval counts down, and the next,
    // after the interval again, stops the countdown.
    void expectOnlyALaterClickCountsDown(ulong doubleClickTime, ulong interval)
    {
        EXPECT_FALSE(controller_->isCountingDown());
        clickDropAreaButtonAt(doubleClickTime + interval + 200);
        EXPECT_TRUE(controller_->isCountingDown()) << "a later click on Delete counts down";
        clickDropAreaButtonAt(doubleClickTime + 3 * interval);
        EXPECT_FALSE(controller_->isCountingDown());
    }

    // A key of the main window, as the user presses it.
    void press(const QKeySequence& keys) { test::pressInMainWindow(window_->window(), keys); }

    // Delete at the button, the countdown stepped a second at a time (with
    // `duringCountdown` after its first tick), then the deletion to its end.
    void deleteCollected(const std::function<void()>& duringCountdown = {})
    {
        clickDropAreaButton();
        ASSERT_TRUE(controller_->isCountingDown()) << "the drop area's Delete starts the countdown";
        EXPECT_EQ(state(), "countdown");
        for (int i = 0; i < 5 && controller_->isCountingDown(); ++i) {
            step(1.0);
            if (i == 0 && duringCountdown)
                duringCountdown();
        }
        ASSERT_FALSE(controller_->isCountingDown());
        ASSERT_TRUE(runUntil([&] { return !controller_->isDeleting(); }));
        runUntil([] { return false; }, 20);
    }

    // The collector's rows, by name.
    std::set<std::string> drawerRows() const
    {
        std::set<std::string> names;
        for (Item* row : collecting_->collector().allCheckableItems())
            names.insert(row->name());
        return names;
    }

    // Whether an animation still runs in `layer`'s tree.
    static bool animates(const LayerPtr& layer)
    {
        if (layer->hasAnimations())
            return true;
        for (const LayerPtr& sublayer : layer->sublayers())
            if (animates(sublayer))
                return true;
        return false;
    }
    void shoot(const QString& name)
    {
        runUntil([] { return false; }, 40);
        // The notice's earlier text fades out on the stepped clock: the
        // picture shows what stays (a text that runs never settles; it is
        // shot as it runs).
        if (collecting_ && collecting_->dropArea())
            runUntil([&] { return !animates(collecting_->dropArea()->bar()->rootLayer()); }, 400);
        const QImage image = window_->window()->grab().toImage();
        if (picturesFolder_.isEmpty())
            test::saveScreenshot(image, name);
        else
            EXPECT_TRUE(image.save(picturesFolder_ + "/" + name));
    }

    test::PrivateSettings settings_;
    test::TempDir xdg_;
    test::TempDir dir_;
    dispatch::ManualClock clock_;
    RecordingScore score_;
    int prompts_ = 0;
    QByteArray savedPath_;
    std::vector<std::function<void()>> releases_;
    QString picturesFolder_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
    SourceController* controller_ = nullptr;
    window::ReportPageController* report_ = nullptr;
    window::ReportPageCollecting* collecting_ = nullptr;
};

// One way a collected item can stay on disk.
struct Case {
    const char* name;
    // Prepared as root, then run as nobody in a child process.
    bool asNobody = false;
    // Makes the circumstances under the collected folder `col`; false (with
    // the reason) when this machine cannot.
    std::function<bool(const fs::path& root, std::string& why)> prepare;
    // Runs after the countdown's first tick.
    std::function<void(const fs::path& root)> duringCountdown;
    // Ends the circumstances; without it nothing more can go.
    std::function<void(const fs::path& root)> release;
    // Files under `col` that stay.
    std::vector<std::string> survivingFiles;
    // The reason the collector gives, and the path (below the data folder) that resisted.
    const char* reason;
    std::string resistingPath;
    // What still stays once released: a folder the scan never saw, such as
    // the one a mount covered, is not the folder it counted.
    std::string staysAfterRelease = {};
    // No pkexec on the path: the privileged helper cannot be had, which the
    // source's row and the report's bar say at once, nothing asked.
    bool withoutPkexec = false;
    // Opened by a later launch while another folder's report shows.
    bool handedOver = false;
    // The administrator is asked about the survivor. Not where only a lock
    // that root leaves on keeps it (one on what its user may change): nothing
    // is asked, and no advice to make the helper work shows.
    bool asked = true;
};

void chattr(const fs::path& path, const char* flag)
{
    QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(flag), QString::fromStdString(path.string())});
}

// Where a locked object of `owner`'s goes in the collected folder: root's
// in `col/closed`, a folder of root's no user may write to (root lifts no
// lock on a name its user could change, as in `col` itself), the user's in
// `col`.
fs::path lockedPlace(const fs::path& root, uid_t owner)
{
    if (owner != 0)
        return root / "col";
    fs::create_directories(root / "col/closed");
    ::chmod((root / "col/closed").c_str(), 0755);
    return root / "col/closed";
}

// An immutable file of `owner`'s in the collected folder, `locked.bin` (the
// lock keeps its owner from changing too).
std::function<bool(const fs::path&, std::string&)> plantLockedFile(uid_t owner)
{
    return [owner](const fs::path& root, std::string& why) {
        const fs::path file = lockedPlace(root, owner) / "locked.bin";
        writeData(file, 6000, 'i');
        if (::chown(file.c_str(), owner, owner) != 0) {
            why = "chown refused";
            return false;
        }
        chattr(file, "+i");
        return true;
    };
}

// An immutable folder of `owner`'s in the collected folder, `frozen` with a
// file.
std::function<bool(const fs::path&, std::string&)> plantLockedFolder(uid_t owner)
{
    return [owner](const fs::path& root, std::string&) {
        const fs::path folder = lockedPlace(root, owner) / "frozen";
        fs::create_directories(folder);
        writeData(folder / "f.bin", 7000, 'f');
        ::chown(folder.c_str(), owner, owner);
        chattr(folder, "+i");
        return true;
    };
}

// A folder of root's in the collected folder, `col/secret` with a file, MODE.
std::function<bool(const fs::path&, std::string&)> plantRootsFolder(mode_t mode)
{
    return [mode](const fs::path& root, std::string&) {
        fs::create_directories(root / "col/secret");
        writeData(root / "col/secret/s.bin", 8000, 'r');
        ::chown((root / "col/secret").c_str(), 0, 0);
        ::chown((root / "col/secret/s.bin").c_str(), 0, 0);
        ::chmod((root / "col/secret").c_str(), mode);
        return true;
    };
}

// A lock the administrator's deletion leaves on says what lifts it.
constexpr const char* kLockRootLeavesOn
    = "locked even for the administrator's deletion: sudo chattr -ia lifts it";
// What the helper would have removed, had it been there: the helper's words,
// not the user's own refusal.
constexpr const char* kNoHelper = "no helper: the privileged helper could not be reached";

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"collected folder swapped during the countdown", false,
         [](const fs::path&, std::string&) { return true; },
         [](const fs::path& root) {
             fs::rename(root / "col", root / "col.scanned");
             fs::create_directories(root / "col");
             writeData(root / "col/substitute.bin", 9000, 's');
         },
         {}, {"substitute.bin"}, "changed since the scan", "col"},
        // Root's lock, which root lifts: the administrator is asked.
        // In root's closed folder, which the user cannot change either: the
        // folder is what the user's deletion names.
        {"immutable file owned by root inside a collected folder", true,
         plantLockedFile(0),
         {}, {}, {"closed/locked.bin"}, "permission denied", "col/closed"},
        {"immutable file owned by root inside a collected folder, without pkexec", true,
         plantLockedFile(0),
         {}, {}, {"closed/locked.bin"}, kNoHelper, "col/closed", {}, true},
        // The user's own lock, which root leaves on.
        {"immutable file owned by nobody inside a collected folder", true,
         plantLockedFile(65534),
         {}, {}, {"locked.bin"}, kLockRootLeavesOn, "col/locked.bin", {}, false, false, false},
        {"root-owned 0700 folder inside a collected folder", true,
         plantRootsFolder(0700),
         {}, {}, {}, "permission denied", "col/secret"},
        {"root-owned 0700 folder inside a collected folder, without pkexec", true,
         plantRootsFolder(0700),
         {}, {}, {}, kNoHelper, "col/secret", {}, true},
        // Root's folder that its user may read but not change.
        {"root-owned 0755 folder inside a collected folder, without pkexec", true,
         plantRootsFolder(0755),
         {}, {}, {"secret/s.bin"}, kNoHelper, "col/secret", {}, true},
        // A folder made immutable: the lock names the folder. Root's, which
        // root unlocks; the user's own, which root leaves locked.
        {"immutable folder of root's inside a collected folder, without pkexec", true,
         plantLockedFolder(0),
         {}, {}, {"closed/frozen/f.bin"}, kNoHelper, "col/closed", {}, true},
        {"immutable folder of nobody's inside a collected folder", true,
         plantLockedFolder(65534),
         {}, {}, {"frozen/f.bin"}, kLockRootLeavesOn, "col/frozen", {}, false, false, false},
        {"root-owned 0755 folder inside a collected folder, without pkexec, opened by a later launch", true,
         plantRootsFolder(0755),
         {}, {}, {"secret/s.bin"}, kNoHelper, "col/secret", {}, true, true},
        {"tmpfs mounted inside a collected folder", false,
         [](const fs::path& root, std::string& why) {
             fs::create_directories(root / "col/mnt");
             if (::mount("tmpfs", (root / "col/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
                 why = "mounting a tmpfs was refused: " + std::string(std::strerror(errno));
                 return false;
             }
             writeData(root / "col/mnt/other.bin", 3000, 'o');
             return true;
         },
         {},
         [](const fs::path& root) { ::umount2((root / "col/mnt").c_str(), MNT_DETACH); },
         {"mnt/other.bin"}, "another volume mounted there", "col/mnt", "mnt"},
    };
    return table;
}

bool caseRunsWithoutPkexec(size_t index) { return cases().at(index).withoutPkexec; }

// The files every case starts from: `col` collected with `loose.bin`, `keep` not.
void makeData(const fs::path& root)
{
    fs::create_directories(root / "col/sub");
    fs::create_directories(root / "keep");
    writeData(root / "col/a.bin", 40000, 'a');
    writeData(root / "col/sub/b.bin", 12000, 'b');
    writeData(root / "loose.bin", 30000, 'l');
    writeData(root / "keep/k.txt", 5000, 'k');
}

// Gives the data to nobody, except what the case made root's.
void giveToNobody(const fs::path& root)
{
    ::chown(root.c_str(), 65534, 65534);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0)
            continue;
        if (it->path().filename() == "secret" || it->path().filename() == "closed") {
            it.disable_recursion_pending();
            continue;
        }
        ::lchown(it->path().c_str(), 65534, 65534);
    }
}

void DeletionResultsTest::runCase(const Case& c, const fs::path& root, const QString& pictures)
{
    SCOPED_TRACE(c.name);
    const FileRecord keep = recordOf(root / "keep/k.txt");
    if (c.handedOver) {
        const fs::path first = fs::canonical(dir_.path()) / "first";
        fs::create_directories(first);
        writeData(first / "f.bin", 3000, 'f');
        open(first);
        if (HasFatalFailure())
            return;
        openAsLaunch(root);
    } else {
        open(root);
    }
    if (HasFatalFailure())
        return;
    collect("col");
    collect("loose.bin");
    EXPECT_EQ(state(), "full");
    const uint64_t totalBefore = treeTotal();
    std::map<std::pair<dev_t, ino_t>, uint64_t> before;
    deleteCollected([&] {
        if (c.duringCountdown)
            c.duringCountdown(root);
        before = census(root);
    });
    if (HasFatalFailure())
        return;
    const auto after = census(root);

    // As nobody the administrator's prompt came once, and was cancelled;
    // without pkexec nothing is asked, nor where root would not remove it.
    if (c.asNobody) {
        EXPECT_EQ(prompts_, c.withoutPkexec || !c.asked ? 0 : 1);
    }
    if (!c.asked) {
        EXPECT_FALSE(report_->scopeBarViewController()->errorScopeBar().isShowing())
            << "advice to make the helper work, for what root would not remove";
    }
    // Without the helper, for a survivor the helper could remove: the
    // source's row and the report's bar say what is missing.
    if (c.withoutPkexec) {
        auto* states = dynamic_cast<FileSourceErrorController*>(controller_->errorController());
        ASSERT_NE(states, nullptr);
        EXPECT_EQ(states->showingErrorState(), uint64_t(FileSourceErrorController::kStateAdminDeletionFailed));
        EXPECT_EQ(states->reportScopeError(), uint64_t(kErrorScopeNoAdminHelper));
        // What the page shows: the bar names the missing package, in a
        // deletion's words.
        ScopeBar& bar = report_->scopeBarViewController()->errorScopeBar();
        EXPECT_TRUE(bar.isShowing()) << "the report page says nothing of the helper";
        const std::string shown = bar.runningString().text().text.toStdString();
        EXPECT_NE(shown.find(localizedString("Admin", "Admin_Obstacle_NoPkexec_Deletion")), std::string::npos)
            << shown;
    }
    // The Error state with View and the reason counted, and only the survivor in the collector.
    EXPECT_EQ(state(), "error");
    EXPECT_FALSE(collecting_->dropArea()->errorState()->hasDeleteButton()) << "View while the notice shows";
    EXPECT_EQ(collecting_->dropArea()->bar()->runningText().text,
              QStringLiteral("Some items could not be deleted: 1 %1").arg(QLatin1String(c.reason)));
    if (collecting_->dropArea()->bar()->wrappedText()) {
        // Its lines alone: the one line never shows, not even fading.
        const LayerValues line = collecting_->dropArea()->bar()->runningTextPresenter().rootLayer()->presentation();
        EXPECT_TRUE(line.hidden || line.visibility <= 0) << "the cut line shows under the wrapped one";
    }
    SourceErrorController* errors = controller_->errorController();
    EXPECT_TRUE(errors->isDeletionIncompleteInTableShowing());
    // The quit question knows the deletion was tried.
    EXPECT_EQ(delegate_->applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    ASSERT_EQ(SkinnedAlert::globalInstances().size(), 1u);
    {
        const auto question = SkinnedAlert::globalInstances().front();
        EXPECT_EQ(question->informativeText().toStdString(),
                  "Some of the items collected from “" + controller_->source()->displayName()
                      + "” could not be deleted; they are still in the collector. If you quit now, the collection "
                        "is forgotten.");
        question->cancelSheet(SkinnedAlert::FirstButtonReturn);
    }
    EXPECT_FALSE(delegate_->isTerminating());
    EXPECT_FALSE(fs::exists(root / "loose.bin"));
    EXPECT_TRUE(fs::exists(root / "col"));
    for (const std::string& file : c.survivingFiles)
        EXPECT_TRUE(fs::exists(root / "col" / file)) << file;
    EXPECT_EQ(recordOf(root / "keep/k.txt"), keep) << "what was not collected stays as it was";
    if (fs::exists(root / "col/substitute.bin")) {
        EXPECT_EQ(recordOf(root / "col/substitute.bin").contents, std::string(9000, 's'));
    }

    // The bytes counted as freed are those that left the disk.
    const uint64_t freed = bytesThatLeft(before, after);
    const uint64_t totalAfter = treeTotal();
    EXPECT_EQ(totalBefore - totalAfter, freed);
    EXPECT_FALSE(score_.recovered.empty());
    if (!score_.recovered.empty()) {
        EXPECT_EQ(score_.recovered.back(), freed);
        EXPECT_TRUE(score_.errors.back());
    }
    shoot(pictures + QStringLiteral("_error.png"));
    expectWholeTextsAtTheSmallestWindow(c, pictures + QStringLiteral("_error_smallest.png"));
    if (HasFatalFailure())
        return;

    // View, from the source row as from the drop area, opens the report with
    // the drawer: the survivor alone, marked.
    window_->showSourcePage();
    ASSERT_TRUE(runUntil([&] { return window_->isShowingSourceListPage() && !window_->isSlidingPages(); }));
    if (c.withoutPkexec) {
        // The row says it too, once the source page shows.
        lists::QVSTItemView* row = window_->sourcePageViewController()->rowForController(controller_);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->currentQVState(), row->errorState());
        EXPECT_EQ(row->errorState()->errorMessage()->title().toStdString(),
                  localizedString("SourcePageView", "Source_ErrorTitle_AdminDeletionFailed"));
    }
    controller_->viewScanWithExpandedCollector(true);
    ASSERT_TRUE(runUntil([&] { return window_->isShowingReportPage() && !window_->isSlidingPages(); }));
    runUntil([] { return false; }, 40);
    EXPECT_TRUE(collecting_->drawer()->isExpanded());
    EXPECT_EQ(drawerRows(), (std::set<std::string>{"col"}));
    EXPECT_TRUE(collecting_->collector().collectorItemTable()->errorMode());
    EXPECT_EQ(state(), "error");
    EXPECT_TRUE(collecting_->dropArea()->errorState()->hasDeleteButton()) << "the notice is read: Delete";
    // The marked row gives its own reason and the path that resisted.
    CollectorViewController& collector = collecting_->collector();
    const auto row = collector.windowFrameOfItem(item("col"), false, false);
    EXPECT_TRUE(row);
    if (row) {
        const QPoint inDrawer = collecting_->drawer()->mapFrom(window_->window(), row->center().toPoint());
        EXPECT_EQ(collector.drawerToolTipAtPoint(*collecting_->drawer(), inDrawer),
                  QString::fromLatin1(c.reason) + "\n" + QString::fromStdString((root / c.resistingPath).string()));
    }
    shoot(pictures + QStringLiteral("_drawer.png"));

    // Collecting another item withdraws the marking; the drawer keeps the survivor.
    collect("keep");
    EXPECT_FALSE(errors->isDeletionIncompleteInTableShowing());
    EXPECT_FALSE(collecting_->collector().collectorItemTable()->errorMode());
    collecting_->removeItemFromCollector(item("keep"));
    EXPECT_FALSE(item("keep")->isCollected());
    EXPECT_EQ(drawerRows(), (std::set<std::string>{"col"}));
    collecting_->collector().setCollectorDrawerExpanded(false, false);

    // Once its circumstances end, Delete removes what can now go.
    if (c.release) {
        c.release(root);
        ASSERT_EQ(state(), "full");
        deleteCollected();
        if (c.staysAfterRelease.empty()) {
            EXPECT_FALSE(fs::exists(root / "col"));
            EXPECT_EQ(state(), "empty");
        } else {
            EXPECT_TRUE(fs::exists(root / "col" / c.staysAfterRelease));
            EXPECT_EQ(state(), "error");
        }
    }
    EXPECT_EQ(recordOf(root / "keep/k.txt"), keep);
}

// In a window of the smallest size, the collector's notice is read whole
// without hovering (its count and its reason), wrapped in its own type where
// one line cannot hold it; so is the report's bar, in the bars' own type.
void DeletionResultsTest::expectWholeTextsAtTheSmallestWindow(const Case& c, const QString& picture,
                                                              double smallestType)
{
    QWidget* window = window_->window();
    const QSize normal = window->size();
    window->resize(window::MainWindowLayoutController::kMinWindowSize);
    runUntil([] { return false; }, 40);
    ASSERT_EQ(window->size(), window::MainWindowLayoutController::kMinWindowSize);
    const CZBar& notice = *collecting_->dropArea()->bar();
    const QRectF noticeRoom = notice.runningTextPresenter().frame();
    if (const ISMultilineText* lines = notice.wrappedText()) {
        EXPECT_LE(lines->size().width(), noticeRoom.width());
        EXPECT_LE(lines->size().height(), noticeRoom.height());
        const QFont& own = notice.runningText().attributes.font;
        const QFont& font = lines->attributes().font;
        if (smallestType >= 1.0) {
            EXPECT_EQ(font, own);
        } else {
            EXPECT_EQ(font.family(), own.family());
            const double ownSize = own.pixelSize() > 0 ? own.pixelSize() : own.pointSizeF();
            const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
            EXPECT_GE(size, std::floor(ownSize * smallestType)) << "too small to read";
        }
    } else {
        EXPECT_FALSE(textOverflows(notice.runningText(), noticeRoom.width()))
            << "cut at " << noticeRoom.width() << ": " << notice.runningText().text.toStdString();
    }
    if (c.withoutPkexec) {
        const ScopeBar& bar = report_->scopeBarViewController()->errorScopeBar();
        ASSERT_TRUE(bar.isShowing());
        const QFont own = bar.skinStyles()->text()->attributes().attributedText(QString()).attributes.font;
        EXPECT_EQ(bar.runningString().text().attributes.font, own);
        const QRectF room = bar.calculateAvailableTextFrame();
        if (const ISMultilineText* lines = bar.wrappedText()) {
            EXPECT_EQ(lines->attributes().font, own)
                << "the pkexec bar's type is not the other bars': " << lines->attributes().font.pixelSize() << " px";
            EXPECT_LE(lines->size().height(), room.height());
        } else {
            EXPECT_FALSE(textOverflows(bar.runningString().text(), room.width()));
        }
    }
    shoot(picture);
    window->resize(normal);
    runUntil([] { return false; }, 40);
}

class DeletionCases : public DeletionResultsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DeletionCases, SurvivorsStayMarkedInTheCollectorAndNothingElseCollectedRemains)
{
    const Case& c = cases().at(GetParam());
    const QString pictures = QStringLiteral("app_deletion_case%1").arg(GetParam());
    if (c.asNobody && ::getuid() != 0)
        GTEST_SKIP() << c.name << ": preparing it needs root";
    // Nobody must reach the data: a fresh folder everyone may pass through.
    const fs::path root = fs::canonical(dir_.path()) / "data";
    ::chmod(dir_.path().c_str(), 0755);
    makeData(root);
    std::string why;
    if (!c.prepare(root, why))
        GTEST_SKIP() << c.name << ": " << why;
    if (c.release)
        releases_.push_back([&c, root] { c.release(root); });
    if (!c.asNobody) {
        runCase(c, root, pictures);
        return;
    }
    releases_.push_back([root] {
        for (const char* locked : {"col/locked.bin", "col/frozen", "col/closed/locked.bin", "col/closed/frozen"})
            if (fs::exists(root / locked))
                chattr(root / locked, "-i");
    });
    giveToNobody(root);
    // The same steps in a child running as nobody; its pictures come back here.
    test::TempDir out;
    ::chmod(out.path().c_str(), 0777);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_DELETION_CASE"), QString::number(GetParam()));
    environment.insert(QStringLiteral("QV_DELETION_ROOT"), QString::fromStdString(root.string()));
    environment.insert(QStringLiteral("QV_DELETION_PICTURES"), QString::fromStdString(out.path()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=DeletionResultsTest.OneCaseAsNobody")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    for (const QString& name : QDir(QString::fromStdString(out.path())).entryList({QStringLiteral("*.png")})) {
        const QImage image(QString::fromStdString(out.path()) + "/" + name);
        test::saveScreenshot(image, name);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeletionCases, ::testing::Range(size_t(0), cases().size()));

// Each reason, told alone, is read whole in the collector's notice at the
// smallest window, advice included: the notice wraps to the lines the ball's
// height holds, so the words of each kind must fit there. The lost answer's
// picture is app_deletion_reason_helper-answer-lost_smallest.png.
TEST_F(DeletionResultsTest, EveryReasonIsReadWholeAtTheSmallestWindow)
{
    const fs::path root = openWithColCollected();
    ASSERT_FALSE(HasFatalFailure());
    Item* col = item("col");
    ASSERT_NE(col, nullptr);
    SourceErrorController* errors = controller_->errorController();
    for (const DeletionFailureKind kind : kDeletionFailureKinds) {
        SCOPED_TRACE(DeletionFailureKindName(kind));
        controller_->keepDeletionSurvivorReasons({{Ref<Item>(col), kind, (root / "col/sub").string()}});
        errors->deletionDidFinishWithResult(kFileRequestResultNone, false);
        collecting_->collector().updateCollectorDropAreaState();
        ASSERT_EQ(state(), "error");
        EXPECT_EQ(collecting_->dropArea()->bar()->runningText().text,
                  QStringLiteral("Some items could not be deleted: 1 ") + deletionFailureKindText(kind));
        const Case told{"a reason told alone", false, {}, {}, {}, {}, "", ""};
        expectWholeTextsAtTheSmallestWindow(
            told, QStringLiteral("app_deletion_reason_%1_smallest.png").arg(QLatin1String(DeletionFailureKindName(kind))));
        errors->dismissDeletionIncomplete();
        errors->dismissDeletionIncompleteInTable();
    }
}

// Reasons told at once are read whole too, wrapped in a smaller type where
// the notice's own cannot hold their lines, never cut: the kinds with the
// longest words, two and three at once. The pictures are
// app_deletion_reasons_<count>_at_once_smallest.png.
TEST_F(DeletionResultsTest, ReasonsToldAtOnceAreReadWholeAtTheSmallestWindow)
{
    const fs::path root = openWithColCollected();
    ASSERT_FALSE(HasFatalFailure());
    collect("loose.bin");
    collect("keep");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<DeletionFailureKind> longest(std::begin(kDeletionFailureKinds), std::end(kDeletionFailureKinds));
    std::stable_sort(longest.begin(), longest.end(), [](DeletionFailureKind a, DeletionFailureKind b) {
        return deletionFailureKindText(a).size() > deletionFailureKindText(b).size();
    });
    const std::vector<std::string> held = {"col", "loose.bin", "keep"};
    SourceErrorController* errors = controller_->errorController();
    for (const size_t count : {size_t(2), size_t(3)}) {
        SCOPED_TRACE(count);
        std::vector<DeletionSurvivorReason> reasons;
        for (size_t i = 0; i < count; ++i)
            reasons.push_back({Ref<Item>(item(held[i])), longest[i], (root / held[i]).string()});
        controller_->keepDeletionSurvivorReasons(reasons);
        ASSERT_EQ(controller_->deletionSurvivorReasons().size(), count);
        errors->deletionDidFinishWithResult(kFileRequestResultNone, false);
        collecting_->collector().updateCollectorDropAreaState();
        ASSERT_EQ(state(), "error");
        const Case told{"reasons told at once", false, {}, {}, {}, {}, "", ""};
        expectWholeTextsAtTheSmallestWindow(told,
                                            QStringLiteral("app_deletion_reasons_%1_at_once_smallest.png").arg(count),
                                            CZBar::kSmallestWrappedTypeScale);
        errors->dismissDeletionIncomplete();
        errors->dismissDeletionIncompleteInTable();
    }
}

// The chart's removal of a collected item may still be fading when the
// deletion takes the item out of the tree (its animations run on display
// frames, the countdown on its own clock). Showing the source page and the
// report again binds the page anew, which ends every chart animation: the
// removal must end without the item it was closing room for.
TEST_F(DeletionResultsTest, AChartRemovalStillRunningWhenItsItemIsDeletedEndsOnTheNextBinding)
{
    const fs::path root = fs::canonical(dir_.path()) / "data";
    makeData(root);
    open(root);
    if (HasFatalFailure())
        return;
    {
        // Frames stop: the removal stays in its first fade.
        ManualClockScope frames;
        collecting_->moveItemToCollector(item("col"), report_->summaryViewController());
        ASSERT_TRUE(item("col")->isCollected());
        deleteCollected();
        if (HasFatalFailure())
            return;
        EXPECT_FALSE(fs::exists(root / "col"));
        EXPECT_EQ(item("col"), nullptr);

        // The slides play on the stopped frames too: each is ended at once.
        window_->showSourcePage();
        ASSERT_TRUE(runUntil([&] {
            window_->finishSlide();
            return window_->isShowingSourceListPage() && !window_->isSlidingPages();
        }));
        controller_->viewScanWithExpandedCollector(false);
        ASSERT_TRUE(runUntil([&] {
            window_->finishSlide();
            return window_->isShowingReportPage() && !window_->isSlidingPages();
        }));
        ASSERT_EQ(report_->sourceController(), controller_);
        MediaClock::advanceFrames(60);
    }
    runUntil([] { return false; }, 40);
    EXPECT_EQ(state(), "empty");
    EXPECT_TRUE(fs::exists(root / "loose.bin"));
    EXPECT_EQ(recordOf(root / "keep/k.txt").contents, std::string(5000, 'k'));
}

// Ctrl+Q at "4" of a countdown: the question holds the countdown for as long
// as it is open, whatever time passes; Cancel lets it go on for the four
// seconds it had left and the item is deleted; Quit stops it and the item
// stays, collected. A scanning question closes by itself once its scan has
// ended, and asks nothing else when nothing else runs.
TEST_F(DeletionResultsTest, AQuitQuestionHoldsTheCountdownUntilItsAnswer)
{
    const fs::path root = fs::canonical(dir_.path()) / "data";
    makeData(root);
    open(root);
    if (HasFatalFailure())
        return;
    auto questions = [] { return SkinnedAlert::globalInstances(); };
    auto answer = [&](int button) {
        ASSERT_EQ(questions().size(), 1u);
        const auto alert = questions().front();
        ASSERT_EQ(alert->buttons().size(), 2u);
        alert->buttonDidClick(alert->buttons()[size_t(button)]);
        QApplication::processEvents();
    };
    struct Answer {
        const char* name;
        int button;
        bool deletes;
    };
    // Cancel first: Quit leaves the application terminating.
    for (const Answer& a : {Answer{"cancel", 0, true}, Answer{"quit", 1, false}}) {
        SCOPED_TRACE(a.name);
        const std::string collected = a.deletes ? "col" : "loose.bin";
        collect(collected);
        clickDropAreaButton();
        ASSERT_TRUE(controller_->isCountingDown());
        step(1.0);
        ASSERT_EQ(controller_->countdown(), 4u);

        press(QKeySequence(Qt::CTRL | Qt::Key_Q));
        ASSERT_EQ(questions().size(), 1u);
        // Said as held: nothing is being deleted, and Quit keeps every
        // collected item.
        EXPECT_EQ(questions().front()->messageText().toStdString(),
                  localizedString("MainWindow", "Main_Alert_QuitWarning_CountdownHeld_Title"));
        EXPECT_EQ(questions().front()->informativeText().toStdString(),
                  "The deletion of the items collected from “" + controller_->source()->displayName()
                      + "” is held until you answer. If you quit now, nothing is deleted: every collected item "
                        "stays where it is.");
        EXPECT_TRUE(controller_->isCountdownPaused());
        // Wherever the countdown shows, it says it is held: the strip, its
        // button (which cannot stop what does not run) and the source row.
        CZDropAreaView& dropArea = *collecting_->dropArea();
        const auto countdownShows = [&](bool held) {
            SCOPED_TRACE(held ? "held" : "counting");
            EXPECT_EQ(state(), "countdown");
            EXPECT_EQ(test::dropAreaBarText(dropArea),
                      QString::fromStdString(held ? "Deletion on hold while Quorvanta asks whether to quit"
                                                  : "Deleting collected items in a few seconds"));
            EXPECT_EQ(dropArea.bar()->buttonTitle(), QString::fromStdString(held ? "On Hold" : "Stop"));
            EXPECT_EQ(dropArea.bar()->isButtonDisabled(), held);
            const QVSTDeletionProgressPart* row = window_->sourcePageViewController()
                                                      ->rowForController(controller_)
                                                      ->overviewState()
                                                      ->deletionProgress();
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->labelText(), QString::fromStdString(held ? "Deletion on hold" : "Deleting"));
        };
        countdownShows(true);
        if (a.deletes)
            shoot(QStringLiteral("app_countdown_held.png"));
        for (int i = 0; i < 10; ++i)
            step(1.0);
        EXPECT_TRUE(controller_->isCountingDown()) << "the question holds the countdown";
        EXPECT_EQ(controller_->countdown(), 4u);
        EXPECT_FALSE(controller_->isDeleting());
        EXPECT_TRUE(fs::exists(root / collected));
        EXPECT_EQ(questions().size(), 1u) << "the countdown it asks about still runs";
        if (a.deletes && questions().front()->window())
            test::saveScreenshot(questions().front()->window()->grab().toImage(),
                                 QStringLiteral("app_quit_question_during_countdown.png"));

        answer(a.button);
        EXPECT_TRUE(questions().empty());
        if (a.deletes) {
            EXPECT_FALSE(delegate_->isTerminating());
            EXPECT_TRUE(controller_->isCountingDown()) << "Cancel: the countdown goes on";
            EXPECT_FALSE(controller_->isCountdownPaused());
            countdownShows(false);
            step(1.0);
            EXPECT_EQ(controller_->countdown(), 3u);
            for (int i = 0; i < 3; ++i)
                step(1.0);
            ASSERT_FALSE(controller_->isCountingDown());
            ASSERT_TRUE(runUntil([&] { return !controller_->isDeleting(); }));
            runUntil([] { return false; }, 20);
            EXPECT_FALSE(fs::exists(root / collected));
        } else {
            EXPECT_TRUE(delegate_->isTerminating());
            EXPECT_FALSE(controller_->isCountingDown()) << "Quit: the countdown stops";
            for (int i = 0; i < 10; ++i)
                step(1.0);
            EXPECT_FALSE(controller_->isDeleting());
            EXPECT_TRUE(fs::exists(root / collected));
            EXPECT_TRUE(item(collected) && item(collected)->isCollected()) << "the collection is kept";
            EXPECT_EQ(state(), "full");
        }
    }
}

TEST_F(DeletionResultsTest, AScanningQuestionClosesWhenItsScanHasEnded)
{
    const fs::path root = fs::canonical(dir_.path()) / "data";
    makeData(root);
    open(root);
    if (HasFatalFailure())
        return;
    // The rescan ends on the main queue, which only this test turns: Quit's
    // command, given before the queue turns again, comes while it runs.
    ASSERT_TRUE(controller_->performAction(SourceAction::RescanSourceAsLastTime));
    ASSERT_TRUE(controller_->isScanning() || controller_->isWaiting());
    delegate_->terminate(nullptr);
    ASSERT_EQ(SkinnedAlert::globalInstances().size(), 1u);
    EXPECT_EQ(SkinnedAlert::globalInstances().front()->messageText().toStdString(),
              localizedString("MainWindow", "Main_Alert_QuitWarning_Scanning_Title"));
    ASSERT_TRUE(runUntil([&] { return !controller_->isScanning() && !controller_->isWaiting(); }));
    step(window::MainWindowController::kTerminationQuestionCheckInterval);
    EXPECT_TRUE(SkinnedAlert::globalInstances().empty()) << "the scan it asked about is over";
    EXPECT_FALSE(delegate_->isTerminating()) << "it quits only on the user's answer";
}

// A double click on Stop: the first click stops the countdown, the second
// lands on Delete, which took Stop's place, within the double-click interval
// of the first; it starts nothing. A click after the interval does.
TEST_F(DeletionResultsTest, ADoubleClickOnStopDeletesNothing)
{
    const fs::path root = openWithColCollected();
    if (HasFatalFailure())
        return;
    clickDropAreaButton();
    ASSERT_TRUE(controller_->isCountingDown());
    step(1.0);
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    ASSERT_GT(interval, 120u);
    const ulong t = 5'000'000;
    QTest::mouseMove(collecting_->dropArea(), dropAreaButtonCentre());
    clickDropAreaButtonAt(t);
    EXPECT_FALSE(controller_->isCountingDown()) << "the first click stops";
    EXPECT_EQ(state(), "full");
    clickDropAreaButtonAt(t + 120, true);
    EXPECT_FALSE(controller_->isCountingDown()) << "the second click starts no new countdown";
    for (int i = 0; i < 8; ++i)
        step(1.0);
    EXPECT_FALSE(controller_->isDeleting());
    EXPECT_TRUE(fs::exists(root / "col/a.bin"));
    EXPECT_TRUE(item("col") && item("col")->isCollected());
    EXPECT_EQ(state(), "full");

    expectOnlyALaterClickCountsDown(t, interval);
    EXPECT_TRUE(fs::exists(root / "col/a.bin"));
}

// A double click on the failure notice's View: the first click opens the
// drawer and View becomes Delete at the same spot; the second, within the
// double-click interval of the first, starts nothing: the survivor stays
// marked in the drawer, nothing counts down. Only a click of its own after
// the interval deletes again.
TEST_F(DeletionResultsTest, ADoubleClickOnViewDeletesNothing)
{
    const Case& swapped = cases().front();
    const fs::path root = openWithColCollected();
    if (HasFatalFailure())
        return;
    deleteCollected([&] { swapped.duringCountdown(root); });
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state(), "error");
    ASSERT_FALSE(collecting_->dropArea()->errorState()->hasDeleteButton()) << "View while the notice shows";
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    ASSERT_GT(interval, 120u);
    const ulong t = 7'000'000;
    QTest::mouseMove(collecting_->dropArea(), dropAreaButtonCentre());
    clickDropAreaButtonAt(t);
    runUntil([&] { return collecting_->dropArea()->errorState()->hasDeleteButton(); });
    EXPECT_TRUE(collecting_->drawer()->isExpanded()) << "the first click views";
    ASSERT_TRUE(collecting_->dropArea()->errorState()->hasDeleteButton()) << "View became Delete at the same spot";
    shoot(QStringLiteral("app_failure_strip_after_view.png"));

    clickDropAreaButtonAt(t + 120, true);
    EXPECT_FALSE(controller_->isCountingDown()) << "the second click starts no countdown";
    for (int i = 0; i < 8; ++i)
        step(1.0);
    EXPECT_FALSE(controller_->isDeleting());
    EXPECT_TRUE(collecting_->drawer()->isExpanded());
    EXPECT_TRUE(collecting_->collector().collectorItemTable()->errorMode()) << "the survivor stays marked";
    EXPECT_TRUE(controller_->errorController()->isDeletionIncompleteInTableShowing());
    EXPECT_EQ(drawerRows(), (std::set<std::string>{"col"}));
    EXPECT_TRUE(fs::exists(root / "col/substitute.bin"));

    expectOnlyALaterClickCountsDown(t, interval);
    EXPECT_TRUE(fs::exists(root / "col/substitute.bin"));
}

// The child of a nobody case: only with the parent's folder.
TEST_F(DeletionResultsTest, OneCaseAsNobody)
{
    const QString index = qEnvironmentVariable("QV_DELETION_CASE");
    if (index.isEmpty())
        GTEST_SKIP() << "runs only as the child of a case run as nobody";
    ASSERT_NE(::getuid(), 0u);
    picturesFolder_ = qEnvironmentVariable("QV_DELETION_PICTURES");
    runCase(cases().at(index.toULong()), qEnvironmentVariable("QV_DELETION_ROOT").toStdString(),
            QStringLiteral("app_deletion_case%1").arg(index));
}

} // namespace
} // namespace qv::app
