// The Dropbox account class and sign-in against a fake Dropbox: the browser
// follows the authorisation page's redirect back to a listener on a free
// port, the code is exchanged with its PKCE verifier, and the current account
// gives the user's identity.

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/dropbox/CSDropboxAccount.h"
#include "cloud/dropbox/CSDropboxAuthRequest.h"
#include "cloud/dropbox/CSDropboxCurrentAccountRequest.h"
#include "cloud/tests/dropbox/DropboxTestFixture.h"

#include "cloud/settings/CloudServiceSettings.h"

#include <QSettings>
#include <QTcpServer>

#include <optional>

namespace qv {
namespace {

using test::FakeHttpReply;

quint16 freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer four;
        // Port 0 asks the system for any unused port; serverPort() then tells which one it gave.
        if (!four.listen(QHostAddress::LocalHost, 0))
            continue;
        QTcpServer six;
        // Only AddressInUseError rules the port out. Any other IPv6 failure, such as a machine
        // without IPv6, leaves nothing to collide with there, so the IPv4 result stands.
        if (six.listen(QHostAddress::LocalHostIPv6, four.serverPort()) ||
            six.serverError() != QAbstractSocket::AddressInUseError)
            return four.serverPort();
    }
    return 0;
}

// Keeps what the sign-in reports to its delegate. Success and failure raise the same counter, so
// calls == 1 proves that exactly one outcome arrived, and error tells which of the two it was.
struct AuthRecorder final : CSAuthRequestDelegate {
    int calls = 0;
    std::optional<RequestError> error;
    QString userID, userName, rootID;
    std::shared_ptr<CSAccessTokenCredentials> credentials;

    void requestDidAuthorize(CSAuthRequestProtocol&, const QString& u, const QString& n, const QString& r,
                             std::shared_ptr<CSCredentials> c) override
    {
        ++calls;
        userID = u;
        userName = n;
        rootID = r;
        // The cast gives null for credentials of another type, so a test that asserts credentials
        // also checks their class.
        credentials = std::dynamic_pointer_cast<CSAccessTokenCredentials>(c);
    }
    void requestDidFailToAuthorize(CSAuthRequestProtocol&, const RequestError& e) override
    {
        ++calls;
        error = e;
    }
};

// Runs real sign-ins with the shared redirection swapped for one that listens on a free port and
// hands the authorisation page to the test browser. The shared redirection outlives a single test,
// so TearDown has to take it out again.
class DropboxSignInTest : public test::DropboxTest {
protected:
    void SetUp() override
    {
        DropboxTest::SetUp();
        CSAccount::setApplicationName("Quorvanta");
        port = freePort();
        // A fatal failure in SetUp makes googletest skip the test body, so no sign-in runs against
        // port 0.
        ASSERT_NE(port, 0);
        CSDropboxAuthRequest::setSharedRedirection(
            OA2Redirection::create(CSDropboxAuthRequest::redirectionConfiguration(port), browser));
    }
    void TearDown() override
    {
        // The request goes first, while the redirection it was started with is still installed.
        // The loop then turns for a moment so that work left over from both runs before the base
        // class takes the fake server down.
        request.reset();
        CSDropboxAuthRequest::setSharedRedirection({});
        // The condition is never true, so this runs the event loop for its whole time limit.
        test::runUntil([] { return false; }, 20);
        DropboxTest::TearDown();
    }

    // Runs one sign-in to its end; false when it did not start.
    bool signIn(RequestError* startError = nullptr)
    {
        // A new request for each sign-in; it stays in the member afterwards so that tests can
        // still read its phase().
        request = std::make_unique<CSDropboxAuthRequest>();
        request->setDelegate(&recorder);
        RequestError error;
        // A request that cannot start reports through this argument, and the delegate is not
        // waited for.
        if (!request->start(&error)) {
            if (startError)
                *startError = error;
            return false;
        }
        // EXPECT rather than ASSERT, since ASSERT can only leave a function that returns void.
        // After a timeout the method still returns true, and the callers notice it by their check
        // of calls.
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        test::runUntil([] { return false; }, 50); // nothing more may come
        return true;
    }

