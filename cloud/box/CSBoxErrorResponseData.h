#pragma once
// A failed Box reply: its status and the reply's "message". Always made, also
// from a reply that is not a JSON object (then without a message).

#include "cloud/requests/CSStatusErrorData.h"

#include <QJsonValue>
#include <QString>

namespace qv {

struct CSBoxErrorResponseData : CSStatusErrorData {
    static CSBoxErrorResponseData dataWithJsonResponse(const QJsonValue& response, uint64_t httpStatusCode);
};

// An address of the Box API: the configured host followed by the path.
QString CSBoxApiUrl(const QString& path);

} // namespace qv
