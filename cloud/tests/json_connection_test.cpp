/*
 * Runs JsonConnection over real sockets against servers inside the test process. A test sets up
 * replies by method and path, starts a connection and waits until its delegate is called once,
 * with a response or with an error; then it inspects the call, the connection and the requests the
 * server saw. Replies with an HTTP error status count as responses, while transport trouble,
 * refused URLs, redirect loops and oversized replies count as errors. The tests also cover
 * stopping, restarting and destroying a connection from within its own callbacks, where the order
 * of events matters most.
 */
#include "cloud/http/JsonConnection.h"
#include "cloud/timing/RetryTimer.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;

// Records the one call that ends a run.
struct Recorder final : JsonConnectionDelegate {
    // Counted instead of flagged, so that a second ending call is noticed.
    int calls = 0;
    // Optional because JSON null is a legitimate response: an engaged value holding null differs
    // from no response at all.
    std::optional<QJsonValue> response;
    std::optional<RequestError> error;
    // Whatever bytes the connection passes along with a failure.
    QByteArray raw;
    // Runs as the last step of either call, after the fields are filled in. It may destroy the
    // connection, so the reference must not be used after it.
    std::function<void(JsonConnection&)> onCall;

    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& value) override
    {
        ++calls;
        response = value;
        if (onCall)
            onCall(connection);
    }
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& e, const QByteArray& data) override
    {
        ++calls;
        error = e;
        raw = data;
        if (onCall)
            onCall(connection);
    }
};

class JsonConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cloudTestApplication();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // listening server.
        ASSERT_TRUE(server.listen());
    }

    // Runs one exchange to its end.
    void run(JsonConnection& connection)
    {
        // Takes over the delegate, so a test that needs its own delegate starts the connection
        // itself and doesn't use this helper.
        connection.setDelegate(&recorder);
        connection.start();
        // A failed ASSERT here leaves this helper but not the test that called it. Tests therefore
        // check again that a response or an error is present before they read it.
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        // Exactly one call per run: nothing else arrives afterwards.
        test::runUntil([] { return false; }, 50);
        EXPECT_EQ(recorder.calls, 1);
    }

    // One test compares an error message word for word, which needs the English text.
    test::ScopedEnglishTexts texts;
    FakeHttpServer server;
    // The connections are locals of the test bodies and are gone before the fixture's members, so
    // this delegate outlives the connections that point to it.
    Recorder recorder;
};

TEST_F(JsonConnectionTest, GetWithoutParamsHasNoQuestionMarkAndParsesJson)
{
    server.route("GET", "/list", FakeHttpReply::json(200, R"({"entries":[1,2]})"));
    JsonConnection connection(server.url("/list"), {}, kHttpMethodGet, kHttpContentTypeNone, "Bearer SECRET");
    run(connection);
    ASSERT_EQ(server.requests().size(), 1);
    // The target is compared whole, so a "?" left behind by an empty parameter list would fail
    // here.
    EXPECT_EQ(server.requests()[0].target, "/list");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer SECRET");
    ASSERT_TRUE(recorder.response);
    EXPECT_EQ(recorder.response->toObject()["entries"].toArray().size(), 2);
    EXPECT_EQ(connection.httpStatusCode(), 200);
}

TEST_F(JsonConnectionTest, GetSendsItsParamsAsQuery)
{
    server.route("GET", "/q", FakeHttpReply::json(200, "[]"));
    JsonConnection connection(server.url("/q"), {{"a", "x y"}, {"b", "1+2/3=~"}, {"empty", ""}}, kHttpMethodGet,
                              kHttpContentTypeNone);
    run(connection);
    ASSERT_EQ(server.requests().size(), 1);
    // Sorted by key, the empty parameter dropped, and plus, slash and equals sign escaped while
    // "~" stays.
    EXPECT_EQ(server.requests()[0].target, "/q?a=x%20y&b=1%2B2%2F3%3D~");
    // Read back by the server, the value is the one the test put in.
    EXPECT_EQ(server.requests()[0].query.value("b"), "1+2/3=~");
    EXPECT_TRUE(recorder.response->isArray());
}

