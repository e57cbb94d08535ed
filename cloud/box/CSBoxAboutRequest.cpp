/*
 * Reads two space figures from a service's JSON reply and passes them on as a summary.
 */
#include "cloud/box/CSBoxAboutRequest.h"

#include "cloud/http/JsonValues.h"

#include <QJsonObject>

namespace qv {

std::optional<CSBoxAboutResponseData> CSBoxAboutResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    // Anything but a JSON object gives no data, not zeros.
    if (!object)
        return std::nullopt;
    return CSBoxAboutResponseData{JsonUInt64Value(object->value(QLatin1String("space_amount"))),
                                  JsonUInt64Value(object->value(QLatin1String("space_used")))};
}

std::tuple<uint64_t, uint64_t, QString> CSBoxService::summaryOf(const CSBoxAboutResponseData& data)
{
    // The text part stays empty.
    return {data.amount, data.used, QString()};
}

} // namespace qv
