// Accounts against a real Secret Service (a private gnome-keyring-daemon, see
// scripts/with-secret-service.sh): tokens go to the keyring and nowhere else.

#include "cloud/accounts/AccountKeychainQueue.h"
#include "cloud/accounts/AccountKeychain.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <optional>

namespace qv {
namespace {

using test::kTestCloudName;

// Distinct enough that finding one in a file can only mean a leak.
const QString kTokenA = QStringLiteral("tokA-7f3a9+c1/e2=");
// The "&" and "%2B" would come back altered if the stored form did not keep such characters
// intact, so this token also tests the round trip through the keyring.
const QString kRefreshA = QStringLiteral("refA-55d0&x%2By");
const QString kTokenB = QStringLiteral("tokB-19bc4+0/q==");

// Missing credentials, or credentials of another kind, give a null string, so a comparison with a
// token fails instead of crashing.
QString accessTokenOf(const std::shared_ptr<CSAccount>& account)
{
    auto credentials = std::dynamic_pointer_cast<CSAccessTokenCredentials>(account->credentials());
    return credentials ? credentials->accessToken() : QString();
}

QString refreshTokenOf(const std::shared_ptr<CSAccount>& account)
{
    auto credentials = std::dynamic_pointer_cast<CSAccessTokenCredentials>(account->credentials());
    return credentials ? credentials->refreshToken() : QString();
}

// Asks the keyring directly, past the account's own bookkeeping. An empty result does not tell a
// missing item from a failed lookup; tests that need the difference pass a RequestError
// themselves.
std::optional<std::string> stored(const QString& service, const QString& account)
{
    return keychainLoadPassword(service.toStdString(), account.toStdString());
}

class AccountsKeychainServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without the private
        // session no test goes on to write to a keyring.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("QV_TEST_XDG_ROOT"))
            << "run through scripts/with-secret-service.sh (CTest does)";
        test::registerTestCloudAccount();
        // The settings live in the XDG config folder of the private session,
        // so the leak check below sees them too. The child process reads what
        // its parent wrote.
        settings.emplace(qEnvironmentVariable("XDG_CONFIG_HOME"), QStringLiteral("accounts-keychain"), isChild());
    }
    // The variable is set just in the environment of the process that the first test starts.
    static bool isChild() { return !qEnvironmentVariableIsEmpty("QV_ACCOUNTS_RELOAD_CHILD"); }

    // The credentials are set in memory; the tests then store them through the account or through
    // a list.
    std::shared_ptr<CSAccount> makeAccount(const QString& userID, const QString& userName, const QString& access,
                                           const QString& refresh)
    {
        auto account = CSAccount::factoryWithCloudName(kTestCloudName, userID, userName, QString(), QString());
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>(access, refresh));
        return account;
    }
    // Every call gives a list with nothing loaded, so what a second list shows after loading comes
    // from storage.
    std::unique_ptr<CSAccountList> makeList()
    {
        return std::make_unique<CSAccountList>(std::make_unique<test::SilentReachabilityProvider>());
    }

    // Optional because it can be built only in SetUp, once the environment has been checked.
    std::optional<test::ScopedCloudTestSettings> settings;
    test::ScopedEnglishTexts texts;
};

