// Accounts and the account list over an in-memory keychain; the same paths
// against a real Secret Service are in accounts_keychain_service.cpp.

#include "cloud/accounts/AccountKeychain.h"
#include "cloud/accounts/AccountKeychainQueue.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <condition_variable>
#include <map>
#include <mutex>

namespace qv {
namespace {

using test::kTestCloudName;
using test::TestCloudAccount;

// A keychain in memory, keyed by (service, account), with a switch that makes
// writes fail and a switch that makes the whole service unavailable.
struct MemoryKeychain {
    std::map<std::pair<std::string, std::string>, std::string> items;
    // Only the save function looks at this switch, so loads and deletes still work while it is on.
    // A test can therefore check afterwards what a refused write left behind.
    bool failWrites = false;
    // All three functions test this before anything else, so while it is on nothing in items is
    // read, written or erased.
    bool unavailable = false;

    // The returned functions capture this object by pointer and read the switches at the time of
    // the call. A test may flip a switch after the keychain is installed and the next call sees
    // it, but this object has to outlive every copy of the functions.
    AccountKeychain functions()
    {
        const auto down = [this](RequestError* error) {
            if (error)
                *error = {kKeychainErrorDomain, kKeychainServiceUnavailable, "no keyring service"};
            return unavailable;
        };
        return {
            [this, down](const std::string& s, const std::string& a,
                         RequestError* error) -> std::optional<std::string> {
                if (down(error))
                    return std::nullopt;
                const auto it = items.find({s, a});
                if (it == items.end()) {
                    // A missing item has its own code, apart from the service failures. The list
                    // depends on that difference: a missing item settles the account as Ready,
                    // while a refusal leaves it Locked.
                    if (error)
                        *error = {kKeychainErrorDomain, kKeychainItemNotFound, "not found"};
                    return std::nullopt;
                }
                return it->second;
            },
            [this, down](const std::string& s, const std::string& a, const std::string& p, RequestError* error) {
                if (down(error))
                    return false;
                if (failWrites) {
                    if (error)
                        *error = {kKeychainErrorDomain, kKeychainServiceFailed, "write refused"};
                    return false;
                }
                // Assignment through the map replaces an existing value, so two accounts that save
                // under the same service and user leave one item, not two.
                items[{s, a}] = p;
                return true;
            },
            [this, down](const std::string& s, const std::string& a, RequestError* error) {
                if (down(error))
                    return false;
                // Erasing a key that is not there does nothing and still counts as success, so a
                // repeated delete is not an error here.
                items.erase({s, a});
                return true;
            },
        };
    }
};

// What the application does at quit: the keychain thread's calls end and
// their completions run.
void settleKeychain()
{
    // List saves and loads finish on the keychain thread, so tests call this before they look at
    // the items or the loaded tokens. The assertion leaves only this helper when it fails; the
    // calling test is marked failed but runs on.
    ASSERT_TRUE(AccountKeychainQueue::finishPendingCalls(std::chrono::seconds(60)));
}

std::shared_ptr<CSAccessTokenCredentials> tokens(const QString& access, const QString& refresh)
{
    return std::make_shared<CSAccessTokenCredentials>(access, refresh);
}

QString accessTokenOf(const std::shared_ptr<CSAccount>& account)
{
    // Null credentials and credentials of another type both give a null pointer here, and so an
    // empty string. A comparison with an expected token then fails cleanly instead of crashing the
    // test.
    auto credentials = std::dynamic_pointer_cast<CSAccessTokenCredentials>(account->credentials());
    return credentials ? credentials->accessToken() : QString();
}

// The fixture registers one instance with every list that makeList builds, so the events of
// several lists in one test add up in the same vectors.
struct ListEvents final : CSAccountListObserver {
    std::vector<std::shared_ptr<CSAccount>> added, removed;
    std::vector<RequestError> errors;
    int onlineChanges = 0;
    void accountListDidAddAccount(CSAccountList&, const std::shared_ptr<CSAccount>& a) override { added.push_back(a); }
    void accountListDidRemoveAccount(CSAccountList&, const std::shared_ptr<CSAccount>& a) override
    {
        removed.push_back(a);
    }
    void accountListDidHaveError(CSAccountList&, const RequestError& e) override { errors.push_back(e); }
    void accountListDidChangeOnlineStatus(CSAccountList&) override { ++onlineChanges; }
};

struct AccountEvents final : CSAccountObserver {
    int credentials = 0, driveType = 0;
    std::vector<CSKeychainState> keychainStates;
    void accountDidChangeCredentials(CSAccount&) override { ++credentials; }
    void accountDidChangeDriveType(CSAccount&) override { ++driveType; }
    // The state is read at the moment of the callback, so the vector holds the order of the
    // changes and a test can compare the whole sequence, not just the last state.
    void accountDidChangeKeychainState(CSAccount& account) override { keychainStates.push_back(account.keychainState()); }
};

// A stored account as an earlier run left it: its entry and its item.
void storeAccount(MemoryKeychain& keychain, const QString& userID, const QString& item, const std::string& password)
{
    QSettings stored;
    stored.beginWriteArray("CSAccounts", 1);
    stored.setArrayIndex(0);
    stored.setValue("CSCloudName", kTestCloudName);
    stored.setValue("CSUserID", userID);
    stored.setValue("CSUserName", "Ada");
    stored.setValue("CSKeychainItemName", item);
    stored.endArray();
    // The item name and the user ID together form the key. A load finds this item only if the
    // entry above carries the same two values.
    keychain.items[{item.toStdString(), userID.toStdString()}] = password;
}

QString storedItemName()
{
    QSettings stored;
    stored.beginReadArray("CSAccounts");
    // Only the first entry is read, which is enough for tests that store one account. A missing
    // entry or key gives an empty string.
    stored.setArrayIndex(0);
    return stored.value("CSKeychainItemName").toString();
}

class AccountsTest : public ::testing::Test {
protected:
    // The factory returns null for a cloud name that is not registered, so this has to run before
    // a test makes its first account.
    void SetUp() override { test::registerTestCloudAccount(); }

