// The error states of volume, folder and cloud rows: which scan or deletion
// result shows which state, states that wait while the report page is in
// front, the report page's availability check, the rows' menu validation and
// commands, and the volume gauge.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

#include "engine/admin/AdminController.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/CloudSourceErrorController.h"
#include "sources/FileSourceControllers.h"
#include "sources/PageServices.h"
#include "sources/SourceCatalog.h"
#include "sources/VolumeSpaceSummary.h"
#include "support/ControllerFixtures.h"
#include "support/PrivateTestSettings.h"

using namespace qv;
using namespace qv::test;

namespace {

// GoogleTest takes ownership of the registered environment and deletes it itself. The constant is
// there because a call at namespace scope needs a declaration to run in; its initialisation puts
// the private settings in place before the first test is set up.
const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new test::PrivateTestSettings(QStringLiteral("errors")));

// Stands in for the report page: it records what the error bar shows and answers the two questions
// about the current folder and source from plain fields that a test sets. The progress and mount
// notices are ignored.
class FakeReportPage final : public ReportPageController {
public:
    void countdownDidStart(SourceController*) override {}
    void countdownDidTick(SourceController*) override {}
    void countdownDidStop(SourceController*) override {}
    void deletionProgressDidUpdate(SourceController*, double, uint8_t) override {}
    void deletionDidFinish(SourceController*) override {}
    void showErrorScopeBarMessage(const std::string& message, const SourceButtonDescription* button) override
    {
        // Both values are copied, so a test can read them after the call has returned. A null
        // button empties barButton, which therefore describes the latest message and not an
        // earlier one.
        bar = message;
        barButton = button ? std::optional<SourceButtonDescription>(*button) : std::nullopt;
    }
    // Hiding empties the message alone and leaves the last button behind, so barButton means
    // something only while bar is set.
    void hideErrorScopeBar() override { bar.reset(); }
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return current; }
    SourceController* sourceController() const override { return shown; }

    std::optional<std::string> bar;
    std::optional<SourceButtonDescription> barButton;
    // Neither pointer owns its object. The test that sets them keeps the tree or the controller
    // alive for as long as the code under test may ask.
    DirectoryItem* current = nullptr;
    SourceController* shown = nullptr;
};

// Gives each test one volume and one folder on it, both in a fresh catalog, with a bound
// controller and a recording view for each row. Tests feed results into the error controllers and
// read back the shown state, the waiting state and the bar.
class ErrorStatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page and the catalog are reached as singletons, so the fixture's own are installed
        // before a controller is made or bound.
        ReportPageController::setSingleton(&report);
        volumes = std::make_shared<VolumeSourceList>();
        catalog = std::make_shared<SourceCatalog>(volumes);
        SourceCatalog::setSingleton(catalog);
        volume = makeVolume("/media/errors-test", HardDiskSolidState, DiskTypeLocal, "nvme9n1");
        volumes->insertSource(volume, VolumeSourceList::NotFound);
        // The folder's path is a real temporary directory, which lets the availability tests
        // remove and recreate its content on disk.
        folder = TestFolderSource::create(dir.path(), volume);
        catalog->connectDirectorySource(folder, SourceCatalog::NotFound);
        volumeController = std::make_shared<VolumeSourceController>();
        volumeController->bindToModel(volume, &volumeView);
        folderController = std::make_shared<DirectorySourceController>();
        folderController->bindToModel(folder, &folderView);
    }
    void TearDown() override
    {
        // The controllers go while both singletons are still installed. The singletons are cleared
        // next, because the report page is a member of this fixture and its address dies with it;
        // the main loop is drained last so that work left by one test does not reach the next.
        volumeController.reset();
        folderController.reset();
        SourceCatalog::setSingleton(nullptr);
        ReportPageController::setSingleton(nullptr);
        dispatch::MainLoop::drain();
    }
    // The report page in front, showing `controller` (or another source).
    static void showReportPage(SourceController& controller) { controller.errorController()->reportPageDidShow(); }
    // Brings the source page back to the front, which is the moment a waiting state moves into the
    // row.
    static void showSourcePage(SourceController& controller) { controller.errorController()->sourcePageDidShow(); }

    TempDir dir;
    FakeReportPage report;
    std::shared_ptr<VolumeSourceList> volumes;
    std::shared_ptr<SourceCatalog> catalog;
    std::shared_ptr<VolumeSource> volume;
    std::shared_ptr<DirectorySource> folder;
    // The views are declared before the controllers that receive their addresses. Members are
    // destroyed in reverse order, so a controller does not outlive its view.
    RecordingView volumeView, folderView;
    std::shared_ptr<VolumeSourceController> volumeController;
    std::shared_ptr<DirectorySourceController> folderController;
};

