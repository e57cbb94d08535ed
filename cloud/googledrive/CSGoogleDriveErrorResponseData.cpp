/*
 * Reads Drive's JSON error reply into plain values and sorts it into the cases the requests act
 * on. Parsing is lenient below the "error" object: missing fields stay null and details that are
 * not objects are skipped. The checks for rate limit, permission and missing file need both the
 * code and the first detail's reason to match.
 */
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"

#include "cloud/http/JsonValues.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qv {

namespace {

// Gives a null string for an absent value, which effectiveMessage() relies on to fall back to the
// details.
QString stringField(const QJsonObject& object, const char* key)
{
    return JsonStringValue(object.value(QLatin1String(key))).value_or(QString());
}

} // namespace

std::optional<CSGoogleDriveErrorResponseData> CSGoogleDriveErrorResponseData::dataWithJsonResponse(
    const QJsonValue& response)
{
    const std::optional<QJsonObject> reply = JsonDictionaryValue(response);
    if (!reply)
        return std::nullopt;
    const std::optional<QJsonObject> error = JsonDictionaryValue(reply->value(QLatin1String("error")));
    if (!error)
        return std::nullopt;
    CSGoogleDriveErrorResponseData data;
    data.code = JsonUInt64Value(error->value(QLatin1String("code")));
    data.message = stringField(*error, "message");
    if (const std::optional<QJsonArray> details = JsonArrayValue(error->value(QLatin1String("errors")))) {
        for (const QJsonValue& value : *details) {
            const std::optional<QJsonObject> detail = JsonDictionaryValue(value);
            if (!detail)
                continue;
            // The values are matched to the struct's fields by position, and all are strings, so a
            // changed order would compile and mix them up.
            data.errors.append({stringField(*detail, "domain"), stringField(*detail, "location"),
                                stringField(*detail, "locationType"), stringField(*detail, "message"),
                                stringField(*detail, "reason")});
        }
    }
    return data;
}

QString CSGoogleDriveErrorResponseData::effectiveReason() const
{
    return errors.isEmpty() ? QString() : errors.first().reason;
}

QString CSGoogleDriveErrorResponseData::effectiveMessage() const
{
    // Tests for null, not for empty: a message that is present but empty does not fall back to the
    // first detail.
    if (!message.isNull())
        return message;
    return errors.isEmpty() ? QString() : errors.first().message;
}

bool CSGoogleDriveErrorResponseData::isRateLimitedError() const
{
    // Code 403 covers refusals of several kinds, so the reason decides: 403 with
    // "userRateLimitExceeded" counts here, 403 with "insufficientFilePermissions" counts as a
    // permission error. Later details are not looked at.
    const QString reason = effectiveReason();
    return code == 403 && (reason == QLatin1String("rateLimitExceeded") ||
                           reason == QLatin1String("userRateLimitExceeded"));
}

bool CSGoogleDriveErrorResponseData::isPermissionError() const
{
    return code == 403 && effectiveReason() == QLatin1String("insufficientFilePermissions");
}

bool CSGoogleDriveErrorResponseData::isFileNotFoundError() const
{
    return code == 404 && effectiveReason() == QLatin1String("notFound");
}

} // namespace qv