TEST_F(JsonConnectionTest, FormBodyLeavesOutEmptyValues)
{
    server.route("POST", "/token", FakeHttpReply::json(200, "{}"));
    JsonConnection connection(server.url("/token"), {{"code", "a+b/c"}, {"state", ""}, {"grant_type", "x"}},
                              kHttpMethodPost, kHttpContentTypeForm);
    run(connection);
    const auto& request = server.requests().at(0);
    // "state" has an empty value and is missing from the body, without leaving a stray "&" behind.
    EXPECT_EQ(request.body, "code=a%2Bb%2Fc&grant_type=x");
    EXPECT_EQ(request.formField("code"), "a+b/c");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(JsonConnectionTest, TextPlainSendsZeroLengthAndNoBody)
{
    server.route("POST", "/revoke", FakeHttpReply::text(200, "null"));
    // The parameter has nowhere to go in a plain text request: the body must stay empty all the
    // same.
    JsonConnection connection(server.url("/revoke"), {{"ignored", "1"}}, kHttpMethodPost, kHttpContentTypeText);
    run(connection);
    const auto& request = server.requests().at(0);
    EXPECT_EQ(request.header("Content-Length"), "0");
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    EXPECT_TRUE(request.body.isEmpty());
    // "null" is no JSON object or array: it arrives as the text it is.
    ASSERT_TRUE(recorder.response);
    EXPECT_EQ(recorder.response->toString(), "null");
}

TEST_F(JsonConnectionTest, MultipartAndJsonBodiesArriveWhole)
{
    server.route("POST", "/m", FakeHttpReply::json(200, "{}"));
    JsonConnection multipart(server.url("/m"), {{"a", "1"}, {"b", "x"}}, kHttpMethodPost, kHttpContentTypeMultipart);
    run(multipart);
    const auto& request = server.requests().at(0);
    const QByteArray type = request.header("Content-Type");
    // The 9 skips "boundary=" itself.
    const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    EXPECT_TRUE(boundary.startsWith("x-mime-boundary://"));
    // The server received exactly as many bytes as were announced, so no part was cut off.
    EXPECT_EQ(request.header("Content-Length").toLongLong(), request.body.size());
    EXPECT_TRUE(request.body.endsWith("\r\n--" + boundary + "--\r\n"));
    EXPECT_EQ(request.body.count("Content-Disposition: form-data"), 2);

    // Needed before a second run: run() waits for a count above 0 and then expects exactly 1, so
    // an old count would end the wait at once.
    recorder = {};
    server.route("PATCH", "/j", FakeHttpReply::json(200, "{}"));
    JsonConnection json(server.url("/j"), {{"name", "n"}}, kHttpMethodPatch, kHttpContentTypeJson);
    run(json);
    EXPECT_EQ(server.requests().at(1).method, "PATCH");
    EXPECT_EQ(server.requests().at(1).body, R"({"name":"n"})");
}

TEST_F(JsonConnectionTest, AnyStatusCompletesAndHtmlIsText)
{
    server.route("GET", "/busy",
                 FakeHttpReply::text(503, "<html>busy</html>", "text/html").withHeader("Retry-After", "9"));
    JsonConnection connection(server.url("/busy"), {}, kHttpMethodGet, kHttpContentTypeNone);
    run(connection);
    // A 503 is a completed exchange, not a failure. Code that retries has to look at the status in
    // the completion call.
    ASSERT_TRUE(recorder.response);
    EXPECT_EQ(recorder.response->toString(), "<html>busy</html>");
    EXPECT_EQ(connection.httpStatusCode(), 503);
    // Status and headers can still be read from the connection after it has ended.
    EXPECT_EQ(HttpRetryAfterFromHeaders(connection.httpHeaders()), 9);

    recorder = {};
    server.route("GET", "/missing", FakeHttpReply::json(404, R"({"error":"not_found"})"));
    JsonConnection missing(server.url("/missing"), {}, kHttpMethodGet, kHttpContentTypeNone);
    run(missing);
    EXPECT_EQ(missing.httpStatusCode(), 404);
    EXPECT_EQ(recorder.response->toObject()["error"].toString(), "not_found");
}

TEST_F(JsonConnectionTest, BodyThatIsNotUtf8CompletesWithNull)
{
    // The explicit length keeps the zero byte at the end. The byte 0xff can't occur in UTF-8, so
    // the body is neither JSON nor text.
    server.route("GET", "/bin", FakeHttpReply::text(200, QByteArray("\xff\xfe\x00", 3), "application/octet-stream"));
    JsonConnection connection(server.url("/bin"), {}, kHttpMethodGet, kHttpContentTypeNone);
    run(connection);
    // The exchange succeeded, so a response is there; its value is null because the bytes can't be
    // shown as text.
    ASSERT_TRUE(recorder.response);
    EXPECT_TRUE(recorder.response->isNull());
}

TEST_F(JsonConnectionTest, KeptResponseDataIsTheBodyAsItCameAndDataReportsActivity)
{
    const QByteArray bytes("\xff\xfe\x00binary", 9);
    server.route("GET", "/bin", FakeHttpReply::text(200, bytes, "application/octet-stream"));
    // Passes both ending calls on to the recorder and counts the data calls itself. The recorder
    // doesn't override the data call, so implementing it is optional for a delegate.
    struct Activity final : JsonConnectionDelegate {
        JsonConnectionDelegate* inner = nullptr;
        int received = 0;
        void connectionDidCompleteWithResponse(JsonConnection& c, const QJsonValue& v) override
        {
            inner->connectionDidCompleteWithResponse(c, v);
        }
        void connectionDidFailWithError(JsonConnection& c, const RequestError& e, const QByteArray& d) override
        {
            inner->connectionDidFailWithError(c, e, d);
        }
        void connectionDidReceiveData(JsonConnection&) override { ++received; }
    } activity;
    activity.inner = &recorder;
    JsonConnection connection(server.url("/bin"), {}, kHttpMethodGet, kHttpContentTypeNone);
    // Set before the start, so the body is kept from its first byte.
    connection.setKeepsResponseData(true);
    // Started by hand, since run() would put the recorder in place of this delegate.
    connection.setDelegate(&activity);
    connection.start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    EXPECT_EQ(connection.responseData(), bytes);
    // How many pieces a body arrives in is up to the network, so just the lower bound is fixed.
    EXPECT_GE(activity.received, 1);

    // Not kept unless asked for.
    Recorder plain;
    // Same URL and same bytes but without the setting: the body is still delivered as a response,
    // yet responseData() stays empty.
    JsonConnection other(server.url("/bin"), {}, kHttpMethodGet, kHttpContentTypeNone);
    other.setDelegate(&plain);
    other.start();
    ASSERT_TRUE(test::runUntil([&] { return plain.calls > 0; }));
    EXPECT_TRUE(other.responseData().isEmpty());
}

TEST_F(JsonConnectionTest, RefusedAndDroppedConnectionsFail)
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Without a port number the system picks a free one, which is read before the socket closes.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    JsonConnection refused(QStringLiteral("http://127.0.0.1:%1/x").arg(port), {}, kHttpMethodGet,
                           kHttpContentTypeNone);
    run(refused);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->domain, "JsonConnectionError");
    // A refused connection and one dropped by the server both give the transport code, so a
    // delegate can't tell them apart by code.
    EXPECT_EQ(recorder.error->code, kJsonConnectionErrorTransport);

    recorder = {};
    server.route("GET", "/drop", FakeHttpReply::dropped());
    JsonConnection dropped(server.url("/drop"), {}, kHttpMethodGet, kHttpContentTypeNone);
    run(dropped);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, kJsonConnectionErrorTransport);
}