TEST_F(ErrorStatesTest, ResultsToStates)
{
    struct Case {
        bool deletion;
        uint64_t result;
        bool allDeleted;
        uint64_t volumeState, folderState;
    };
    // Volume and folder agree on every row but the fourth deletion-or-scan pair's successor,
    // {true, 0, false}: a deletion that ends normally but leaves items gives state 6 on a volume
    // and 7 on a folder. With everything deleted the same result gives 0. Result 4 depends on the
    // operation, state 4 after a scan and 5 after a deletion, while result 5 gives 1 after both.
    const Case cases[] = {
        {false, 2, false, 2, 2}, {false, 3, false, 3, 3}, {false, 4, false, 4, 4}, {false, 5, false, 1, 1},
        {true, 0, false, 6, 7},  {true, 0, true, 0, 0},   {true, 1, false, 0, 0},  {true, 2, false, 2, 2},
        {true, 3, false, 3, 3},  {true, 4, false, 5, 5},  {true, 5, false, 1, 1},
    };
    auto& volumeErrors = volumeController->volumeErrorController();
    auto& folderErrors = folderController->directoryErrorController();
    for (const Case& c : cases) {
        // Each case starts from state 0; otherwise a state left by the case before could pass for
        // the answer to this one.
        volumeErrors.sourcePageShowErrorState(0);
        folderErrors.sourcePageShowErrorState(0);
        if (c.deletion) {
            volumeErrors.deletionDidFinishWithResult(c.result, c.allDeleted);
            folderErrors.deletionDidFinishWithResult(c.result, c.allDeleted);
        } else {
            volumeErrors.scanningDidFailWithResult(c.result, nullptr);
            folderErrors.scanningDidFailWithResult(c.result, nullptr);
        }
        EXPECT_EQ(volumeErrors.showingErrorState(), c.volumeState) << c.deletion << " " << c.result;
        EXPECT_EQ(folderErrors.showingErrorState(), c.folderState) << c.deletion << " " << c.result;
        // State 0 has to bring the overview back in the view, not just reset the number.
        EXPECT_EQ(volumeView.state, c.volumeState ? "error" : "overview");
    }
}

TEST_F(ErrorStatesTest, CloudResultsToStates)
{
    // The cloud error controller is set over the volume row's controller, so the mapping is tested
    // without making a cloud row.
    auto cloudErrors = std::make_unique<CloudSourceErrorController>(volumeController.get());
    struct Case {
        bool deletion;
        uint64_t result;
        bool allDeleted;
        uint64_t state;
    };
    // Cloud rows have their own numbering. Results 5 and 6 share state 2 after a scan, and result
    // 9 gives state 3 after a scan but 5 after a deletion that left items, the same as result 0
    // there. Result 10 gives 4 after a scan and no state after a deletion that removed everything.
    const Case cases[] = {
        {false, 5, false, 2}, {false, 6, false, 2}, {false, 7, false, 1}, {false, 9, false, 3}, {false, 10, false, 4},
        {true, 0, false, 5},  {true, 9, false, 5},  {true, 10, true, 0},  {true, 6, false, 2},  {true, 7, false, 1},
    };
    for (const Case& c : cases) {
        cloudErrors->sourcePageShowErrorState(0, nullptr);
        if (c.deletion)
            cloudErrors->deletionDidFinishWithResult(c.result, c.allDeleted);
        else
            cloudErrors->scanningDidFailWithResult(c.result, nullptr);
        EXPECT_EQ(cloudErrors->showingErrorState(), c.state) << c.deletion << " " << c.result;
    }
    // The interface error's button views the log with the error.
    auto error = std::make_shared<RequestError>(RequestError{"API", 3, "bad"});
    const auto texts = cloudErrors->errorTextsForState(CloudSourceErrorController::kStateAPIError, error);
    // An assertion, not an expectation, because the next lines dereference both the texts and the
    // button.
    ASSERT_TRUE(texts && texts->button);
    EXPECT_EQ(texts->button->action, SourceAction::ReportBug);
    EXPECT_EQ(texts->button->representedObject, error);
}

