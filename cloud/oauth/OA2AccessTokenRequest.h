#pragma once
// One request to a token endpoint: the code exchange of a sign-in, or the
// refresh of an expired access token. The parameters travel as a form body of
// a POST without an Authorization header. Any HTTP status is read: a reply
// with a non-empty "error" fails (code 2, the OAuth error passed on), any
// other JSON object succeeds (its tokens are the caller's to check), anything
// else fails as an invalid reply. A dropped connection is code 1.
//
// Main thread only. Neither the form (codes, secrets, refresh tokens) nor the
// tokens of the reply ever reach a log line or an error text.

#include "cloud/http/HttpHelpers.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QString>

#include <memory>

namespace qv {

class OA2AccessTokenRequest;

class OA2AccessTokenRequestDelegate {
public:
    virtual ~OA2AccessTokenRequestDelegate() = default;
    // oa2ErrorCode: the reply's "error" string, or a null string.
    virtual void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                                    const QString& oa2ErrorCode) = 0;
    virtual void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                               uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                               const QString& scope) = 0;
};

inline constexpr const char* kOA2AccessTokenRequestErrorDomain = "OA2AccessTokenRequestError";

enum OA2AccessTokenRequestErrorCode : int64_t {
    kOA2AccessTokenRequestErrorConnection = 1,
    kOA2AccessTokenRequestErrorServer = 2,
};

class OA2AccessTokenRequest final : private JsonConnectionDelegate {
public:
    OA2AccessTokenRequest(QString uri, HttpParams requestParams);
    ~OA2AccessTokenRequest() override;
    OA2AccessTokenRequest(const OA2AccessTokenRequest&) = delete;
    OA2AccessTokenRequest& operator=(const OA2AccessTokenRequest&) = delete;

    void start();
    // No delegate call follows.
    void stop();
    bool isRunning() const { return static_cast<bool>(connection_); }

    const QString& uri() const { return uri_; }
    OA2AccessTokenRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(OA2AccessTokenRequestDelegate* delegate) { delegate_ = delegate; }

    static RequestError errorConnectionWithRawError(const RequestError& raw);
    // Absent values (null strings) read "(null)".
    static RequestError errorServerWithErrorCode(const QString& code, const QString& description,
                                                 const QString& uri);

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;

    QString uri_;
    HttpParams requestParams_;
    std::unique_ptr<JsonConnection> connection_;
    OA2AccessTokenRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
