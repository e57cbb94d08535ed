// The cloud at start-up when the Secret Service never answers (a stand-in
// that owns the service's name and replies to nothing, as a keyring waiting
// for an unlock prompt nobody sees; scripts/with-secret-service.sh with
// QV_SECRET_SERVICE_STANDIN): the window keeps drawing, the account's row says
// it waits for the keyring and then that the keyring is locked, and the
// account and its keychain item's name stay through the quit.

#include "app/CloudStartUp.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/CloudSourceErrorController.h"
#include "sources/CloudSourceList.h"
#include "sources/SourceCatalog.h"
#include "sources/VolumeSourceList.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/SourcePageController.h"
#include "window/tests/support/WindowTestSetUp.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace qv {
namespace {

TEST(CloudKeyringSilentTest, TheWindowSaysItWaitsThenThatTheKeyringIsLockedAndTheAccountStays)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("QV_SECRET_SERVICE_STANDIN"))
        << "run through scripts/with-secret-service.sh with the silent stand-in (CTest does)";
    test::ensureWindowTestApplication();
    test::PrivateSettings settings;
    ManualClockScope mediaClock{4.0};
    app::startCloudServices();
    const QString item = "Quorvanta: Box - Ada (id-Box)";
    {
        QSettings stored;
        stored.beginWriteArray("CSAccounts", 1);
        stored.setArrayIndex(0);
        stored.setValue("CSCloudName", "Box");
        stored.setValue("CSUserID", "id-Box");
        stored.setValue("CSUserName", "Ada");
        stored.setValue("CSKeychainItemName", item);
        stored.endArray();
    }

    dispatch::ManualClock clock;
    auto catalog = std::make_shared<SourceCatalog>(std::make_shared<VolumeSourceList>());
    auto* list = dynamic_cast<CloudSourceList*>(catalog->cloudSourceList());
    ASSERT_TRUE(list);
    list->accountList().setKeychainClock(clock);
    list->loadSourcesFromUserDefaults();
    auto page = std::make_unique<window::SourcePageController>(catalog);
    page->view()->resize(640, 420);

    // Back on the main thread at once: the row is there, saying why it waits.
    ASSERT_EQ(catalog->cloudSources().size(), 1u);
    const std::shared_ptr<CloudSource> box = catalog->cloudSources().front();
    auto* controller = dynamic_cast<CloudSourceController*>(page->existingSourceControllerForSource(box.get()));
    ASSERT_TRUE(controller);
    EXPECT_EQ(box->account()->keychainState(), CSKeychainState::Waiting);
    EXPECT_EQ(controller->cloudErrorController().showingErrorState(), CloudSourceErrorController::kStateKeyringWaiting);
    MediaClock::advance(2.0);
    test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("cloud_keyring_waiting.png"));

    // No answer within the bound: locked, said on the row, drawn again.
    clock.advance(CSAccountList::kKeychainAnswerBound);
    dispatch::MainLoop::drain();
    EXPECT_EQ(box->account()->keychainState(), CSKeychainState::Locked);
    EXPECT_EQ(controller->cloudErrorController().showingErrorState(), CloudSourceErrorController::kStateKeyringLocked);
    MediaClock::advance(2.0);
    test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("cloud_keyring_locked.png"));

    // Quit as the application does: the wait for the keyring is bounded,
    // and the account and its item's name are written back as they were.
    page->applicationWillTerminate();
    app::finishCloudServices();
    const QList<QVariantMap> entries = test::storedAccountEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("CSKeychainItemName").toString(), item);
    EXPECT_EQ(page->rowCounts().at(2), 1u);

    page.reset();
    catalog.reset();
    SourceCatalog::setCloudSourceListFactory({});
    window::SourcePageController::setCloudRowFactory({});
}

} // namespace
} // namespace qv
