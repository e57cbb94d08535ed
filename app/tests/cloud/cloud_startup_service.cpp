// The cloud at start-up as the application does it (startCloudServices(),
// then the catalog's cloud list and the source page), with the settings and
// a keyring of a private session (scripts/with-secret-service.sh): stored
// accounts come back with their tokens and get rows, entries this build
// cannot load stay as they are with their keychain items, and a sign-in that
// cannot start says in the page's yellow bar what the user is to mend.

#include "cloud/accounts/AccountKeychainQueue.h"
#include "app/CloudStartUp.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/oauth/OA2Redirection.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/tests/support/KeyringLock.h"
#include "platform/layers/MediaClock.h"
#include "cloud/accounts/AccountKeychain.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/CloudSourceErrorController.h"
#include "sources/CloudSourceList.h"
#include "sources/SourceCatalog.h"
#include "sources/VolumeSourceList.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/tests/support/WindowTestSetUp.h"
#include "uikit/controls/IXButton.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTcpServer>

namespace qv {
namespace {

struct Service {
    const char* cloudName;
    CloudService service;
    bool needsSecret;
};
const Service kServices[] = {{"Dropbox", CloudService::Dropbox, true},
                             {"Google Drive", CloudService::GoogleDrive, true},
                             {"OneDrive", CloudService::OneDrive, false},
                             {"Box", CloudService::Box, true}};

QString accessTokenOf(const CSAccount& account)
{
    const auto tokens = std::dynamic_pointer_cast<CSAccessTokenCredentials>(account.credentials());
    return tokens ? tokens->accessToken() : QString();
}

class CloudStartUpTest : public ::testing::Test {
protected:
    // Quits as the application does; Box's tokens and its item's name, the
    // first of `accounts` stored entries, are kept.
    void quitAndExpectBoxKept(const QString& boxItem, int accounts)
    {
        page->applicationWillTerminate();
        app::finishCloudServices();
        EXPECT_EQ(keychainLoadPassword(boxItem.toStdString(), "id-Box"),
                  std::optional<std::string>("accessToken=TOKEN-Box&refreshToken=R"));
        const QList<QVariantMap> entries = test::storedAccountEntries();
        ASSERT_EQ(entries.size(), accounts);
        EXPECT_EQ(entries[0].value("CSKeychainItemName").toString(), boxItem);
    }
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("QV_TEST_XDG_ROOT"))
            << "run through scripts/with-secret-service.sh (CTest does)";
        test::ensureWindowTestApplication();
        settings_.emplace();
        // Twice, as a second start-up (another test, a restart in one process)
        // would: the classes stay registered once and nothing asserts.
        app::startCloudServices();
        app::startCloudServices();
    }
    void TearDown() override
    {
        page.reset();
        catalog.reset();
        SourceCatalog::setCloudSourceListFactory({});
        window::SourcePageController::setCloudRowFactory({});
    }

    // The catalog as the application makes it (its cloud list from the
    // factory startCloudServices() installed, the stored accounts loaded
    // as discovery does), and the page over it.
    void startPage()
    {
        catalog = std::make_shared<SourceCatalog>(std::make_shared<VolumeSourceList>());
        ASSERT_TRUE(catalog->cloudSourceList());
        catalog->cloudSourceList()->loadSourcesFromUserDefaults();
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
        page = std::make_unique<window::SourcePageController>(catalog);
        page->view()->resize(640, 420);
    }
    size_t cloudRows() const { return page->rowCounts().at(2); }
    QString barText() const { return page->errorScopeBar().runningString().text().text; }
    bool barHasButton() const
    {
        const auto& buttons = page->errorScopeBar().buttons();
        return !buttons.empty() && !buttons.front()->segments().empty();
    }
    void addAccount(const char* cloudName)
    {
        const auto names = catalog->cloudSourceSupportedCloudNames();
        const auto it = std::find(names.begin(), names.end(), std::string(cloudName));
        ASSERT_NE(it, names.end());
        page->addCloudAccount(size_t(it - names.begin()));
    }