TEST_F(ErrorStatesTest, StatesWaitWhileTheReportPageIsInFront)
{
    auto& errors = folderController->directoryErrorController();
    // Another source's report in front: the failure waits for the source page.
    report.shown = volumeController.get();
    showReportPage(*folderController);
    // With the report page in front the failure is only noted: the shown state stays 0 and 3 is
    // kept as the delayed one.
    errors.scanningDidFailWithResult(3, nullptr);
    EXPECT_EQ(errors.showingErrorState(), 0u);
    EXPECT_EQ(errors.delayedErrorState(), 3u);
    // Returning to the source page moves the delayed 3 into the row and empties the delayed slot,
    // so it is not shown a second time later.
    showSourcePage(*folderController);
    EXPECT_EQ(errors.showingErrorState(), 3u);
    EXPECT_EQ(errors.delayedErrorState(), 0u);
    EXPECT_EQ(folderView.state, "error");

    // A deletion that leaves items behind under its own report: both notices,
    // the state waits, no error bar.
    errors.sourcePageShowErrorState(0);
    report.shown = folderController.get();
    showReportPage(*folderController);
    errors.deletionDidFinishWithResult(0, false);
    EXPECT_TRUE(errors.isDeletionIncompleteShowing());
    EXPECT_TRUE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_EQ(errors.delayedErrorState(), 7u);
    EXPECT_EQ(errors.reportScopeError(), 0u);
    showSourcePage(*folderController);
    EXPECT_EQ(errors.showingErrorState(), 7u);

    // Result 4 under its own report: report error 6, nothing delayed.
    errors.sourcePageShowErrorState(0);
    // The source page was brought to the front above, so the report page has to be announced again
    // before the next result.
    showReportPage(*folderController);
    // Unlike the two results before, this one does not wait: the row takes state 5 at once
    // although the report is in front, and the report gets its own error beside it.
    errors.deletionDidFinishWithResult(4, false);
    EXPECT_EQ(errors.reportScopeError(), 6u);
    EXPECT_EQ(errors.delayedErrorState(), 0u);
    EXPECT_EQ(errors.showingErrorState(), 5u);
}

// An administrator's scan that could not start under its own report leaves
// its row waiting for the source page; a deletion that then ends for want of
// the helper shows its own row at once, and the source page keeps that one
// rather than the older scan's.
TEST_F(ErrorStatesTest, ADeletionsRowIsNotReplacedByAnEarlierFailureThatWaited)
{
    auto& errors = folderController->directoryErrorController();
    report.shown = folderController.get();
    showReportPage(*folderController);
    // The scan's failure is left waiting on purpose, so that an older delayed state exists when
    // the deletion ends.
    errors.scanningDidFailWithResult(kFileRequestResultHelperUnavailable, nullptr);
    EXPECT_EQ(errors.delayedErrorState(), uint64_t(FileSourceErrorController::kStateAdminScanFailed));

    errors.deletionDidStart();
    // The same result as the scan's maps to a different state after a deletion, and this one shows
    // at once, with the report page still in front.
    errors.deletionDidFinishWithResult(kFileRequestResultHelperUnavailable, false);
    EXPECT_EQ(errors.showingErrorState(), uint64_t(FileSourceErrorController::kStateAdminDeletionFailed));
    // This is the step that shows a delayed state, so the scan's older failure would overwrite the
    // deletion's here if it were still kept.
    showSourcePage(*folderController);
    EXPECT_EQ(errors.showingErrorState(), uint64_t(FileSourceErrorController::kStateAdminDeletionFailed))
        << "the row tells the scan's failure after the deletion's";
    EXPECT_EQ(errors.delayedErrorState(), 0u);
    // The fake page holds a bare pointer, which is cleared before TearDown destroys the
    // controller.
    report.shown = nullptr;
}

TEST_F(ErrorStatesTest, AVolumeRemovedDuringAScanStaysUntilClosedWhileMounted)
{
    auto& errors = volumeController->volumeErrorController();
    // Starting a scan locks the volume against removal, so its row stays to tell the failure even
    // when the volume disappears in the middle.
    errors.scanningDidStart();
    EXPECT_TRUE(volume->isLockedFromRemoving());
    errors.scanningDidFailWithResult(2, nullptr);
    EXPECT_EQ(errors.showingErrorState(), 2u);
    volume->setUnmounted(true);
    // Still gone: the state stays, the lock goes.
    volumeController->performAction(SourceAction::CloseSourceError);
    EXPECT_EQ(errors.showingErrorState(), 2u);
    EXPECT_FALSE(volume->isLockedFromRemoving());
    volume->setUnmounted(false);
    // The same action as before, but with the volume mounted again, now closes the error and
    // returns the row to state 0.
    volumeController->performAction(SourceAction::CloseSourceError);
    EXPECT_EQ(errors.showingErrorState(), 0u);
}

TEST_F(ErrorStatesTest, RestrictedFolderShowsItsStateOnlyOverQuietStates)
{
    auto& errors = folderController->directoryErrorController();
    // The setter alone changes the row; no call to the error controller is needed. Taking the
    // restriction back withdraws state 6 as well.
    folder->setRestricted(true);
    EXPECT_EQ(errors.showingErrorState(), 6u);
    folder->setRestricted(false);
    EXPECT_EQ(errors.showingErrorState(), 0u);
    // State 3 is not a quiet state, so the restriction that follows must leave it standing instead
    // of replacing it with 6.
    errors.sourcePageShowErrorState(3);
    folder->setFullyRestricted(true);
    EXPECT_EQ(errors.showingErrorState(), 3u);
}

