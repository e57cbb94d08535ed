#include "cloud/onedrive/CSOneDriveAboutRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"

#include <QJsonObject>

namespace qv {

std::optional<CSOneDriveAboutResponseData>
CSOneDriveAboutResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return std::nullopt;
    const auto quota = JsonDictionaryValue(object->value(QLatin1String("quota")));
    if (!quota)
        return std::nullopt;
    return CSOneDriveAboutResponseData{JsonUInt64Value(quota->value(QLatin1String("total"))),
                                       JsonUInt64Value(quota->value(QLatin1String("used"))),
                                       JsonStringValue(object->value(QLatin1String("driveType"))).value_or(QString())};
}

void CSOneDriveAboutRequest::start()
{
    startConnection("OneDrive about request connection is already running",
                    CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive")), {}, kHttpMethodGet, accessToken_);
}

void CSOneDriveAboutRequest::endpointDidReply(const Reply& reply)
{
    auto* delegate = delegate_;
    if (!delegate)
        return;
    if (reply.status != 200) {
        delegate->aboutRequestDidFailWithErrorData(
            *this, CSOneDriveErrorResponseData::dataWithJsonResponse(reply.response, uint64_t(reply.status)),
            reply.response);
        return;
    }
    if (const auto data = CSOneDriveAboutResponseData::dataWithJsonResponse(reply.response))
        delegate->aboutRequestDidComplete(*this, *data);
    else
        delegate->aboutRequestDidFailWithErrorData(*this, std::nullopt, reply.response);
}

void CSOneDriveAboutRequest::endpointDidFail(const RequestError& error, const QByteArray&)
{
    const RequestError wrapped{
        "CSOneDriveAboutRequestError", kErrorConnection,
        formatWithObjects(cloudText("CSOneDriveAboutRequest", "CSOneDriveAboutRequest_ConnectionError"),
                          {QString::fromStdString(error.message)})
            .toStdString(),
        error.failureReason};
    if (auto* delegate = delegate_)
        delegate->aboutRequestDidFailWithConnectionError(*this, wrapped);
}

} // namespace qv
