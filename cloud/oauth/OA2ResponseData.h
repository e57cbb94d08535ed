#pragma once
// The replies of the OAuth 2 flow, read from a parsed JSON value (the token
// endpoint's reply, or the redirect's query turned into an object). Fields of
// the wrong type count as absent; an absent string field is a null QString.

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv {

enum OA2TokenType : uint64_t {
    kOA2TokenTypeUnknown = 0,
    kOA2TokenTypeBearer = 1,
    kOA2TokenTypeMac = 2,
};

// The OAuth error codes of RFC 6749 as numbers; 0 for any other string.
// Exact comparison: callers lower-case first.
enum OA2ErrorCode : uint64_t {
    kOA2ErrorCodeUnknown = 0,
    kOA2ErrorCodeInvalidRequest = 1,
    kOA2ErrorCodeInvalidClient = 2,
    kOA2ErrorCodeInvalidGrant = 3,
    kOA2ErrorCodeUnauthorizedClient = 4,
    kOA2ErrorCodeUnsupportedGrantType = 5,
    kOA2ErrorCodeInvalidScope = 6,
    kOA2ErrorCodeAccessDenied = 7,
    kOA2ErrorCodeUnsupportedResponseType = 8,
    kOA2ErrorCodeServerError = 9,
    kOA2ErrorCodeTemporarilyUnavailable = 10,
};
uint64_t OA2ErrorCodeFromString(const QString& code);
// Codes 1 to 8: the grant or client is no longer accepted (sign in again);
// 0, 9 and 10 may pass.
bool OA2ErrorCodeIsAuthorizationFailure(uint64_t code);

// The browser's redirect: the query pairs as a JSON object.
QJsonValue OA2JsonFromQueryParams(const QMap<QString, QString>& params);

struct OA2AuthCodeAuthResponseData {
    QString code;
    QString state;
    QString scope;

    // Something for every JSON object, nothing otherwise.
    static std::optional<OA2AuthCodeAuthResponseData> dataWithJsonResponse(const QJsonValue& response);
    // True when every part of the requested scope was granted (parts split at
    // blanks, compared without case, in any order; extra granted parts are
    // fine), or when either scope is empty.
    bool verifyScope(const QString& requestedScope) const;
};

struct OA2AccessTokenResponseData {
    QString accessToken;
    uint64_t tokenType = kOA2TokenTypeUnknown;
    uint64_t expiresIn = 0; // seconds; from a number or a decimal string
    QString refreshToken;
    QString scope;

    static std::optional<OA2AccessTokenResponseData> dataWithJsonResponse(const QJsonValue& response);
};

struct OA2ErrorResponseData {
    QString error;
    QString errorDescription;
    QString errorUri;

    // Something only when "error" is a non-empty string.
    static std::optional<OA2ErrorResponseData> dataWithJsonResponse(const QJsonValue& response);
};

// A value for error texts and log lines: the string, or "(null)" when absent.
QString OA2DescribeOptional(const QString& value);

// What makes a granted token unusable, as the tail of a text key
// ("MissingAccessToken", "UnknownTokenType"); null when it is usable. Every
// service's sign-in checks the grant's answer the same way.
const char* OA2TokenReplyProblem(const QString& accessToken, uint64_t tokenType);

} // namespace qv
