/*
 * Resolves a service's OAuth values and addresses by looking up a composed key in QSettings and
 * falling back when nothing is stored there. Client credentials fall back to a null string and
 * addresses to the built-in table. Lookups share key(), so the key layout is decided in one place.
 */
#include "cloud/settings/CloudServiceSettings.h"

#include <QSettings>

namespace qv {

namespace {

QString setting(CloudService service, const char* name, const QString& fallback)
{
    // A stored empty string counts as a value and wins; only an absent key gives the fallback. A
    // default-constructed QSettings takes the organisation and application names from
    // QCoreApplication, so these must be set beforehand.
    const QVariant value = QSettings().value(CloudServiceSettings::key(service, name));
    return value.isValid() ? value.toString() : fallback;
}

} // namespace

// These names are part of the stored keys, so changing one orphans the settings already saved
// under it. A value outside the enum gives a null string.
QString CloudServiceSettings::serviceKeyName(CloudService service)
{
    switch (service) {
    case CloudService::Dropbox: return QStringLiteral("Dropbox");
    case CloudService::GoogleDrive: return QStringLiteral("GoogleDrive");
    case CloudService::OneDrive: return QStringLiteral("OneDrive");
    case CloudService::Box: return QStringLiteral("Box");
    }
    return {};
}

QString CloudServiceSettings::key(CloudService service, const char* name)
{
    // Box with "apiURL" gives "CloudServiceSettings/Box/apiURL". Both places are filled in one
    // pass, so a percent sign in a name is not taken for a placeholder.
    return QStringLiteral("CloudServiceSettings/%1/%2").arg(serviceKeyName(service), QLatin1String(name));
}

QString CloudServiceSettings::clientID(CloudService service)
{
    return setting(service, "clientID", QString());
}

QString CloudServiceSettings::clientSecret(CloudService service)
{
    return setting(service, "clientSecret", QString());
}

CloudServiceEndpoints CloudServiceSettings::defaultEndpoints(CloudService service)
{
    switch (service) {
    case CloudService::Dropbox:
        return {QStringLiteral("https://www.dropbox.com/oauth2/authorize"),
                QStringLiteral("https://api.dropboxapi.com/oauth2/token"), QStringLiteral("https://api.dropboxapi.com"),
                QStringLiteral("https://content.dropboxapi.com")};
    case CloudService::GoogleDrive:
        return {QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"),
                QStringLiteral("https://oauth2.googleapis.com/token"), QStringLiteral("https://www.googleapis.com"),
                QStringLiteral("https://www.googleapis.com")};
    case CloudService::OneDrive:
        return {QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"),
                QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"),
                QStringLiteral("https://graph.microsoft.com"), QStringLiteral("https://graph.microsoft.com")};
    case CloudService::Box:
        return {QStringLiteral("https://account.box.com/api/oauth2/authorize"),
                QStringLiteral("https://api.box.com/oauth2/token"), QStringLiteral("https://api.box.com"),
                QStringLiteral("https://dl.boxcloud.com")};
    }
    return {};
}

CloudServiceEndpoints CloudServiceSettings::endpoints(CloudService service)
{
    const CloudServiceEndpoints defaults = defaultEndpoints(service);
    // Each address is looked up separately: with just tokenURL stored, the other three still come
    // from the defaults.
    return {setting(service, "authorizationURL", defaults.authorizationURL),
            setting(service, "tokenURL", defaults.tokenURL), setting(service, "apiURL", defaults.apiURL),
            setting(service, "contentURL", defaults.contentURL)};
}

} // namespace qv
