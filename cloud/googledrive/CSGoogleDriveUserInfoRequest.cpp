/*
 * Fetches the signed-in user's ID and name with one GET and reports either both values or an
 * error. The connection slot holds the running connection, and each callback first takes the
 * finished one out of it, which also filters out calls that no longer count. Connection failures
 * carry code 1, and bad answers from the server carry code 2.
 */
#include "cloud/googledrive/CSGoogleDriveUserInfoRequest.h"

#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/http/JsonValues.h"
#include "platform/core/Assert.h"

#include <QJsonObject>

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveUserInfoRequest";

} // namespace

CSGoogleDriveUserInfoRequest::CSGoogleDriveUserInfoRequest(QString accessToken, QString refreshToken)
    : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken))
{
}

CSGoogleDriveUserInfoRequest::~CSGoogleDriveUserInfoRequest() = default;

void CSGoogleDriveUserInfoRequest::start()
{
    QV_ASSERT(!connection_.isRunning(), "User info request already running");
    // A second start during a run is ignored, so the first connection and its answer stay in
    // place.
    if (connection_.isRunning())
        return;
    // With an empty token the authorization value stays empty as well, rather than becoming
    // "Bearer " with nothing behind it.
    connection_.start(std::make_unique<JsonConnection>(
                          CSGoogleDriveApiUrl(QStringLiteral("/oauth2/v3/userinfo")), HttpParams(), kHttpMethodGet,
                          kHttpContentTypeForm, accessToken_.isEmpty() ? QString() : CSGoogleDriveBearer(accessToken_)),
                      this);
}

void CSGoogleDriveUserInfoRequest::fail(const RequestError& error)
{
    if (delegate_)
        delegate_->userInfoRequestDidFail(*this, error);
}

void CSGoogleDriveUserInfoRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                     const QJsonValue& response)
{
    // Held until the method returns because the connection's status is still read below. An empty
    // result means this callback is not for the current run, and the delegate hears nothing.
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (!finished)
        return;
    const int status = connection.httpStatusCode();
    // Shared by the two failures below, a 200 answer that is no JSON object and any other status,
    // so both carry the same domain and code.
    const auto serverError = [](const QString& description) {
        return RequestError{kCSGoogleDriveUserInfoRequestErrorDomain, 2,
                            CSGoogleDriveText(kTable, "CSGoogleDriveUserInfoRequest_ServerError", {description})
                                .toStdString()};
    };
    if (status == 200) {
        const std::optional<QJsonObject> object = JsonDictionaryValue(response);
        if (!object) {
            fail(serverError(CSGoogleDriveText(kTable, "CSGoogleDriveUserInfoRequest_InvalidResponse")));
            return;
        }
        // A missing or non-string field becomes an empty string and the request still completes,
        // so the delegate has to check for an empty ID itself.
        const QString userID = JsonStringValue(object->value(QLatin1String("sub"))).value_or(QString());
        const QString userName = JsonStringValue(object->value(QLatin1String("email"))).value_or(QString());
        if (delegate_)
            delegate_->userInfoRequestDidComplete(*this, userID, userName);
        return;
    }
    // The service's own message is preferred; a body that does not parse as its error format is
    // described as raw JSON, so that the error still shows what arrived.
    const std::optional<CSGoogleDriveErrorResponseData> error =
        CSGoogleDriveErrorResponseData::dataWithJsonResponse(response);
    fail(serverError(error ? error->effectiveMessage() : JsonDescribeValue(response)));
}

void CSGoogleDriveUserInfoRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                              const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (finished)
        fail(CSGoogleDriveConnectionError(kCSGoogleDriveUserInfoRequestErrorDomain, kTable,
                                          "CSGoogleDriveUserInfoRequest_ConnectionError", error));
}

} // namespace qv