    quint16 port = 0;
    std::shared_ptr<test::FollowingBrowser> browser = std::make_shared<test::FollowingBrowser>();
    AuthRecorder recorder;
    // Declared after the recorder, so it is destroyed before it: the request holds a pointer to
    // the recorder as its delegate.
    std::unique_ptr<CSDropboxAuthRequest> request;
};

TEST_F(DropboxSignInTest, SignsInWithOfflineAccessAndReportsTheAccount)
{
    ASSERT_TRUE(signIn());
    // The streamed message is evaluated only when the assertion fails, that is when error holds a
    // value, so the dereference never touches an empty optional.
    ASSERT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.userID, "dbid:AAA-account");
    EXPECT_EQ(recorder.userName, "ada@example.org");
    EXPECT_TRUE(recorder.rootID.isEmpty());
    ASSERT_TRUE(recorder.credentials);
    EXPECT_EQ(recorder.credentials->accessToken(), dropbox.accessToken);
    EXPECT_EQ(recorder.credentials->refreshToken(), dropbox.refreshToken);
    EXPECT_EQ(request->phase(), uint64_t(CSDropboxAuthRequest::kPhaseFinished));

    const auto authorize = dropbox.http().requestsTo("/oauth2/authorize");
    // Has to be fatal, because the lines below index the first element.
    ASSERT_EQ(authorize.size(), 1);
    EXPECT_EQ(authorize[0].query.value("client_id"), "dropbox-app-key");
    // The same URI must appear again in the token request below: OAuth 2 requires the code
    // exchange to repeat the redirect_uri of the authorisation request.
    EXPECT_EQ(authorize[0].query.value("redirect_uri"), QString("http://localhost:%1").arg(port));
    EXPECT_EQ(authorize[0].query.value("force_reapprove"), "true");
    EXPECT_EQ(authorize[0].query.value("token_access_type"), "offline");
    EXPECT_FALSE(authorize[0].query.contains("scope"));
    const auto token = dropbox.http().requestsTo("/oauth2/token");
    ASSERT_EQ(token.size(), 1);
    EXPECT_EQ(token[0].formField("grant_type"), "authorization_code");
    EXPECT_EQ(token[0].formField("redirect_uri"), QString("http://localhost:%1").arg(port));

    // The account request: a bodiless POST with the bearer token and nothing else of ours.
    const auto account = dropbox.http().requestsTo("/2/users/get_current_account");
    ASSERT_EQ(account.size(), 1);
    EXPECT_EQ(account[0].header("Authorization"), "Bearer " + dropbox.accessToken.toUtf8());
    EXPECT_TRUE(account[0].body.isEmpty());
    EXPECT_FALSE(account[0].hasHeader("Dropbox-API-Path-Root"));
}

