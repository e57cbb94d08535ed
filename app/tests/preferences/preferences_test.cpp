// The preferences window, its pages, the Full Disk Access assistant on a
// provider that says access can be missing, and the tweak inspector.

#include "app/preferences/DictionaryWithKeysAndObjects.h"
#include "app/preferences/FDAAssistantPreferencePageController.h"
#include "app/preferences/FDAHelpers.h"
#include "app/preferences/GeneralPreferencePageController.h"
#include "app/preferences/PreferencesWindowController.h"
#include "app/preferences/TweakInspectorController.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QSettings>
#include <QToolBar>
#include <QLineEdit>

#include <cerrno>
#include <map>

namespace qv {
namespace {

// Answers for the two protected files, and a record of what was opened.
struct FakeAccess final : FullDiskAccessProvider {
    bool isApplicable() const override { return true; }
    // A path missing from the map counts as opened without error, so a test lists just the files
    // that should fail, each with its errno.
    int openFileErrno(const QString& path) const override { return errors.count(path) ? errors.at(path) : 0; }
    void openSettings() const override { ++*settingsOpened; }
    // The order matters to the drag test: the application comes first and the helper second, and
    // the dragged URLs are compared by index.
    QStringList grantedPaths() const override { return {"/opt/quorvanta", "/usr/libexec/quorvanta/varnholt"}; }
    QString protectedDatabasePath() const override { return "/protected/db"; }
    QString protectedPreferencesPath() const override { return "/protected/prefs"; }
    std::map<QString, int> errors;
    // The counter sits behind a pointer because openSettings() is const: the pointer stays the
    // same while the number it points to goes up.
    std::shared_ptr<int> settingsOpened = std::make_shared<int>(0);
};

// Shared setup for the tests that touch the window or process-wide state. The members are built
// before the constructor's body runs and destroyed after the destructor's body, so the English
// texts, test settings and manual clock are in place for everything both bodies do.
struct PreferencesFixture {
    PreferencesFixture()
    {
        test::ensureApplication();
        DialogSkinInitialize(260.0);
        FDAResetForTesting();
    }
    ~PreferencesFixture()
    {
        // The window goes first, while the test settings and the clock still exist; the next test
        // then builds its own window from its own settings.
        PreferencesWindowController::resetSingleton();
        // The provider and the launch status are global too: left in place, a fake from one test
        // would answer in the next.
        FDASetProvider(nullptr);
        FDAResetForTesting();
    }
    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    ManualClockScope clock{1.0};
};

TEST(Dictionary, KeepsThePairsInOrderWithoutTheEmptyOnes)
{
    // A pair whose value is nullopt is dropped and the others keep their order: a, b, c go in with
    // b empty, and a, c come out.
    const auto pairs = DictionaryWithKeysAndObjects<std::string, int>({{"a", 1}, {"b", std::nullopt}, {"c", 3}});
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"c", 3}}));
    const auto many = DictionaryWithKeysAndObjects<int, int>({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                                                              {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13},
                                                              {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18}});
    EXPECT_EQ(many.size(), 18u);
    EXPECT_TRUE((DictionaryWithKeysAndObjects<int, int>({}).empty()));
}

