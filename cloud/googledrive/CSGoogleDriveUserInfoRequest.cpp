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

CSGoogleDriveUserInfoRequest::~CSGoogleDriveUserInfoRequest() { stop(); }

void CSGoogleDriveUserInfoRequest::start()
{
    QV_ASSERT(!connection_, "User info request already running");
    if (connection_)
        return;
    connection_ = std::make_unique<JsonConnection>(CSGoogleDriveApiUrl(QStringLiteral("/oauth2/v3/userinfo")),
                                                   HttpParams(), kHttpMethodGet, kHttpContentTypeForm,
                                                   accessToken_.isEmpty() ? QString()
                                                                          : CSGoogleDriveBearer(accessToken_));
    connection_->setDelegate(this);
    connection_->start();
}

void CSGoogleDriveUserInfoRequest::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSGoogleDriveUserInfoRequest::fail(const RequestError& error)
{
    if (delegate_)
        delegate_->userInfoRequestDidFail(*this, error);
}

void CSGoogleDriveUserInfoRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                     const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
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
        const QString userID = JsonStringValue(object->value(QLatin1String("sub"))).value_or(QString());
        const QString userName = JsonStringValue(object->value(QLatin1String("email"))).value_or(QString());
        if (delegate_)
            delegate_->userInfoRequestDidComplete(*this, userID, userName);
        return;
    }
    const std::optional<CSGoogleDriveErrorResponseData> error =
        CSGoogleDriveErrorResponseData::dataWithJsonResponse(response);
    fail(serverError(error ? error->effectiveMessage() : CSGoogleDriveDescribeReply(response)));
}

void CSGoogleDriveUserInfoRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                              const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (&connection != connection_.get())
        return;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    fail({kCSGoogleDriveUserInfoRequestErrorDomain, 1,
          CSGoogleDriveText(kTable, "CSGoogleDriveUserInfoRequest_ConnectionError",
                            {QString::fromStdString(error.message)})
              .toStdString(),
          error.failureReason});
}

} // namespace qv