TEST_F(JsonConnectionTest, NoCallAfterStop)
{
    server.route("GET", "/slow", FakeHttpReply::json(200, "{}"));
    JsonConnection connection(server.url("/slow"), {}, kHttpMethodGet, kHttpContentTypeNone);
    connection.setDelegate(&recorder);
    connection.start();
    EXPECT_TRUE(connection.isRunning());
    // No events are handled between start and stop, so the exchange is cut off before its reply
    // could be noticed.
    connection.stop();
    EXPECT_FALSE(connection.isRunning());
    // Allows 200 ms for a late event of the stopped exchange to show up; the route would have
    // answered.
    test::runUntil([] { return false; }, 200);
    EXPECT_EQ(recorder.calls, 0);

    // A stopped connection starts again with a new request.
    run(connection);
    EXPECT_TRUE(recorder.response);
}

// Qt's warnings while it lives.
class ScopedQtWarnings {
public:
    ScopedQtWarnings()
    {
        current_ = this;
        // Qt takes a plain function pointer as message handler, so the lambda can't capture
        // anything and finds its object through the static pointer. That pointer is therefore set
        // first, and two of these objects must not live at the same time.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // Debug and info messages are dropped; warnings and worse are collected. The earlier
            // handler isn't called, so they don't reach the log while this object lives.
            if (type != QtDebugMsg && type != QtInfoMsg && current_)
                current_->messages_ << message;
        });
    }
    ~ScopedQtWarnings()
    {
        // The earlier handler goes back in before the pointer is cleared, so later messages no
        // longer come here.
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    // A copy would restore the handler a second time and clear the pointer while the first object
    // still relies on it.
    ScopedQtWarnings(const ScopedQtWarnings&) = delete;
    ScopedQtWarnings& operator=(const ScopedQtWarnings&) = delete;
    const QStringList& messages() const { return messages_; }

private:
    static inline ScopedQtWarnings* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};

