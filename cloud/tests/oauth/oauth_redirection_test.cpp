/*
 * Tests the loopback listener that catches the redirect of an OAuth authorisation-code sign-in,
 * using real sockets on this machine. A fake HTTP server plays the token endpoint and, in the
 * end-to-end test, the authorisation page; a scripted browser takes the place of the real one. A
 * test makes a redirection, starts grants on it and sends raw HTTP to its port. It then compares
 * the page sent back, the number of waiting requests, the grants' phases and what their recorders
 * were told. Waits turn the event loop through test::runUntil, and the time-out tests move a
 * manual clock instead of waiting. Teardown searches the captured log for codes, tokens and
 * verifiers.
 */
#include "cloud/oauth/CloudAuthHtmlGenerator.h"
#include "cloud/oauth/OA2AuthCodeGrant.h"
#include "cloud/oauth/OA2Random.h"
#include "cloud/oauth/OA2Redirection.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/Clock.h"

#include <gtest/gtest.h>

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;

constexpr const char* kCloudName = "Test Cloud";
// The values from here to the refresh token are distinctive strings, so that a match in the
// captured log points to a leak and not to chance.
constexpr const char* kCode = "SECRET-CODE-4711";
constexpr const char* kAccessToken = "SECRET-ACCESS-0815";
constexpr const char* kRefreshToken = "SECRET-REFRESH-1234";

// A port no one listens on right now, on either loopback address.
quint16 freePort()
{
    // Each round asks the system for a port on IPv4 loopback and then tries the same number on
    // IPv6. Both probes close on return, so the port is free for the caller but not reserved.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer four;
        // Port 0 lets the system choose the number; a failure here uses up one of the 20 attempts.
        if (!four.listen(QHostAddress::LocalHost, 0))
            continue;
        QTcpServer six; // fails for good on a machine without IPv6: then the port is as free as it gets
        // Only "address in use" on the IPv6 side sends the loop round again, because the listener
        // wants the same port on both addresses.
        if (six.listen(QHostAddress::LocalHostIPv6, four.serverPort()) ||
            six.serverError() != QAbstractSocket::AddressInUseError)
            return four.serverPort();
    }
    // Zero tells the caller that no port was found; SetUp stops the test on it.
    return 0;
}

// The browser of the tests: records what it was asked to open and, when
// scripted, acts on it.
struct ScriptedBrowser final : BrowserOpener {
    bool refuses = false;
    QList<QUrl> opened;
    std::function<void(const QUrl&)> onOpen;

    bool openUrl(const QUrl& url) override
    {
        // A refusal is not recorded, so opened holds only the addresses that were accepted.
        if (refuses)
            return false;
        opened.append(url);
        // The script runs from the event loop, after openUrl has returned, so that it cannot
        // deliver the redirect while the grant is still starting. The address is copied because
        // the reference may be gone by then.
        if (onOpen)
            QTimer::singleShot(0, [this, url] { onOpen(url); });
        return true;
    }
};

