#pragma once
// What every Dropbox request shares: the endpoint addresses (their hosts are
// settings, their paths fixed), the path-root header that makes paths resolve
// from the account's root namespace (a team space included), the header-safe
// JSON of the content endpoints, and the reading of error replies. The bearer
// header, the token refresh rule and the shared sign-in listener are the cloud
// layer's (cloud/requests).

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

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

} // namespace qv
