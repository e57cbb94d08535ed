// The one-endpoint requests Box and OneDrive share (one template each over
// the service's description), run as one table over both services against
// their fakes: who signed in; the account's space and what cannot be used of it; a delete's
// address, its answers and its wait; a download that follows the service's
// redirect without the token, and its failures.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxAboutRequest.h"
#include "cloud/box/CSBoxFileContentRequest.h"
#include "cloud/box/CSBoxItemsDeleteRequest.h"
#include "cloud/box/CSBoxUserInfoRequest.h"
#include "cloud/onedrive/CSOneDriveAboutRequest.h"
#include "cloud/onedrive/CSOneDriveFilesDeleteRequest.h"
#include "cloud/onedrive/CSOneDriveFilesGetRequest.h"
#include "cloud/onedrive/CSOneDriveUserInfoRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "cloud/tests/support/UserInfoRecorder.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace qv {
namespace {

using test::FakeHttpReply;

// What the table needs of each service.
struct Box {
    using S = CSBoxService;
    using Server = test::FakeBoxServer;
    using Delete = CSBoxItemsDeleteRequest;
    using Content = CSBoxFileContentRequest;
    // Compared with the full request target, query included, so a missing "recursive" flag shows
    // up.
    static constexpr const char* kFolderDeleteTarget = "/2.0/folders/F1?recursive=true";
    // Serves both as the expected target and as the path under which replies are scripted.
    static constexpr const char* kFileDeleteTarget = "/2.0/files/x1";
    static constexpr const char* kContentPath = "/2.0/files/x1/content";
    static constexpr const char* kRateLimitBody = R"({"message":"slow down"})";
    // Also sent with a 403 in the delete test, where the status decides the outcome and the text
    // is not looked at.
    static constexpr const char* kNotFoundBody = R"({"type":"error","message":"Not Found"})";
    static constexpr const char* kDeleteDomain = "CSBoxItemsDeleteRequestError";
    using UserInfo = CSBoxUserInfoRequest;
    // The target keeps the query, with the comma between the field names percent-encoded; the path
    // below leaves it out, as that is what scripts and request lookups go by.
    static constexpr const char* kUserInfoTarget = "/2.0/users/me?fields=id%2Clogin";
    static constexpr const char* kUserInfoPath = "/2.0/users/me";
    static constexpr const char* kDeniedBody = R"({"type":"error","message":"Denied"})";
    static constexpr const char* kUserInfoDomain = "CSBoxUserInfoRequestError";
    // A fixed sentence followed by the message from kDeniedBody, so the two have to change
    // together.
    static constexpr const char* kDeniedText = "Box user info request received error from server: Denied";
    // Box has the login stand as the user's name, where OneDrive below uses a name of its own.
    static std::pair<QString, QString> identity(const Server& server) { return {server.userID, server.login}; }
    // The same path as for the user info. The two do not mix, because each test has its own server
    // and runs only one of these requests.
    static constexpr const char* kAboutPath = "/2.0/users/me";
    static constexpr const char* kAboutDomain = "CSBoxAboutRequestError";
    static constexpr const char* kBusyBody = R"({"message":"busy"})";
    // Valid JSON with a good status but no object in it, so there is nothing to read the space
    // from.
    static FakeHttpReply unusableAbout() { return FakeHttpReply::text(200, "null"); }
    // The tuple is total space, used space and the kind of drive; Box gives no kind, so the last
    // is a null string.
    static std::tuple<uint64_t, uint64_t, QString> expectedSummary(const Server& server)
    {
        return {server.spaceAmount, server.spaceUsed, QString()};
    }
};

struct OneDrive {
    using S = CSOneDriveService;
    using Server = test::FakeGraphServer;
    using Delete = CSOneDriveFilesDeleteRequest;
    using Content = CSOneDriveFilesGetRequest;
    // Graph addresses a folder as any item: its contents go with it.
    static constexpr const char* kFolderDeleteTarget = "/v1.0/me/drive/items/F1";
    static constexpr const char* kFileDeleteTarget = "/v1.0/me/drive/items/x1";
    static constexpr const char* kContentPath = "/v1.0/me/drive/items/x1/content";
    // Graph nests code and message under "error", while Box puts the message at the top level.
    // Both have to end up in the same error fields.
    static constexpr const char* kRateLimitBody = R"({"error":{"code":"activityLimitReached","message":"slow down"}})";
    static constexpr const char* kNotFoundBody = R"({"error":{"code":"itemNotFound","message":"Not Found"}})";
    static constexpr const char* kDeleteDomain = "CSOneDriveFilesDeleteRequestError";
    using UserInfo = CSOneDriveUserInfoRequest;
    // Here target and path are equal because this request has no query; both names exist since the
    // shared tests use both.
    static constexpr const char* kUserInfoTarget = "/v1.0/me";
    static constexpr const char* kUserInfoPath = "/v1.0/me";
    static constexpr const char* kDeniedBody = R"({"error":{"code":"accessDenied","message":"Denied"}})";
    static constexpr const char* kUserInfoDomain = "CSOneDriveUserInfoRequestError";
    static constexpr const char* kDeniedText = "OneDrive user info request received error from server: Denied";
    static std::pair<QString, QString> identity(const Server& server) { return {server.userID, server.userName}; }
    static constexpr const char* kAboutPath = "/v1.0/me/drive";
    static constexpr const char* kAboutDomain = "CSOneDriveAboutRequestError";
    static constexpr const char* kBusyBody = R"({"error":{"code":"serviceNotAvailable","message":"busy"}})";
    // A drive without "quota" cannot be used.
    static FakeHttpReply unusableAbout() { return FakeHttpReply::json(200, R"({"driveType":"personal"})"); }
    static std::tuple<uint64_t, uint64_t, QString> expectedSummary(const Server&)
    {
        // 5 GiB in all and 512 MiB used. These repeat what the fake drive reports, so a change to
        // the fake's numbers has to be made here too.
        return {5368709120u, 536870912u, QStringLiteral("personal")};
    }
};

using test::UserInfoRecorder;

// Keeps the three ways an about request can end in separate fields, so a test can see which
// callback came and not merely that one did.
template <class S>
struct AboutRecorder final : CSServiceAboutRequestDelegate<S> {
    int calls = 0;
    std::optional<RequestError> connectionError;
    // Needed beside errorData, which may be empty even though this callback came, as it is for a
    // 200 that cannot be used.
    bool failedWithErrorData = false;
    std::optional<typename S::ErrorData> errorData;
    std::optional<typename S::AboutResponseData> data;
    void aboutRequestDidFailWithConnectionError(typename S::AboutRequest&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
    void aboutRequestDidFailWithErrorData(typename S::AboutRequest&, const std::optional<typename S::ErrorData>& d,
                                          const QJsonValue&) override
    {
        ++calls;
        failedWithErrorData = true;
        errorData = d;
    }
    void aboutRequestDidComplete(typename S::AboutRequest&, const typename S::AboutResponseData& d) override
    {
        ++calls;
        data = d;
    }
};

template <class S>
struct DeleteRecorder final : CSServiceItemDeleteRequestDelegate<S> {
    int calls = 0;
    bool completed = false;
    std::optional<RequestError> connectionError;
    std::optional<typename S::ErrorData> errorData;
    // The -1 means that no failure with error data was reported; 0 is a real answer, a failure
    // that asks for no wait.
    double waitTime = -1;
    void deleteRequestDidFailWithConnectionError(CSServiceItemDeleteRequest<S>&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
    void deleteRequestDidFailWithErrorData(CSServiceItemDeleteRequest<S>&, const typename S::ErrorData& d,
                                           double wait) override
    {
        ++calls;
        errorData = d;
        waitTime = wait;
    }
    void deleteRequestDidComplete(CSServiceItemDeleteRequest<S>&) override
    {
        ++calls;
        completed = true;
    }
};

template <class S>
struct ContentRecorder final : CSServiceContentRequestDelegate<S> {
    int calls = 0;
    int activity = 0;
    std::optional<QByteArray> data;
    uint64_t status = 0;
    std::optional<typename S::ErrorData> errorData;
    // Null by default, the same as after a failure with an empty body, so a test has to look at
    // the status as well.
    QJsonValue jsonError;
    std::optional<RequestError> connectionError;
    void contentRequestDidFailWithConnectionError(CSServiceContentRequest<S>&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
    void contentRequestDidFailWithStatus(CSServiceContentRequest<S>&, uint64_t s,
                                         const std::optional<typename S::ErrorData>& d, const QJsonValue& raw) override
    {
        ++calls;
        status = s;
        errorData = d;
        jsonError = raw;
    }
    void contentRequestDidComplete(CSServiceContentRequest<S>&, const QByteArray& d, const QString& ext) override
    {
        ++calls;
        data = d;
        // Checked inside the callback, so it holds for every successful download of this suite.
        EXPECT_TRUE(ext.isNull());
    }
    // Does not touch calls, so progress alone cannot end the wait in runContent.
    void contentRequestActivityDidHappen(CSServiceContentRequest<S>&) override { ++activity; }
};

// Runs one request at a time for the service given as the type parameter. The run helpers return
// their recorder by value, and inside each the recorder is declared before the request, so the
// request is destroyed first and its delegate pointer stays valid.
template <class Service>
class ServiceRequestsTest : public ::testing::Test {
protected:
    using S = typename Service::S;