// One plain TCP connection, driven by the test's event loop.
class RawClient {
public:
    explicit RawClient(quint16 port, const QHostAddress& address = QHostAddress::LocalHost)
    {
        // This only begins to connect; the outcome shows in the socket's state once the event loop
        // has run.
        socket_.connectToHost(address, port);
    }
    bool waitConnected()
    {
        return test::runUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes)
    {
        socket_.write(bytes);
        // Flushing hands the bytes to the system at once, so two calls with a pause between them
        // reach the peer as separate pieces.
        socket_.flush();
    }
    // Everything the peer sends until it closes.
    bool waitClosed()
    {
        const bool closed = test::runUntil(
            [&] {
                // Reading in the condition collects the bytes as they come in, before the state is
                // looked at.
                received_ += socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        // Picks up what came in together with the close, after the last read in the loop.
        received_ += socket_.readAll();
        return closed;
    }
    // Sends one request and returns the whole answer. An empty result means either that no
    // connection was made or that the peer sent nothing.
    QByteArray exchange(const QByteArray& request)
    {
        if (!waitConnected())
            return {};
        send(request);
        // The result is not looked at: if the peer does not close within 5 seconds, the caller
        // gets what has arrived so far.
        waitClosed();
        return received_;
    }
    const QByteArray& received() const { return received_; }
    QAbstractSocket::SocketState state() const { return socket_.state(); }
    QAbstractSocket::SocketError error() const { return socket_.error(); }

private:
    QTcpSocket socket_;
    QByteArray received_;
};

QByteArray bodyOf(const QByteArray& response)
{
    // The body starts four bytes after the blank line's position: in "HTTP/1.1 200 OK\r\n\r\nhi"
    // the end is found at 15 and the body begins at 19. Without a blank line the body is empty.
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// Success and failure raise the same counter, so a test can wait for calls > 0 and then tell the
// two apart by whether error is set. A count of exactly 1 also shows that the outcome was reported
// once.
struct GrantRecorder final : OA2GrantDelegate {
    int calls = 0;
    std::optional<RequestError> error;
    QString accessToken;
    QString refreshToken;
    uint64_t tokenType = 0;
    double expiresIn = 0;

    void grantDidFailToObtainWithError(OA2GrantProtocol&, const RequestError& e) override
    {
        ++calls;
        error = e;
    }
    void grantDidObtain(OA2GrantProtocol&, const QString& access, uint64_t type, double expires, const QString& refresh,
                        const QString&) override
    {
        ++calls;
        accessToken = access;
        tokenType = type;
        expiresIn = expires;
        refreshToken = refresh;
    }
};

// The grant is given a plain pointer to the recorder. Holding the recorder on the heap keeps that
// pointer good when the vector grows and moves its elements.
struct RunningGrant {
    std::shared_ptr<OA2AuthCodeGrant> grant;
    std::unique_ptr<GrantRecorder> recorder;
};

// A test calls makeRedirection before startGrant, because each grant is built with the redirection
// that exists at that moment.
class OA2RedirectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cloudTestApplication();
        // The generator is set on the class, not on one redirection, so it lasts beyond a single
        // test until TearDown clears it.
        OA2Redirection::setHtmlGenerator(generator);
        ASSERT_TRUE(server.listen());
        // The reply is put together from the constants above, so the recorder's values can be
        // compared with the same constants.
        server.route("POST", "/token",
                     FakeHttpReply::json(200, QByteArray(R"({"access_token":")") + kAccessToken +
                                                  R"(","token_type":"Bearer","expires_in":3600,"refresh_token":")" +
                                                  kRefreshToken + "\"}"));
        port = freePort();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        // The grants go before the redirection they were built with.
        grants.clear();
        redirection.reset();
        // A condition that stays false simply runs the event loop for 20 ms. Sockets that are
        // still closing can finish, and anything they log is there before the log is read.
        test::runUntil([] { return false; }, 20);
        OA2Redirection::setHtmlGenerator({});
        // No code, token or verifier ever reaches the log.
        const QString logged = log.text();
        for (const QString& secret : secrets())
            EXPECT_FALSE(logged.contains(secret)) << secret.toStdString() << "\n" << logged.toStdString();
    }

    QStringList secrets() const
    {
        // The fixed secrets are listed here; the verifiers differ between grants, so they are read
        // back from what the token endpoint received.
        QStringList all{kCode, kAccessToken, kRefreshToken, "client-secret"};
        for (const auto& request : server.requestsTo("/token"))
            all.append(request.formField("code_verifier"));
        // An empty entry has to go, since every string contains the empty string and the log check
        // would then fail for no reason.
        all.removeAll(QString());
        return all;
    }

    // Replaces the current redirection. Time-out tests pass the manual clock, and only the
    // listener table asks for a scope.
    void makeRedirection(dispatch::Clock& clock = dispatch::Clock::system(), const QString& scope = {})
    {
        OA2Redirection::Configuration configuration;
        configuration.listeningPortNumber = port;
        configuration.authUri = server.url("/authorize");
        configuration.clientId = "client-id";
        configuration.redirectUri = redirectUri();
        configuration.scope = scope;
        configuration.cloudName = kCloudName;
        redirection = OA2Redirection::create(configuration, browser, clock);
    }

    // The redirection and the grant both use this text, as the token request has to repeat the
    // redirect address given to the authorisation page.
    QString redirectUri() const { return QString("http://localhost:%1").arg(port); }

    // Starts a grant; nullptr (and the error) when it does not start.
    OA2AuthCodeGrant* startGrant(const QString& clientSecret = {}, RequestError* error = nullptr)
    {
        RunningGrant running;
        running.grant = std::make_shared<OA2AuthCodeGrant>(redirection, server.url("/token"), redirectUri(), "",
                                                           "client-id", clientSecret);
        running.recorder = std::make_unique<GrantRecorder>();
        // The delegate is in place before start, so an outcome reported at any time afterwards is
        // counted.
        running.grant->setDelegate(running.recorder.get());
        RequestError startError;
        // On failure the grant and its recorder are destroyed on return, so the caller learns the
        // reason only through the error argument.
        if (!running.grant->start(&startError)) {
            if (error)
                *error = startError;
            return nullptr;
        }
        // The move leaves the grant and its recorder where they are on the heap, so the returned
        // pointer stays valid until grants is cleared.
        grants.push_back(std::move(running));
        return grants.back().grant.get();
    }
    GrantRecorder& recorderOf(const OA2AuthCodeGrant* grant)
    {
        for (auto& running : grants)
            if (running.grant.get() == grant)
                return *running.recorder;
        // A grant that failed to start or was already cleared is not in the list, and asking for
        // it ends the test.
        throw std::logic_error("unknown grant");
    }

    // The query goes in as given, so callers pass it already encoded: "code=C1&state=7" becomes
    // the request line "GET /?code=C1&state=7 HTTP/1.1".
    QByteArray redirectRequest(const QString& query, const QByteArray& method = "GET",
                               const QByteArray& version = "HTTP/1.1")
    {
        return method + " /?" + query.toUtf8() + " " + version + "\r\nHost: localhost:" + QByteArray::number(port) +
               "\r\n\r\n";
    }

    // Tests build the expected pages with this same generator, so they check which page was chosen
    // and with what arguments, not its wording.
    std::shared_ptr<CloudAuthHtmlGenerator> generator = std::make_shared<CloudAuthHtmlGenerator>(
        std::make_shared<FixedCloudAuthAppInfo>("Quorvanta", "help@example.org"));
    test::ScopedEnglishTexts texts;
    FakeHttpServer server;
    std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>();
    quint16 port = 0;
    dispatch::ManualClock manualClock; // outlives the listener and its sockets, whose time-outs run on it
    std::shared_ptr<OA2Redirection> redirection;
    std::vector<RunningGrant> grants;
    test::ScopedLogCapture log;
};

TEST_F(OA2RedirectionTest, SignInEndToEndWithABrowserThatFollowsTheServersRedirect)
{
    // The sign-in runs once without a client secret and once with one, each time with a fresh
    // redirection on the same port.
    for (const QString& secret : {QString(), QString("client-secret")}) {
        SCOPED_TRACE(secret.isEmpty() ? "without secret" : "with secret");
        // The checks below expect exactly one request to each endpoint, so those of the round
        // before must go.
        server.clearRequests();
        // The authorisation page approves at once and echoes the state it was sent, which is how
        // the listener finds the grant the code belongs to.
        server.route("GET", "/authorize", [&](const test::FakeHttpRequest& request) {
            return FakeHttpReply::redirect(302, redirectUri().toUtf8() + "/?code=" + kCode +
                                                    "&state=" + request.query.value("state").toUtf8());
        });
        QByteArray browserSaw;
        browser->onOpen = [&](const QUrl& url) {
            // The authorisation server first, then wherever it sends the browser.
            RawClient toServer(url.port());
            // Removing scheme and authority leaves the path and query, which is the form a request
            // line needs.
            const QByteArray reply =
                toServer.exchange("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            const QByteArray location = HttpParseResponseHead(reply, nullptr).value("LOCATION").toUtf8();
            const QUrl next(QString::fromUtf8(location));
            // Only the port is taken from the redirect; the client connects to IPv4 loopback and
            // does not look up "localhost".
            RawClient toApp(next.port());
            browserSaw = toApp.exchange("GET /?" + next.query(QUrl::FullyEncoded).toUtf8() +
                                        " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        };
        makeRedirection();
        OA2AuthCodeGrant* grant = startGrant(secret);
        ASSERT_TRUE(grant);
        GrantRecorder& recorder = recorderOf(grant);
        // The browser script is called from a timer on this same event loop, so its own waits run
        // nested inside this one.
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        ASSERT_FALSE(recorder.error) << recorder.error->message;
        EXPECT_EQ(recorder.accessToken, kAccessToken);
        EXPECT_EQ(recorder.refreshToken, kRefreshToken);
        EXPECT_EQ(recorder.tokenType, uint64_t(kOA2TokenTypeBearer));
        EXPECT_EQ(recorder.expiresIn, 3600.0);

        // What the authorisation server and the token endpoint were sent.
        const auto authorize = server.requestsTo("/authorize");
        ASSERT_EQ(authorize.size(), 1);
        EXPECT_EQ(authorize[0].query.value("response_type"), "code");
        EXPECT_EQ(authorize[0].query.value("client_id"), "client-id");
        EXPECT_EQ(authorize[0].query.value("redirect_uri"), redirectUri());
        EXPECT_EQ(authorize[0].query.value("state"), grant->state());
        EXPECT_EQ(authorize[0].query.value("code_challenge_method"), "S256");
        const auto token = server.requestsTo("/token");
        ASSERT_EQ(token.size(), 1);
        EXPECT_EQ(token[0].formField("grant_type"), "authorization_code");
        EXPECT_EQ(token[0].formField("code"), kCode);
        EXPECT_EQ(token[0].formField("redirect_uri"), redirectUri());
        EXPECT_EQ(token[0].formField("client_id"), "client-id");
        EXPECT_EQ(token[0].formField("client_secret"), secret);
        // A missing field and an empty one both compare equal to an empty secret, so the raw body
        // is searched to show that without a secret the field is left out.
        EXPECT_EQ(token[0].body.contains("client_secret"), !secret.isEmpty());
        // This ties the two requests together: the challenge computed from the verifier sent for
        // the token must be the one the authorisation page saw.
        EXPECT_EQ(OA2CodeChallengeForVerifier(token[0].formField("code_verifier")),
                  authorize[0].query.value("code_challenge"));

        // The browser's page, and the listener gone idle with its port free.
        ASSERT_TRUE(test::runUntil([&] { return !browserSaw.isEmpty() && !redirection->isListening(); }));
        EXPECT_TRUE(browserSaw.startsWith("HTTP/1.1 200 OK\r\n"));
        // The two extra bytes keep the line end of the last header, so each header can be looked
        // for with a line end on both sides.
        const QByteArray head = browserSaw.left(browserSaw.indexOf("\r\n\r\n") + 2);
        EXPECT_TRUE(head.contains("\r\nContent-Type: text/html\r\n"));
        EXPECT_TRUE(head.contains("\r\nConnection: close\r\n"));
        EXPECT_EQ(bodyOf(browserSaw), generator->generateSuccessMessageForCloudName(kCloudName).toUtf8());
        EXPECT_EQ(redirection->waitingRequestCount(), 0u);
        // A second server taking the same port shows that the listener has let go of it, which the
        // next round relies on.
        QTcpServer again;
        EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
        grants.clear();
    }
}

// Each row: two grants A and B wait; one request arrives.
TEST_F(OA2RedirectionTest, ListenerTable)
{
    // Page is what the browser is shown and Outcome is what becomes of a grant. They are separate
    // because a request can earn an error page and still leave both grants waiting.
    enum Page { Success, Error, Unidentified, Scope };
    enum Outcome { Waits, GetsCode, Fails };
    struct Row {
        const char* name;
        QByteArray request; // "{A}", "{B}": the grants' states
        Page page;
        uint64_t countAfter;
        Outcome a;
        Outcome b;
    };
    // With these two, the first row becomes "GET /?code=C1&state={A} HTTP/1.1" followed by a Host
    // line and the blank line.
    const QByteArray get = "GET /?";
    const QByteArray tail = " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // The count starts at 2 and falls to 1 only when a request settles a grant. The state picks
    // the grant, so a denial with an unknown state gets the error page but fails nobody. The scope
    // asked for is "Files.Read files.write": "files.write files.read profile" satisfies it, while
    // "files.read" alone gets the scope page and leaves A waiting although its state matched.
    const Row rows[] = {
        {"A's code", get + "code=C1&state={A}" + tail, Success, 1, GetsCode, Waits},
        {"B's code", get + "code=C1&state={B}" + tail, Success, 1, Waits, GetsCode},
        {"stale state", get + "code=C1&state=12345" + tail, Unidentified, 2, Waits, Waits},
        {"no state", get + "code=C1" + tail, Unidentified, 2, Waits, Waits},
        {"denied", get + "error=access_denied&error_description=No%20%3Cb%3Eway%3C%2Fb%3E&state={A}" + tail, Error, 1,
         Fails, Waits},
        {"denied, stale", get + "error=access_denied&state=999" + tail, Error, 2, Waits, Waits},
        {"scope: capitals, other order, extra part",
         get + "code=C1&state={A}&scope=files.write+files.read+profile" + tail, Success, 1, GetsCode, Waits},
        {"scope: a part missing", get + "code=C1&state={A}&scope=files.read" + tail, Scope, 2, Waits, Waits},
        {"PUT", "PUT /?code=C1&state={A}" + tail, Unidentified, 2, Waits, Waits},
        {"no HTTP version", get + "code=C1&state={A} HTTQ/1.1\r\n\r\n", Unidentified, 2, Waits, Waits},
        {"favicon", "GET /favicon.ico" + tail, Unidentified, 2, Waits, Waits},
        {"not UTF-8", get + "code=C1&state={A}&x=\xff" + tail, Unidentified, 2, Waits, Waits},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        port = freePort(); // the last row's listener may still be closing
        // The mixed capitals are deliberate: the rows answer in lower case and must still match.
        makeRedirection(dispatch::Clock::system(), "Files.Read files.write");
        OA2AuthCodeGrant* a = startGrant();
        OA2AuthCodeGrant* b = startGrant();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(redirection->waitingRequestCount(), 2u);
        QByteArray request = row.request;
        // The states exist only once the grants have started, so the placeholders are filled in
        // here; rows without one are sent unchanged.
        request.replace("{A}", a->state().toUtf8()).replace("{B}", b->state().toUtf8());

        RawClient client(port);
        const QByteArray response = client.exchange(request);
        // The status is 200 for each row, including errors and unidentified requests; only the
        // page tells them apart.
        ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.toStdString();
        QString expected;
        switch (row.page) {
        case Success: expected = generator->generateSuccessMessageForCloudName(kCloudName); break;
        case Unidentified: expected = generator->generateUnidentifiedRequestErrorMessageForCloudName(kCloudName); break;
        case Scope: expected = generator->generateScopeErrorForCloudName(kCloudName); break;
        case Error:
            // The row that fails A sends an encoded description, "No%20%3Cb%3Eway%3C%2Fb%3E",
            // which arrives here decoded; the stale row sends none, so a null string is expected.
            expected = generator->generateErrorMessageForCloudName(
                kCloudName, row.a == Fails ? QString("No <b>way</b>") : QString(), "access_denied", QString());
            break;
        }
        EXPECT_EQ(QString::fromUtf8(bodyOf(response)), expected);
        EXPECT_EQ(redirection->waitingRequestCount(), row.countAfter);
        // In each row at least one grant is left waiting, so the listener must stay up.
        EXPECT_TRUE(redirection->isListening());

        const auto expectOutcome = [&](OA2AuthCodeGrant* grant, Outcome outcome) {
            switch (outcome) {
            case Waits:
                EXPECT_EQ(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));
                EXPECT_EQ(recorderOf(grant).calls, 0);
                break;
            case GetsCode:
                // The phase has moved on by the time the page is received; the token reply comes
                // later and is waited for next.
                EXPECT_NE(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));
                EXPECT_TRUE(test::runUntil([&] { return recorderOf(grant).calls > 0; }));
                EXPECT_EQ(server.requestsTo("/token").last().formField("code"), "C1");
                break;
            case Fails:
                // No wait is needed, since the failure is reported before the client has its whole
                // answer. A failed ASSERT leaves only this lambda, which is enough to keep the
                // lines below from reading an absent error.
                ASSERT_EQ(recorderOf(grant).calls, 1);
                ASSERT_TRUE(recorderOf(grant).error);
                EXPECT_EQ(recorderOf(grant).error->domain, "OA2RedirectionError");
                EXPECT_EQ(recorderOf(grant).error->code, kOA2RedirectionErrorAuthServer);
                // The description appears decoded, and the address the server did not send is
                // written as "(null)".
                EXPECT_EQ(recorderOf(grant).error->message,
                          "OAuth2 redirection received error from authorization server. Code: access_denied "
                          "Description: No <b>way</b> Uri: (null)");
                break;
            }
        };
        expectOutcome(a, row.a);
        expectOutcome(b, row.b);
        // The next row builds its own redirection and grants, so these go now, the grants first.
        grants.clear();
        redirection.reset();
    }
}

TEST_F(OA2RedirectionTest, ARequestLineInTwoSegmentsIsReadWhole)
{
    makeRedirection();
    OA2AuthCodeGrant* grant = startGrant();
    ASSERT_TRUE(grant);
    const QByteArray request = redirectRequest("code=C1&state=" + grant->state());
    RawClient client(port);
    ASSERT_TRUE(client.waitConnected());
    // The first 12 bytes are "GET /?code=C", which cuts the code itself in two: acting on this
    // piece would give "C" and not "C1".
    client.send(request.left(12));
    test::runUntil([] { return false; }, 50); // the second segment comes 50 ms later
    EXPECT_EQ(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));
    client.send(request.mid(12));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(QString::fromUtf8(bodyOf(client.received())), generator->generateSuccessMessageForCloudName(kCloudName));
    EXPECT_NE(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));
    ASSERT_TRUE(test::runUntil([&] { return recorderOf(grant).calls > 0; }));
    EXPECT_EQ(server.requestsTo("/token").last().formField("code"), "C1");
}

