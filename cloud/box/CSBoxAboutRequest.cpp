#include "cloud/box/CSBoxAboutRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"

#include <QJsonObject>

namespace qv {

std::optional<CSBoxAboutResponseData> CSBoxAboutResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return std::nullopt;
    return CSBoxAboutResponseData{JsonUInt64Value(object->value(QLatin1String("space_amount"))),
                                  JsonUInt64Value(object->value(QLatin1String("space_used")))};
}

void CSBoxAboutRequest::start()
{
    startConnection("Box about request connection is already running", CSBoxApiUrl(QStringLiteral("/2.0/users/me")),
                    {{QStringLiteral("fields"), QStringLiteral("space_amount,space_used")}}, kHttpMethodGet,
                    accessToken_);
}

void CSBoxAboutRequest::endpointDidReply(const Reply& reply)
{
    auto* delegate = delegate_;
    if (!delegate)
        return;
    if (reply.status != 200) {
        delegate->aboutRequestDidFailWithErrorData(
            *this, CSBoxErrorResponseData::dataWithJsonResponse(reply.response, uint64_t(reply.status)),
            reply.response);
        return;
    }
    if (const auto data = CSBoxAboutResponseData::dataWithJsonResponse(reply.response))
        delegate->aboutRequestDidComplete(*this, *data);
    else
        delegate->aboutRequestDidFailWithErrorData(*this, std::nullopt, reply.response);
}

void CSBoxAboutRequest::endpointDidFail(const RequestError& error, const QByteArray&)
{
    const RequestError wrapped{
        "CSBoxAboutRequestError", kErrorConnection,
        formatWithObjects(cloudText("CSBoxAboutRequest", "CSBoxAboutRequest_ConnectionError"),
                          {QString::fromStdString(error.message)})
            .toStdString(),
        error.failureReason};
    if (auto* delegate = delegate_)
        delegate->aboutRequestDidFailWithConnectionError(*this, wrapped);
}

} // namespace qv