TEST_F(ErrorStatesTest, TimedOutOffersFirstAidOnlyForLocalVolumes)
{
    auto& errors = volumeController->volumeErrorController();
    auto texts = errors.errorTextsForState(1);
    ASSERT_TRUE(texts && texts->button);
    EXPECT_EQ(texts->button->action, SourceAction::ErrorVerifySource);
    // The texts are built anew on each call from the volume's disk properties, so the change to a
    // network disk shows in the next request. The row still has texts then, but neither a button
    // nor a menu title.
    volume->diskProperties()->setNetwork(true);
    texts = errors.errorTextsForState(1);
    ASSERT_TRUE(texts);
    EXPECT_FALSE(texts->button);
    EXPECT_FALSE(texts->menuTitle);
}

TEST_F(ErrorStatesTest, AvailabilityCodes)
{
    makeDirectory(dir / "sub");
    writeFile(dir / "sub/file", 10);
    makeDirectory(dir / "sub/inner");
    // The tree in memory mirrors what was just made on disk. The check compares the two, so each
    // later removal leaves an item that the tree knows and the disk does not.
    auto tree = fixture::directory(dir.path(), {fixture::directory("sub", {fixture::file("file", 10),
                                                                            fixture::directory("inner")})});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    folder->setTopmostDirectory(tree);
    auto* sub = static_cast<DirectoryItem*>(fixture::find(tree.get(), "sub"));
    Item* file = fixture::find(tree.get(), "sub/file");
    Item* inner = fixture::find(tree.get(), "sub/inner");
    // The current folder decides between codes: losing it gives 4, while losing an item inside it
    // gives 2 or 3.
    report.current = sub;
    report.shown = folderController.get();
    auto& errors = folderController->directoryErrorController();
    // Viewing holds the folder in the list while it is gone.
    errors.viewingDidStart();

    bool topmost = false;
    EXPECT_EQ(errors.reportPageCheckItemAvailable(file, &topmost), 1);
    EXPECT_TRUE(topmost);
    EXPECT_FALSE(report.bar);

    struct Case {
        const char* what;
        std::function<void()> change;
        Item* item;
        uint64_t code;
        bool topmostAvailable;
    };
    // The changes add up and their order matters. rmdir takes only an empty directory, so the file
    // and the inner folder must go before "sub", and "sub" before the topmost folder. The order
    // also tests precedence: in the third case the file is still gone, which alone gave 3, but the
    // loss of the current folder now gives 4. Likewise the unmounted volume gives 1 although the
    // topmost folder is gone too.
    const Case cases[] = {
        {"a file gone", [&] { ::unlink((dir / "sub/file").c_str()); }, file, 3, true},
        {"a folder gone", [&] { ::rmdir((dir / "sub/inner").c_str()); }, inner, 2, true},
        {"the current folder gone", [&] { ::rmdir((dir / "sub").c_str()); }, file, 4, true},
        {"the topmost folder gone", [&] { ::rmdir(dir.path().c_str()); }, nullptr, 5, false},
        {"the volume unmounted", [&] { volume->setUnmounted(true); }, nullptr, 1, false},
    };
    for (const Case& c : cases) {
        c.change();
        // Preset to the opposite of the expected value, so a check that forgot to write the flag
        // would fail.
        topmost = !c.topmostAvailable;
        EXPECT_EQ(errors.reportPageCheckItemAvailable(c.item, &topmost), 0) << c.what;
        EXPECT_EQ(errors.reportPageLastErrorScopeMessage(), c.code) << c.what;
        EXPECT_EQ(topmost, c.topmostAvailable) << c.what;
        EXPECT_TRUE(report.bar) << c.what;
    }
    // A rescan button for what can be rescanned.
    volume->setUnmounted(false);
    ::mkdir(dir.path().c_str(), 0755);
    ::mkdir((dir / "sub").c_str(), 0755);
    // The folders are back but the file is not, so the check still has something to report, and
    // the folder around it exists to be rescanned. A caller that does not need the topmost flag
    // may pass null.
    errors.reportPageCheckItemAvailable(file, nullptr);
    ASSERT_TRUE(report.barButton);
    EXPECT_EQ(report.barButton->action, SourceAction::RescanCurrentFolder);

    // A pending error 6 shows even when everything exists, without object.
    writeFile(dir / "sub/file", 10);
    // The file was written again just before, so nothing on disk can explain the bar; the code
    // comes from the pending error alone.
    errors.setReportScopeError(6);
    errors.reportPageCheckItemAvailable(file, nullptr);
    EXPECT_EQ(errors.reportPageLastErrorScopeMessage(), 6u);
    EXPECT_FALSE(folder->isUnmounted());
    // The folder was gone from disk for a while, yet its catalog entry survived, because the
    // viewing begun above held it.
    EXPECT_EQ(catalog->directorySources().size(), 1u);
}