// The listener outlives the last grant for as long as a connection is open, answers what comes in
// on it, and stops after that connection closes.
TEST_F(OA2RedirectionTest, AFaviconRequestAfterTheSuccessLeavesTheListenerIdle)
{
    makeRedirection();
    OA2AuthCodeGrant* grant = startGrant();
    ASSERT_TRUE(grant);
    // The browser keeps a second connection open beside the redirect.
    RawClient spare(port);
    ASSERT_TRUE(spare.waitConnected());
    // The system may report the client as connected before the listener has taken the connection,
    // so the listener's own count is awaited.
    ASSERT_TRUE(test::runUntil([&] { return redirection->openConnectionCount() == 1; }));

    RawClient redirect(port);
    redirect.exchange(redirectRequest("code=C1&state=" + grant->state()));
    EXPECT_EQ(QString::fromUtf8(bodyOf(redirect.received())),
              generator->generateSuccessMessageForCloudName(kCloudName));
    // With the only grant served nothing is waiting, so from here on any other request must be
    // unidentified.
    EXPECT_EQ(redirection->waitingRequestCount(), 0u);
    EXPECT_TRUE(redirection->isListening()); // the spare connection is still open

    spare.send("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(spare.waitClosed());
    EXPECT_EQ(QString::fromUtf8(bodyOf(spare.received())),
              generator->generateUnidentifiedRequestErrorMessageForCloudName(kCloudName));
    ASSERT_TRUE(test::runUntil([&] { return !redirection->isListening(); }));
    EXPECT_EQ(redirection->waitingRequestCount(), 0u);

    // Nothing listens any more.
    RawClient late(port);
    // The result is ignored because the next check decides: only a refused connection shows that
    // the port is closed.
    test::runUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }, 5000);
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(OA2RedirectionTest, ASilentConnectionIsClosedAfterTenSeconds)
{
    makeRedirection(manualClock);
    OA2AuthCodeGrant* grant = startGrant();
    ASSERT_TRUE(grant);
    RawClient silent(port);
    ASSERT_TRUE(silent.waitConnected());
    // The connection must have been taken before the clock moves; otherwise its ten seconds would
    // start late and 9.5 plus 0.5 would not use them up.
    ASSERT_TRUE(test::runUntil([&] { return redirection->openConnectionCount() == 1; }));
    redirection->flushConnectionQueues();

    manualClock.advance(dispatch::fromSeconds(9.5));
    // Gives a close that came too early the time to reach the client, so that the check after it
    // means something.
    test::runUntil([] { return false; }, 50);
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);
    manualClock.advance(dispatch::fromSeconds(0.5));
    ASSERT_TRUE(silent.waitClosed());
    // The connection ends without a page, since no request was ever made on it.
    EXPECT_TRUE(silent.received().isEmpty());
    ASSERT_TRUE(test::runUntil([&] { return redirection->openConnectionCount() == 0; }));
    // The sign-in still waits for its redirect.
    EXPECT_TRUE(redirection->isListening());
    EXPECT_EQ(redirection->waitingRequestCount(), 1u);
    EXPECT_EQ(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));
}

