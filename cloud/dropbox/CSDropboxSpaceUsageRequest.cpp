#include "cloud/dropbox/CSDropboxSpaceUsageRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/http/JsonValues.h"
#include "platform/core/Assert.h"

#include <QJsonObject>

namespace qv {

std::optional<CSDropboxSpaceUsageResponseData>
CSDropboxSpaceUsageResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto dictionary = JsonDictionaryValue(response);
    if (!dictionary)
        return std::nullopt;
    CSDropboxSpaceUsageResponseData data;
    data.used = JsonUInt64Value(dictionary->value(QLatin1String("used")));
    if (const auto allocation = JsonDictionaryValue(dictionary->value(QLatin1String("allocation")))) {
        data.allocated = JsonUInt64Value(allocation->value(QLatin1String("allocated")));
        data.usedByTeam = JsonUInt64Value(allocation->value(QLatin1String("used")));
    }
    return data;
}

CSDropboxSpaceUsageRequest::CSDropboxSpaceUsageRequest(QString accessToken) : accessToken_(std::move(accessToken)) {}

CSDropboxSpaceUsageRequest::~CSDropboxSpaceUsageRequest() { stop(); }

void CSDropboxSpaceUsageRequest::start()
{
    QV_ASSERT(!connection_, "Dropbox space usage request is already running");
    if (connection_)
        return;
    connection_ = std::make_unique<JsonConnection>(
        DropboxEndpointUrl(DropboxHost::AccountApi, "/2/users/get_space_usage"), HttpParams(), kHttpMethodPost,
        kHttpContentTypeNone, DropboxBearerAuthorization(accessToken_));
    connection_->setDelegate(this);
    connection_->start();
}

void CSDropboxSpaceUsageRequest::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSDropboxSpaceUsageRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                   const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    const QMap<QString, QString> headers = connection.httpHeaders();
    auto* delegate = delegate_;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (!delegate)
        return;
    if (status != 200) {
        delegate->spaceUsageRequestDidFail(*this, CSDropboxHttpErrorResponseData(uint64_t(status), headers), response);
        return;
    }
    if (const auto data = CSDropboxSpaceUsageResponseData::dataWithJsonResponse(response))
        delegate->spaceUsageRequestDidComplete(*this, *data);
    else
        delegate->spaceUsageRequestDidFail(*this, std::nullopt, response);
}

void CSDropboxSpaceUsageRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                            const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (&connection != connection_.get())
        return;
    auto* delegate = delegate_;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (!delegate)
        return;
    const QString message = formatWithObjects(
        cloudText("CSDropboxSpaceUsageRequest", "CSDropboxSpaceUsageRequest_ConnectionError"),
        {QString::fromStdString(error.message)});
    delegate->spaceUsageRequestDidFailWithConnectionError(
        *this, {kCSDropboxSpaceUsageRequestErrorDomain, 1, message.toStdString(), error.failureReason});
}

} // namespace qv