// A request that ends several connections at once (a deletion's refused token
// pauses the others) may stop one whose reply has failed but not finished:
// Qt's network thread hands over a failure and its end as two events, which a
// loaded machine delivers apart. Such a reply ends by itself; an abort would
// set its error a second time, which Qt reports as an internal problem.
TEST_F(JsonConnectionTest, AConnectionStoppedBetweenItsReplysFailureAndItsEndAbortsNothing)
{
    // Two replies with an error status and one broken connection: QNetworkReply reports an error
    // for each, although JsonConnection treats the first two as completed exchanges.
    struct Case {
        const char* path;
        FakeHttpReply reply;
    };
    const Case cases[] = {
        {"/refused", FakeHttpReply::json(401, "{}")},
        {"/broken", FakeHttpReply::json(500, "{}")},
        {"/dropped", FakeHttpReply::dropped()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        recorder = {};
        server.route("GET", c.path, c.reply);
        JsonConnection connection(server.url(c.path), {}, kHttpMethodGet, kHttpContentTypeNone);
        connection.setDelegate(&recorder);
        // Created anew for each case, so a warning is charged to the path that caused it.
        ScopedQtWarnings warnings;
        connection.start();
        QNetworkReply* reply = nullptr;
        // The replies are children of the network manager that connections share. The path singles
        // out this case's reply, and isRunning() leaves out finished ones that Qt hasn't deleted
        // yet.
        for (QNetworkReply* each : JsonConnection::networkAccessManager().findChildren<QNetworkReply*>())
            if (each->isRunning() && each->url().path() == QLatin1String(c.path))
                reply = each;
        ASSERT_TRUE(reply) << "no reply on its way";
        // Ties the slot below to this scope: when the object goes, Qt disconnects the slot, so it
        // can't run later with references to locals that are gone.
        QObject context;
        bool failed = false;
        // Qt emits errorOccurred before finished, so stopping from inside this slot hits exactly
        // the gap between the two, whatever the load on the machine.
        QObject::connect(reply, &QNetworkReply::errorOccurred, &context, [&] {
            failed = true;
            connection.stop();
        });
        ASSERT_TRUE(test::runUntil([&] { return failed; }));
        // Leaves time for the reply's finished signal, which must neither reach the delegate nor
        // raise a warning.
        test::runUntil([] { return false; }, 50);
        EXPECT_EQ(recorder.calls, 0) << "a stopped connection reported";
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join("\n").toStdString();
    }
}

TEST_F(JsonConnectionTest, DelegateMayDestroyTheConnection)
{
    server.route("GET", "/x", FakeHttpReply::json(200, "{}"));
    // The empty parameter list needs its type spelled out, because make_unique can't deduce one
    // from bare braces.
    auto connection = std::make_unique<JsonConnection>(server.url("/x"), HttpParams{}, kHttpMethodGet,
                                                       kHttpContentTypeNone);
    // Destroys the connection while its own delegate call is still on the stack. JsonConnection
    // must therefore not touch its members once it has called the delegate.
    recorder.onCall = [&](JsonConnection&) { connection.reset(); };
    connection->setDelegate(&recorder);
    connection->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    EXPECT_FALSE(connection);
}

TEST_F(JsonConnectionTest, RedirectToAnotherOriginDropsAuthorization)
{
    // Both servers listen at the same time, so their ports differ, and with the port the origin
    // differs.
    FakeHttpServer other;
    ASSERT_TRUE(other.listen());
    other.route("GET", "/there", FakeHttpReply::json(200, R"({"ok":true})"));
    server.route("GET", "/here", FakeHttpReply::redirect(302, other.url("/there").toUtf8()));
    // The chain has two hops: /same leads to /here on the same server by 307, and /here leads to
    // the other server by 302. That lets one run show both the kept and the dropped header.
    server.route("GET", "/same", FakeHttpReply::redirect(307, "/here"));

    JsonConnection connection(server.url("/same"), {}, kHttpMethodGet, kHttpContentTypeNone, "Bearer SECRET",
                              {{"X-Custom", "kept"}});
    run(connection);
    ASSERT_TRUE(recorder.response);
    EXPECT_TRUE(recorder.response->toObject()["ok"].toBool());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer SECRET"); // same origin
    ASSERT_EQ(other.requests().size(), 1);
    // The token must not follow a redirect to another origin; the custom header is no credential
    // and travels on.
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
    EXPECT_EQ(other.requests()[0].header("X-Custom"), "kept");
}

TEST_F(JsonConnectionTest, SeeOtherTurnsAPostIntoAGet)
{
    // After a 303 the next request is a GET without a body, so the form data sent to /create isn't
    // sent again to /result.
    server.route("POST", "/create", FakeHttpReply::redirect(303, "/result"));
    server.route("GET", "/result", FakeHttpReply::json(200, "{}"));
    JsonConnection connection(server.url("/create"), {{"a", "1"}}, kHttpMethodPost, kHttpContentTypeForm);
    run(connection);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_TRUE(server.requests()[1].body.isEmpty());
    EXPECT_TRUE(recorder.response);
}

TEST_F(JsonConnectionTest, RedirectLoopsEndAfterFiveHops)
{
    server.route("GET", "/loop", FakeHttpReply::redirect(302, "/loop"));
    JsonConnection connection(server.url("/loop"), {}, kHttpMethodGet, kHttpContentTypeNone);
    run(connection);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, kJsonConnectionErrorTooManyRedirects);
    // The first request is no redirect, hence one more than the allowed number of hops. The
    // redirect that would exceed it is not followed but ends the run with an error.
    EXPECT_EQ(server.requests().size(), 1 + JsonConnection::kMaxRedirects);
}