TEST_F(OA2RedirectionTest, OversizedAndAbandonedConnectionsAreClosedAndChangeNothing)
{
    makeRedirection();
    OA2AuthCodeGrant* grant = startGrant();
    ASSERT_TRUE(grant);

    // A head longer than 8 KiB is not read on: the connection closes unanswered.
    RawClient oversized(port);
    ASSERT_TRUE(oversized.waitConnected());
    // The line carries the valid state but no line end, and its 9000 filler bytes alone exceed the
    // limit of 8192.
    oversized.send("GET /?state=" + grant->state().toUtf8() + "&x=" + QByteArray(9000, 'a'));
    ASSERT_TRUE(oversized.waitClosed());
    EXPECT_TRUE(oversized.received().isEmpty());

    // A connection the browser opens and drops again.
    {
        RawClient dropped(port);
        ASSERT_TRUE(dropped.waitConnected());
        // Waits until the listener holds the connection, so that leaving the block drops one it
        // already knows about.
        ASSERT_TRUE(test::runUntil([&] { return redirection->openConnectionCount() == 1; }));
    }
    ASSERT_TRUE(test::runUntil([&] { return redirection->openConnectionCount() == 0; }));
    EXPECT_TRUE(redirection->isListening());
    EXPECT_EQ(redirection->waitingRequestCount(), 1u);
    EXPECT_EQ(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));

    // The real redirect still gets through.
    RawClient redirect(port);
    redirect.exchange(redirectRequest("code=C1&state=" + grant->state()));
    EXPECT_EQ(QString::fromUtf8(bodyOf(redirect.received())),
              generator->generateSuccessMessageForCloudName(kCloudName));
}

