#pragma once
// The two readings of a failed Dropbox reply: the printed reply for error
// texts (CSDropboxErrorResponseData), and what the HTTP status says about
// what to do next (CSDropboxHttpErrorResponseData).

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <cstdint>

namespace qv {

struct CSDropboxErrorResponseData {
    // The reply printed when it is a dictionary, else a null string.
    QString message;

    static CSDropboxErrorResponseData dataWithJsonResponse(const QJsonValue& response);
};

class CSDropboxHttpErrorResponseData {
public:
    CSDropboxHttpErrorResponseData() = default;
    CSDropboxHttpErrorResponseData(uint64_t httpStatusCode, QMap<QString, QString> httpHeaders);

    uint64_t httpStatusCode() const { return httpStatusCode_; }
    const QMap<QString, QString>& httpHeaders() const { return httpHeaders_; }

    bool isAuthError() const { return httpStatusCode_ == 401; }
    bool isPermissionError() const { return httpStatusCode_ == 403; }
    // 429, and 503 (which is also an internal server error: callers that ask
    // both take this one first).
    bool isRateLimitedError() const { return httpStatusCode_ == 429 || httpStatusCode_ == 503; }
    // 501 to 599; the service's 500 is not one.
    bool isInternalServerError() const { return httpStatusCode_ >= 501 && httpStatusCode_ <= 599; }
    // Seconds from "Retry-After" for a rate-limited reply (0 when absent or not
    // a number); 0 for any other reply.
    uint64_t waitTime() const;

private:
    uint64_t httpStatusCode_ = 0;
    QMap<QString, QString> httpHeaders_;
};

} // namespace qv
