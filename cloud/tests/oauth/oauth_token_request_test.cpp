/*
 * Tests the request that exchanges an authorisation code or a refresh token for an access token,
 * against a fake HTTP server. Most tests hand a scripted reply to run, which posts the form and
 * waits until the recorder has been called, and then check what the recorder holds. The replies
 * show that the body decides between success and failure, not the HTTP status. The fixture
 * captures the log and searches it after each test, so secrets used here must not be written
 * there.
 */
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/oauth/OA2RequestData.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <optional>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;

struct TokenRecorder final : OA2AccessTokenRequestDelegate {
    int calls = 0;
    std::optional<RequestError> error;
    QString oa2ErrorCode;
    QString accessToken;
    // This start value and the -1 below are unlike what the replies here produce, so a field that
    // was never filled in stands out.
    uint64_t tokenType = 99;
    double expiresIn = -1;
    QString refreshToken;

    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest&, const RequestError& e,
                                            const QString& code) override
    {
        ++calls;
        error = e;
        oa2ErrorCode = code;
    }
    void accessTokenRequestDidComplete(OA2AccessTokenRequest&, const QString& access, uint64_t type, double expires,
                                       const QString& refresh, const QString&) override
    {
        ++calls;
        accessToken = access;
        tokenType = type;
        expiresIn = expires;
        refreshToken = refresh;
    }
};

class OA2AccessTokenRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cloudTestApplication();
        ASSERT_TRUE(server.listen());
    }
    void TearDown() override
    {
        // No token, code or secret of these exchanges ever reaches the log.
        for (const char* secret : {"SECRET-ACCESS", "SECRET-REFRESH", "SECRET-CODE", "SECRET-CLIENT"})
            EXPECT_FALSE(log.text().contains(secret)) << secret;
    }

    // Sends one authorisation-code request and returns once its outcome is recorded. A failed
    // ASSERT in here leaves only this helper and the calling test goes on, which is why the tests
    // check that error is set before reading it.
    void run(const FakeHttpReply& reply)
    {
        server.route("POST", "/token", reply);
        OA2AuthCodeAccessTokenRequestData data{"SECRET-CODE", "", "http://localhost:3113", "id", "SECRET-CLIENT", "v"};
        request = std::make_unique<OA2AccessTokenRequest>(server.url("/token"), data.makeDictionary());
        request->setDelegate(&recorder);
        request->start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        // By the time the delegate has been told, the request must count as finished.
        EXPECT_FALSE(request->isRunning());
    }

    test::ScopedEnglishTexts texts;
    FakeHttpServer server;
    // Declared before the request that points to it, so it is destroyed after it.
    TokenRecorder recorder;
    std::unique_ptr<OA2AccessTokenRequest> request;
    test::ScopedLogCapture log;
};

TEST_F(OA2AccessTokenRequestTest, SendsAFormPostWithoutAuthorization)
{
    // The lifetime is sent as the text "3600" and not as a number; it must still arrive as 3600.0.
    run(FakeHttpReply::json(200, R"({"access_token":"SECRET-ACCESS","token_type":"Bearer","expires_in":"3600",
                                     "refresh_token":"SECRET-REFRESH"})"));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    // A client secret was supplied, yet it must not turn into an Authorization header.
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_EQ(sent.formField("grant_type"), "authorization_code");
    EXPECT_EQ(sent.formField("code"), "SECRET-CODE");
    EXPECT_EQ(sent.formField("redirect_uri"), "http://localhost:3113");
    EXPECT_EQ(sent.formField("code_verifier"), "v");
    EXPECT_EQ(recorder.accessToken, "SECRET-ACCESS");
    EXPECT_EQ(recorder.tokenType, uint64_t(kOA2TokenTypeBearer));
    EXPECT_EQ(recorder.expiresIn, 3600.0);
    EXPECT_EQ(recorder.refreshToken, "SECRET-REFRESH");
}

TEST_F(OA2AccessTokenRequestTest, StatusDoesNotDecideAnErrorBodyDoes)
{
    // The status is 200, but the error member in the body makes this a failure.
    run(FakeHttpReply::json(200, R"({"error":"invalid_grant","error_description":"Code expired"})"));
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->domain, "OA2AccessTokenRequestError");
    EXPECT_EQ(recorder.error->code, kOA2AccessTokenRequestErrorServer);
    // The server gave no address for the error, which the message shows as "(null)".
    EXPECT_EQ(recorder.error->message, "OAuth2 access token request received error from server. Code: invalid_grant "
                                       "Description: Code expired Uri: (null)");
    EXPECT_EQ(recorder.oa2ErrorCode, "invalid_grant");
    EXPECT_EQ(OA2ErrorCodeFromString(recorder.oa2ErrorCode), uint64_t(kOA2ErrorCodeInvalidGrant));
}