TEST_F(OA2RedirectionTest, NoRedirectWithinFiveMinutesOfTheLastRequestTimesOut)
{
    // On the manual clock the first grant starts at 0 and the second at 200, which moves the
    // deadline from 300 to 500. At 350 nothing may have happened; at 500 both grants fail
    // together.
    makeRedirection(manualClock);
    OA2AuthCodeGrant* first = startGrant();
    ASSERT_TRUE(first);
    manualClock.advance(dispatch::fromSeconds(200));
    OA2AuthCodeGrant* second = startGrant(); // restarts the time-out
    ASSERT_TRUE(second);
    manualClock.advance(dispatch::fromSeconds(150));
    test::runUntil([] { return false; }, 20);
    EXPECT_EQ(recorderOf(first).calls, 0);
    manualClock.advance(dispatch::fromSeconds(150));
    ASSERT_TRUE(test::runUntil([&] { return recorderOf(first).calls > 0 && recorderOf(second).calls > 0; }));
    // One time-out ends each waiting grant with the same error, the older one included.
    for (OA2AuthCodeGrant* grant : {first, second}) {
        ASSERT_TRUE(recorderOf(grant).error);
        EXPECT_EQ(recorderOf(grant).error->code, kOA2RedirectionErrorIdle);
        EXPECT_EQ(recorderOf(grant).error->message, "OAuth2 redirection listening has timed out.");
        EXPECT_EQ(grant->phase(), uint64_t(OA2AuthCodeGrant::kPhaseFinished));
    }
    EXPECT_FALSE(redirection->isListening());
}

