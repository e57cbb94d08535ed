/*
 * Checks the data passed to and from an OAuth 2 server. Request structs turn their fields into
 * parameter dictionaries, and response structs are built from JSON values, giving an empty result
 * when the JSON does not fit. The error and scope helpers then judge what such a reply says. The
 * last tests cover the random strings a sign-in starts with: the state, and the code verifier with
 * the challenge derived from it.
 */
#include "cloud/oauth/OA2Random.h"
#include "cloud/oauth/OA2RequestData.h"
#include "cloud/oauth/OA2ResponseData.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace qv {
namespace {

// Text that does not parse ends up as an empty object, not as a failure, so a typo in a test's
// JSON shows up as missing fields.
QJsonValue json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

TEST(OA2RequestDataTest, AuthorisationRequestCarriesChallengeAndExtraParamsReplaceStandardKeys)
{
    OA2AuthCodeAuthRequestData data;
    data.redirectUri = "http://localhost:3113";
    data.clientId = "client";
    data.state = "123";
    data.codeChallenge = "challenge";
    data.extraParams = {{"token_access_type", "offline"}, {"response_type", "token"}};
    const HttpParams params = data.makeDictionary();
    EXPECT_EQ(params.value("response_type").toString(), "token");
    EXPECT_EQ(params.value("redirect_uri").toString(), "http://localhost:3113");
    EXPECT_EQ(params.value("client_id").toString(), "client");
    EXPECT_EQ(params.value("state").toString(), "123");
    EXPECT_EQ(params.value("code_challenge").toString(), "challenge");
    // The test sets only the challenge; the method is added by makeDictionary itself.
    EXPECT_EQ(params.value("code_challenge_method").toString(), "S256");
    EXPECT_EQ(params.value("token_access_type").toString(), "offline");
    EXPECT_FALSE(params.contains("scope")); // empty fields stay out
}

TEST(OA2RequestDataTest, TokenRequestsLeaveOutEmptyFields)
{
    OA2AuthCodeAccessTokenRequestData exchange;
    exchange.code = "C";
    exchange.redirectUri = "http://localhost:3114";
    exchange.clientId = "id";
    exchange.codeVerifier = "v";
    const HttpParams params = exchange.makeDictionary();
    EXPECT_EQ(params.value("grant_type").toString(), "authorization_code");
    EXPECT_EQ(params.value("code_verifier").toString(), "v");
    EXPECT_FALSE(params.contains("client_secret"));
    EXPECT_FALSE(params.contains("scope"));

    OA2RefreshAccessTokenRequestData refresh;
    refresh.refreshToken = "R";
    refresh.clientId = "id";
    refresh.clientSecret = "secret";
    const HttpParams refreshParams = refresh.makeDictionary();
    EXPECT_EQ(refreshParams.value("grant_type").toString(), "refresh_token");
    EXPECT_EQ(refreshParams.value("refresh_token").toString(), "R");
    EXPECT_EQ(refreshParams.value("client_secret").toString(), "secret");
    // Exactly grant_type, refresh_token, client_id and client_secret: the size check catches an
    // empty scope or any other stray key.
    EXPECT_EQ(refreshParams.size(), 4);
}

TEST(OA2ResponseDataTest, TokenReply)
{
    struct Row {
        const char* reply;
        uint64_t tokenType;
        uint64_t expiresIn;
    };
    // The type is matched without regard to case, and the lifetime may be a number or a string of
    // digits. A missing lifetime and an unreadable one such as "soon" both give 0, so 0 means
    // unknown to a caller, not necessarily expired.
    const Row rows[] = {
        {R"({"access_token":"A","token_type":"Bearer","expires_in":3600})", kOA2TokenTypeBearer, 3600},
        {R"({"access_token":"A","token_type":"bearer","expires_in":"3600"})", kOA2TokenTypeBearer, 3600},
        {R"({"access_token":"A","token_type":"MAC"})", kOA2TokenTypeMac, 0},
        {R"({"access_token":"A","token_type":"pop","expires_in":"soon"})", kOA2TokenTypeUnknown, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        const auto data = OA2AccessTokenResponseData::dataWithJsonResponse(json(row.reply));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->accessToken, "A");
        EXPECT_EQ(data->tokenType, row.tokenType);
        EXPECT_EQ(data->expiresIn, row.expiresIn);
    }
    // Only a JSON object gives a result. An object with unusable fields still does, so callers
    // must check the token itself as well.
    EXPECT_FALSE(OA2AccessTokenResponseData::dataWithJsonResponse(json("[1]")));
    EXPECT_FALSE(OA2AccessTokenResponseData::dataWithJsonResponse(QJsonValue("text")));
    // A value of the wrong type counts as absent.
    EXPECT_TRUE(OA2AccessTokenResponseData::dataWithJsonResponse(json(R"({"access_token":5})"))->accessToken.isNull());
}

TEST(OA2ResponseDataTest, ErrorReplyNeedsANonEmptyErrorString)
{
    const auto data = OA2ErrorResponseData::dataWithJsonResponse(
        json(R"({"error":"invalid_grant","error_description":"expired"})"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->error, "invalid_grant");
    EXPECT_EQ(data->errorDescription, "expired");
    EXPECT_TRUE(data->errorUri.isNull());
    // An empty text, a number or a normal token reply gives no error object, which lets a caller
    // tell failure from success by whether there is a result.
    EXPECT_FALSE(OA2ErrorResponseData::dataWithJsonResponse(json(R"({"error":""})")));
    EXPECT_FALSE(OA2ErrorResponseData::dataWithJsonResponse(json(R"({"error":7})")));
    EXPECT_FALSE(OA2ErrorResponseData::dataWithJsonResponse(json(R"({"access_token":"A"})")));
}

TEST(OA2ResponseDataTest, ErrorCodes)
{
    // The order is part of the test: each name's code is its index plus one, so invalid_request is
    // 1 and temporarily_unavailable is 10. Code 0 is left for names that are not known.
    const char* names[] = {"invalid_request", "invalid_client",   "invalid_grant",
                           "unauthorized_client", "unsupported_grant_type", "invalid_scope",
                           "access_denied",   "unsupported_response_type", "server_error",
                           "temporarily_unavailable"};
    for (uint64_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(OA2ErrorCodeFromString(names[i]), i + 1) << names[i];
        // Codes 1 to 8 count as authorisation failures; server_error (9) and
        // temporarily_unavailable (10) do not, as those are troubles on the server's side.
        EXPECT_EQ(OA2ErrorCodeIsAuthorizationFailure(i + 1), i + 1 <= 8) << names[i];
    }
    EXPECT_EQ(OA2ErrorCodeFromString("Invalid_Grant"), 0u); // callers lower-case first
    EXPECT_EQ(OA2ErrorCodeFromString(""), 0u);
    EXPECT_FALSE(OA2ErrorCodeIsAuthorizationFailure(0));
}

TEST(OA2ResponseDataTest, VerifyScope)
{
    struct Row {
        const char* requested;
        const char* granted; // nullptr: no "scope" in the reply
        bool passes;
    };
    const Row rows[] = {
        {"files.read Files.Write", "profile files.write files.read", true}, // capitals, other order, extra part
        {"files.read files.write", "files.read", false},                    // a missing part
        {"", "anything", true},
        {"files.read", nullptr, true},
        {"a  b", "b a", true}, // empty parts between double blanks are skipped
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.requested);
        QJsonObject reply{{"code", "C"}};
        // The key is left out altogether for a null row, because a reply without a scope passes:
        // the server then granted what was asked for.
        if (row.granted)
            reply.insert("scope", row.granted);
        const auto data = OA2AuthCodeAuthResponseData::dataWithJsonResponse(reply);
        ASSERT_TRUE(data);
        // The check goes one way: each requested part must be among the granted ones, while extra
        // granted parts such as "profile" do no harm.
        EXPECT_EQ(data->verifyScope(row.requested), row.passes);
    }
}

TEST(OA2RandomTest, StateIsDecimalAndFresh)
{
    QSet<QString> states;
    for (int i = 0; i < 50; ++i) {
        const QString state = OA2MakeStateString();
        EXPECT_TRUE(QRegularExpression("^[0-9]{3,30}$").match(state).hasMatch()) << state.toStdString();
        states.insert(state);
    }
    // A repeated state would be merged by the set and leave fewer than 50.
    EXPECT_EQ(states.size(), 50);
}

// The verifier is random, so only its length, alphabet and freshness can be tested. The challenge
// is a fixed function of it, the unpadded URL-safe base64 of its SHA-256 hash, and can be compared
// with a known pair: 32 hash bytes give 43 characters.
TEST(OA2RandomTest, CodeVerifierAndChallenge)
{
    const QString verifier = OA2MakeCodeVerifier();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9._~-]{64}$").match(verifier).hasMatch()) << verifier.toStdString();
    EXPECT_NE(verifier, OA2MakeCodeVerifier());
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(OA2CodeChallengeForVerifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

} // namespace
} // namespace qv