TEST_F(OA2AccessTokenRequestTest, A400WithTokensSucceeds)
{
    // The status alone would suggest failure, but an access token in the body counts as success.
    // The type "mac" also shows that the type is read from the reply and not assumed to be Bearer.
    run(FakeHttpReply::json(400, R"({"access_token":"SECRET-ACCESS","token_type":"mac"})"));
    EXPECT_FALSE(recorder.error);
    EXPECT_EQ(recorder.accessToken, "SECRET-ACCESS");
    EXPECT_EQ(recorder.tokenType, uint64_t(kOA2TokenTypeMac));
}

TEST_F(OA2AccessTokenRequestTest, AReplyThatIsNotTheTokenObjectIsNamedByStatusAndTypeOnly)
{
    // An array; a proxy's form-encoded answer holding a token; a large HTML
    // page: the error (and so the log and a bug report) quotes none of them.
    struct Case {
        FakeHttpReply reply;
        const char* expected;
    };
    const Case cases[] = {
        {FakeHttpReply::json(200, R"([1,2])"), "Invalid JSON response: [200] content type application/json"},
        {FakeHttpReply::text(200, "access_token=SECRET-FORM-TOKEN&token_type=bearer"),
         "Invalid JSON response: [200] content type text/plain"},
        {FakeHttpReply::text(502, "<html>" + QByteArray(200000, 'x') + "SECRET-IN-PAGE</html>", "text/html"),
         "Invalid JSON response: [502] content type text/html"},
    };
    // The server gets the replies as a list in the order of the cases, so each request below meets
    // the reply of its own case.
    QList<FakeHttpReply> replies;
    for (const Case& c : cases)
        replies << c.reply;
    server.route("POST", "/token", replies);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Without the reset, the count left by the case before would end the wait at once and its
        // error would be checked again.
        recorder = TokenRecorder();
        OA2RefreshAccessTokenRequestData data;
        data.refreshToken = "SECRET-REFRESH";
        data.clientId = "id";
        request = std::make_unique<OA2AccessTokenRequest>(server.url("/token"), data.makeDictionary());
        request->setDelegate(&recorder);
        request->start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->code, kOA2AccessTokenRequestErrorServer);
        // Only part of the message is compared: it must name the status and content type, while
        // the next two checks keep the body out of it.
        EXPECT_NE(recorder.error->message.find(c.expected), std::string::npos) << recorder.error->message;
        EXPECT_EQ(recorder.error->message.find("SECRET"), std::string::npos);
        // The HTML page is over 200,000 bytes long, so a message under 400 cannot be carrying it.
        EXPECT_LT(recorder.error->message.size(), 400u);
        // No OAuth error was read from the reply, so the code is null and not merely some unknown
        // text.
        EXPECT_TRUE(recorder.oa2ErrorCode.isNull());
    }
    // The secrets of these replies are not among those TearDown looks for, so they are searched
    // for here.
    EXPECT_FALSE(log.text().contains("SECRET-FORM-TOKEN"));
    EXPECT_FALSE(log.text().contains("SECRET-IN-PAGE"));
}

TEST_F(OA2AccessTokenRequestTest, ADroppedConnectionIsCodeOne)
{
    run(FakeHttpReply::dropped());
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, kOA2AccessTokenRequestErrorConnection);
    // Only the start is fixed; the rest is the network's own description of the failure.
    EXPECT_EQ(recorder.error->message.rfind("OAuth2 access token request dropped connection, error: ", 0), 0u);
    EXPECT_TRUE(recorder.oa2ErrorCode.isNull());
}

TEST_F(OA2AccessTokenRequestTest, StoppedRequestStaysSilent)
{
    server.route("POST", "/token", FakeHttpReply::json(200, R"({"access_token":"SECRET-ACCESS"})"));
    OA2AccessTokenRequest stopped(server.url("/token"), {{"grant_type", "refresh_token"}});
    stopped.setDelegate(&recorder);
    stopped.start();
    // Stopping comes before the event loop has run again, so the reply cannot have been delivered
    // yet.
    stopped.stop();
    // The result is ignored because a stopped request may never reach the server. If it does, the
    // 100 ms that follow give its reply time to come back, and the request still exists then, so a
    // late call would be counted.
    test::runUntil([&] { return !server.requests().isEmpty(); }, 2000);
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.calls, 0);
}

} // namespace
} // namespace qv
