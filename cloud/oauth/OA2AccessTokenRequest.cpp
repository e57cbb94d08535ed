/*
 * Posts a form to a token endpoint and sorts the outcome into an OAuth error, tokens, an invalid
 * reply or a lost connection. The connection_ pointer doubles as the running state: start() fills
 * it, and stop() or either connection callback empties it. Both callbacks first move the
 * connection into a local and then call the delegate as their last act, so the delegate may start
 * the request again or destroy it from inside the call.
 */
#include "cloud/oauth/OA2AccessTokenRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "platform/core/Assert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

namespace {

QString text(const char* key)
{
    return cloudText("OA2AccessTokenRequest", key);
}

} // namespace

OA2AccessTokenRequest::OA2AccessTokenRequest(QString uri, HttpParams requestParams)
    : uri_(std::move(uri)), requestParams_(std::move(requestParams))
{
}

OA2AccessTokenRequest::~OA2AccessTokenRequest() { stop(); }

void OA2AccessTokenRequest::start()
{
    // A second start() during a run changes nothing: the test after the assert leaves the running
    // connection in place where the assert does not end the process.
    QV_ASSERT(!connection_, "OAuth2 access token connection is already running");
    if (connection_)
        return;
    connection_ = std::make_unique<JsonConnection>(uri_, requestParams_, kHttpMethodPost, kHttpContentTypeForm);
    // Set before start(), so that no outcome can arrive without a receiver.
    connection_->setDelegate(this);
    connection_->start();
}

// Harmless when nothing runs. The delegate is detached before the connection is stopped, so
// stopping cannot report back into this object. The address and form stay, so start() may follow.
void OA2AccessTokenRequest::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

// The raw message becomes part of the translated text, while the raw failure reason is handed on
// as it is.
RequestError OA2AccessTokenRequest::errorConnectionWithRawError(const RequestError& raw)
{
    return {kOA2AccessTokenRequestErrorDomain, kOA2AccessTokenRequestErrorConnection,
            formatWithObjects(text("OA2AccessTokenRequest_ConnectionError"), {QString::fromStdString(raw.message)})
                .toStdString(),
            raw.failureReason};
}

RequestError OA2AccessTokenRequest::errorServerWithErrorCode(const QString& code, const QString& description,
                                                             const QString& uri)
{
    return {kOA2AccessTokenRequestErrorDomain, kOA2AccessTokenRequestErrorServer,
            formatWithObjects(text("OA2AccessTokenRequest_ServerError"),
                              {OA2DescribeOptional(code), OA2DescribeOptional(description), OA2DescribeOptional(uri)})
                .toStdString()};
}

void OA2AccessTokenRequest::connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response)
{
    // After stop() connection_ is null and matches no connection, so a late callback ends here.
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    // The delegate may destroy this request; nothing of it is touched after a call.
    auto* delegate = delegate_;
    // Dropped after the call's values are taken: `connection` is the one being dropped.
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    // Tested before the tokens, because any other JSON object counts as success: a reply of
    // {"error":"invalid_grant"} would otherwise complete the request.
    if (const auto error = OA2ErrorResponseData::dataWithJsonResponse(response)) {
        if (delegate)
            delegate->accessTokenRequestDidFailWithError(
                *this, errorServerWithErrorCode(error->error, error->errorDescription, error->errorUri), error->error);
        return;
    }
    // The values passed on belong to the local result, not to this request, so they stay valid
    // even if the delegate destroys the request during the call.
    if (const auto tokens = OA2AccessTokenResponseData::dataWithJsonResponse(response)) {
        if (delegate)
            delegate->accessTokenRequestDidComplete(*this, tokens->accessToken, tokens->tokenType,
                                                    double(tokens->expiresIn), tokens->refreshToken, tokens->scope);
        return;
    }
    // The body is never quoted: a token endpoint's reply that is not the
    // expected JSON (a proxy's form-encoded answer) may hold the tokens.
    const QString contentType = finished->httpHeaders().value(QStringLiteral("Content-Type"),
                                                              finished->httpHeaders().value(QStringLiteral("content-type")));
    // A 502 reply without a content type puts "502" and "(none)" into the text. The moved
    // connection is still held by the local pointer, which is why its headers can be read here.
    const QString description = formatWithObjects(text("OA2AccessTokenRequest_InvalidResponse"),
                                                  {QString::number(status),
                                                   contentType.isEmpty() ? QStringLiteral("(none)") : contentType});
    // The null last argument tells an invalid reply from an OAuth error, since both carry the same
    // error code.
    if (delegate)
        delegate->accessTokenRequestDidFailWithError(*this, errorServerWithErrorCode({}, description, {}), {});
}

void OA2AccessTokenRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                       const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (&connection != connection_.get())
        return;
    auto* delegate = delegate_;
    // Same order as on completion: isRunning() is already false when the delegate hears of the
    // failure.
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (delegate)
        delegate->accessTokenRequestDidFailWithError(*this, errorConnectionWithRawError(error), {});
}

} // namespace qv
