#pragma once
// A failed Microsoft Graph reply: its status and the reply's "error" object
// ("code" read as a number, 0 for a word; "message"). Always made, also from
// a reply that is not a JSON object.

#include "cloud/requests/CSStatusErrorData.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

namespace qv {

struct CSOneDriveErrorResponseData : CSStatusErrorData {
    uint64_t code = 0;

    static CSOneDriveErrorResponseData dataWithJsonResponse(const QJsonValue& response, uint64_t httpStatusCode);
};

// An address of Microsoft Graph: the configured host followed by the path.
QString CSOneDriveApiUrl(const QString& path);
// True when the address has the scheme, host and port of the configured
// Graph host (only there may the token go).
bool CSOneDriveIsGraphUrl(const QUrl& url);

} // namespace qv
