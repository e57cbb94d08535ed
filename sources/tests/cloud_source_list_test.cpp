// The cloud source list: one source per account, names that tell accounts
// apart, the online status as the sources' offline flag.

#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceList.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Writes each callback to the log as one short text, so a test can check which callbacks came and
// in what order. The add and remove texts carry the source's display name; the other three are
// fixed words.
struct ListDelegate final : CloudSourceListDelegate {
    std::vector<std::string> log;
    void cloudSourceListDidAddSource(CloudSourceListProtocol*, CloudSource* source) override
    {
        log.push_back("add " + source->displayName());
    }
    void cloudSourceListDidRemoveSource(CloudSourceListProtocol*, CloudSource* source) override
    {
        log.push_back("remove " + source->displayName());
    }
    void cloudSourceListDidChangeCredentialsOfSource(CloudSourceListProtocol*, CloudSource*) override
    {
        log.push_back("credentials");
    }
    void cloudSourceListDidHaveError(CloudSourceListProtocol*, const std::shared_ptr<const RequestError>&) override
    {
        log.push_back("error");
    }
    void cloudSourceListDidChangeOnlineStatus(CloudSourceListProtocol*) override { log.push_back("online"); }
};

// Reachability the test switches.
struct SwitchedReachability final : NetworkReachabilityProvider {
    // Empty until start() has stored the callback, and calling an empty std::function throws, so a
    // test waits for it to be set before it reports a status.
    std::function<void(bool)> report;
    bool start(std::function<void(bool)> callback) override
    {
        report = std::move(callback);
        return true;
    }
    void stop() override {}
    // Stays true whatever the test reports: a change of status reaches the list only through the
    // stored callback.
    bool currentStatus() const override { return true; }
};

class CloudSourceListTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the provider moves into the list, because the local
    // unique_ptr is null after the move. The delegate is set before any account is added, so the
    // log starts with the first addition.
    void SetUp() override
    {
        test::cloudTestApplication();
        auto provider = std::make_unique<SwitchedReachability>();
        reachability = provider.get();
        list = std::make_unique<CloudSourceList>(nullptr, std::move(provider));
        list->setDelegate(&delegate);
    }
    // Fills in the account completely before addAccount, so the list meets it with its service
    // name, user and credentials already in place. An empty driveType leaves the account's drive
    // type untouched. The account is returned so that a test can change or remove it later.
    std::shared_ptr<test::FakeServiceAccount> add(const char* cloud, const char* userID, const char* userName,
                                                  const char* driveType = "")
    {
        auto account = std::make_shared<test::FakeServiceAccount>();
        account->name = QString::fromLatin1(cloud);
        account->setUserID(QString::fromLatin1(userID));
        account->setUserName(QString::fromLatin1(userName));
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
        if (*driveType)
            account->setDriveType(QString::fromLatin1(driveType));
        list->accountList().addAccount(account);
        return account;
    }
    std::vector<std::string> hosts() const
    {
        std::vector<std::string> names;
        for (const auto& source : list->sources())
            names.push_back(source->decoratedNameHost());
        return names;
    }

    // Declared first, so it is constructed before the list and destroyed after it.
    test::ScopedCloudTestSettings settings;
    // Not an owner: the object belongs to the unique_ptr given to the list.
    SwitchedReachability* reachability = nullptr;
    std::unique_ptr<CloudSourceList> list;
    ListDelegate delegate;
};

TEST_F(CloudSourceListTest, DecoratedNamesTellAccountsApart)
{
    add("Dropbox", "1", "ann");
    EXPECT_EQ(hosts(), (std::vector<std::string>{""})) << "one account needs no decoration";
    add("Box", "2", "ann");
    EXPECT_EQ(hosts(), (std::vector<std::string>{"", ""})) << "other services do not count";
    add("Dropbox", "3", "bob");
    // The second Dropbox account changes the name of the first one too, from empty to "ann". Box
    // still has a single account and stays bare.
    EXPECT_EQ(hosts(), (std::vector<std::string>{"ann", "", "bob"}));
    auto second = add("Box", "4", "ann", "business");
    EXPECT_EQ(hosts(), (std::vector<std::string>{"ann", "ann", "bob", "ann, business"}))
        << "one user twice: the drive type where there is one";
    // Back to one Box account, so the remaining one loses its "ann" again: a removal also renames
    // the sources that stay.
    list->accountList().removeAccount(second);
    EXPECT_EQ(hosts(), (std::vector<std::string>{"ann", "", "bob"}));
    EXPECT_EQ(delegate.log.front(), "add Dropbox");
    EXPECT_EQ(delegate.log.back(), "remove Box");
    // size_t(-1), the largest size_t, stands for "not found" and must be checked before it is used
    // as an index. The test still holds the account, so the pointer passed is valid.
    EXPECT_EQ(list->findSourceForAccount(second.get()), size_t(-1));
}

TEST_F(CloudSourceListTest, TheOnlineStatusIsEverySourcesOfflineFlag)
{
    add("Dropbox", "1", "ann");
    add("Box", "2", "bob");
    ASSERT_TRUE(test::runUntil([&] { return static_cast<bool>(reachability->report); }));
    reachability->report(false);
    // Waits for the first source only. The loop after it doesn't wait, so the other sources must
    // have the flag by the time the first one shows it.
    EXPECT_TRUE(test::runUntil([&] { return list->sources()[0]->isOffline(); }));
    for (const auto& source : list->sources())
        EXPECT_TRUE(source->isOffline());
    reachability->report(true);
    EXPECT_TRUE(test::runUntil([&] { return !list->sources()[0]->isOffline(); }));
    for (const auto& source : list->sources())
        EXPECT_FALSE(source->isOffline());
}

TEST_F(CloudSourceListTest, CredentialChangesReachTheDelegate)
{
    auto account = add("Dropbox", "1", "ann");
    // Drops the "add Dropbox" text, so that the comparison below sees only what the credentials
    // cause.
    delegate.log.clear();
    // Nothing runs the event loop between this call and the checks, so the delegate has to be told
    // within setCredentials itself.
    account->setCredentials(nullptr);
    EXPECT_EQ(delegate.log, std::vector<std::string>{"credentials"});
    EXPECT_TRUE(list->sources()[0]->isUnauthorized());
}

TEST_F(CloudSourceListTest, SupportedNamesInMenuOrder)
{
    EXPECT_EQ(list->supportedCloudNames(), (std::vector<std::string>{"Dropbox", "Google Drive", "OneDrive", "Box"}));
}

TEST(CloudSourceListDeathTest, AnUnsupportedCloudNameIsAProgrammingError)
{
    test::cloudTestApplication();
    CloudSourceList list(nullptr, std::make_unique<test::SilentReachabilityProvider>());
    // The statement runs in a child process, so its abort doesn't end the test run. The text is
    // matched against what the child writes to stderr.
    EXPECT_DEATH(list.addAccountWithCloudName("FTP"), "Unsupported cloud name:FTP");
}

} // namespace
} // namespace qv