    std::shared_ptr<CSAccount> makeAccount(const QString& userID, const QString& userName)
    {
        // The two empty strings are the recorded item name and the root ID. Such an account has
        // nothing in the keychain yet, and its first save with credentials records a name.
        return CSAccount::factoryWithCloudName(kTestCloudName, userID, userName, QString(), QString());
    }
    std::unique_ptr<CSAccountList> makeList()
    {
        auto list = std::make_unique<CSAccountList>(std::make_unique<test::SilentReachabilityProvider>());
        // The observer is attached before the list is handed out, so it also sees the accounts
        // that a later load adds.
        list->addObserver(events);
        return list;
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    // This must stay above scopedKeychain, whose initializer calls functions() on it. Members are
    // destroyed in reverse order, so the installed functions, which point into this object, go
    // first.
    MemoryKeychain keychain;
    ScopedAccountKeychain scopedKeychain{keychain.functions()};
    std::shared_ptr<ListEvents> events = std::make_shared<ListEvents>();
};

TEST_F(AccountsTest, PasswordFormRoundTripsAwkwardTokens)
{
    // The characters +, /, =, & and % all have a meaning in the password form or its escaping. An
    // unescaped & in "a&b=c" would end the pair early, and "%2B%20" would come back as "+ " if it
    // were decoded without having been escaped first.
    const std::pair<QString, QString> cases[] = {
        {"ya29.a+b/c==", "1//0g+x/y="}, {"a&b=c", "%2B%20"}, {"plain", ""}, {"", "only-refresh"}};
    for (const auto& [access, refresh] : cases) {
        const QString form = CSAccessTokenCredentials(access, refresh).saveToKeychainPassword();
        const auto back = CSAccessTokenCredentials::factoryFromKeychainPassword(form);
        EXPECT_EQ(back->accessToken(), access) << form.toStdString();
        EXPECT_EQ(back->refreshToken(), refresh) << form.toStdString();
        EXPECT_EQ(back->accessToken().isNull(), access.isEmpty()); // a missing pair is a null token
    }
    // A space becomes %20, not a plus sign, and an empty refresh token leaves out its pair
    // altogether instead of writing an empty one.
    EXPECT_EQ(CSAccessTokenCredentials("a b", "").saveToKeychainPassword(), "accessToken=a%20b");
}

TEST_F(AccountsTest, RefreshWithoutRefreshTokenKeepsTheOldOne)
{
    CSAccessTokenCredentials credentials("old-access", "old-refresh");
    credentials.refreshFromCredentials(CSAccessTokenCredentials("new-access", ""));
    EXPECT_EQ(credentials.accessToken(), "new-access");
    EXPECT_EQ(credentials.refreshToken(), "old-refresh");

    // Through the account: the same object takes the new values.
    auto account = makeAccount("u1", "Ada");
    auto observer = std::make_shared<AccountEvents>();
    account->addObserver(observer);
    auto first = tokens("a1", "r1");
    // With no credentials yet, the account takes this very object. The next call then refreshes it
    // in place, which is why credentials() still equals first and the empty refresh token leaves
    // "r1" standing. Code that holds the old pointer thus sees the new values.
    account->setCredentials(first);
    account->setCredentials(tokens("a2", ""));
    EXPECT_EQ(account->credentials(), first);
    EXPECT_EQ(first->accessToken(), "a2");
    EXPECT_EQ(first->refreshToken(), "r1");
    // Null is not a refresh: it drops the credentials. It also notifies, so the three
    // setCredentials calls give a count of three.
    account->setCredentials(nullptr);
    EXPECT_FALSE(account->credentials());
    EXPECT_EQ(observer->credentials, 3);
}

TEST_F(AccountsTest, FactoryNeedsAUserIDAndARegisteredName)
{
    EXPECT_FALSE(CSAccount::factoryWithCloudName(kTestCloudName, "", "Ada", "", ""));
    EXPECT_FALSE(CSAccount::factoryWithCloudName("No Such Cloud", "u", "Ada", "", ""));
    // The form that takes only a cloud name has no user ID to check, but it still refuses an
    // unregistered name. The sign-in tests use this form for accounts whose user is not known yet.
    EXPECT_FALSE(CSAccount::factoryWithCloudName("No Such Cloud"));
    auto account = CSAccount::factoryWithCloudName(kTestCloudName, "u", "Ada", "item", "root");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->cloudName(), kTestCloudName);
    EXPECT_EQ(account->keychainItemName(), "item");
    EXPECT_EQ(account->rootID(), "root");
    // The standard name is built from the cloud, the user name and the user ID, and does not
    // depend on the recorded name "item". The two differ until a save records the standard name.
    EXPECT_EQ(account->standardKeychainItemName(), "Quorvanta: Test Cloud - Ada (u)");
}

TEST_F(AccountsTest, DriveTypeChangesAreReportedOnce)
{
    auto account = makeAccount("u", "Ada");
    auto observer = std::make_shared<AccountEvents>();
    account->addObserver(observer);
    account->setDriveType(QString()); // null to null: no change
    // QString's == treats null and empty as equal, so a setter comparing with it alone would miss
    // this change and the count would be 1. Expected are two reports: null to empty, then empty to
    // "business"; the repeated "business" adds none.
    account->setDriveType("");        // null to empty: a change
    account->setDriveType("business");
    account->setDriveType("business");
    EXPECT_EQ(observer->driveType, 2);
}

TEST_F(AccountsTest, SaveLoadAndRenameMoveTheItem)
{
    auto account = makeAccount("u", "Ada");
    account->setCredentials(tokens("acc+1", "ref/1"));
    RequestError error;
    ASSERT_TRUE(account->saveCredentialsToKeychain(&error)) << error.message;
    const QString firstName = "Quorvanta: Test Cloud - Ada (u)";
    EXPECT_EQ(account->keychainItemName(), firstName);
    EXPECT_EQ(keychain.items.size(), 1u);

    // The user name is part of the standard item name, so the next save writes under a new name.
    // One item afterwards shows that the old one was removed as well.
    account->setUserName("Ada L.");
    ASSERT_TRUE(account->saveCredentialsToKeychain(&error));
    EXPECT_EQ(keychain.items.size(), 1u);
    EXPECT_TRUE(keychain.items.count({"Quorvanta: Test Cloud - Ada L. (u)", "u"}));

    // The reload needs the recorded name and the same user ID, because both are in the key. The
    // token "acc+1" also shows that the plus sign survives the trip through the keychain.
    auto reloaded = CSAccount::factoryWithCloudName(kTestCloudName, "u", "Ada L.", account->keychainItemName(), "");
    ASSERT_TRUE(reloaded->loadCredentialsFromKeychain(&error)) << error.message;
    EXPECT_EQ(accessTokenOf(reloaded), "acc+1");

    // Without credentials the item goes and no name is recorded.
    account->setCredentials(nullptr);
    ASSERT_TRUE(account->saveCredentialsToKeychain(&error));
    EXPECT_TRUE(account->keychainItemName().isEmpty());
    EXPECT_TRUE(keychain.items.empty());
}

TEST_F(AccountsTest, FailedWriteUnderANewNameKeepsTheOldItem)
{
    auto account = makeAccount("u", "Ada");
    account->setCredentials(tokens("first", "r"));
    ASSERT_TRUE(account->saveCredentialsToKeychain());
    const QString oldName = account->keychainItemName();

    account->setUserName("Renamed");
    // The name and the token both change, so the checks below can tell which save the surviving
    // item came from.
    account->setCredentials(tokens("second", ""));
    keychain.failWrites = true;
    RequestError error;
    EXPECT_FALSE(account->saveCredentialsToKeychain(&error));
    EXPECT_EQ(error.domain, "CSAccountError");
    EXPECT_EQ(error.code, kCSAccountErrorSaveCredentials);
    // The old name must stay recorded while the new item does not exist; otherwise the next load
    // would look for an item that was never written.
    EXPECT_EQ(account->keychainItemName(), oldName);
    ASSERT_EQ(keychain.items.size(), 1u);
    // The stored value is the password form with its key names, so the test searches for the token
    // inside it. Finding "first" shows that the old item was neither deleted nor overwritten.
    EXPECT_NE(keychain.items.begin()->second.find("first"), std::string::npos);
}

TEST_F(AccountsTest, LoadingAMissingItemFailsWithCodeOne)
{
    auto account = CSAccount::factoryWithCloudName(kTestCloudName, "u", "Ada", "Quorvanta: gone", "");
    RequestError error;
    EXPECT_FALSE(account->loadCredentialsFromKeychain(&error));
    EXPECT_EQ(error.code, kCSAccountErrorLoadCredentials);
    EXPECT_EQ(error.message,
              "Test Cloud account failed to load credentials from keychain. Missing or invalid password string.");

    // No recorded name: nothing to load, and that is fine.
    EXPECT_TRUE(makeAccount("v", "Bob")->loadCredentialsFromKeychain(&error));

    // Reset without a recorded name answers no, without an error.
    error = {};
    EXPECT_FALSE(makeAccount("w", "Cy")->resetCredentialsAndDeleteFromKeychain(&error));
    EXPECT_TRUE(error.domain.empty());
}

TEST_F(AccountsTest, ListSavesAndLoadsEntriesWithoutTokens)
{
    auto list = makeList();
    auto ada = makeAccount("u1", "Ada");
    ada->setRootID("root-1");
    ada->setCredentials(tokens("A-TOKEN", "A-REFRESH"));
    // An empty user name is a stored value, unlike a missing one. The loader has to keep this
    // entry, yet skip an entry without the key, as CorruptEntriesAreSkipped shows.
    auto nameless = makeAccount("u2", "");
    nameless->setCredentials(tokens("B-TOKEN", ""));
    list->addAccount(ada);
    list->addAccount(nameless);
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();

    QSettings stored;
    EXPECT_EQ(stored.beginReadArray("CSAccounts"), 2);
    stored.setArrayIndex(0);
    EXPECT_EQ(stored.value("CSCloudName").toString(), kTestCloudName);
    EXPECT_EQ(stored.value("CSRootID").toString(), "root-1");
    stored.endArray();

    auto reloaded = makeList();
    reloaded->loadAccountsFromUserDefaultsAndKeychain();
    settleKeychain();
    ASSERT_EQ(reloaded->accounts().size(), 2u);
    EXPECT_EQ(reloaded->accounts()[0]->userName(), "Ada");
    EXPECT_EQ(reloaded->accounts()[0]->rootID(), "root-1");
    EXPECT_EQ(accessTokenOf(reloaded->accounts()[0]), "A-TOKEN");
    // An account with an empty user name survives the restart.
    EXPECT_EQ(reloaded->accounts()[1]->userID(), "u2");
    EXPECT_EQ(accessTokenOf(reloaded->accounts()[1]), "B-TOKEN");
}

TEST_F(AccountsTest, CorruptEntriesAreSkipped)
{
    {
        QSettings stored;
        // The size says five but only indexes 0 to 3 are written, so index 4 is an entry without
        // any keys. Of the five, only index 3 may load.
        stored.beginWriteArray("CSAccounts", 5);
        stored.setArrayIndex(0); // no user name
        stored.setValue("CSCloudName", kTestCloudName);
        stored.setValue("CSUserID", "a");
        stored.setArrayIndex(1); // unknown cloud
        stored.setValue("CSCloudName", "Elsewhere");
        stored.setValue("CSUserID", "b");
        stored.setValue("CSUserName", "B");
        stored.setArrayIndex(2); // empty user ID
        stored.setValue("CSCloudName", kTestCloudName);
        stored.setValue("CSUserID", "");
        stored.setValue("CSUserName", "C");
        stored.setArrayIndex(3); // a good one whose item is missing: kept, without credentials
        stored.setValue("CSCloudName", kTestCloudName);
        stored.setValue("CSUserID", "d");
        stored.setValue("CSUserName", "D");
        stored.setValue("CSKeychainItemName", "Quorvanta: missing");
        stored.endArray();
    }
    auto list = makeList();
    list->loadAccountsFromUserDefaultsAndKeychain();
    settleKeychain();
    ASSERT_EQ(list->accounts().size(), 1u);
    EXPECT_EQ(list->accounts()[0]->userID(), "d");
    EXPECT_FALSE(list->accounts()[0]->credentials());
    // Skipped entries must not be announced either, so the observer hears of a single account.
    EXPECT_EQ(events->added.size(), 1u);

    QSettings().remove("CSAccounts");
    auto empty = makeList();
    empty->loadAccountsFromUserDefaultsAndKeychain();
    settleKeychain();
    EXPECT_TRUE(empty->accounts().empty());
}

TEST_F(AccountsTest, RemovedAccountLosesItsItemUnlessAnotherRecordsIt)
{
    auto list = makeList();
    auto first = makeAccount("same", "Ada");
    // Both accounts save to the key ("Quorvanta: Test Cloud - Ada (same)", "same"), so the three
    // accounts below leave two items.
    auto second = makeAccount("same", "Ada"); // same service and user: the same item name
    auto third = makeAccount("other", "Bob");
    for (auto& account : {first, second, third}) {
        account->setCredentials(tokens("t-" + account->userID(), ""));
        list->addAccount(account);
    }
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    ASSERT_EQ(keychain.items.size(), 2u);

    list->removeAccount(first);
    // Two accounts are left at this point, so index 7 is out of range. The single removal event
    // below belongs to removeAccount(first).
    list->removeAccountAtIndex(7); // past the end: nothing
    EXPECT_EQ(events->removed.size(), 1u);
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    EXPECT_EQ(keychain.items.size(), 2u); // the second still records the name

    // Now no account in the list records either name, so the save can let both items go.
    list->removeAccount(second);
    list->removeAccount(third);
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    EXPECT_TRUE(keychain.items.empty());
}

TEST_F(AccountsTest, WithoutSecretServiceTokensStayInMemoryAndTheListIsWritten)
{
    keychain.unavailable = true;
    auto list = makeList();
    auto account = makeAccount("u", "Ada");
    account->setCredentials(tokens("KEEP-ME", ""));
    list->addAccount(account);

    RequestError error;
    EXPECT_FALSE(account->saveCredentialsToKeychain(&error));
    EXPECT_EQ(error.code, kCSAccountErrorSaveCredentials);
    // The account puts its own error code on the failure but carries the keychain's text along, so
    // the cause stays readable.
    EXPECT_NE(error.message.find("no keyring service"), std::string::npos);

    // The settings entry does not depend on the keychain: it is written although the tokens cannot
    // be saved, and the tokens stay with the account in memory.
    list->saveAccountsToUserDefaultsAndKeychain();

    settleKeychain();
    EXPECT_EQ(accessTokenOf(account), "KEEP-ME");
    QSettings stored;
    EXPECT_EQ(stored.beginReadArray("CSAccounts"), 1);
    stored.endArray();
}

TEST_F(AccountsTest, SignInAddsAnAccountOrReauthorisesTheFirstMatch)
{
    auto list = makeList();
    // Two stored entries for the same user both load as accounts.
    auto one = makeAccount("u", "Ada");
    auto two = makeAccount("u", "Ada");
    list->addAccount(one);
    list->addAccount(two);

    auto fresh = std::dynamic_pointer_cast<TestCloudAccount>(CSAccount::factoryWithCloudName(kTestCloudName));
    ASSERT_TRUE(list->addAccountAfterAuthorizing(fresh));
    ASSERT_TRUE(fresh->lastAuthRequest->started);
    // The test keeps its own hold on the request, so it can still check that it was stopped and
    // its delegate cleared once the list is done with it.
    auto request = fresh->lastAuthRequest;
    EXPECT_EQ(request->delegate(), list.get());
    // The test plays the provider and answers through the delegate. User "u" is already in the
    // list, so fresh is not added: the tokens go to the first match, one, and two stays without
    // credentials.
    request->delegate()->requestDidAuthorize(*request, "u", "Ada", "root", tokens("re-auth", "r"));
    EXPECT_TRUE(request->stopped);
    EXPECT_EQ(request->delegate(), nullptr);
    EXPECT_EQ(list->pendingSignInCount(), 0u);
    EXPECT_EQ(list->accounts().size(), 2u);
    EXPECT_EQ(accessTokenOf(one), "re-auth");
    EXPECT_FALSE(two->credentials());

    // A new user is added with what the sign-in reported.
    auto another = std::dynamic_pointer_cast<TestCloudAccount>(CSAccount::factoryWithCloudName(kTestCloudName));
    ASSERT_TRUE(list->addAccountAfterAuthorizing(another));
    // No account has user "n", so the pending account itself joins the list and takes over the
    // reported name, root and tokens.
    another->lastAuthRequest->delegate()->requestDidAuthorize(*another->lastAuthRequest, "n", "Nia", "r0",
                                                              tokens("new", ""));
    ASSERT_EQ(list->accounts().size(), 3u);
    EXPECT_EQ(list->accounts()[2], another);
    EXPECT_EQ(another->userName(), "Nia");
    EXPECT_EQ(another->rootID(), "r0");
    dispatch::MainLoop::drain();
}

TEST_F(AccountsTest, SignInFailuresReachTheObservers)
{
    auto list = makeList();
    auto account = std::dynamic_pointer_cast<TestCloudAccount>(CSAccount::factoryWithCloudName(kTestCloudName));
    ASSERT_TRUE(list->addAccountAfterAuthorizing(account));
    auto request = account->lastAuthRequest;
    // The first failure ends the pending sign-in. After that neither a second failure nor a late
    // success for the same request may change the list or reach the observers.
    list->requestDidFailToAuthorize(*request, {"OA2Error", 4, "access denied"});
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors[0].message, "access denied");
    // A request that is no longer pending is ignored.
    list->requestDidFailToAuthorize(*request, {"OA2Error", 4, "again"});
    list->requestDidAuthorize(*request, "x", "X", "", tokens("t", ""));
    EXPECT_EQ(events->errors.size(), 1u);
    EXPECT_TRUE(list->accounts().empty());

