/*
 * Runs the Box and OneDrive sign-ins from start to finish against fake servers, with one set of
 * parameterised tests for both. The fixture gives the request class a shared redirection on a free
 * port; start() launches a request, the fake browser loads the authorisation page and follows its
 * redirect to that listener, and the outcome lands in the recorder, which the tests read once a
 * callback has come. The redirection is static state of the request classes, so what a test
 * installs has to be taken out again afterwards. Two plain tests at the end cover the default
 * listeners and the account factories.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/box/CSBoxAccount.h"
#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/onedrive/CSOneDriveAccount.h"
#include "cloud/onedrive/CSOneDriveAuthRequest.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace qv {
namespace {

// The user's browser: fetches the authorisation page and follows its
// redirect back to the listener.
struct FollowingBrowser final : BrowserOpener {
    int opened = 0;
    // The manager is the parent of its replies, so it has to outlive openUrl(); a local one would
    // abort the page load on return.
    QNetworkAccessManager manager;
    bool openUrl(const QUrl& url) override
    {
        ++opened;
        QNetworkRequest request(url);
        // Asks for redirects outright, whatever the library's default, because the authorisation
        // code reaches the listener only through the redirect. The policy permits http to http and
        // refuses a step from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = manager.get(request);
        // The reply is freed through the event loop, since an object must not be deleted directly
        // while its own signal is being delivered.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        // True as soon as the load has been started; how the load ends is not looked at here.
        return true;
    }
};

struct AuthRecorder final : CSAuthRequestDelegate {
    // Counts successes and failures together: waiting for a value above 0 ends on either, and a 0
    // shows that neither callback came.
    int calls = 0;
    std::optional<RequestError> error;
    QString userID;
    QString userName;
    // Starts as a non-null text, so the isNull() check passes only if the callback really
    // delivered a null root ID.
    QString rootID = "unset";
    std::shared_ptr<CSCredentials> credentials;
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

// One service's sign-in, as the tests drive it.
struct SignInService {
    // Becomes the suffix of the test's name; which service runs is decided by the flag below
    // alone.
    const char* name;
    bool box;
};

class ServiceSignInTest : public ::testing::TestWithParam<SignInService> {
protected:
    void SetUp() override
    {
        CSAccount::setApplicationName("Quorvanta");
        if (box()) {
            boxServer.emplace();
            boxServer->pointSettingsHere();
        } else {
            graphServer.emplace();
            graphServer->pointSettingsHere();
        }
        // A listener of the test's own on a free port: the service's fixed
        // port may be taken by another program on this machine.
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The number has to be read before close(),
        // because a server that no longer listens reports 0, and the probe must be closed before
        // the redirection can bind the port.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        OA2Redirection::Configuration configuration;
        configuration.listeningPortNumber = port;
        // Read after pointSettingsHere(), so that the browser is sent to the fake server's
        // authorisation page.
        configuration.authUri = CloudServiceSettings::endpoints(service()).authorizationURL;
        configuration.clientId = box() ? "box-client-id" : "onedrive-client-id";
        configuration.redirectUri = QString("http://localhost:%1").arg(port);
        configuration.scope = box() ? QString() : QString(CSOneDriveAuthRequest::kScope);
        configuration.cloudName = box() ? "Box" : "OneDrive";
        redirection = OA2Redirection::create(configuration, browser);
        // From here on a request of this class uses the test's listener and fake browser instead
        // of the ones it would make by itself.
        setRedirection(redirection);
    }
    void TearDown() override
    {
        // The request goes first, then the reference held by the class, then the fixture's own, so
        // the listener is still there while the request is torn down. Left in place, the shared
        // pointer would hand this test's port and browser to the next one.
        request.reset();
        setRedirection(nullptr);
        redirection.reset();
        // Runs after failed and stopped sign-ins too: no secret the server knows may turn up in
        // the captured log, whichever way the test went.
        for (const QString& secret : server().secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }

    bool box() const { return GetParam().box; }
    CloudService service() const { return box() ? CloudService::Box : CloudService::OneDrive; }
    test::FakeCloudServiceBase& server()
    {
        // The cast gives both arms of the conditional the same type. The dereference relies on
        // SetUp() having filled the optional that belongs to the service.
        return box() ? static_cast<test::FakeCloudServiceBase&>(*boxServer) : *graphServer;
    }
    void setRedirection(std::shared_ptr<OA2Redirection> r)
    {
        if (box())
            CSBoxAuthRequest::setSharedRedirection(std::move(r));
        else
            CSOneDriveAuthRequest::setSharedRedirection(std::move(r));
    }
    // The fixture keeps the request, so the returned reference is valid until TearDown() or
    // another call of start().
    CSServiceAuthRequest& start()
    {
        if (box())
            request = std::make_shared<CSBoxAuthRequest>();
        else
            request = std::make_shared<CSOneDriveAuthRequest>();
        // Set before start(), so that no callback can come while there is nobody to receive it.
        request->setDelegate(&recorder);
        RequestError error;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(request->start(&error)) << error.message;
        return *request;
    }
    // Returns on the first callback, be it success or failure. A fatal assertion leaves just this
    // helper, so after a timeout the test body still runs on into its own checks.
    void signIn()
    {
        start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    // SetUp() fills one of these two and leaves the other empty, so box() has to be asked before
    // either is dereferenced.
    std::optional<test::FakeBoxServer> boxServer;
    std::optional<test::FakeGraphServer> graphServer;
    std::shared_ptr<FollowingBrowser> browser = std::make_shared<FollowingBrowser>();
    quint16 port = 0;
    std::shared_ptr<OA2Redirection> redirection;
    AuthRecorder recorder;
    // Declared after the recorder, whose address it is given, so it is destroyed first even where
    // TearDown() has not released it.
    std::shared_ptr<CSServiceAuthRequest> request;
};

TEST_P(ServiceSignInTest, SignsInAndReportsTheUser)
{
    signIn();
    ASSERT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.userID, box() ? "1001" : "graph-user-1");
    EXPECT_EQ(recorder.userName, box() ? "user@example.org" : "user@example.onmicrosoft.com");
    EXPECT_TRUE(recorder.rootID.isNull());
    // The delegate receives the base type; the cast gives null for any other kind of credentials,
    // hence the assertion before the tokens are compared.
    const auto tokens = std::dynamic_pointer_cast<CSAccessTokenCredentials>(recorder.credentials);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken(), server().accessToken);
    EXPECT_EQ(tokens->refreshToken(), server().refreshToken);
    EXPECT_EQ(request->phase(), uint64_t(CSServiceAuthRequest::kPhaseFinished));

    const auto tokenRequests = server().tokenRequests();
    ASSERT_EQ(tokenRequests.size(), 1);
    // Box's code exchange carries the client secret, OneDrive's never does.
    EXPECT_EQ(tokenRequests[0].body.contains("client_secret"), box());
    if (box()) {
        EXPECT_EQ(tokenRequests[0].formField("client_secret"), "SECRET-CLIENT");
    }
    // The exchange names the service's fixed address although this test's listener sits on another
    // port: the value is the one redirectUri() of the request class returns, not the one
    // configured in SetUp().
    EXPECT_EQ(tokenRequests[0].formField("redirect_uri"), box() ? "http://localhost:3113" : "http://localhost:3114");
    EXPECT_EQ(tokenRequests[0].formField("client_id"), box() ? "box-client-id" : "onedrive-client-id");
    const auto authorize = server().api.requestsTo(box() ? "/api/oauth2/authorize" : "/common/oauth2/v2.0/authorize");
    ASSERT_EQ(authorize.size(), 1);
    // A null QString equals an empty one, so for Box a missing scope and an empty scope both pass.
    EXPECT_EQ(authorize[0].query.value("scope"),
              box() ? QString() : "openid email User.Read Files.ReadWrite.All offline_access");
}

TEST_P(ServiceSignInTest, AMacTokenIsRefused)
{
    server().tokenType = "mac";
    signIn();
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->domain, box() ? "CSBoxAuthRequestError" : "CSOneDriveAuthRequestError");
    EXPECT_EQ(recorder.error->code, 1);
    EXPECT_EQ(recorder.error->message,
              std::string(box() ? "Box" : "OneDrive") +
                  " auth request failed to validate the response: Unknown access token type in OAuth2 response to "
                  "token request.");
    // No user request may have gone out, which shows that the token type is checked before the
    // token is put to use.
    EXPECT_TRUE(server().api.requestsTo(box() ? "/2.0/users/me" : "/v1.0/me").isEmpty());
}

TEST_P(ServiceSignInTest, AUserWithoutANameIsRefusedAfterTheTokens)
{
    // Each service loses the field it takes the name from: Box's reply comes without its login,
    // OneDrive's carries nothing but an id.
    if (box())
        boxServer->withLogin = false;
    else
        server().script("GET", "/v1.0/me", {test::FakeHttpReply::json(200, R"({"id":"graph-user-1"})")});
    signIn();
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->message,
              box() ? "Box auth request failed to validate the response: Missing login in user info."
                    : "OneDrive auth request failed to validate the response: Missing user name in user info.");
    // The tokens had been fetched by then, and the refusal did not lead to a second exchange.
    EXPECT_EQ(server().tokenRequests().size(), 1);
}

TEST_P(ServiceSignInTest, AFailedUserInfoFailsTheSignIn)
{
    // The body carries a top-level message as well as a nested error object, so one script serves
    // both services.
    server().script("GET", box() ? "/2.0/users/me" : "/v1.0/me",
                    {test::FakeHttpReply::json(500, R"({"message":"down","error":{"message":"down"}})")});
    signIn();
    ASSERT_TRUE(recorder.error);
    // The domain is that of the inner user info request, not of the auth request as for a refused
    // token, so a caller can tell at which step the sign-in broke.
    EXPECT_EQ(recorder.error->domain, box() ? "CSBoxUserInfoRequestError" : "CSOneDriveUserInfoRequestError");
    EXPECT_EQ(recorder.error->code, 2);
}

TEST_P(ServiceSignInTest, StopDuringTheUserInfoRequestReportsNothing)
{
    // The user info goes to a host that accepts and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Accepted sockets are neither read nor answered. They are children of the server, which
    // deletes them when it goes out of scope.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    // Replaces the API address alone, so the authorisation and token steps still reach the fake
    // server and the sign-in gets as far as the user info. It has to be set before start().
    QSettings().setValue(CloudServiceSettings::key(service(), "apiURL"),
                         QString("http://127.0.0.1:%1").arg(silent.serverPort()));
    CSServiceAuthRequest& running = start();
    // Both conditions matter: the phase says that the request moved on, the held socket that its
    // connection really reached the silent host.
    ASSERT_TRUE(test::runUntil(
        [&] { return running.phase() == CSServiceAuthRequest::kPhaseUserInfo && !held.isEmpty(); }));
    running.stop();
    EXPECT_EQ(running.phase(), uint64_t(CSServiceAuthRequest::kPhaseFinished));
    // The condition never holds, so this merely turns the event loop until the limit runs out,
    // giving a late callback its chance to arrive. The false result is expected.
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.calls, 0);
}

TEST_P(ServiceSignInTest, WithoutAClientRegistrationNothingStarts)
{
    QSettings().remove(CloudServiceSettings::key(service(), "clientID"));
    // Made by hand rather than through start(), which expects starting to succeed.
    std::shared_ptr<CSServiceAuthRequest> unconfigured;
    if (box())
        unconfigured = std::make_shared<CSBoxAuthRequest>();
    else
        unconfigured = std::make_shared<CSOneDriveAuthRequest>();
    unconfigured->setDelegate(&recorder);
    RequestError error;
    EXPECT_FALSE(unconfigured->start(&error));
    EXPECT_EQ(error.code, 1);
    EXPECT_NE(error.message.find("global parameters are not set"), std::string::npos);
    // A refused start must leave no trace: no page opened, no port taken, no callback. The error
    // comes back through the out parameter alone.
    EXPECT_EQ(browser->opened, 0);
    EXPECT_FALSE(redirection->isListening());
    EXPECT_EQ(recorder.calls, 0);
}

// The last argument names the instances, giving endings such as /Box and /OneDrive in place of /0
// and /1. These names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BoxAndOneDrive, ServiceSignInTest,
                         ::testing::Values(SignInService{"Box", true}, SignInService{"OneDrive", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceListeners, EachServiceHasOneListenerOnItsPort)
{
    test::ScopedCloudTestSettings settings;
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "clientID"), "box-client-id");
    QSettings().setValue(CloudServiceSettings::key(CloudService::OneDrive, "clientID"), "onedrive-client-id");
    const auto box = CSBoxAuthRequest::sharedRedirection();
    EXPECT_EQ(box->listeningPortNumber(), 3113);
    EXPECT_EQ(box->cloudName(), "Box");
    EXPECT_TRUE(box->requestedScope().isEmpty());
    // While the client id stays the same, asking again yields the same object and not a second
    // listener.
    EXPECT_EQ(CSBoxAuthRequest::sharedRedirection(), box);
    const auto oneDrive = CSOneDriveAuthRequest::sharedRedirection();
    EXPECT_EQ(oneDrive->listeningPortNumber(), 3114);
    EXPECT_EQ(oneDrive->cloudName(), "OneDrive");
    EXPECT_EQ(oneDrive->requestedScope(), "openid email User.Read Files.ReadWrite.All offline_access");
    EXPECT_EQ(CSOneDriveAuthRequest::sharedRedirection(), oneDrive);
    EXPECT_FALSE(box->isListening()); // made on first use, listening only while a sign-in waits
    EXPECT_EQ(CSBoxAuthRequest::redirectUri(), "http://localhost:3113");
    EXPECT_EQ(CSOneDriveAuthRequest::redirectUri(), "http://localhost:3114");
    // A client id set while the application runs reaches the next sign-in's
    // page: the idle listener is made anew with it.
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "clientID"), "box-client-id-2");
    const auto renewed = CSBoxAuthRequest::sharedRedirection();
    // The old object is still held by the local variable, so the new one cannot have been given
    // its address and the comparison means something.
    EXPECT_NE(renewed, box);
    EXPECT_TRUE(renewed->authRequestUri("s", "c").contains("client_id=box-client-id-2"));
    EXPECT_EQ(CSBoxAuthRequest::sharedRedirection(), renewed);
    // The shared redirections are static and would otherwise outlive this test's settings and
    // carry its client ids into later tests.
    CSBoxAuthRequest::setSharedRedirection(nullptr);
    CSOneDriveAuthRequest::setSharedRedirection(nullptr);
}

TEST(ServiceAccounts, FixedAnswersAndFactories)
{
    test::ScopedCloudTestSettings settings;
    // Registers a class only if its name is still unknown, so the test works whether or not other
    // code in the process has done so before.
    if (!CSRegisteredAccountClasses::accountClassForName("Box"))
        CSBoxAccount::registerAccountClass();
    if (!CSRegisteredAccountClasses::accountClassForName("OneDrive"))
        CSOneDriveAccount::registerAccountClass();
    CSAccount::setApplicationName("Quorvanta");
    for (const char* name : {"Box", "OneDrive"}) {
        SCOPED_TRACE(name);
        const auto account = CSAccount::factoryWithCloudName(name, "u1", "someone", "", "");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->cloudName(), name);
        EXPECT_EQ(account->bytesMathBase(), 1024u);
        EXPECT_TRUE(account->identifiesItemsByID());
        EXPECT_EQ(account->factoryKeychainItemName(), QString("Quorvanta: %1 - someone (u1)").arg(name));
        // The stored password is read like a URL query: the pairs are split at the ampersand and
        // then percent-decoded, so a%2Bb comes out as a+b.
        const auto credentials = std::dynamic_pointer_cast<CSAccessTokenCredentials>(
            account->factoryCredentialsFromKeychainPassword("accessToken=a%2Bb&refreshToken=r"));
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->accessToken(), "a+b");
        EXPECT_EQ(credentials->refreshToken(), "r");
        const auto auth = account->factoryAuthRequest();
        ASSERT_TRUE(auth);
        // The two casts yield different pointer types; turning each into a bool gives the
        // conditional one type.
        EXPECT_TRUE(std::string(name) == "Box" ? bool(std::dynamic_pointer_cast<CSBoxAuthRequest>(auth))
                                               : bool(std::dynamic_pointer_cast<CSOneDriveAuthRequest>(auth)));
    }
}

} // namespace
} // namespace qv