TEST_F(DropboxSignInTest, RepliesOfTheServiceThatStillSignIn)
{
    // One variation of the service's replies and the identity expected from it. An empty
    // tokenReply leaves the fake's usual reply in force, which is why those rows expect
    // dropbox.refreshToken.
    struct Case {
        const char* name;
        QJsonObject tokenReply;
        QJsonObject account;
        QString userID, rootID, refreshToken;
    };
    const QJsonObject noRefresh{{"access_token", dropbox.accessToken}, {"token_type", "bearer"}};
    // The numeric account_id 4711 must come out as the string "4711". A reply without a refresh
    // token still signs in, with an empty one. A root_namespace_id inside root_info becomes the
    // root ID, and without root_info the root ID is empty.
    const Case cases[] = {
        {"account_id as a number", {}, {{"account_id", 4711}, {"email", "a@b.c"}}, "4711", "", dropbox.refreshToken},
        {"no refresh token", noRefresh, {{"account_id", "id"}, {"email", "a@b.c"}}, "id", "", ""},
        {"team root",
         {},
         {{"account_id", "id"}, {"email", "a@b.c"}, {"root_info", QJsonObject{{"root_namespace_id", "3235641"}}}},
         "id",
         "3235641",
         dropbox.refreshToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropbox.tokenReply = c.tokenReply;
        dropbox.currentAccount = c.account;
        // Clears the count and the values of the previous row in place. The address stays the
        // same, which matters because signIn() passes &recorder as the delegate.
        recorder = AuthRecorder();
        ASSERT_TRUE(signIn());
        ASSERT_FALSE(recorder.error) << recorder.error->message;
        EXPECT_EQ(recorder.calls, 1);
        EXPECT_EQ(recorder.userID, c.userID);
        EXPECT_EQ(recorder.rootID, c.rootID);
        ASSERT_TRUE(recorder.credentials);
        // QString compares null and empty as equal, so the row with "" accepts either.
        EXPECT_EQ(recorder.credentials->refreshToken(), c.refreshToken);
        EXPECT_FALSE(recorder.credentials->refreshToken().isNull() && !c.refreshToken.isEmpty());
    }
}

TEST_F(DropboxSignInTest, AReplyThatFailsValidationEndsTheSignInAndReportsOnce)
{
    // One defective reply and the reason expected for it; the message here is only the part after
    // the common prefix.
    struct Case {
        const char* name;
        QJsonObject tokenReply;
        QJsonObject account;
        const char* message;
    };
    const QJsonObject account{{"account_id", "id"}, {"email", "a@b.c"}};
    // The first two rows break the token reply and keep a valid account, the others break the
    // account and keep the usual token, so each message has a single possible cause. An account_id
    // of 0 counts as missing, although the number 4711 is accepted in the test above.
    const Case cases[] = {
        {"empty access token", {{"access_token", ""}, {"token_type", "bearer"}}, account,
         "Missing access token in OAuth2 response to token request."},
        {"mac token", {{"access_token", "x"}, {"token_type", "mac"}}, account,
         "Unknown access token type in OAuth2 response to token request."},
        {"no account id", {}, {{"email", "a@b.c"}}, "Missing user account id in user info."},
        {"account id 0", {}, {{"account_id", 0}, {"email", "a@b.c"}}, "Missing user account id in user info."},
        {"no email", {}, {{"account_id", "id"}}, "Missing user email in user info."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropbox.tokenReply = c.tokenReply;
        dropbox.currentAccount = c.account;
        recorder = AuthRecorder();
        ASSERT_TRUE(signIn());
        EXPECT_EQ(recorder.calls, 1);
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->domain, "CSDropboxAuthRequestError");
        EXPECT_EQ(recorder.error->code, 1);
        EXPECT_EQ(recorder.error->message,
                  std::string("Dropbox auth request failed to validate the response: ") + c.message);
        // A failed validation also ends in the finished phase, so the phase alone does not tell
        // success from failure.
        EXPECT_EQ(request->phase(), uint64_t(CSDropboxAuthRequest::kPhaseFinished));
    }
}

TEST_F(DropboxSignInTest, AnAccountRequestRefusedByTheServerFailsTheSignIn)
{
    // Only the account request is scripted to fail; the code exchange before it goes through
    // normally.
    dropbox.script("/2/users/get_current_account",
                   {FakeHttpReply::json(400, R"({"error_summary": "bad/", "error": {".tag": "bad"}})")});
    ASSERT_TRUE(signIn());
    EXPECT_EQ(recorder.calls, 1);
    ASSERT_TRUE(recorder.error);
    // The domain is that of the account request: the sign-in hands its error on without wrapping
    // it in one of its own.
    EXPECT_EQ(recorder.error->domain, "CSDropboxCurrentAccountRequestError");
    EXPECT_EQ(recorder.error->code, 2);
    // The message holds the parsed reply written out again, not the raw body. QJsonObject sorts
    // its keys and the compact form has no spaces, so "error" now comes before "error_summary".
    EXPECT_EQ(recorder.error->message, "Dropbox current account request received error from server: "
                                       R"({"error":{".tag":"bad"},"error_summary":"bad/"})");
}

TEST_F(DropboxSignInTest, WithoutAnAppKeyTheSignInDoesNotStart)
{
    // An empty client ID in the settings stands for an installation that was never registered.
    QSettings().setValue(CloudServiceSettings::key(CloudService::Dropbox, "clientID"), "");
    RequestError error;
    // The error comes back from start() itself, so it is read through the out-parameter and not
    // from the recorder.
    EXPECT_FALSE(signIn(&error));
    EXPECT_EQ(error.domain, "CSDropboxAuthRequestError");
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "Dropbox global parameters are not set.");
    // The check comes before any side effect: no browser window may open for a sign-in that cannot
    // work.
    EXPECT_EQ(browser->opened, 0);
}