    void SetUp() override { server.pointSettingsHere(); }
    void TearDown() override
    {
        // Every test ends with this search, so the failure paths are covered too.
        for (const QString& secret : server.secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }
    std::shared_ptr<CSAccessTokenCredentials> credentials() const
    {
        return std::make_shared<CSAccessTokenCredentials>(server.accessToken, server.refreshToken);
    }
    DeleteRecorder<S> runDelete(uint64_t tag, const QString& id, bool isDir)
    {
        DeleteRecorder<S> recorder;
        typename Service::Delete request(tag, id, isDir);
        request.setDelegate(&recorder);
        // The request counts as started from the start call until it reports. The check right
        // after the start also shows that the answer does not arrive inside that call.
        EXPECT_FALSE(request.isStarted());
        request.startWithCredentials(credentials());
        EXPECT_TRUE(request.isStarted());
        // gtest allows ASSERT only in functions that return void, so a timeout is recorded here
        // and the recorder comes back without a result; the tests assert on its optionals before
        // reading them.
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        EXPECT_FALSE(request.isStarted());
        // The tag must still be readable once the request has ended, since it tells the caller
        // which delete this was.
        EXPECT_EQ(request.requestTag(), tag);
        return recorder;
    }
    UserInfoRecorder runUserInfo()
    {
        UserInfoRecorder recorder;
        typename Service::UserInfo request(server.accessToken, server.refreshToken);
        request.setDelegate(&recorder);
        request.start();
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        return recorder;
    }
    AboutRecorder<S> runAbout()
    {
        AboutRecorder<S> recorder;
        // Takes the access token alone, with no refresh token, unlike the user info request.
        typename S::AboutRequest request(server.accessToken);
        request.setDelegate(&recorder);
        request.start();
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        return recorder;
    }
    ContentRecorder<S> runContent(const QString& id)
    {
        ContentRecorder<S> recorder;
        typename Service::Content request(id);
        request.setDelegate(&recorder);
        request.startWithCredentials(credentials());
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        return recorder;
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    // Declared last and so destroyed first, while the settings and the log capture still exist.
    typename Service::Server server;
};

using Services = ::testing::Types<Box, OneDrive>;
// Runs each test below once for Box and once for OneDrive; a further service needs a struct with
// the same members and a place in this list.
TYPED_TEST_SUITE(ServiceRequestsTest, Services);

TYPED_TEST(ServiceRequestsTest, UserInfoNamesWhoSignedInOrFailsWithAnErrorOfItsOwn)
{
    // In a typed test the fixture is a template that depends on the type, so its members have to
    // be reached through "this".
    const auto recorder = this->runUserInfo();
    EXPECT_FALSE(recorder.error);
    EXPECT_EQ(std::pair(recorder.userID, recorder.userName), TypeParam::identity(this->server));
    const auto sent = this->server.api.requestsTo(TypeParam::kUserInfoPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].target, TypeParam::kUserInfoTarget);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + this->server.accessToken.toUtf8());