TEST(Preferences, OnLinuxOnlyTheGeneralPageShowsAndItOpensWithoutAnimation)
{
    PreferencesFixture fixture;
    FDAInitialize();
    EXPECT_EQ(FDAGetStatus(), 3u);
    // Written before the first call to singleton(), so the window starts with a stored page that
    // it does not offer here and has to fall back to the general one.
    QSettings().setValue(PreferencesWindowController::kCurrPageKey, PreferencesWindowController::kFDAAssistantPageID);
    PreferencesWindowController& preferences = PreferencesWindowController::singleton();
    EXPECT_EQ(preferences.currPageID(), PreferencesWindowController::kGeneralPageID);
    EXPECT_EQ(preferences.toolbar()->actions().size(), 1);
    // Opening counts as one finished animation although nothing is left running: the window goes
    // straight to its final state.
    EXPECT_EQ(preferences.windowAnimationEnds(), 1);
    EXPECT_FALSE(preferences.isAnimating());
    PreferencesWindowController::showFDAAssistant();
    EXPECT_EQ(preferences.currPageID(), PreferencesWindowController::kGeneralPageID);

    // The check boxes act on the settings behind them.
    auto* general = static_cast<GeneralPreferencePageController*>(preferences.currPageController());
    // The stored key is the negative of the box: unticking "show" writes true to "disabled".
    general->showScoreButton()->setChecked(false);
    EXPECT_TRUE(QSettings().value("ScoreManager_isScopeBarDisabled").toBool());
    general->shareAnalyticsButton()->setChecked(true);
    EXPECT_TRUE(QSettings().value("Application_shareAnalyticsConsent").toBool());
    // Without an update feed the update box is off, cannot be ticked, and says why.
    QSettings().setValue("Updater_automaticallyChecks", true);
    // The setting was changed directly, not through the box, so the page is told that it will
    // show, which makes it read the settings again.
    preferences.currPageController()->pageWillShow();
    EXPECT_FALSE(general->automaticUpdatesButton()->isChecked());
    EXPECT_FALSE(general->automaticUpdatesButton()->isEnabled());
    // isHidden() asks about the label's own state; isVisible() would also depend on the window
    // being on screen.
    EXPECT_FALSE(general->automaticUpdatesReason()->isHidden());
    EXPECT_TRUE(general->automaticUpdatesReason()->text().contains("no update feed"));
    test::saveScreenshot(preferences.window()->grab().toImage(), "preferences.png");
    // With a feed the box shows the choice and changes it.
    QSettings().setValue("Updater_feedURL", "https://updates.invalid/feed.json");
    preferences.currPageController()->pageWillShow();
    EXPECT_TRUE(general->automaticUpdatesButton()->isEnabled());
    EXPECT_TRUE(general->automaticUpdatesReason()->isHidden());
    // Nobody has written the choice since it was set to true above. The box being shown unticked
    // without a feed must therefore not have stored false.
    EXPECT_TRUE(general->automaticUpdatesButton()->isChecked());
    general->automaticUpdatesButton()->setChecked(false);
    EXPECT_FALSE(QSettings().value("Updater_automaticallyChecks").toBool());

    preferences.window()->close();
    // The key held the assistant's ID at the start of the test; it now names the page that was
    // really shown.
    EXPECT_EQ(QSettings().value(PreferencesWindowController::kCurrPageKey).toString(),
              PreferencesWindowController::kGeneralPageID);
}

TEST(Preferences, SwitchingPagesKeepsTheTopEdgeAndOnlyTheCurrentPageMayResize)
{
    PreferencesFixture fixture;
    auto access = std::make_shared<FakeAccess>();
    access->errors["/protected/db"] = EPERM;
    // The provider must be set before FDAInitialize() and before the window is built: with it the
    // toolbar has two pages, without it one.
    FDASetProvider(access);
    FDAInitialize();
    PreferencesWindowController& preferences = PreferencesWindowController::singleton();
    ASSERT_EQ(preferences.toolbar()->actions().size(), 2);
    preferences.window()->move(100, 120);
    preferences.window()->show();
    const QRect before = preferences.window()->geometry();

    PreferencesWindowController::showFDAAssistant();
    EXPECT_EQ(preferences.currPageID(), PreferencesWindowController::kFDAAssistantPageID);
    const QRect after = preferences.window()->geometry();
    EXPECT_EQ(after.top(), before.top());
    auto* assistant = static_cast<FDAAssistantPreferencePageController*>(preferences.currPageController());
    EXPECT_EQ(after.height(), assistant->initialSize().height() + preferences.chromeHeight());
    // The two pages must differ in height, or an unchanged top edge would prove nothing about
    // resizing.
    EXPECT_NE(after.height(), before.height());
    test::saveScreenshot(preferences.window()->grab().toImage(), "fda-none.png");

    // The general page is not shown: its wishes are ignored.
    const int ends = preferences.windowAnimationEnds();
    preferences.preferencePageControllerWantsContentSize(
        preferences.pageController(PreferencesWindowController::kGeneralPageID), QSize(900, 900));
    // The count of ended animations also catches a resize that ran and came back to the same
    // geometry.
    EXPECT_EQ(preferences.windowAnimationEnds(), ends);
    EXPECT_EQ(preferences.window()->geometry(), after);
    // Re-selecting the shown page changes nothing.
    preferences.setCurrPageID(PreferencesWindowController::kFDAAssistantPageID);
    EXPECT_EQ(preferences.windowAnimationEnds(), ends);
}

