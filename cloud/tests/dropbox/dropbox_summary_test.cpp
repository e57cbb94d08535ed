// The Dropbox space summary against a fake Dropbox: the figures, the error
// types, and one token refresh a minute.

#include "cloud/dropbox/CSDropboxSummaryRequest.h"
#include "cloud/tests/dropbox/DropboxTestFixture.h"

#include <optional>

namespace qv {
namespace {

using test::FakeHttpReply;

// Keeps the outcome of one summary request. Both strings start as "unset" because a null string is
// an expected result: isNull() can then only hold if the request really delivered null.
struct SummaryRecorder final : CSSummaryRequestDelegate {
    int calls = 0;
    uint64_t total = 0, used = 0, teamUsed = 0;
    QString permissionID = "unset", driveType = "unset";
    std::optional<RequestError> error;
    uint64_t errorType = 0;
    std::vector<std::shared_ptr<CSCredentials>> reauthorized;

    void summaryRequestDidReauthorize(CSSummaryRequestProtocol&, std::shared_ptr<CSCredentials> c) override
    {
        // Not counted in calls: new credentials are an intermediate report, and the request still
        // ends with a completion or a failure afterwards.
        reauthorized.push_back(std::move(c));
    }
    void summaryRequestDidComplete(CSSummaryRequestProtocol&, uint64_t t, uint64_t u, uint64_t team,
                                   const QString& permission, const QString& drive) override
    {
        ++calls;
        total = t;
        used = u;
        teamUsed = team;
        permissionID = permission;
        driveType = drive;
    }
    void summaryRequestDidFail(CSSummaryRequestProtocol&, const RequestError& e, uint64_t type) override
    {
        ++calls;
        error = e;
        errorType = type;
    }
};

class DropboxSummaryTest : public test::DropboxTest {
protected:
    // Runs one request to its end and returns a copy of what it reported. The recorder is declared
    // before the request and therefore outlives it. The extra turn of the loop after the first
    // report gives a second one the chance to arrive, which the count check would then catch.
    SummaryRecorder run()
    {
        SummaryRecorder recorder;
        CSDropboxSummaryRequest request(credentials, "dropbox-app-key", "SECRET-CLIENT-DBX");
        request.setDelegate(&recorder);
        request.start();
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        test::runUntil([] { return false; }, 20);
        EXPECT_EQ(recorder.calls, 1);
        return recorder;
    }
    // One object for all runs of a test. A refresh writes the new token into it, which the refresh
    // test reads back from here.
    std::shared_ptr<CSAccessTokenCredentials> credentials =
        std::make_shared<CSAccessTokenCredentials>(dropbox.accessToken, dropbox.refreshToken);
};

TEST_F(DropboxSummaryTest, TeamAndIndividualFigures)
{
    // Two figures are called "used": the outer 1000 is the user's own and the 4000 inside the
    // allocation is the whole team's. They must not be swapped.
    dropbox.spaceUsage = {{"used", 1000},
                          {"allocation", QJsonObject{{".tag", "team"}, {"allocated", 9000}, {"used", 4000}}}};
    const SummaryRecorder team = run();
    ASSERT_FALSE(team.error) << team.error->message;
    EXPECT_EQ(team.total, 9000u);
    EXPECT_EQ(team.used, 1000u);
    EXPECT_EQ(team.teamUsed, 4000u);
    EXPECT_TRUE(team.permissionID.isNull());
    EXPECT_TRUE(team.driveType.isNull());

    // An individual allocation has no "used" of its own, so the team figure must come out as 0.
    dropbox.spaceUsage = {{"used", 10}, {"allocation", QJsonObject{{".tag", "individual"}, {"allocated", 5000}}}};
    const SummaryRecorder individual = run();
    EXPECT_EQ(individual.total, 5000u);
    EXPECT_EQ(individual.teamUsed, 0u);
}

TEST_F(DropboxSummaryTest, FailuresAndTheirErrorTypes)
{
    // A null message means that only the beginning of the text is compared, since the rest comes
    // from the network layer.
    struct Case {
        const char* name;
        QList<FakeHttpReply> replies;
        uint64_t errorType;
        const char* message;
    };
    // Types seen here: 2 for an error reply or an unusable body, 3 for a 503, and 4 for a lost
    // connection. The last row scripts two drops, so that a second attempt would not find a normal
    // answer.
    const Case cases[] = {
        {"200 that is no dictionary", {FakeHttpReply::json(200, "[1]")}, 2,
         "Dropbox summary request received error from server: [1]"},
        {"500", {FakeHttpReply::json(500, "{}")}, 2, "Dropbox summary request received error from server: {}"},
        {"503", {FakeHttpReply::text(503, "busy")}, 3, "Dropbox summary request received error from server: busy"},
        {"dropped", {FakeHttpReply::dropped(), FakeHttpReply::dropped()}, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropbox.script("/2/users/get_space_usage", c.replies);
        const SummaryRecorder recorder = run();
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.errorType, c.errorType);
        EXPECT_EQ(recorder.error->domain, "CSDropboxSummaryRequestError");
        const QString message = QString::fromStdString(recorder.error->message);
        EXPECT_TRUE(c.message ? message == c.message
                              : message.startsWith("Dropbox summary request dropped connection, error: "))
            << recorder.error->message;
    }
}

TEST_F(DropboxSummaryTest, AnExpiredTokenIsRefreshedInPlace)
{
    // With no valid token the fake refuses the first request, which leads to a refresh and then to
    // a second request with the new token.
    dropbox.validAccessTokens = {};
    const SummaryRecorder recorder = run();
    ASSERT_FALSE(recorder.error) << recorder.error->message;
    ASSERT_EQ(recorder.reauthorized.size(), 1u);
    // Read from the fixture's own object, which shows that the refresh changed the credentials
    // passed in and did not only report new ones.
    EXPECT_EQ(credentials->accessToken(), dropbox.refreshedAccessToken);
    EXPECT_EQ(credentials->refreshToken(), dropbox.refreshToken); // none came back: the old one stays
    EXPECT_EQ(dropbox.http().requestsTo("/2/users/get_space_usage").last().header("Authorization"),
              "Bearer " + dropbox.refreshedAccessToken.toUtf8());
}

TEST_F(DropboxSummaryTest, TwoRefusalsWithinAMinuteAreOneRefreshThenAnAuthorisationFailure)
{
    const QByteArray expired = R"({"error": {".tag": "expired_access_token"}})";
    // The second 401 meets the request repeated after the refresh. A refresh for each refusal
    // could go on without end, so the second one has to end the request with type 1.
    dropbox.script("/2/users/get_space_usage", {FakeHttpReply::json(401, expired), FakeHttpReply::json(401, expired)});
    const SummaryRecorder recorder = run();
    EXPECT_EQ(dropbox.refreshCount(), 1);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.errorType, 1u);
}

TEST_F(DropboxSummaryTest, ARefusedRefreshIsAnAuthorisationFailure)
{
    dropbox.validAccessTokens = {};
    // The refusal now comes from the token endpoint. The error keeps the domain of the token
    // request, while the type is the same 1 as for a refused access token.
    dropbox.script("/oauth2/token", {FakeHttpReply::json(400, R"({"error": "INVALID_GRANT"})")});
    const SummaryRecorder recorder = run();
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.errorType, 1u);
    EXPECT_EQ(recorder.error->domain, "OA2AccessTokenRequestError");
}

} // namespace
} // namespace qv