    // Scripted after the first run, which therefore got the server's normal answer.
    this->server.script("GET", TypeParam::kUserInfoPath, {FakeHttpReply::json(403, TypeParam::kDeniedBody)});
    const auto denied = this->runUserInfo();
    ASSERT_TRUE(denied.error);
    EXPECT_EQ(denied.error->domain, TypeParam::kUserInfoDomain);
    // Code 2 marks an answer from the server that was an error; a dropped connection has code 1 in
    // the tests below.
    EXPECT_EQ(denied.error->code, 2);
    EXPECT_EQ(denied.error->message, TypeParam::kDeniedText);
}

TYPED_TEST(ServiceRequestsTest, AboutReadsTheSpaceAndRefusesWhatCannotBeUsed)
{
    using S = typename TypeParam::S;
    const auto recorder = this->runAbout();
    ASSERT_TRUE(recorder.data);
    // Reads the service's own response type through summaryOf, which gives both services the same
    // tuple.
    EXPECT_EQ(S::summaryOf(*recorder.data), TypeParam::expectedSummary(this->server));
    EXPECT_EQ(this->server.api.requestsTo(TypeParam::kAboutPath).size(), 1);

    // A 200 that cannot be used has no error data; an error status has; a
    // dropped connection is the request's own code-1 error.
    this->server.script("GET", TypeParam::kAboutPath,
                        {TypeParam::unusableAbout(), FakeHttpReply::json(503, TypeParam::kBusyBody),
                         FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    // Each run takes the next scripted reply, so the order of the runs must follow the list above.
    const auto unusable = this->runAbout();
    EXPECT_TRUE(unusable.failedWithErrorData);
    EXPECT_FALSE(unusable.errorData);
    const auto busy = this->runAbout();
    ASSERT_TRUE(busy.errorData);
    EXPECT_TRUE(busy.errorData->isInternalServerError());
    EXPECT_EQ(busy.errorData->message, "busy");
    // Uses up both dropped replies. With one, the request's second attempt would get the server's
    // normal answer and succeed.
    const auto dropped = this->runAbout();
    ASSERT_TRUE(dropped.connectionError);
    EXPECT_EQ(dropped.connectionError->domain, TypeParam::kAboutDomain);
    EXPECT_EQ(dropped.connectionError->code, 1);
}

TYPED_TEST(ServiceRequestsTest, DeleteAFolderAndAFile)
{
    this->server.addFolder("F1", {});
    this->server.addFile("x1", "bytes");
    // The same tag and the same checks for both items; only the target differs, which for Box also
    // means another path for folders.
    for (const auto& [id, isDir, target] : {std::tuple{"F1", true, TypeParam::kFolderDeleteTarget},
                                            std::tuple{"x1", false, TypeParam::kFileDeleteTarget}}) {
        const auto recorder = this->runDelete(7, id, isDir);
        EXPECT_TRUE(recorder.completed) << target; // 200 or 204 count as done
        const auto& sent = this->server.api.requests().last();
        EXPECT_EQ(sent.method, "DELETE");
        EXPECT_EQ(sent.target, target);
        // The id travels in the address and nothing in the body.
        EXPECT_TRUE(sent.body.isEmpty());
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + this->server.accessToken.toUtf8());
    }
}

TYPED_TEST(ServiceRequestsTest, DeleteFailuresCarryTheWaitAndADroppedConnectionItsOwnError)
{
    this->server.addFile("x1", "bytes");
    this->server.script("DELETE", TypeParam::kFileDeleteTarget,
                        {FakeHttpReply::json(429, TypeParam::kRateLimitBody).withHeader("Retry-After", "30"),
                         FakeHttpReply::json(403, TypeParam::kNotFoundBody),
                         // The network layer sends an idempotent request again once on a dropped connection.
                         FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    // The first delete gets the 429 with its header of 30, the second the 403, which asks for no
    // wait and so gives 0.
    for (const auto& [status, wait] : {std::pair{429u, 30.0}, std::pair{403u, 0.0}}) {
        const auto recorder = this->runDelete(1, "x1", false);
        ASSERT_TRUE(recorder.errorData);
        EXPECT_EQ(recorder.errorData->httpStatusCode, status);
        EXPECT_EQ(recorder.errorData->isRateLimitedError(), status == 429u);
        // Exactly the header's seconds: this request adds no extra tenth as the listings do, and
        // leaves the waiting to its caller.
        EXPECT_EQ(recorder.waitTime, wait);
    }
    // One request takes both dropped replies, its own and that of its repeat, and then reports
    // once.
    const auto dropped = this->runDelete(2, "x1", false);
    ASSERT_TRUE(dropped.connectionError);
    EXPECT_EQ(dropped.connectionError->domain, TypeParam::kDeleteDomain);
    EXPECT_EQ(dropped.connectionError->code, 1);
}

TYPED_TEST(ServiceRequestsTest, ContentFollowsTheRedirectWithoutTheToken)
{
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end: 3 escaped bytes and the 7 characters of " binary" make 10. The space also ends the \xff
    // escape, since "b" is a hex digit.
    const QByteArray bytes("\x00\x01\xff binary", 10);
    this->server.addFile("x1", bytes);
    const auto recorder = this->runContent("x1");
    ASSERT_TRUE(recorder.data) << (recorder.connectionError ? recorder.connectionError->message : "");
    EXPECT_EQ(*recorder.data, bytes);
    // Progress was reported at least once; how often depends on how the data arrives, so no exact
    // number is expected.
    EXPECT_GT(recorder.activity, 0);
    EXPECT_EQ(this->server.download.requests().size(), 1);
    // The redirected download must arrive without the header, while the check below shows that the
    // API request did carry it.
    EXPECT_EQ(this->server.authorizationLeaks, 0);
    EXPECT_EQ(this->server.api.requestsTo(TypeParam::kContentPath)[0].header("Authorization"),
              "Bearer " + this->server.accessToken.toUtf8());
}

TYPED_TEST(ServiceRequestsTest, ContentFailuresPassJsonAsErrorDataAndTextAsText)
{
    this->server.addFile("x1", "bytes");
    this->server.script("GET", TypeParam::kContentPath,
                        {FakeHttpReply::json(404, TypeParam::kNotFoundBody),
                         FakeHttpReply::text(500, "<html>oops</html>", "text/html"), FakeHttpReply{502, {}, {}}});
    // The three runs take the scripted replies in order: JSON, HTML, then a reply with no body.
    const auto notFound = this->runContent("x1");
    EXPECT_EQ(notFound.status, 404u);
    ASSERT_TRUE(notFound.errorData);
    EXPECT_EQ(notFound.errorData->message, "Not Found");
    // A JSON body is handed on whole, next to the error data read from it.
    EXPECT_TRUE(notFound.jsonError.isObject());

    const auto html = this->runContent("x1");
    EXPECT_EQ(html.status, 500u);
    EXPECT_FALSE(html.errorData);
    // A body that is not JSON is passed on as a string value, so the caller can still log or show
    // it.
    EXPECT_EQ(html.jsonError.toString(), "<html>oops</html>");

    const auto empty = this->runContent("x1");
    // Checked first, as the null value and the missing error data below would look the same in a
    // recorder that was not called.
    EXPECT_EQ(empty.status, 502u);
    EXPECT_FALSE(empty.errorData);
    EXPECT_TRUE(empty.jsonError.isNull());
}

} // namespace
} // namespace qv