TEST_F(JsonConnectionTest, PlainHttpOffLoopbackIsRefusedWithoutSending)
{
    for (const QString url : {"http://example.com/api", "http://10.1.2.3:8080/x", "ftp://127.0.0.1/x", "not a url"}) {
        recorder = {};
        JsonConnection connection(url, {}, kHttpMethodGet, kHttpContentTypeNone, "Bearer SECRET");
        // A refusal is reported through the delegate like other failures, once, so callers need no
        // second way to learn of it.
        run(connection);
        ASSERT_TRUE(recorder.error) << url.toStdString();
        EXPECT_EQ(recorder.error->domain, "JsonConnectionError");
        // Two codes are accepted because a string that is no URL may be turned down as a bad
        // request before its scheme is judged.
        EXPECT_TRUE(recorder.error->code == kJsonConnectionErrorInsecureUrl ||
                    recorder.error->code == kJsonConnectionErrorBadRequest)
            << url.toStdString();
    }
    EXPECT_FALSE(JsonConnectionAllowsUrl(QUrl("http://example.com/")));
    EXPECT_TRUE(JsonConnectionAllowsUrl(QUrl("https://example.com/")));
    // Plain HTTP is allowed for loopback, by IPv6 address as well as by name, and the port plays
    // no part.
    EXPECT_TRUE(JsonConnectionAllowsUrl(QUrl("http://[::1]:3113/")));
    EXPECT_TRUE(JsonConnectionAllowsUrl(QUrl("http://localhost:3113/")));
}

