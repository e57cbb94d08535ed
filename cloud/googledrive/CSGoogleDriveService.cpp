/*
 * Turns the Google Drive settings and the fixed sign-in values into the strings that requests
 * send, and builds their error texts. Addresses and client credentials are looked up on every call
 * and nothing is kept here. The refresh check is a pure function of two times, so each caller
 * keeps its own record of the last refresh.
 */
#include "cloud/googledrive/CSGoogleDriveService.h"

#include "cloud/googledrive/CSGoogleDriveConnectionSlot.h"

#include "cloud/CloudTexts.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

QString CSGoogleDriveApiUrl(const QString& path)
{
    QString base = CloudServiceSettings::endpoints(CloudService::GoogleDrive).apiURL;
    // The path brings its own leading slash, so a base ending in "host//" and the path "/about"
    // must give "host/about".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

QString CSGoogleDriveTokenUrl()
{
    return CloudServiceSettings::endpoints(CloudService::GoogleDrive).tokenURL;
}

QString CSGoogleDriveAuthorizationUrl()
{
    return CloudServiceSettings::endpoints(CloudService::GoogleDrive).authorizationURL;
}

QString CSGoogleDriveClientID()
{
    return CloudServiceSettings::clientID(CloudService::GoogleDrive);
}

QString CSGoogleDriveClientSecret()
{
    return CloudServiceSettings::clientSecret(CloudService::GoogleDrive);
}

QString CSGoogleDriveScope()
{
    return QStringLiteral("openid email https://www.googleapis.com/auth/drive");
}

QString CSGoogleDriveRedirectUri()
{
    return QStringLiteral("http://localhost:%1").arg(kGoogleDriveRedirectPort);
}

QString CSGoogleDriveBearer(const QString& accessToken)
{
    return QStringLiteral("Bearer ") + accessToken;
}

QString CSGoogleDriveText(const char* table, const char* key, const QStringList& arguments)
{
    return formatWithObjects(cloudText(table, key), arguments);
}

RequestError CSGoogleDriveConnectionError(const char* domain, const char* table, const char* key,
                                          const RequestError& error)
{
    return {domain, 1, CSGoogleDriveText(table, key, {QString::fromStdString(error.message)}).toStdString(),
            error.failureReason};
}

bool CSGoogleDriveMayRefreshToken(const std::optional<dispatch::TimePoint>& lastRefresh, dispatch::TimePoint now)
{
    // The comparison is strict: exactly 60 seconds after a refresh the answer is still no. The
    // first test also guards the dereference.
    return !lastRefresh || now - *lastRefresh > dispatch::fromSeconds(kGoogleDriveRefreshWindow);
}

} // namespace qv
