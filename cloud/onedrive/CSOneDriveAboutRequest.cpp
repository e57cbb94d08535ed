/*
 * Reads a OneDrive drive description into its storage quota and drive type, then hands these on as
 * a plain tuple. A reply without a quota object gives no result, while a missing drive type only
 * leaves a null string.
 */
#include "cloud/onedrive/CSOneDriveAboutRequest.h"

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

// Total comes before used; both are uint64_t, so swapping them would still compile.
std::tuple<uint64_t, uint64_t, QString> CSOneDriveService::summaryOf(const CSOneDriveAboutResponseData& data)
{
    return {data.quotaTotal, data.quotaUsed, data.driveType};
}

} // namespace qv
