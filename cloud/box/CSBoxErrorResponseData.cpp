/*
 * Reads failed replies into error data and forms API addresses from the configured host.
 */
#include "cloud/box/CSBoxErrorResponseData.h"

#include "cloud/http/JsonValues.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonObject>

namespace qv {

CSBoxErrorResponseData CSBoxErrorResponseData::dataWithJsonResponse(const QJsonValue& response,
                                                                    uint64_t httpStatusCode)
{
    CSBoxErrorResponseData data;
    data.httpStatusCode = httpStatusCode;
    // A missing or non-string message becomes an empty string; the status is kept either way.
    if (const auto object = JsonDictionaryValue(response))
        data.message = JsonStringValue(object->value(QLatin1String("message"))).value_or(QString());
    return data;
}

QString CSBoxApiUrl(const QString& path)
{
    // Plain joining: the path must begin with a slash and be escaped already.
    return CloudServiceSettings::endpoints(CloudService::Box).apiURL + path;
}

} // namespace qv
