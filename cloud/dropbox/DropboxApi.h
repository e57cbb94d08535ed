#pragma once
// What every Dropbox request shares: the endpoint addresses (their hosts are
// settings, their paths fixed), the bearer authorisation, the path-root header
// that makes paths resolve from the account's root namespace (a team space
// included), the header-safe JSON of the content endpoints, and the reading of
// error replies.

#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "platform/dispatch/Clock.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

// The service's hosts by role. The web and token addresses come whole from
// CloudServiceSettings; these are base addresses the endpoint paths go on.
enum class DropboxHost {
    Api,        // files and the current account
    AccountApi, // space usage
    Content,    // downloads, thumbnails and previews
};

// The settings key of the account-API host ("accountApiURL" under the
// service's CloudServiceSettings group) and its default.
QString DropboxAccountApiUrlKey();
QString DropboxDefaultAccountApiUrl();

// The host's base address from the settings followed by the path.
QString DropboxEndpointUrl(DropboxHost host, const char* path);
QString DropboxAuthorizationUrl();
QString DropboxTokenUrl();

// "Bearer <token>", or nothing without a token.
QString DropboxBearerAuthorization(const QString& accessToken);

// JSON text made safe for an HTTP header: compact, with every UTF-16 unit that
// is not ASCII, or is DEL, written as "\u%04x" (two escapes for a character
// outside the basic plane).
QByteArray DropboxHeaderSafeJson(const QJsonValue& value);

// {"Dropbox-API-Path-Root": {".tag": "root", "root": "<id>"}} when the root
// namespace ID is not empty, nothing otherwise. The ID is written as a JSON
// string, so an ID holding a quote or a backslash cannot change the header's
// meaning.
QMap<QByteArray, QByteArray> DropboxPathRootHeaders(const QString& rootID);

// An error reply saying the path does not exist: "error" is a dictionary whose
// ".tag" is "path" or "path_lookup" and whose dictionary under that key has
// ".tag" "not_found".
bool DropboxIsPathNotFoundError(const QJsonValue& reply);

// The reply as text for error messages and log lines: JSON compactly, a
// string as it is, "(null)" for anything else.
QString DropboxDescribeJson(const QJsonValue& reply);

// A refresh of an access token at the token endpoint (no scope).
std::unique_ptr<OA2AccessTokenRequest> DropboxMakeRefreshTokenRequest(const QString& refreshToken,
                                                                      const QString& clientId,
                                                                      const QString& clientSecret);

// At most one token refresh a minute: a token refused again within 60 s of
// the last refresh is refused for good. Time runs on the given clock.
class DropboxTokenRefreshWindow {
public:
    static constexpr double kMinimumInterval = 60.0;

    explicit DropboxTokenRefreshWindow(dispatch::Clock& clock) : clock_(clock) {}
    // No refresh yet, or the last one more than a minute ago.
    bool mayRefresh() const;
    void noteRefresh() { lastRefresh_ = clock_.now(); }

private:
    dispatch::Clock& clock_;
    std::optional<dispatch::TimePoint> lastRefresh_;
};

} // namespace qv