TEST_F(JsonConnectionTest, RequestDescriptionRedactsAuthorization)
{
    server.route("GET", "/d", FakeHttpReply::json(200, "{}"));
    JsonConnection connection(server.url("/d"), {{"q", "1"}}, kHttpMethodGet, kHttpContentTypeNone, "Bearer SECRET",
                              {{"X-Trace", "t1"}});
    // The description exists just while a request is under way: null before the start and null
    // again after the end, as the last line of the test checks.
    EXPECT_TRUE(connection.requestDescription().isNull());
    connection.setDelegate(&recorder);
    connection.start();
    const QString description = connection.requestDescription();
    EXPECT_TRUE(description.startsWith("URL: " + server.url("/d?q=1") + "\nHeaders:\n")) << description.toStdString();
    EXPECT_TRUE(description.contains("X-Trace: t1"));
    // The header's name stays visible so that a log shows a token was sent; its value is replaced.
    // The next check searches the whole text, so the token can't slip in elsewhere either.
    EXPECT_TRUE(description.contains("Authorization: <redacted>"));
    EXPECT_FALSE(description.contains("SECRET"));
    ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    EXPECT_TRUE(connection.requestDescription().isNull());
}

// The way the service requests retry, against a fake server: waits of 5 s
// pass on a clock running a thousand times faster than real time.
TEST_F(JsonConnectionTest, RetriesAgainstAFakeServerOnAScaledClock)
{
    // The list is used up one reply per request: two refusals and then a success, so the third
    // request ends the run.
    server.route("GET", "/flaky",
                 QList<FakeHttpReply>{FakeHttpReply::json(503, "{}"), FakeHttpReply::json(503, "{}"),
                                      FakeHttpReply::json(200, R"({"done":true})")});
    // At this scale a wait of 5 s takes 5 ms. Declared before the timer that is given it, the
    // clock also outlives that timer.
    dispatch::ScaledClock clock(1000.0);
    RetryTimer retry(5.0, 10, false, clock);
    JsonConnection connection(server.url("/flaky"), {}, kHttpMethodGet, kHttpContentTypeNone);

    // One object serves both delegates and closes the loop: a 503 starts the timer, the timer's
    // firing starts the same connection again, and the next reply comes back here.
    struct Retrier final : JsonConnectionDelegate, RetryTimerDelegate {
        RetryTimer* timer = nullptr;
        bool done = false;
        void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override
        {
            // Once the timer has no retries left, a 503 falls to the other branch, where "{}"
            // holds no "done" and the flag stays false. The test then fails by running out of time
            // instead of retrying forever.
            if (connection.httpStatusCode() == 503 && !timer->isDone())
                timer->startNextTimeout();
            else
                done = response.toObject()["done"].toBool();
        }
        // A transport failure is ignored, which leaves the flag false and makes the wait below
        // fail.
        void connectionDidFailWithError(JsonConnection&, const RequestError&, const QByteArray&) override {}
        JsonConnection* connection = nullptr;
        void retryTimerDidFire(RetryTimer&) override { connection->start(); }
    } retrier;
    retrier.timer = &retry;
    retrier.connection = &connection;
    retry.setDelegate(&retrier);
    connection.setDelegate(&retrier);
    // The first request is started by hand; the later ones come from the timer.
    connection.start();
    ASSERT_TRUE(test::runUntil([&] { return retrier.done; }));
    EXPECT_EQ(server.requests().size(), 3);
    // Three requests have two waits between them, so the retry count is 2.
    EXPECT_EQ(retry.currRetry(), 2u);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A server that answers every request with a head without Content-Length and
// then sends body bytes for as long as the client reads (an endless reply);
// it counts what it sent.
class EndlessServer : public QObject {
public:
    // The first data from a client triggers the head and one chunk; after that each emptied write
    // buffer triggers the next chunk. The client's reading sets the pace, and the loop ends when
    // the connection is no longer open.
    EndlessServer()
    {
        // Port 0 lets the system choose a free port, which url() reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                // A request may arrive in several pieces, and each raises readyRead. The mark on
                // the socket keeps the head from being written twice.
                if (socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                // Without a length the body lasts until the connection closes, so the client can't
                // refuse it from the head and has to count. The "[" opens an array that is not
                // closed.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
                feed(socket);
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                // Refilling just when the buffer is empty keeps at most one chunk waiting; writing
                // on without this check would pile up memory in the test process.
                if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
                    feed(socket);
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/endless").arg(server.serverPort()); }
    qint64 sent = 0;

private:
    void feed(QTcpSocket* socket)
    {
        // Chunks are 16384 bytes. With the leading "[", sixteen of them make 262145 bytes, one
        // more than the 262144 allowed in the test below.
        const QByteArray chunk(16 * 1024, '1');
        sent += socket->write(chunk.constData(), chunk.size());
    }
    QTcpServer server;
};

TEST_F(JsonConnectionTest, AReplyPastTheMaximumFailsWithCodeFiveAndHandsNothingOn)
{
    // A Content-Length above the maximum fails before the body is read.
    server.route("GET", "/big", FakeHttpReply::json(200, "[" + QByteArray(5000, '1') + "]"));
    // The body has 5002 bytes, the 5000 digits and two brackets, against a maximum of 1000.
    JsonConnection announced(server.url("/big"), {}, kHttpMethodGet, kHttpContentTypeNone);
    announced.setMaximumBytes(1000);
    run(announced);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->domain, "JsonConnectionError");
    EXPECT_EQ(recorder.error->code, kJsonConnectionErrorTooLarge);
    EXPECT_EQ(recorder.error->message, "The reply was larger than 1000 bytes and was not read.");
    // A reply that is too large is not handed on in part: the bytes passed with the error are
    // empty.
    EXPECT_TRUE(recorder.raw.isEmpty());

    // An endless body is counted as it arrives and cut once past the maximum.
    recorder = Recorder();
    // Declared before the connection, so the server is still there when the connection is
    // destroyed.
    EndlessServer endless;
    JsonConnection streaming(endless.url(), {}, kHttpMethodGet, kHttpContentTypeNone);
    streaming.setMaximumBytes(256 * 1024);
    run(streaming);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, kJsonConnectionErrorTooLarge);
    EXPECT_TRUE(recorder.raw.isEmpty());
    // The server would go on sending, so the connection has to end the exchange itself and not
    // wait for the reply to finish.
    EXPECT_FALSE(streaming.isRunning());

    // The kinds' own maximums.
    JsonConnection json(server.url("/x"), {}, kHttpMethodGet, kHttpContentTypeNone);
    // No maximum was set on this connection, so the default depends on its use: the JSON limit
    // first, and the download limit as soon as it is told to keep the response data.
    EXPECT_EQ(json.maximumBytes(), JsonConnection::kMaxJsonBytes);
    json.setKeepsResponseData(true);
    EXPECT_EQ(json.maximumBytes(), JsonConnection::kMaxDownloadBytes);
}

} // namespace
} // namespace qv