TEST_F(OA2RedirectionTest, AStoppedGrantDoesNotClaimItsRedirect)
{
    makeRedirection();
    OA2AuthCodeGrant* stopped = startGrant();
    OA2AuthCodeGrant* waiting = startGrant();
    ASSERT_TRUE(stopped && waiting);
    stopped->stop();
    RawClient client(port);
    // The stopped grant still knows its state, but the listener no longer does: the request is
    // unidentified, the stopped grant reports nothing and the other one goes on waiting.
    client.exchange(redirectRequest("code=C1&state=" + stopped->state()));
    EXPECT_EQ(QString::fromUtf8(bodyOf(client.received())),
              generator->generateUnidentifiedRequestErrorMessageForCloudName(kCloudName));
    EXPECT_EQ(recorderOf(stopped).calls, 0);
    EXPECT_EQ(waiting->phase(), uint64_t(OA2AuthCodeGrant::kPhaseWaitingForRedirect));
}

TEST_F(OA2RedirectionTest, ListensOnLoopbackOnly)
{
    QHostAddress outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        // Link-local addresses are passed over because an IPv6 one cannot be reached without
        // naming its interface.
        if (address.isLoopback() || address.isLinkLocal() || address.isNull())
            continue;
        outside = address;
        break;
    }
    if (outside.isNull())
        GTEST_SKIP() << "this machine has no address off loopback";
    makeRedirection();
    // Starting a grant is what opens the port.
    ASSERT_TRUE(startGrant());
    RawClient fromOutside(port, outside);
    // A firewall may drop the attempt without refusing it, so the check afterwards asks only that
    // no connection came about.
    test::runUntil([&] { return fromOutside.state() == QAbstractSocket::UnconnectedState; }, 5000);
    EXPECT_NE(fromOutside.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(redirection->openConnectionCount(), 0u);
    RawClient six(port, QHostAddress::LocalHostIPv6);
    if (six.waitConnected()) { // where the machine has IPv6 loopback, the listener is there too
        EXPECT_TRUE(test::runUntil([&] { return redirection->openConnectionCount() == 1; }));
    }
}

