#pragma once
// What every Google Drive request shares: the service's addresses (settings,
// read afresh, so tests point them at a fake server), the sign-in's fixed
// values, and the Authorization value of a token.

#include "platform/dispatch/Clock.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qv {

inline constexpr const char* kGoogleDriveCloudName = "Google Drive";
inline constexpr uint16_t kGoogleDriveRedirectPort = 3114;

// The API host's base address followed by the path ("/drive/v3/files").
QString CSGoogleDriveApiUrl(const QString& path);
QString CSGoogleDriveTokenUrl();
QString CSGoogleDriveAuthorizationUrl();
QString CSGoogleDriveClientID();
QString CSGoogleDriveClientSecret();
// "openid email" and the full-access Drive scope: the service's fixed
// identifier, whatever host the API address names.
QString CSGoogleDriveScope();
QString CSGoogleDriveRedirectUri();
// "Bearer <token>".
QString CSGoogleDriveBearer(const QString& accessToken);

// A text of the table, "%@" filled in order.
QString CSGoogleDriveText(const char* table, const char* key, const QStringList& arguments = {});

// Stops a sub-request quietly (its delegate cleared first) and lets it go.
template <typename RequestPointer>
void CSGoogleDriveDropRequest(RequestPointer& request)
{
    if (!request)
        return;
    request->setDelegate(nullptr);
    request->stop();
    request.reset();
}

// A 401 earns a token refresh when none happened yet or the last one is more
// than kGoogleDriveRefreshWindow seconds old; a second 401 sooner means the
// grant itself is no longer accepted.
inline constexpr double kGoogleDriveRefreshWindow = 60.0;
bool CSGoogleDriveMayRefreshToken(const std::optional<dispatch::TimePoint>& lastRefresh, dispatch::TimePoint now);

} // namespace qv