    // The yellow bar slides in on the media clock: stepped, so pictures show it.
    void settle() { MediaClock::advance(2.0); }

    ManualClockScope mediaClock{4.0};
    std::optional<test::PrivateSettings> settings_;
    std::shared_ptr<SourceCatalog> catalog;
    std::unique_ptr<window::SourcePageController> page;
};

TEST_F(CloudStartUpTest, StoredAccountsComeBackWithTokensAndOddEntriesStay)
{
    // An account of every service, written as an earlier run would have.
    {
        CSAccountList earlier(std::make_unique<test::SilentReachabilityProvider>());
        for (const Service& each : kServices) {
            auto account = CSAccount::factoryWithCloudName(each.cloudName, QString("id-%1").arg(each.cloudName),
                                                           QString("user of %1").arg(each.cloudName), {}, {});
            ASSERT_TRUE(account) << each.cloudName;
            account->setCredentials(std::make_shared<CSAccessTokenCredentials>(
                QString("TOKEN-%1").arg(each.cloudName), QString("REFRESH-%1").arg(each.cloudName)));
            earlier.addAccount(account);
        }
        earlier.saveAccountsToUserDefaultsAndKeychain();
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    }
    // Then a service this build does not know and an entry without a user
    // name, each with a keychain item.
    const QList<QVariantMap> odd = {
        {{"CSCloudName", "Nimbus"}, {"CSUserID", "n1"}, {"CSUserName", "nia"},
         {"CSKeychainItemName", "Quorvanta: Nimbus - nia (n1)"}},
        {{"CSCloudName", "Box"}, {"CSUserID", "b9"}, {"CSKeychainItemName", "Quorvanta: Box - (b9)"}}};
    ASSERT_TRUE(keychainSavePassword("Quorvanta: Nimbus - nia (n1)", "n1", "accessToken=NIMBUS"));
    ASSERT_TRUE(keychainSavePassword("Quorvanta: Box - (b9)", "b9", "accessToken=NAMELESS"));
    {
        QSettings raw;
        raw.beginWriteArray("CSAccounts", 6);
        for (int i = 0; i < 2; ++i) {
            raw.setArrayIndex(4 + i);
            for (auto it = odd[i].cbegin(); it != odd[i].cend(); ++it)
                raw.setValue(it.key(), it.value());
        }
        raw.endArray();
    }

    startPage();
    ASSERT_EQ(catalog->cloudSources().size(), 4u);
    EXPECT_EQ(cloudRows(), 4u);
    for (const auto& source : catalog->cloudSources())
        EXPECT_EQ(accessTokenOf(*source->account()), "TOKEN-" + source->cloudName());
    test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("cloud_startup_four_accounts.png"));

    catalog->saveCloudSourcesToUserDefaults();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    QList<QVariantMap> entries = test::storedAccountEntries();
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries.mid(4), odd);

    // Disconnect one: its row goes at once, its entry and keychain item at
    // the save that follows; the rest stay.
    std::shared_ptr<CloudSource> box;
    for (const auto& source : catalog->cloudSources())
        if (source->cloudName() == "Box")
            box = source;
    ASSERT_TRUE(box);
    const QString boxItem = box->account()->keychainItemName();
    auto* list = dynamic_cast<CloudSourceList*>(catalog->cloudSourceList());
    ASSERT_TRUE(list);
    list->accountList().removeAccount(box->account());
    EXPECT_EQ(cloudRows(), 3u);
    catalog->saveCloudSourcesToUserDefaults();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    entries = test::storedAccountEntries();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.mid(3), odd);
    RequestError error;
    EXPECT_FALSE(keychainLoadPassword(boxItem.toStdString(), "id-Box", &error));
    EXPECT_EQ(error.code, kKeychainItemNotFound);
    EXPECT_EQ(keychainLoadPassword("Quorvanta: Nimbus - nia (n1)", "n1"), std::optional<std::string>("accessToken=NIMBUS"));
    EXPECT_EQ(keychainLoadPassword("Quorvanta: Box - (b9)", "b9"), std::optional<std::string>("accessToken=NAMELESS"));
    for (const auto& source : catalog->cloudSources())
        EXPECT_TRUE(keychainLoadPassword(source->account()->keychainItemName().toStdString(),
                                         source->account()->userID().toStdString()));
}

