#pragma once
// What a failed reply of a service's web interface says: its HTTP status and
// the service's message. Box and OneDrive classify a failure by the status
// alone, whatever the body holds; their error data classes add how the body
// is read.

#include <QString>

#include <cstdint>

namespace qv {

struct CSStatusErrorData {
    uint64_t httpStatusCode = 0;
    QString message; // null when the reply carried none

    bool isAuthError() const { return httpStatusCode == 401; }
    bool isPermissionError() const { return httpStatusCode == 403; }
    bool isFileNotFoundError() const { return httpStatusCode == 404; }
    bool isRateLimitedError() const { return httpStatusCode == 429; }
    // 500 is a plain service error: only 501 to 599 count as the server's own trouble.
    bool isInternalServerError() const { return httpStatusCode >= 501 && httpStatusCode <= 599; }
};

} // namespace qv