    // A sign-in that cannot start passes the request's error through and
    // leaves nothing pending.
    auto refused = std::dynamic_pointer_cast<TestCloudAccount>(CSAccount::factoryWithCloudName(kTestCloudName));
    refused->authRequestsFailToStart = true;
    RequestError error;
    EXPECT_FALSE(list->addAccountAfterAuthorizing(refused, &error));
    EXPECT_EQ(error.message, "cannot start");
    EXPECT_EQ(list->pendingSignInCount(), 0u);
    // The delegate is cleared on a failed start too, so the refused request cannot call back into
    // a list that no longer tracks it.
    EXPECT_EQ(refused->lastAuthRequest->delegate(), nullptr);
    dispatch::MainLoop::drain();
}

TEST_F(AccountsTest, AddOrReauthorizeFindsByCloudAndUser)
{
    auto list = makeList();
    list->addOrReauthorizeAccountWithCloudName(kTestCloudName, "u", "Ada", "r", tokens("1", ""));
    // The same cloud and user ID match the first account, so its name becomes "Ada B." and its
    // token "2", and no second account appears. The call after it has the same user ID but an
    // unregistered cloud, so it neither matches nor adds.
    list->addOrReauthorizeAccountWithCloudName(kTestCloudName, "u", "Ada B.", "r", tokens("2", ""));
    list->addOrReauthorizeAccountWithCloudName("Nowhere", "u", "Ada", "r", tokens("3", ""));
    ASSERT_EQ(list->accounts().size(), 1u);
    EXPECT_EQ(list->accounts()[0]->userName(), "Ada B.");
    EXPECT_EQ(accessTokenOf(list->accounts()[0]), "2");
}

TEST_F(AccountsTest, AKeyringThatRefusesAtStartKeepsTheItemAndLoadsWhenItAnswers)
{
    // The keyring refuses the load (a locked collection), then answers: the
    // save in between (at quit, or after any change of accounts) leaves the
    // item and its recorded name alone, and the retry loads the tokens.
    const QString item = "Quorvanta: Test Cloud - Ada (u)";
    storeAccount(keychain, "u", item, "accessToken=KEPT&refreshToken=R");
    dispatch::ManualClock clock;
    auto list = makeList();
    // The clock is set before the load so that the retry runs on it. Time then moves only when the
    // test advances it.
    list->setKeychainClock(clock);
    // The keychain thread reads this flag while the test's thread changes it, hence the atomic.
    std::atomic<bool> refuse{true};
    const AccountKeychain memory = keychain.functions();
    ScopedAccountKeychain refusing{{[&](const std::string& s, const std::string& a, RequestError* error)
                                        -> std::optional<std::string> {
                                        if (refuse) {
                                            *error = {kKeychainErrorDomain, kKeychainServiceFailed, "locked"};
                                            return std::nullopt;
                                        }
                                        return memory.loadPassword(s, a, error);
                                    },
                                    memory.savePassword, memory.deletePassword}};
    list->loadAccountsFromUserDefaultsAndKeychain();
    ASSERT_EQ(list->accounts().size(), 1u);
    const auto account = list->accounts()[0];
    settleKeychain();
    EXPECT_EQ(account->keychainState(), CSKeychainState::Locked);
    EXPECT_FALSE(account->credentials());

    // The account has no credentials now, and saving such an account normally deletes its item and
    // clears the name. The Locked state has to hold that back, or the user's tokens would be lost.
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    EXPECT_EQ(keychain.items.at({item.toStdString(), "u"}), "accessToken=KEPT&refreshToken=R");
    EXPECT_EQ(account->keychainItemName(), item);
    EXPECT_EQ(storedItemName(), item);

    // A scan refused for want of tokens drops none: still nothing to delete.
    account->setCredentials(nullptr);
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    EXPECT_EQ(keychain.items.size(), 1u);
    EXPECT_EQ(storedItemName(), item);

    // The order matters: the keyring must answer before the retry is due. Advancing the clock
    // makes it due, draining the main loop starts it, and settling waits for its result.
    refuse = false;
    clock.advance(CSAccountList::kKeychainRetryInterval);
    dispatch::MainLoop::drain();
    settleKeychain();
    EXPECT_EQ(account->keychainState(), CSKeychainState::Ready);
    EXPECT_EQ(accessTokenOf(account), "KEPT");
}

TEST_F(AccountsTest, AKeyringThatDoesNotAnswerShowsWaitingThenLockedAndALateAnswerStillLoads)
{
    const QString item = "Quorvanta: Test Cloud - Ada (u)";
    storeAccount(keychain, "u", item, "accessToken=LATE");
    dispatch::ManualClock clock;
    auto list = makeList();
    list->setKeychainClock(clock);
    std::mutex mutex;
    std::condition_variable answered;
    bool release = false;
    const AccountKeychain memory = keychain.functions();
    ScopedAccountKeychain silent{{[&](const std::string& s, const std::string& a, RequestError* error) {
                                      std::unique_lock lock(mutex);
                                      // The predicate covers a wake-up without cause and also a
                                      // release that comes before the wait begins; in that case
                                      // the call goes straight on.
                                      answered.wait(lock, [&] { return release; });
                                      return memory.loadPassword(s, a, error);
                                  },
                                  memory.savePassword, memory.deletePassword}};
    auto observer = std::make_shared<AccountEvents>();
    events->added.clear();
    list->loadAccountsFromUserDefaultsAndKeychain();
    // The account is there at once, waiting; the main thread goes on.
    ASSERT_EQ(list->accounts().size(), 1u);
    const auto account = list->accounts()[0];
    // The observer joins after the load has returned, so it does not see the change to Waiting.
    // That is why the sequence at the end holds only Locked and Ready.
    account->addObserver(observer);
    EXPECT_EQ(account->keychainState(), CSKeychainState::Waiting);
    clock.advance(CSAccountList::kKeychainAnswerBound);
    dispatch::MainLoop::drain();
    EXPECT_EQ(account->keychainState(), CSKeychainState::Locked);
    // A save meanwhile touches nothing.
    list->saveAccountsToUserDefaultsAndKeychain();
    // There is no settleKeychain() before this check, because the load is still blocked and
    // settling would wait for it until the time limit.
    EXPECT_EQ(storedItemName(), item);

    {
        std::lock_guard lock(mutex);
        // The flag changes under the mutex, so the loader cannot check it, miss the change and
        // then sleep through the notification.
        release = true;
    }
    answered.notify_all();
    settleKeychain();
    EXPECT_EQ(accessTokenOf(account), "LATE");
    EXPECT_EQ(observer->keychainStates,
              (std::vector<CSKeychainState>{CSKeychainState::Locked, CSKeychainState::Ready}));
}

TEST_F(AccountsTest, OnlyAMissingItemLetsTheRecordedNameGo)
{
    const QString item = "Quorvanta: Test Cloud - Ada (u)";
    storeAccount(keychain, "u", item, "accessToken=T");
    // This leaves an entry that records a name whose item is gone. The keychain answers "not
    // found", which is a definite answer, so the account becomes Ready and the save may clear the
    // name.
    keychain.items.clear();
    auto list = makeList();
    list->loadAccountsFromUserDefaultsAndKeychain();
    settleKeychain();
    const auto account = list->accounts().at(0);
    EXPECT_EQ(account->keychainState(), CSKeychainState::Ready);
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    EXPECT_TRUE(account->keychainItemName().isEmpty());
    EXPECT_TRUE(storedItemName().isEmpty());
}

TEST_F(AccountsTest, AStoredSizeFarAboveTheEntriesReadsOnlyTheEntries)
{
    // The size is a claim of the settings file; the work follows the entries
    // that are there, and the save writes their real count.
    storeAccount(keychain, "u", "Quorvanta: Test Cloud - Ada (u)", "accessToken=T");
    // This replaces the size of 1 that storeAccount wrote. A loader that counted up to it would
    // step through almost a hundred million empty entries.
    QSettings().setValue("CSAccounts/size", 99999999);
    {
        QSettings stored;
        // QSettings numbers array entries from 1 in its keys, so storeAccount's entry is
        // CSAccounts/1 and this one is array index 2. CSAccounts/2 is left out on purpose as a
        // gap.
        stored.setValue("CSAccounts/3/CSCloudName", "Elsewhere"); // kept as it stands
        stored.setValue("CSAccounts/3/CSUserID", "e");
        stored.setValue("CSAccounts/3/CSUserName", "E");
    }
    auto list = makeList();
    list->loadAccountsFromUserDefaultsAndKeychain();
    settleKeychain();
    ASSERT_EQ(list->accounts().size(), 1u);
    EXPECT_EQ(accessTokenOf(list->accounts()[0]), "T");
    list->saveAccountsToUserDefaultsAndKeychain();
    settleKeychain();
    // The count is the loaded account plus the entry of the unknown cloud, which is kept though it
    // cannot load. The save closes the gap, so that entry moves from 3 to 2.
    EXPECT_EQ(QSettings().value("CSAccounts/size").toInt(), 2);
    EXPECT_EQ(QSettings().value("CSAccounts/2/CSCloudName").toString(), "Elsewhere");
}

} // namespace
} // namespace qv
