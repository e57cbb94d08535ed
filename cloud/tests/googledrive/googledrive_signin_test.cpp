/*
 * Runs the Google Drive sign-in from start to finish against a fake server on the loopback
 * interface. The fixture installs the server's settings, a free redirect port and a scripted
 * browser before a test calls signIn(). The sign-in request then opens the authorisation URL in
 * that browser, which carries the server's redirect back to the application's listener; the code
 * goes to /token, and the access token it yields is used to ask for the user's identity. The
 * outcome lands in a recorder that the tests read, and after a test the captured log is searched
 * for tokens, codes and the client secret. The last test works without a server and checks the
 * account class itself.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/googledrive/CSGoogleDriveAccount.h"
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTcpServer>

#include <optional>

namespace qv {
namespace {

using test::FakeGoogleDriveServer;

// A port free on both loopback addresses right now.
quint16 freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer four;
        if (!four.listen(QHostAddress::LocalHost, 0))
            continue;
        QTcpServer six;
        // An IPv6 failure other than "address in use", such as a host without IPv6, does not rule
        // the port out. Both sockets close on return, which frees the port for the application's
        // listener.
        if (six.listen(QHostAddress::LocalHostIPv6, four.serverPort()) ||
            six.serverError() != QAbstractSocket::AddressInUseError)
            return four.serverPort();
    }
    // Zero means that no attempt found a port; SetUp asserts on it.
    return 0;
}

// The user's browser: asks the authorisation server, then goes where it
// redirects (the application's listener).
class ScriptedBrowser final : public BrowserOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        QNetworkRequest request(url);
        // With manual redirects the redirect reply itself arrives here, so its Location header can
        // be read and followed as a separate request.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network_.get(request);
        QObject::connect(reply, &QNetworkReply::finished, [this, reply] {
            reply->deleteLater();
            const QUrl next = QUrl::fromEncoded(reply->rawHeader("Location"));
            QNetworkReply* page = network_.get(QNetworkRequest(next));
            QObject::connect(page, &QNetworkReply::finished, [page] { page->deleteLater(); });
        });
        // Returns before any reply has come in: both requests finish later, while the event loop
        // runs inside signIn().
        return true;
    }
    QList<QUrl> opened;

private:
    QNetworkAccessManager network_;
};

// Both outcomes raise calls, so a wait on it ends on success and on failure alike. rootID starts
// as "unset" so that an empty root ID in a test proves the callback wrote it.
struct AuthRecorder final : CSAuthRequestDelegate {
    int calls = 0;
    QString userID, userName, rootID = "unset";
    std::shared_ptr<CSCredentials> credentials;
    std::optional<RequestError> error;
    void requestDidAuthorize(CSAuthRequestProtocol&, const QString& id, const QString& name, const QString& root,
                             std::shared_ptr<CSCredentials> c) override
    {
        ++calls;
        userID = id;
        userName = name;
        rootID = root;
        credentials = std::move(c);
    }
    void requestDidFailToAuthorize(CSAuthRequestProtocol&, const RequestError& e) override
    {
        ++calls;
        error = e;
    }
};

class GoogleDriveSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.installSettings();
        port = freePort();
        ASSERT_NE(port, 0);
        // This environment is static and outlives the fixture object, so TearDown has to put the
        // regular port back and drop the scripted browser.
        CSGoogleDriveAuthRequest::setRedirectionEnvironment(port, browser);
        CSGoogleDriveAccount::registerAccountClass();
    }
    void TearDown() override
    {
        CSGoogleDriveAuthRequest::setRedirectionEnvironment(kGoogleDriveRedirectPort, nullptr);
        const QString logged = log.text();
        QStringList secrets{"ACCESS-0", "REFRESH-0", FakeGoogleDriveServer::kClientSecret};
        // The code and the PKCE verifier differ from run to run, so they are collected from the
        // token requests the server received.
        for (const auto& request : server.http().requestsTo("/token"))
            secrets << request.formField("code") << request.formField("code_verifier");
        // A log contains the empty string whatever its text, so a form field that was absent would
        // fail the check below.
        secrets.removeAll(QString());
        for (const QString& secret : secrets)
            EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
    }

    // Runs one sign-in of a fresh account to its end.
    AuthRecorder signIn()
    {
        AuthRecorder recorder;
        const auto account = CSAccount::factoryWithCloudName("Google Drive");
        EXPECT_TRUE(account);
        if (!account)
            return recorder;
        const auto request = account->factoryAuthRequest();
        request->setDelegate(&recorder);
        // A start that fails at once reports through this out parameter rather than the delegate.
        // Copying it into the recorder lets tests look in one place, though calls stays 0 in that
        // case.
        RequestError error;
        if (!request->start(&error)) {
            recorder.error = error;
            return recorder;
        }
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        return recorder;
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    FakeGoogleDriveServer server;
    std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>();
    quint16 port = 0;
    test::ScopedLogCapture log;
};

TEST_F(GoogleDriveSignInTest, SignInThroughTheBrowserThenAskForTheIdentity)
{
    const AuthRecorder recorder = signIn();
    // The streamed message is evaluated only when the assertion fails, so the empty optional is
    // not dereferenced on success.
    ASSERT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.userID, "42");
    EXPECT_EQ(recorder.userName, "ann@example.org");
    EXPECT_TRUE(recorder.rootID.isEmpty());
    const auto tokens = std::dynamic_pointer_cast<CSAccessTokenCredentials>(recorder.credentials);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken(), "ACCESS-0");
    EXPECT_EQ(tokens->refreshToken(), "REFRESH-0");

    const auto authorize = server.http().requestsTo("/authorize");
    ASSERT_EQ(authorize.size(), 1);
    EXPECT_EQ(authorize[0].query.value("scope"), "openid email https://www.googleapis.com/auth/drive");
    EXPECT_EQ(authorize[0].query.value("client_id"), FakeGoogleDriveServer::kClientID);
    EXPECT_EQ(authorize[0].query.value("redirect_uri"), QString("http://localhost:%1").arg(port));
    const auto token = server.http().requestsTo("/token");
    ASSERT_EQ(token.size(), 1);
    EXPECT_EQ(token[0].formField("grant_type"), "authorization_code");
    EXPECT_EQ(server.codeGrants, 1); // the PKCE verifier matched
    const auto userInfo = server.http().requestsTo("/oauth2/v3/userinfo");
    ASSERT_EQ(userInfo.size(), 1);
    EXPECT_EQ(userInfo[0].header("Authorization"), "Bearer ACCESS-0");
}

TEST_F(GoogleDriveSignInTest, RepliesThatLackWhatASignInNeedsFail)
{
    // userInfoRequests tells how far a sign-in got: a bad token reply ends it before the identity
    // is asked for (0), a bad identity reply after (1).
    struct Row {
        const char* name;
        std::function<void()> prepare;
        const char* message;
        int userInfoRequests;
    };
    const Row rows[] = {
        {"empty access token", [&] { server.codeGrantAccessToken = ""; },
         "Google Drive auth request failed to validate the response: Missing access token in OAuth2 response to "
         "token request.",
         0},
        {"mac token", [&] { server.codeGrantTokenType = "mac"; },
         "Google Drive auth request failed to validate the response: Unknown access token type in OAuth2 response "
         "to token request.",
         0},
        {"no email", [&] { server.userEmail = ""; },
         "Google Drive auth request failed to validate the response: Missing user name in user info.", 1},
        {"no sub", [&] { server.userSub = ""; },
         "Google Drive auth request failed to validate the response: Missing user id in user info.", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing the requests and restoring the good values before prepare() makes a row differ
        // from a working sign-in in one field and keeps its request count separate.
        server.http().clearRequests();
        server.codeGrantAccessToken = "ACCESS-0";
        server.codeGrantTokenType = "Bearer";
        server.userEmail = "ann@example.org";
        server.userSub = "42";
        row.prepare();
        const AuthRecorder recorder = signIn();
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->domain, "CSGoogleDriveAuthRequestError");
        EXPECT_EQ(recorder.error->code, 1);
        EXPECT_EQ(recorder.error->message, row.message);
        EXPECT_EQ(server.http().requestsTo("/oauth2/v3/userinfo").size(), row.userInfoRequests);
    }
}

TEST_F(GoogleDriveSignInTest, SignInsShareOneListenerOnTheServicePort)
{
    // Holding this pointer keeps the listener alive, so a replacement could not reuse its address
    // and pass the comparison below by chance.
    const std::shared_ptr<OA2Redirection> listener = CSGoogleDriveAuthRequest::sharedRedirection();
    EXPECT_EQ(listener->listeningPortNumber(), port);
    for (int i = 0; i < 2; ++i) {
        const AuthRecorder recorder = signIn();
        ASSERT_FALSE(recorder.error) << recorder.error->message;
        EXPECT_EQ(CSGoogleDriveAuthRequest::sharedRedirection(), listener);
    }
    EXPECT_EQ(browser->opened.size(), 2);
}

TEST_F(GoogleDriveSignInTest, WithoutAClientRegistrationNothingStarts)
{
    // SetUp has already installed the settings, so the client ID is taken out again before the
    // request starts.
    QSettings().remove(CloudServiceSettings::key(CloudService::GoogleDrive, "clientID"));
    const AuthRecorder recorder = signIn();
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, kCSGoogleDriveAuthRequestErrorNotConfigured);
    EXPECT_EQ(recorder.error->message, "Google Drive global parameters are not set.");
    EXPECT_TRUE(browser->opened.isEmpty());
}

TEST_F(GoogleDriveSignInTest, AuthorisationDeniedInTheBrowserFails)
{
    server.denyAuthorization = true;
    const AuthRecorder recorder = signIn();
    ASSERT_TRUE(recorder.error);
    // The error keeps the domain of the redirection, not that of the auth request, because the
    // sign-in ends at the redirect, before a code is exchanged.
    EXPECT_EQ(recorder.error->domain, kOA2RedirectionErrorDomain);
    EXPECT_TRUE(server.http().requestsTo("/token").isEmpty());
}

TEST(GoogleDriveAccountTest, ClassValuesAndKeychainItemName)
{
    test::ScopedCloudTestSettings settings;
    // factoryWithCloudName finds the class by its cloud name, so registration has to come first.
    registerCloudAccountClasses();
    const auto account = std::dynamic_pointer_cast<CSGoogleDriveAccount>(
        CSAccount::factoryWithCloudName("Google Drive", "42", "Ann", QString(), QString()));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->cloudName(), "Google Drive");
    EXPECT_EQ(account->bytesMathBase(), 1024u);
    EXPECT_TRUE(account->identifiesItemsByID());
    EXPECT_EQ(account->factoryKeychainItemName(), "Quorvanta: Google Drive - Ann (42)");
    EXPECT_TRUE(CSGoogleDriveAccount::appKey().isEmpty()); // nothing built in
    EXPECT_TRUE(CSGoogleDriveAccount::appSecret().isEmpty());

    // Values in the keychain password are percent-encoded: a%2Bb must come back as a+b, not as a
    // space or the raw text.
    const auto credentials = account->factoryCredentialsFromKeychainPassword("accessToken=a%2Bb&refreshToken=r");
    const auto tokens = std::dynamic_pointer_cast<CSAccessTokenCredentials>(credentials);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken(), "a+b");
    // Building credentials from the keychain does not attach them to the account; setCredentials
    // does, and the account then hands back the same object.
    EXPECT_FALSE(account->accessTokenCredentials());
    account->setCredentials(credentials);
    EXPECT_EQ(account->accessTokenCredentials(), tokens);
    EXPECT_TRUE(std::dynamic_pointer_cast<CSGoogleDriveAuthRequest>(account->factoryAuthRequest()));
}

} // namespace
} // namespace qv
