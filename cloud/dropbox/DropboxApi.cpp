/*
 * Builds the addresses and header values that Dropbox requests use, and reads the service's error
 * replies. Base addresses come from the settings, and nothing is kept here between calls. Header
 * values and error descriptions share one compact JSON writer, but only header values are then
 * escaped to plain ASCII.
 */
#include "cloud/dropbox/DropboxApi.h"

#include "cloud/http/JsonValues.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace qv {

namespace {

QString withoutTrailingSlash(QString url)
{
    // Removes every trailing slash, so a base ending in "//" joined with "/a" still has one slash
    // between them. The path must bring its own leading slash.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QByteArray compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A lone value: written inside an array, then taken out of it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The string a is written as ["a"], 5 bytes; taking 3 bytes from position 1 leaves "a" with
    // its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

QString DropboxAccountApiUrlKey()
{
    return CloudServiceSettings::key(CloudService::Dropbox, "accountApiURL");
}

QString DropboxDefaultAccountApiUrl()
{
    return QStringLiteral("https://api.dropboxapi.com");
}

QString DropboxEndpointUrl(DropboxHost host, const char* path)
{
    QString base;
    switch (host) {
    case DropboxHost::Api:
        base = CloudServiceSettings::endpoints(CloudService::Dropbox).apiURL;
        break;
    case DropboxHost::AccountApi:
        // The default applies only when the key is absent; a stored empty value is used as it is.
        base = QSettings().value(DropboxAccountApiUrlKey(), DropboxDefaultAccountApiUrl()).toString();
        break;
    case DropboxHost::Content:
        base = CloudServiceSettings::endpoints(CloudService::Dropbox).contentURL;
        break;
    }
    return withoutTrailingSlash(base) + QLatin1String(path);
}

QString DropboxAuthorizationUrl()
{
    return CloudServiceSettings::endpoints(CloudService::Dropbox).authorizationURL;
}

QString DropboxTokenUrl()
{
    return CloudServiceSettings::endpoints(CloudService::Dropbox).tokenURL;
}

QByteArray DropboxHeaderSafeJson(const QJsonValue& value)
{
    const QString json = QString::fromUtf8(compactJson(value));
    QByteArray safe;
    safe.reserve(json.size());
    for (const QChar unit : json) {
        const char16_t code = unit.unicode();
        if (code < 0x80 && code != 0x7f)
            safe.append(char(code));
        else
            safe.append(QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return safe;
}

QMap<QByteArray, QByteArray> DropboxPathRootHeaders(const QString& rootID)
{
    if (rootID.isEmpty())
        return {};
    return {{"Dropbox-API-Path-Root", "{\".tag\": \"root\", \"root\": " + DropboxHeaderSafeJson(rootID) + "}"}};
}

bool DropboxIsPathNotFoundError(const QJsonValue& reply)
{
    const auto dictionary = JsonDictionaryValue(reply);
    if (!dictionary)
        return false;
    const auto error = JsonDictionaryValue(dictionary->value(QLatin1String("error")));
    if (!error)
        return false;
    const QString tag = JsonStringValue(error->value(QLatin1String(".tag"))).value_or(QString());
    if (tag != QLatin1String("path") && tag != QLatin1String("path_lookup"))
        return false;
    // The tag also names the key that holds the detail: {"error": {".tag": "path", "path":
    // {".tag": "not_found"}}} gives true, while another inner tag, or no object under "path",
    // gives false.
    const auto inner = JsonDictionaryValue(error->value(tag));
    return inner && JsonStringValue(inner->value(QLatin1String(".tag"))) == QStringLiteral("not_found");
}

QString DropboxDescribeJson(const QJsonValue& reply)
{
    if (reply.isObject() || reply.isArray())
        return QString::fromUtf8(compactJson(reply));
    if (reply.isString())
        return reply.toString();
    return QStringLiteral("(null)");
}

} // namespace qv