TEST_F(CloudStartUpTest, AMissingRegistrationNamesTheKeyAndTheSettingsFile)
{
    startPage();
    const QString file = QSettings().fileName();
    for (const Service& each : kServices) {
        for (const char* missing : {"clientID", "clientSecret"}) {
            if (!each.needsSecret && std::string(missing) == "clientSecret")
                continue;
            SCOPED_TRACE(std::string(each.cloudName) + " " + missing);
            QSettings().remove("CloudServiceSettings");
            if (std::string(missing) == "clientSecret")
                QSettings().setValue(CloudServiceSettings::key(each.service, "clientID"), "an-id");
            page->hideErrorScopeBar();
            addAccount(each.cloudName);
            EXPECT_TRUE(page->errorScopeBar().isShowing());
            EXPECT_TRUE(barText().contains(CloudServiceSettings::key(each.service, missing))) << barText().toStdString();
            EXPECT_TRUE(barText().contains(file)) << barText().toStdString();
            EXPECT_TRUE(barText().startsWith(QString::fromLatin1(each.cloudName))) << barText().toStdString();
            EXPECT_FALSE(barHasButton());
            EXPECT_EQ(cloudRows(), 0u);
            if (std::string(each.cloudName) == "Box" && std::string(missing) == "clientID") {
                settle();
                test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("cloud_startup_no_client_id.png"));
            }
        }
    }
}

TEST_F(CloudStartUpTest, AnItemTheKeyringRefusesAtStartSurvivesTheQuit)
{
    // Two accounts of an earlier run, in the real keyring.
    QString boxItem;
    {
        CSAccountList earlier(std::make_unique<test::SilentReachabilityProvider>());
        for (const char* cloud : {"Box", "Dropbox"}) {
            auto account = CSAccount::factoryWithCloudName(cloud, QString("id-%1").arg(cloud), "Ada", {}, {});
            account->setCredentials(std::make_shared<CSAccessTokenCredentials>(QString("TOKEN-%1").arg(cloud), "R"));
            earlier.addAccount(account);
        }
        earlier.saveAccountsToUserDefaultsAndKeychain();
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
        boxItem = earlier.accounts()[0]->keychainItemName();
    }
    // The keyring refuses to read Box's item at this start (a collection
    // still locked at login) and answers everything else, the save at quit
    // included.
    const AccountKeychain system = AccountKeychain::system();
    ScopedAccountKeychain refusingBox{{[&](const std::string& service, const std::string& account,
                                           RequestError* error) -> std::optional<std::string> {
                                           if (service == boxItem.toStdString()) {
                                               *error = {kKeychainErrorDomain, kKeychainServiceFailed, "locked"};
                                               return std::nullopt;
                                           }
                                           return system.loadPassword(service, account, error);
                                       },
                                       system.savePassword, system.deletePassword}};
    startPage();
    ASSERT_EQ(catalog->cloudSources().size(), 2u);
    std::shared_ptr<CloudSource> box;
    for (const auto& source : catalog->cloudSources())
        if (source->cloudName() == "Box")
            box = source;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->account()->keychainState(), CSKeychainState::Locked);
    auto* controller = dynamic_cast<CloudSourceController*>(page->existingSourceControllerForSource(box.get()));
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->cloudErrorController().showingErrorState(), CloudSourceErrorController::kStateKeyringLocked);
    settle();
    test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("cloud_startup_keyring_refused.png"));

    ASSERT_NO_FATAL_FAILURE(quitAndExpectBoxKept(boxItem, 2));
}

