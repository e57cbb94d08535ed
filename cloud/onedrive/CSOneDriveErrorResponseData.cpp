/*
 * Reads a failed Graph reply into status, code and message, and builds and checks addresses
 * against the configured API address.
 */
#include "cloud/onedrive/CSOneDriveErrorResponseData.h"

#include "cloud/http/JsonValues.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonObject>

#include <algorithm>

namespace qv {

CSOneDriveErrorResponseData CSOneDriveErrorResponseData::dataWithJsonResponse(const QJsonValue& response,
                                                                              uint64_t httpStatusCode)
{
    CSOneDriveErrorResponseData data;
    data.httpStatusCode = httpStatusCode;
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return data;
    if (const auto error = JsonDictionaryValue(object->value(QLatin1String("error")))) {
        data.message = JsonStringValue(error->value(QLatin1String("message"))).value_or(QString());
        // A negative number is raised to 0 before the cast, because -1 would otherwise turn into
        // 18446744073709551615.
        data.code = uint64_t(std::max<int64_t>(0, JsonIntegerValue(error->value(QLatin1String("code")))));
    }
    return data;
}

QString CSOneDriveApiUrl(const QString& path)
{
    return CloudServiceSettings::endpoints(CloudService::OneDrive).apiURL + path;
}

bool CSOneDriveIsGraphUrl(const QUrl& url)
{
    const QUrl graph(CloudServiceSettings::endpoints(CloudService::OneDrive).apiURL);
    const auto defaultPort = [](const QUrl& u) { return u.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80; };
    // A relative link has no host and is refused, and the whole host name is compared, so a longer
    // name that only begins with the configured one does not match.
    return url.isValid() && graph.isValid() && !url.host().isEmpty() &&
           url.scheme().compare(graph.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(graph.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort(url)) == graph.port(defaultPort(graph));
}

} // namespace qv