TEST_F(AccountsKeychainServiceTest, TwoAccountsComeBackInAFreshProcess)
{
    {
        auto list = makeList();
        list->addAccount(makeAccount("ua", "Ada", kTokenA, kRefreshA));
        list->addAccount(makeAccount("ub", "Bob", kTokenB, ""));
        list->saveAccountsToUserDefaultsAndKeychain();
        // Keychain calls are queued, so the test waits for them here; otherwise the child could
        // look before both items are written. The list itself is gone by the end of the block.
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    }
    QProcess child;
    // The child inherits the whole environment, which leads it to the same private session and
    // settings folder. The added variable is what makes the reload test run instead of skipping.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QV_ACCOUNTS_RELOAD_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program again, filtered to the one test that does the second half.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AccountsKeychainServiceTest.ReloadInChildProcess"});
    // Twice the 60 seconds the child allows its own keychain calls, so a stuck call is reported by
    // the child before the parent gives up.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // An exit code of 0 is not enough, since a skipped test or a filter that matches nothing gives
    // 0 as well. The count shows that the reload test really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

TEST_F(AccountsKeychainServiceTest, ReloadInChildProcess)
{
    if (!isChild())
        GTEST_SKIP() << "the second half of TwoAccountsComeBackInAFreshProcess";
    auto list = makeList();
    list->loadAccountsFromUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    // Fatal on a mismatch, because the lines below index both accounts.
    ASSERT_EQ(list->accounts().size(), 2u);
    EXPECT_EQ(list->accounts()[0]->userName(), "Ada");
    EXPECT_EQ(accessTokenOf(list->accounts()[0]), kTokenA);
    EXPECT_EQ(refreshTokenOf(list->accounts()[0]), kRefreshA);
    EXPECT_EQ(accessTokenOf(list->accounts()[1]), kTokenB);
    // Account "ub" was saved with an empty refresh token, which must come back as absent. The
    // access token check above rules out that the null comes from missing credentials.
    EXPECT_TRUE(refreshTokenOf(list->accounts()[1]).isNull());
}

TEST_F(AccountsKeychainServiceTest, RenamedUserMovesTheSecret)
{
    auto account = makeAccount("ren", "Old Name", kTokenA, "");
    ASSERT_TRUE(account->saveCredentialsToKeychain());
    // Copied before the rename, because the next successful save changes what keychainItemName()
    // answers.
    const QString oldName = account->keychainItemName();
    ASSERT_TRUE(stored(oldName, "ren"));

    account->setUserName("New Name");
    RequestError error;
    // The rename reaches the keyring at this save: the item is then found under the new name and
    // no longer under the old one.
    ASSERT_TRUE(account->saveCredentialsToKeychain(&error)) << error.message;
    EXPECT_EQ(account->keychainItemName(), "Quorvanta: Test Cloud - New Name (ren)");
    EXPECT_FALSE(stored(oldName, "ren"));
    // Compares the whole stored form, so an item that was moved but damaged would fail.
    EXPECT_EQ(QString::fromStdString(stored(account->keychainItemName(), "ren").value_or("")),
              CSAccessTokenCredentials(kTokenA, "").saveToKeychainPassword());
    // Takes the item out again, so that it is not left in the keyring for other tests.
    account->resetCredentialsAndDeleteFromKeychain();
}

TEST_F(AccountsKeychainServiceTest, RemovedAccountsItemGoesUnlessAnotherRecordsIt)
{
    auto list = makeList();
    // The two accounts agree in user ID and name, so they share a single keychain item. That makes
    // its deletion depend on both of them.
    auto first = makeAccount("dup", "Dee", kTokenA, "");
    auto second = makeAccount("dup", "Dee", kTokenA, "");
    list->addAccount(first);
    list->addAccount(second);
    list->saveAccountsToUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    const QString name = first->keychainItemName();
    ASSERT_TRUE(stored(name, "dup"));

    list->removeAccount(first);
    list->saveAccountsToUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    // The item must survive the first removal, because the second account still records it and
    // would lose its credentials.
    EXPECT_TRUE(stored(name, "dup"));

    list->removeAccount(second);
    list->saveAccountsToUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    RequestError error;
    // The error code is checked because an empty result alone could also mean that the keyring
    // failed to answer.
    EXPECT_FALSE(keychainLoadPassword(name.toStdString(), "dup", &error));
    EXPECT_EQ(error.code, kKeychainItemNotFound);
}

TEST_F(AccountsKeychainServiceTest, EntriesThatCannotLoadAreKeptWithTheirItems)
{
    // One loadable account, then an entry of a service this build does not
    // know and one without a user name, each with a keychain item.
    {
        auto list = makeList();
        list->addAccount(makeAccount("ua", "Ada", kTokenA, kRefreshA));
        list->saveAccountsToUserDefaultsAndKeychain();
        ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    }
    const QString unknownItem = QStringLiteral("Quorvanta: Nimbus - nia (n1)");
    const QString namelessItem = QStringLiteral("Quorvanta: Test Cloud - (u9)");
    // Written straight to the keyring, since no account object in this test would write these two
    // items.
    ASSERT_TRUE(keychainSavePassword(unknownItem.toStdString(), "n1", "accessToken=nimbus"));
    ASSERT_TRUE(keychainSavePassword(namelessItem.toStdString(), "u9", "accessToken=nameless"));
    // Kept as plain maps so they can be compared whole after a save. The extra key
    // "CSNimbusRegion" shows whether keys that mean nothing to this build are carried along too.
    const QList<QVariantMap> odd = {
        {{"CSCloudName", "Nimbus"}, {"CSUserID", "n1"}, {"CSUserName", "nia"}, {"CSKeychainItemName", unknownItem},
         {"CSNimbusRegion", "eu-2"}},
        {{"CSCloudName", QString(kTestCloudName)}, {"CSUserID", "u9"}, {"CSKeychainItemName", namelessItem}}};
    {
        QSettings raw;
        // Index 0 already holds the account saved above. The loop fills indexes 1 and 2, and the
        // size of 3 is what makes a reader see all of them.
        raw.beginWriteArray("CSAccounts", 3);
        for (int i = 0; i < 2; ++i) {
            raw.setArrayIndex(i + 1);
            for (auto it = odd[i].cbegin(); it != odd[i].cend(); ++it)
                raw.setValue(it.key(), it.value());
        }
        raw.endArray();
    }

    auto list = makeList();
    list->loadAccountsFromUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    // The two odd entries must not appear as accounts, yet the save that follows has to write them
    // back.
    ASSERT_EQ(list->accounts().size(), 1u);
    EXPECT_EQ(accessTokenOf(list->accounts()[0]), kTokenA);
    list->saveAccountsToUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    QList<QVariantMap> written = test::storedAccountEntries();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0].value("CSUserID"), "ua");
    // Compares order, keys and values of both odd entries at once; they follow the loaded account,
    // hence the cut after the first.
    EXPECT_EQ(written.mid(1), odd);

    // Disconnecting the loaded account drops its entry and, at this save, its
    // item; the odd entries and their items stay as they were.
    const QString itemA = list->accounts()[0]->keychainItemName();
    list->removeAccount(list->accounts()[0]);
    list->saveAccountsToUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    // Equality with the two odd maps also proves that the entry of "ua" is gone.
    EXPECT_EQ(test::storedAccountEntries(), odd);
    RequestError error;
    EXPECT_FALSE(keychainLoadPassword(itemA.toStdString(), "ua", &error));
    EXPECT_EQ(error.code, kKeychainItemNotFound);
    // Comparing the contents, not just the presence, would also catch an item that had been
    // rewritten.
    EXPECT_EQ(stored(unknownItem, "n1"), std::optional<std::string>("accessToken=nimbus"));
    EXPECT_EQ(stored(namelessItem, "u9"), std::optional<std::string>("accessToken=nameless"));
}

