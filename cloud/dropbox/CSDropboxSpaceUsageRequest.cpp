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
    exchange_.start(std::make_unique<JsonConnection>(
                        DropboxEndpointUrl(DropboxHost::AccountApi, "/2/users/get_space_usage"), HttpParams(),
                        kHttpMethodPost, kHttpContentTypeNone, DropboxBearerAuthorization(accessToken_)),
                    [this](const DropboxJsonReply& reply) { didComplete(reply); },
                    [this](const RequestError& error, const QByteArray&) { didFail(error); });
}

void CSDropboxSpaceUsageRequest::stop()
{
    exchange_.stop();
}

void CSDropboxSpaceUsageRequest::didComplete(const DropboxJsonReply& reply)
{
    if (!delegate_)
        return;
    if (reply.status != 200) {
        const CSDropboxHttpErrorResponseData httpError(uint64_t(reply.status), reply.headers);
        delegate_->spaceUsageRequestDidFail(*this, httpError, reply.json);
        return;
    }
    if (const auto data = CSDropboxSpaceUsageResponseData::dataWithJsonResponse(reply.json))
        delegate_->spaceUsageRequestDidComplete(*this, *data);
    else
        delegate_->spaceUsageRequestDidFail(*this, std::nullopt, reply.json);
}

void CSDropboxSpaceUsageRequest::didFail(const RequestError& error)
{
    if (!delegate_)
        return;
    const QString message = formatWithObjects(
        cloudText("CSDropboxSpaceUsageRequest", "CSDropboxSpaceUsageRequest_ConnectionError"),
        {QString::fromStdString(error.message)});
    delegate_->spaceUsageRequestDidFailWithConnectionError(
        *this, {kCSDropboxSpaceUsageRequestErrorDomain, 1, message.toStdString(), error.failureReason});
}

} // namespace qv