TEST(FullDiskAccess, TheProbeAndTheStatusPickTheView)
{
    PreferencesFixture fixture;
    auto access = std::make_shared<FakeAccess>();
    FDASetProvider(access);
    struct Case {
        int database;
        int preferences;
        bool granted;
    } cases[] = {
        {0, 0, true}, {ENOENT, 0, true}, {EPERM, 0, false}, {EACCES, ENOENT, true}, {EACCES, EPERM, false},
        {EACCES, 0, true},
    };
    for (const Case& c : cases) {
        access->errors = {{"/protected/db", c.database}, {"/protected/prefs", c.preferences}};
        // In this table EPERM alone means refused, from either file. {EPERM, 0} fails although the
        // second file opens, and {EACCES, EPERM} fails through the second file, while {EACCES,
        // ENOENT} passes because neither error is EPERM.
        EXPECT_EQ(FDAProbeAccess(), c.granted) << c.database << " " << c.preferences;
    }

    // Not granted at launch, granted now: the relaunch view, no bobbing.
    access->errors = {{"/protected/db", EPERM}};
    FDAInitialize();
    PreferencesWindowController& preferences = PreferencesWindowController::singleton();
    preferences.setCurrPageID(PreferencesWindowController::kFDAAssistantPageID);
    auto* page = static_cast<FDAAssistantPreferencePageController*>(preferences.currPageController());
    // Access is still missing at this point, so the page asks for it and the icon bobs; the grant
    // comes after the drag below.
    EXPECT_EQ(page->currView(), page->noAccessView());
    EXPECT_TRUE(page->dragView()->isAnimating());

    // The drag opens the settings and carries the application and the helper.
    std::unique_ptr<QMimeData> data(page->fdaDragViewWantsMimeDataForDragging(page->dragView()));
    EXPECT_EQ(*access->settingsOpened, 1);
    ASSERT_EQ(data->urls().size(), 2);
    EXPECT_EQ(data->urls()[0].toLocalFile(), "/opt/quorvanta");
    EXPECT_EQ(data->urls()[1].toLocalFile(), "/usr/libexec/quorvanta/varnholt");

    // A copy drop checks again.
    access->errors.clear();
    page->fdaDragViewDidCompleteDragging(page->dragView(), true);
    // The status is 2 even though the probe now succeeds, because access was missing at launch;
    // that is what selects the relaunch view instead of the full access one.
    EXPECT_EQ(FDAGetStatus(), 2u);
    EXPECT_EQ(page->currView(), page->noInitialAccessView());
    EXPECT_FALSE(page->dragView()->isAnimating());
    preferences.window()->show();
    test::saveScreenshot(preferences.window()->grab().toImage(), "fda-relaunch.png");

    // Granted at launch, revoked since: no access again.
    FDAResetForTesting();
    // Stands for a new launch with access present, while the window and page from before live on.
    FDAInitialize();
    access->errors = {{"/protected/db", EPERM}};
    // Still 1 after the revocation: the status tells what launch found, and the page needs a fresh
    // probe to notice the loss.
    EXPECT_EQ(FDAGetStatus(), 1u);
    page->windowDidBecomeKey();
    EXPECT_EQ(page->currView(), page->noAccessView());
    access->errors.clear();
    page->checkStatus();
    // The files open just as they did for the relaunch view; status 1 in place of 2 makes the
    // difference.
    EXPECT_EQ(page->currView(), page->fullAccessView());
    test::saveScreenshot(preferences.window()->grab().toImage(), "fda-full.png");
}

TEST(FullDiskAccess, TheIconBobsOnceStartedAndStopsWhenAsked)
{
    PreferencesFixture fixture;
    FDADragView view;
    view.resize(120, 120);
    const QRectF rest = view.iconFrame();
    view.startAnimation();
    // A second start must not stack: the single stop below has to end the bobbing.
    view.startAnimation();
    MediaClock::advance(FDADragView::kHalfPeriod);
    // Moving the clock is followed by a frame, so that the icon's frame is read at the new time,
    // half a period in, when it is higher and smaller than at rest.
    MediaClock::advanceFrames(1);
    EXPECT_LT(view.iconFrame().top(), rest.top());
    EXPECT_LT(view.iconFrame().height(), rest.height());
    view.stopAnimation();
    EXPECT_FALSE(view.isAnimating());
    // The clock has not moved since the stop, so the icon returns to rest at once, without easing
    // back.
    EXPECT_EQ(view.iconFrame(), rest);
}

TEST(TweakInspector, OnlyTheProgressSpeedActs)
{
    PreferencesFixture fixture;
    TweakInspectorController tweak;
    EXPECT_EQ(tweak.selectedCollectorDropAreaState(), nullptr);
    tweak.collectorDropAreaStates()[3]->setChecked(true);
    EXPECT_EQ(tweak.selectedCollectorDropAreaState(), tweak.collectorDropAreaStates()[3]);
    tweak.progressSpeed()->setText("2.5");
    // The gain is typed as a percentage, so 50 becomes 0.5 below, while the speed of 2.5 is taken
    // as it is.
    tweak.progressSpeedGain()->setText("50");
    tweak.changeProgressSpeed();
    // The result is read from the shared styles, not from the inspector, and the gain has to reach
    // both the ordinary and the admin progress bar.
    const auto table = SourcePageStylesShared()->table();
    EXPECT_DOUBLE_EQ(table->progressBar()->candyAnimationSpeedGain(), 0.5);
    EXPECT_DOUBLE_EQ(table->progressBarAdmin()->candyAnimationSpeedGain(), 0.5);
    EXPECT_DOUBLE_EQ(table->progressBarAdmin()->candyAnimationSpeed(), 2.5);
}

} // namespace
} // namespace qv