TEST_F(AccountsKeychainServiceTest, FailingWriteKeepsTheOldItem)
{
    auto account = makeAccount("fw", "Before", kTokenA, "");
    ASSERT_TRUE(account->saveCredentialsToKeychain());
    const QString oldName = account->keychainItemName();

    // The keyring refuses the next write (a locked collection, a dismissed
    // prompt); everything else goes to the real service.
    AccountKeychain failing = AccountKeychain::system();
    // Only saving is replaced. Loading and deleting still reach the real keyring, so an old item
    // deleted in spite of the refused write would show up as missing below.
    failing.savePassword = [](const std::string&, const std::string&, const std::string&, RequestError* error) {
        if (error)
            *error = {kKeychainErrorDomain, kKeychainServiceFailed, "The keyring service refused the request."};
        return false;
    };
    {
        // The failing version is in force until the end of this block, so the checks and the
        // cleanup after it use the real service again.
        ScopedAccountKeychain scoped(failing);
        account->setUserName("After");
        // The token changes along with the name, so the content of the old item later shows that
        // the refused save left it untouched.
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>(kTokenB, ""));
        RequestError error;
        EXPECT_FALSE(account->saveCredentialsToKeychain(&error));
        // The caller sees the account's own error code, not the code the keyring function set.
        EXPECT_EQ(error.code, kCSAccountErrorSaveCredentials);
    }
    // The account must go on recording the old item although its user name is now "After"; a name
    // that was never written would leave the old item unreachable.
    EXPECT_EQ(account->keychainItemName(), oldName);
    EXPECT_EQ(QString::fromStdString(stored(oldName, "fw").value_or("")),
              CSAccessTokenCredentials(kTokenA, "").saveToKeychainPassword());
    // Works because the account still knows the old item's name.
    account->resetCredentialsAndDeleteFromKeychain();
}

TEST_F(AccountsKeychainServiceTest, NoFileOfTheSessionHoldsAToken)
{
    auto list = makeList();
    list->addAccount(makeAccount("leak", "Lee", kTokenA, kRefreshA));
    list->addAccount(makeAccount("leak2", "Lou", kTokenB, ""));
    list->saveAccountsToUserDefaultsAndKeychain();
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
    // QSettings may hold changes in memory, so they are forced to disk before the files are
    // searched.
    QSettings().sync();

    const QString form = CSAccessTokenCredentials(kTokenA, kRefreshA).saveToKeychainPassword();
    // The shortened tokens catch escaped copies: if the "+" in "tokA-7f3a9+c1/e2=" were written as
    // an escape, the whole token would not match but "tokA-7f3a9" still would.
    const QList<QByteArray> secrets = {kTokenA.toUtf8(), kRefreshA.toUtf8(), kTokenB.toUtf8(), form.toUtf8(),
                                       QByteArray("tokA-7f3a9"), QByteArray("refA-55d0"), QByteArray("tokB-19bc4")};
    int files = 0;
    // The hidden flag matters twice: it lists dot files, and it lets the iterator descend into dot
    // folders, where session data commonly lies.
    QDirIterator it(qEnvironmentVariable("QV_TEST_XDG_ROOT"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is passed over and not counted, so the count stands for
        // files that were opened for the search.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++files;
        const QByteArray content = file.readAll();
        for (const QByteArray& secret : secrets)
            EXPECT_FALSE(content.contains(secret)) << path.toStdString() << " holds " << secret.constData();
    }
    EXPECT_GT(files, 0); // the keyring and the settings are there, and were read
    // Runs after the search, because the items must still be in the keyring while its files are
    // read.
    for (const auto& account : list->accounts())
        account->resetCredentialsAndDeleteFromKeychain();
}

} // namespace
} // namespace qv