TEST(DropboxAccount, ClassValues)
{
    test::ScopedCloudTestSettings settings;
    // The classes have to be registered before factoryWithCloudName can find one by its cloud
    // name.
    registerCloudAccountClasses();
    CSAccount::setApplicationName("Quorvanta");
    auto account = CSAccount::factoryWithCloudName("Dropbox", "dbid:1", "ada@example.org", QString(), "77");
    ASSERT_TRUE(account);
    EXPECT_TRUE(dynamic_cast<CSDropboxAccount*>(account.get()));
    EXPECT_EQ(account->cloudName(), "Dropbox");
    EXPECT_EQ(account->bytesMathBase(), 1024u);
    EXPECT_FALSE(account->identifiesItemsByID());
    // The item name is built from the application name set above, the cloud name, the user name
    // and the user ID, so changing any of them gives another keychain item.
    EXPECT_EQ(account->factoryKeychainItemName(), "Quorvanta: Dropbox - ada@example.org (dbid:1)");
    // The stored password is a URL-encoded list of fields: %2B has to be decoded, so a%2Bb gives
    // the token a+b.
    auto credentials = std::dynamic_pointer_cast<CSAccessTokenCredentials>(
        account->factoryCredentialsFromKeychainPassword("accessToken=a%2Bb&refreshToken=r"));
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->accessToken(), "a+b");
    EXPECT_EQ(credentials->refreshToken(), "r");
    EXPECT_TRUE(std::dynamic_pointer_cast<CSDropboxAuthRequest>(account->factoryAuthRequest()));
    // The registration is the installation's: nothing is built in.
    EXPECT_TRUE(CSDropboxAccount::appKey().isEmpty());
    EXPECT_TRUE(CSDropboxAccount::appSecret().isEmpty());
}

TEST(DropboxAccount, TheSharedListenerIsTheServicesOwn)
{
    test::ScopedCloudTestSettings settings;
    // Without an argument the port is the fixed 3113, and the redirect URI follows it.
    const OA2Redirection::Configuration configuration = CSDropboxAuthRequest::redirectionConfiguration();
    EXPECT_EQ(configuration.listeningPortNumber, 3113);
    EXPECT_EQ(configuration.redirectUri, "http://localhost:3113");
    EXPECT_TRUE(configuration.scope.isEmpty());
    EXPECT_EQ(configuration.cloudName, "Dropbox");
    EXPECT_EQ(configuration.authUri, "https://www.dropbox.com/oauth2/authorize");
    EXPECT_EQ(configuration.extraParams.value("force_reapprove"), "true");
    EXPECT_EQ(configuration.extraParams.value("token_access_type"), "offline");
    // Two calls must give the same object: it is created once and then shared by the sign-ins.
    EXPECT_EQ(CSDropboxAuthRequest::sharedRedirection(), CSDropboxAuthRequest::sharedRedirection());
    EXPECT_EQ(CSDropboxAuthRequest::sharedRedirection()->listeningPortNumber(), 3113);
    // Creating the shared redirection does not open the port yet.
    EXPECT_FALSE(CSDropboxAuthRequest::sharedRedirection()->isListening());
    // Drops the instance created above so that later tests do not inherit it.
    CSDropboxAuthRequest::setSharedRedirection({});
}

} // namespace
} // namespace qv
