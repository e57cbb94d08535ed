/*
 * Turns a failed reply into printable text when it is a JSON object, and reads the time to wait
 * from its headers when the status means a rate limit.
 */
#include "cloud/dropbox/CSDropboxErrorResponseData.h"

#include "cloud/dropbox/DropboxApi.h"
#include "cloud/http/HttpHelpers.h"

namespace qv {

CSDropboxErrorResponseData CSDropboxErrorResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    CSDropboxErrorResponseData data;
    if (response.isObject())
        data.message = DropboxDescribeJson(response);
    return data;
}

CSDropboxHttpErrorResponseData::CSDropboxHttpErrorResponseData(uint64_t httpStatusCode,
                                                               QMap<QString, QString> httpHeaders)
    : httpStatusCode_(httpStatusCode), httpHeaders_(std::move(httpHeaders))
{
}

uint64_t CSDropboxHttpErrorResponseData::waitTime() const
{
    if (!isRateLimitedError())
        return 0;
    const int64_t seconds = HttpRetryAfterFromHeaders(httpHeaders_);
    // A negative reading must become 0 before the cast, or it would wrap into an enormous wait.
    return seconds > 0 ? uint64_t(seconds) : 0;
}

} // namespace qv