TEST_F(OA2RedirectionTest, APortInUseFailsWithCodeTwo)
{
    QTcpServer squatter;
    // Taking the port on any address makes it unavailable on loopback too.
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, port));
    makeRedirection();
    RequestError error;
    EXPECT_FALSE(startGrant({}, &error));
    EXPECT_EQ(error.domain, "OA2RedirectionError");
    EXPECT_EQ(error.code, kOA2RedirectionErrorListening);
    // Searching backwards from position 0 is a "starts with" test; the text after this prefix is
    // left open because it depends on the system.
    EXPECT_EQ(error.message.rfind("OAuth2 redirection failed to start listening or disconnected unexpectedly. ", 0), 0u)
        << error.message;
    EXPECT_FALSE(redirection->isListening());
    // Listening comes before the browser is opened, so a failure here leaves the user without a
    // pointless sign-in page.
    EXPECT_TRUE(browser->opened.isEmpty());
}

TEST_F(OA2RedirectionTest, ABrowserThatCannotOpenFailsWithCodeOne)
{
    browser->refuses = true;
    makeRedirection();
    RequestError error;
    EXPECT_FALSE(startGrant({}, &error));
    EXPECT_EQ(error.code, kOA2RedirectionErrorOpenBrowser);
    EXPECT_EQ(error.message, "OAuth2 redirection failed to open external browser.");
    // The failed start leaves no entry behind that would wait for a redirect nobody will send.
    EXPECT_EQ(redirection->waitingRequestCount(), 0u);
}

TEST(OA2RedirectionResponseTest, EmptyPageHasNoBody)
{
    EXPECT_EQ(OA2RedirectionResponse(QString()),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    // The length counts UTF-8 bytes and not characters: this one letter is encoded as two bytes,
    // so the header says 2.
    EXPECT_TRUE(OA2RedirectionResponse(QString::fromUtf8("ü")).endsWith("Content-Length: 2\r\n\r\n\xc3\xbc"));
}

} // namespace
} // namespace qv