TEST_F(CloudStartUpTest, AKeyringLockedAtStartKeepsTheItemAndTheNextStartSignsIn)
{
    QString boxItem;
    {
        CSAccountList earlier(std::make_unique<test::SilentReachabilityProvider>());
        auto account = CSAccount::factoryWithCloudName("Box", "id-Box", "Ada", {}, {});
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("TOKEN-Box", "R"));
        earlier.addAccount(account);
        earlier.saveAccountsToUserDefaultsAndKeychain();
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
        boxItem = account->keychainItemName();
    }
    // The real keyring, its collection locked at this start and the unlock
    // prompt dismissed: the item is unreadable, not missing.
    ASSERT_TRUE(test::lockDefaultCollection());
    startPage();
    ASSERT_EQ(catalog->cloudSources().size(), 1u);
    const auto box = catalog->cloudSources().front();
    EXPECT_EQ(box->account()->keychainState(), CSKeychainState::Locked);
    EXPECT_FALSE(box->account()->credentials());

    // The user unlocks the keyring meanwhile, then quits.
    ASSERT_TRUE(test::unlockDefaultCollection());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectBoxKept(boxItem, 1));

    // The next start signs in with the kept tokens.
    page.reset();
    catalog.reset();
    app::startCloudServices();
    startPage();
    ASSERT_EQ(catalog->cloudSources().size(), 1u);
    EXPECT_EQ(catalog->cloudSources().front()->account()->keychainState(), CSKeychainState::Ready);
    EXPECT_EQ(accessTokenOf(*catalog->cloudSources().front()->account()), "TOKEN-Box");
}

TEST_F(CloudStartUpTest, AStoredSizeOfMillionsCostsTheStartNothingAndIsWrittenBackTrue)
{
    {
        CSAccountList earlier(std::make_unique<test::SilentReachabilityProvider>());
        auto account = CSAccount::factoryWithCloudName("Box", "id-Box", "Ada", {}, {});
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("TOKEN-Box", "R"));
        earlier.addAccount(account);
        earlier.saveAccountsToUserDefaultsAndKeychain();
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    }
    QSettings().setValue("CSAccounts/size", 99999999);
    startPage();
    EXPECT_EQ(cloudRows(), 1u);
    page->applicationWillTerminate();
    app::finishCloudServices();
    EXPECT_EQ(QSettings().value("CSAccounts/size").toInt(), 1);
}

TEST_F(CloudStartUpTest, SignInErrorPagesLinkOnlyToAConfiguredSupportAddress)
{
    // The pages the redirect listener serves, as the application's start-up
    // made them: no address is built in, so none is offered.
    startPage();
    const auto generator = OA2Redirection::htmlGenerator();
    ASSERT_TRUE(generator);
    EXPECT_FALSE(generator->generateErrorMessageForCloudName("Box", "denied", {}, {}).contains("mailto:"));
    EXPECT_FALSE(generator->generateUnidentifiedRequestErrorMessageForCloudName("Box").contains("mailto:"));
    QSettings().setValue("Support_Mail", " help@example.org ");
    EXPECT_TRUE(generator->generateErrorMessageForCloudName("Box", "denied", {}, {})
                    .contains("<a href='mailto:help@example.org?"));
}

TEST_F(CloudStartUpTest, AHeldRedirectPortIsNamedInTheBar)
{
    QTcpServer squatter;
    if (!squatter.listen(QHostAddress::Any, 3113))
        GTEST_SKIP() << "port 3113 is taken on this machine";
    startPage();
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "clientID"), "box-id");
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "clientSecret"), "box-secret");
    addAccount("Box");
    EXPECT_TRUE(page->errorScopeBar().isShowing());
    EXPECT_TRUE(barText().contains("port 3113")) << barText().toStdString();
    EXPECT_TRUE(barText().startsWith("The sign-in to Box cannot start")) << barText().toStdString();
    EXPECT_FALSE(barHasButton());
    settle();
    test::saveScreenshot(page->view()->grab().toImage(), QStringLiteral("cloud_startup_port_taken.png"));
}

} // namespace
} // namespace qv
