#pragma once
// The error object Google Drive sends with a failed call ({"error": {"code",
// "message", "errors": [{"domain", "location", "locationType", "message",
// "reason"}]}}) and what the requests make of it. Values of the wrong JSON type
// count as absent.

#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv {

struct CSGoogleDriveErrorDetailResponseData {
    QString domain;
    QString location;
    QString locationType;
    QString message;
    QString reason;
};

struct CSGoogleDriveErrorResponseData {
    uint64_t code = 0;
    QString message;
    QList<CSGoogleDriveErrorDetailResponseData> errors;

    // Something only when the reply is an object whose "error" is an object.
    static std::optional<CSGoogleDriveErrorResponseData> dataWithJsonResponse(const QJsonValue& response);

    // The first detail's reason (null without details).
    QString effectiveReason() const;
    // The message, else the first detail's message.
    QString effectiveMessage() const;

    bool isAuthError() const { return code == 401; }
    bool isInternalServerError() const { return code == 500; }
    bool isRateLimitedError() const;
    bool isPermissionError() const;
    bool isFileNotFoundError() const;
};

} // namespace qv
