/*
 * Reads the JSON replies of an OAuth 2 sign-in into plain structs and judges them. The redirect's
 * query is first made into a JSON object, so it goes through the same kind of parser as a token
 * reply. Parsers return nothing for a value that is not an object; apart from the error reply,
 * missing fields do not reject it, and separate checks decide whether scope and token will do.
 */
#include "cloud/oauth/OA2ResponseData.h"

#include "cloud/http/JsonValues.h"

#include <QJsonObject>
#include <QSet>

namespace qv {

namespace {

// Null, not empty, stands for an absent field; OA2DescribeOptional relies on that difference.
QString stringField(const QJsonObject& object, const char* key)
{
    return JsonStringValue(object.value(QLatin1String(key))).value_or(QString());
}

// The set makes order, repeats and extra blanks irrelevant: "Read  write read" gives {read,
// write}.
QSet<QString> lowerCasedParts(const QString& scope)
{
    QSet<QString> parts;
    for (const QString& part : scope.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        parts.insert(part.toLower());
    return parts;
}

} // namespace

uint64_t OA2ErrorCodeFromString(const QString& code)
{
    static const QMap<QString, uint64_t> codes = {
        {QStringLiteral("invalid_request"), kOA2ErrorCodeInvalidRequest},
        {QStringLiteral("invalid_client"), kOA2ErrorCodeInvalidClient},
        {QStringLiteral("invalid_grant"), kOA2ErrorCodeInvalidGrant},
        {QStringLiteral("unauthorized_client"), kOA2ErrorCodeUnauthorizedClient},
        {QStringLiteral("unsupported_grant_type"), kOA2ErrorCodeUnsupportedGrantType},
        {QStringLiteral("invalid_scope"), kOA2ErrorCodeInvalidScope},
        {QStringLiteral("access_denied"), kOA2ErrorCodeAccessDenied},
        {QStringLiteral("unsupported_response_type"), kOA2ErrorCodeUnsupportedResponseType},
        {QStringLiteral("server_error"), kOA2ErrorCodeServerError},
        {QStringLiteral("temporarily_unavailable"), kOA2ErrorCodeTemporarilyUnavailable},
    };
    return codes.value(code, kOA2ErrorCodeUnknown);
}

bool OA2ErrorCodeIsAuthorizationFailure(uint64_t code)
{
    // A range test, so it depends on the enum's numeric order: a new code placed between 1 and 8
    // would count as an authorisation failure.
    return code >= kOA2ErrorCodeInvalidRequest && code <= kOA2ErrorCodeUnsupportedResponseType;
}

QJsonValue OA2JsonFromQueryParams(const QMap<QString, QString>& params)
{
    QJsonObject object;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

std::optional<OA2AuthCodeAuthResponseData> OA2AuthCodeAuthResponseData::dataWithJsonResponse(
    const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return std::nullopt;
    return OA2AuthCodeAuthResponseData{stringField(*object, "code"), stringField(*object, "state"),
                                       stringField(*object, "scope")};
}

bool OA2AuthCodeAuthResponseData::verifyScope(const QString& requestedScope) const
{
    // RFC 6749 lets a server leave out the scope when it granted exactly what was asked, so an
    // absent scope is no refusal.
    if (requestedScope.isEmpty() || scope.isEmpty())
        return true;
    const QSet<QString> granted = lowerCasedParts(scope);
    // Requested "read write" passes against granted "Write READ extra", but fails against "read"
    // because write is missing.
    for (const QString& part : lowerCasedParts(requestedScope))
        if (!granted.contains(part))
            return false;
    return true;
}

std::optional<OA2AccessTokenResponseData> OA2AccessTokenResponseData::dataWithJsonResponse(
    const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return std::nullopt;
    OA2AccessTokenResponseData data;
    data.accessToken = stringField(*object, "access_token");
    // Lower-casing accepts "Bearer" and "bearer" alike; a missing or other type leaves the
    // default, kOA2TokenTypeUnknown.
    const QString type = stringField(*object, "token_type").toLower();
    if (type == QLatin1String("bearer"))
        data.tokenType = kOA2TokenTypeBearer;
    else if (type == QLatin1String("mac"))
        data.tokenType = kOA2TokenTypeMac;
    data.expiresIn = JsonUInt64Value(object->value(QLatin1String("expires_in")));
    data.refreshToken = stringField(*object, "refresh_token");
    data.scope = stringField(*object, "scope");
    return data;
}

std::optional<OA2ErrorResponseData> OA2ErrorResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return std::nullopt;
    OA2ErrorResponseData data{stringField(*object, "error"), stringField(*object, "error_description"),
                              stringField(*object, "error_uri")};
    // An object without an error text is not an error reply, so a successful answer yields nothing
    // here.
    if (data.error.isEmpty())
        return std::nullopt;
    return data;
}

QString OA2DescribeOptional(const QString& value)
{
    // Tests for null rather than empty: a field sent as "" stays "".
    return value.isNull() ? QStringLiteral("(null)") : value;
}

const char* OA2TokenReplyProblem(const QString& accessToken, uint64_t tokenType)
{
    // Checked first, so a reply lacking both token and type reports "MissingAccessToken".
    if (accessToken.isEmpty())
        return "MissingAccessToken";
    // Mac tokens are recognised when parsed but refused here, like unknown ones.
    if (tokenType != kOA2TokenTypeBearer)
        return "UnknownTokenType";
    return nullptr;
}

} // namespace qv