// The report page's bar closed with its × stays closed for what it said: a
// pending error and a gone item alike, through every later check, until the
// bar had nothing to say or a new error comes.
TEST_F(ErrorStatesTest, AClosedBarStaysClosedForWhatItSaid)
{
    makeDirectory(dir / "sub");
    writeFile(dir / "sub/file", 10);
    auto tree = fixture::directory(dir.path(), {fixture::directory("sub", {fixture::file("file", 10)})});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    folder->setTopmostDirectory(tree);
    auto* sub = static_cast<DirectoryItem*>(fixture::find(tree.get(), "sub"));
    Item* file = fixture::find(tree.get(), "sub/file");
    report.current = sub;
    report.shown = folderController.get();
    auto& errors = folderController->directoryErrorController();
    errors.viewingDidStart();
    // Acts as the page does on a click: the bar disappears and the controller is told which words
    // were closed. The text is copied first, since reset destroys it. An assertion in a lambda
    // leaves only the lambda, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
    // too.
    auto close = [&] {
        ASSERT_TRUE(report.bar);
        const std::string said = *report.bar;
        report.bar.reset();
        errors.reportPageErrorScopeBarWasClosed(said);
    };

    struct Case {
        const char* what;
        std::function<void()> cause;
        std::function<void()> cure;
    };
    // Each cause has a cure that undoes it fully, because the loop runs the cause twice. The file
    // goes before its folder, since rmdir refuses a directory with content.
    const Case cases[] = {
        {"a pending error", [&] { errors.setReportScopeError(kErrorScopeNoAdminHelper); },
         [&] { errors.setReportScopeError(0); }},
        {"the current folder gone",
         [&] {
             ::unlink((dir / "sub/file").c_str());
             ::rmdir((dir / "sub").c_str());
         },
         [&] {
             makeDirectory(dir / "sub");
             writeFile(dir / "sub/file", 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.cause();
        errors.reportPageCheckItemAvailable(file, nullptr);
        ASSERT_NO_FATAL_FAILURE(close());
        // The checks of opening and leaving folders, and of items.
        for (Item* checked : {static_cast<Item*>(sub), file, static_cast<Item*>(tree.get()), static_cast<Item*>(nullptr)})
            errors.reportPageCheckItemAvailable(checked, nullptr);
        EXPECT_FALSE(report.bar) << "the closed bar came back";
        EXPECT_EQ(errors.reportPageLastErrorScopeMessage(), 0u);

        // Once there was nothing to say, the same words are new again.
        c.cure();
        // The check after the cure is needed: finding nothing to say is what makes the controller
        // forget the closed words. Without it the second cause would count as the one already
        // dismissed.
        errors.reportPageCheckItemAvailable(file, nullptr);
        EXPECT_FALSE(report.bar);
        c.cause();
        errors.reportPageCheckItemAvailable(file, nullptr);
        EXPECT_TRUE(report.bar) << "said again after the bar had nothing to say";
        ASSERT_NO_FATAL_FAILURE(close());
        c.cure();
        // Forgets the second closing as well, so the next case starts with no dismissed words.
        errors.reportPageCheckItemAvailable(file, nullptr);
    }

    // A new error in the words of the closed bar is told.
    errors.setReportScopeError(kErrorScopeNoAdminHelper);
    errors.reportPageCheckItemAvailable(file, nullptr);
    ASSERT_NO_FATAL_FAILURE(close());
    // No check with an empty bar lies between the closing and this call, so setting the same code
    // again must by itself count as a new error.
    errors.setReportScopeError(kErrorScopeNoAdminHelper);
    errors.reportPageCheckItemAvailable(file, nullptr);
    EXPECT_TRUE(report.bar) << "a new failure is said again";
}

TEST_F(ErrorStatesTest, MenuValidation)
{
    struct Case {
        const char* state;
        bool admin;
        bool tree;
        // These four answers stand in the order of the first four menu items below, which are read
        // by index.
        bool scanAsAdmin, rescanLastTime, rescanAsAdmin, rescanAsNormalUser;
    };
    volume->diskProperties()->setScannableAsAdmin(true);
    // Without a tree there is only a first scan to offer; with one, the rescans take its place. A
    // countdown switches off all four, although the tree is there.
    const Case cases[] = {
        {"idle", false, false, true, false, false, false},
        {"idle", false, true, false, true, true, false},
        {"counting", false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        auto tree = fixture::directory(folder->path());
        tree->setIsTopmostDirectory(true);
        folder->setTopmostDirectory(c.tree ? tree : nullptr);
        // The controller is shared by the cases, so an administrator choice kept from an earlier
        // one is cleared first.
        folderController->resetAdminWithoutStates();
        if (c.admin)
            folderController->setAdmin(true);
        SourceMenu menu;
        for (SourceAction action : {SourceAction::ScanSourceAsAdmin, SourceAction::RescanSourceAsLastTime,
                                    SourceAction::RescanSourceAsAdmin, SourceAction::RescanSourceAsNormalUser,
                                    SourceAction::ShowSourceInFinder, SourceAction::ExportToCSV})
            menu.add("item", action);
        if (std::string(c.state) == "counting")
            folderController->startCountdown();
        folderController->validateMenu(menu);
        // Stopped only after validation, which has to see the countdown running, and before the
        // next case, which may expect an idle row.
        folderController->stopCountdown();
        EXPECT_EQ(menu.items[0].enabled, c.scanAsAdmin) << c.state << c.admin << c.tree;
        // An administrator scan that cannot be used disappears from the menu, while the CSV export
        // at the end stays visible and is merely disabled.
        EXPECT_EQ(menu.items[0].hidden, !c.scanAsAdmin);
        EXPECT_EQ(menu.items[1].enabled, c.rescanLastTime) << c.state << c.admin << c.tree;
        EXPECT_EQ(menu.items[2].enabled, c.rescanAsAdmin) << c.state << c.admin << c.tree;
        EXPECT_EQ(menu.items[3].enabled, c.rescanAsNormalUser) << c.state << c.admin << c.tree;
        EXPECT_TRUE(menu.items[4].enabled);
        EXPECT_FALSE(menu.items[5].enabled);
        EXPECT_FALSE(menu.items[5].hidden);
    }
}

TEST_F(ErrorStatesTest, OptionTurnsTheQuickAdministratorRescanIntoAFullOne)
{
    // The menu is made once, on the row's first overview state.
    volume->diskProperties()->setScannableAsAdmin(true);
    // SetUp bound the first controller before the volume allowed administrator scans. A new one is
    // bound so that its menu is made with the property set.
    volumeController = std::make_shared<VolumeSourceController>();
    volumeController->bindToModel(volume, &volumeView);
    // Points to the item inside the controller's menu. The Option key retitles that same item, so
    // the pointer is read again after each change.
    SourceMenuItem* item = volumeController->rescanAsAdminMenuItem();
    ASSERT_TRUE(item);
    volumeController->alternateButtonMenuWithOptionDown(true, false, false);
    EXPECT_EQ(volumeController->rescanAsAdminMenuMode(), 1u);
    // English texts are not loaded in this test, so the title is the text's key.
    EXPECT_EQ(item->title, "Source_Menu_RescanAsAdminFull");
    volumeController->alternateButtonMenuWithOptionDown(false, true, true);
    EXPECT_EQ(volumeController->rescanAsAdminMenuMode(), 0u);
    EXPECT_EQ(item->title, "Source_Menu_RescanAsAdminQuick");
    // A folder on a volume without administrator scans has no such item.
    volume->diskProperties()->setScannableAsAdmin(false);
    folderController = std::make_shared<DirectorySourceController>();
    folderController->bindToModel(folder, &folderView);
    EXPECT_FALSE(folderController->rescanAsAdminMenuItem());
    // With no such item in the menu the key must be harmless: the mode stays 0.
    folderController->alternateButtonMenuWithOptionDown(true, false, false);
    EXPECT_EQ(folderController->rescanAsAdminMenuMode(), 0u);
}

TEST_F(ErrorStatesTest, ButtonsFollowTheSourceAndTheErrorDescription)
{
    folderController->setOverviewStateWithAnimation(false);
    // A reference to the controller's own button, not a copy. The later checks read it again after
    // the state is set anew and must find it changed from Scan to View.
    const auto& button = folderController->overviewButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->style, SourceButtonStyle::Scan);
    EXPECT_EQ(button->segments[0].action, SourceAction::ScanSourceAsNormalUser);
    auto tree = fixture::directory(folder->path());
    tree->setIsTopmostDirectory(true);
    folder->setTopmostDirectory(tree);
    // The button's style is chosen when the overview state is set, so the state is set again after
    // the tree arrives.
    folderController->setOverviewStateWithAnimation(false);
    EXPECT_EQ(button->style, SourceButtonStyle::View);
    EXPECT_EQ(button->segments[0].action, SourceAction::ViewSource);

    // With no button described, the error falls back to the close style: a first segment without a
    // label and a hidden second one.
    folderController->setErrorStateWithErrorTitle("T", "M", std::nullopt, std::nullopt);
    const auto& error = folderController->errorButton();
    EXPECT_EQ(error->style, SourceButtonStyle::Close);
    EXPECT_TRUE(error->segments[0].label.empty());
    EXPECT_TRUE(error->segments[1].hidden);

    // The eject item is there only for a volume that can be unmounted.
    auto menu = volumeController->overviewButtonMenu();
    EXPECT_TRUE(menu->itemWithAction(SourceAction::EjectVolumeSource));
    // Forgetting a starred folder keeps its row; an unstarred one goes.
    folder->setStarred(true);
    folderController->performAction(SourceAction::ForgetDirectorySource);
    EXPECT_EQ(catalog->directorySources().size(), 1u);
    folder->setStarred(false);
    folderController->performAction(SourceAction::ForgetDirectorySource);
    EXPECT_TRUE(catalog->directorySources().empty());
}

// The free end is what the user can write: root's reserve is its own part
// of the bar, never counted as free. Purgeable space moves from used to free
// when asked, never more than what is used.
TEST(VolumeGauge, TheFreeEndIsTheAvailableSpace)
{
    constexpr uint64_t GB = 1000000000;
    struct Case {
        uint64_t free, reserved, purgeable;
        bool include;
        uint64_t used, shownReserved, shownFree;
    };
    // The fifth row traced: free 40 of 100 leaves 60 used; 20 purgeable move over, so used is 40;
    // free is 40 less the reserve of 5 plus 20, which is 55. In the third row only 90 are used, so
    // no more than 90 of the 95 purgeable move. A reserve of 30 with 10 free is cut to 10, and a
    // free figure of 150 is cut to the capacity.
    const Case cases[] = {
        {10 * GB, 0, 30 * GB, true, 60 * GB, 0, 40 * GB},
        {10 * GB, 0, 30 * GB, false, 90 * GB, 0, 10 * GB},
        {10 * GB, 0, 95 * GB, true, 0, 0, 100 * GB},
        // ext4's 5%: free 40, of which 5 only root may write.
        {40 * GB, 5 * GB, 0, true, 60 * GB, 5 * GB, 35 * GB},
        {40 * GB, 5 * GB, 20 * GB, true, 40 * GB, 5 * GB, 55 * GB},
        // Stray summaries still fit in the bar.
        {10 * GB, 30 * GB, 0, false, 90 * GB, 10 * GB, 0},
        {150 * GB, 0, 0, false, 0, 0, 100 * GB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "free " << c.free / GB << " reserved " << c.reserved / GB << " purgeable "
                                        << c.purgeable / GB << (c.include ? " as free" : ""));
        // A capacity of 100 lets the table be read as percentages.
        const auto gauge = VolumeSourceController::gaugeFigures(100 * GB, c.free, c.reserved, c.purgeable, c.include);
        EXPECT_EQ(gauge.used, c.used);
        EXPECT_EQ(gauge.reserved, c.shownReserved);
        EXPECT_EQ(gauge.free, c.shownFree);
        EXPECT_EQ(gauge.capacity, 100 * GB);
        // The three parts must fill the bar exactly, whatever was cut or moved.
        EXPECT_EQ(gauge.used + gauge.reserved + gauge.free, gauge.capacity);
    }
}

} // namespace

// Without pkexec the administrator rescan starts nothing, and the row and the
// report page's bar say what is missing; no Restart, which would not help.
TEST_F(ErrorStatesTest, AMissingPkexecIsToldInTheRowAndTheBarWithoutRestart)
{
    // The messages are searched for English words below, so the real texts are needed instead of
    // their keys.
    ScopedEnglishTexts texts;
    // Copied into a string, because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // This directory is not created, so a search of PATH finds no program at all.
    setenv("PATH", (dir.path() + "/no-programs").c_str(), 1);
    AdminController::Configuration configuration;
    configuration.paths.root = dir.path();
    configuration.applicationExecutable = "/bin/sh"; // owned by root: installed
    // With both answers false, neither root rights nor an administrator account offers a way
    // around the missing program.
    configuration.runsAsRoot = [] { return false; };
    configuration.isCurrentUserAdmin = [] { return false; };
    int installs = 0;
    // The comma expression counts the call and returns 0. The installer would thus seem to
    // succeed, and a count of 0 shows it was not run.
    configuration.runInstaller = [&installs](const std::vector<std::string>&) { return ++installs, 0; };
    AdminController::singleton().configure(configuration);
    EXPECT_FALSE(AdminController::singleton().incrementClientCount());
    // PATH is restored right after the attempt, before the texts are asked for, so the advice must
    // still name the package when the search path is back to normal.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(installs, 0);

    auto& errors = folderController->directoryErrorController();
    const auto row = errors.errorTextsForState(FileSourceErrorController::kStateAdminScanFailed);
    ASSERT_TRUE(row);
    EXPECT_NE(row->message.find("the Debian package pkexec"), std::string::npos) << row->message;

    report.shown = folderController.get();
    showReportPage(*folderController);
    errors.reportPageShowErrorScopeBar(kErrorScopeNoAdminHelper, std::nullopt, nullptr);
    ASSERT_TRUE(report.bar);
    EXPECT_NE(report.bar->find("the Debian package pkexec"), std::string::npos) << *report.bar;
    EXPECT_FALSE(report.barButton) << "a restart would not help";
    // The controller is a singleton that outlives this test, and its installer callback refers to
    // the local counter, so the configuration is replaced before that counter goes.
    AdminController::singleton().configure({});
}

// A deletion that ended for want of the helper gives the helper's advice only
// when a survivor is one the helper could have removed; a survivor it could
// not remove either (a locked folder holding the collected item) keeps its
// own reason and the row says only that items stayed.
TEST_F(ErrorStatesTest, TheHelpersAdviceOnlyForSurvivorsItCouldRemove)
{
    ScopedEnglishTexts texts;
    // The two items exist only in the tree and nothing is deleted on disk; the outcome is handed
    // to the controller as reasons and a result.
    auto tree = fixture::directory(dir.path(), {fixture::file("denied", 10), fixture::file("locked", 20)});
    fixture::finish(tree.get());
    tree->setIsTopmostDirectory(true);
    folder->setTopmostDirectory(tree);
    Item* denied = fixture::find(tree.get(), "denied");
    Item* locked = fixture::find(tree.get(), "locked");
    const std::vector<Ref<Item>> collected = {Ref<Item>(denied), Ref<Item>(locked)};
    folder->collector().addCollectedItems(collected);
    // The items are marked as well as listed in the collector, so they count as collected items
    // that stayed behind.
    denied->setCollected(true);
    locked->setCollected(true);
    // The last value tells whether the helper could have removed the item: true for the refused
    // permission, false for the lock. The cases below turn on it.
    const DeletionSurvivorReason deniedReason{Ref<Item>(denied), DeletionFailureKind::PermissionDenied,
                                              denied->fullPath(), true};
    const DeletionSurvivorReason lockedReason{Ref<Item>(locked), DeletionFailureKind::Locked, locked->fullPath(),
                                              false};
    struct Case {
        const char* what;
        std::vector<DeletionSurvivorReason> reasons;
        uint64_t state;
        uint64_t scopeError;
    };
    // One survivor the helper could have removed is enough for its advice, as "both" shows. An
    // empty list also gives the advice; only when every reason is beyond the helper does the row
    // fall back to the incomplete deletion, without a report error.
    const Case cases[] = {
        {"refused permission", {deniedReason}, FileSourceErrorController::kStateAdminDeletionFailed,
         kErrorScopeNoAdminHelper},
        {"locked beyond the helper", {lockedReason}, DirectorySourceErrorController::kStateDeletionIncomplete, 0},
        {"both", {lockedReason, deniedReason}, FileSourceErrorController::kStateAdminDeletionFailed,
         kErrorScopeNoAdminHelper},
        {"no reason given", {}, FileSourceErrorController::kStateAdminDeletionFailed, kErrorScopeNoAdminHelper},
    };
    auto& errors = folderController->directoryErrorController();
    report.shown = folderController.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showReportPage(*folderController);
        // The reasons have to be stored before the result arrives, because the result is turned
        // into a state with their help.
        folderController->keepDeletionSurvivorReasons(c.reasons);
        ASSERT_EQ(folderController->deletionSurvivorReasons().size(), c.reasons.size());
        errors.deletionDidFinishWithResult(kFileRequestResultHelperUnavailable, false);
        // The incomplete deletion waits behind the report while the helper's failure shows at
        // once, so the state is taken from the delayed slot if that is filled and from the row
        // otherwise.
        EXPECT_EQ(errors.delayedErrorState() ? errors.delayedErrorState() : errors.showingErrorState(), c.state);
        EXPECT_EQ(errors.reportScopeError(), c.scopeError);
        // The order matters: the source page first moves a waiting state into the row, where the
        // next line clears it. Clearing first would let the waiting state come back and leak into
        // the next case.
        showSourcePage(*folderController);
        errors.sourcePageShowErrorState(0);
        errors.setReportScopeError(0);
    }
    report.shown = nullptr;
}
