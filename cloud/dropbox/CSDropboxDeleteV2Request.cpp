#include "cloud/dropbox/CSDropboxDeleteV2Request.h"

#include "cloud/dropbox/DropboxApi.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

namespace qv {

uint64_t CSDropboxDeletionRawErrorType(const CSDropboxHttpErrorResponseData& httpError, const QJsonValue& reply)
{
    if (httpError.isAuthError())
        return kCSDeletionRawErrorTokenRejected;
    if (DropboxIsPathNotFoundError(reply))
        return kCSDeletionRawErrorNotFound;
    if (httpError.isRateLimitedError())
        return kCSDeletionRawErrorRateLimited;
    if (httpError.isPermissionError())
        return kCSDeletionRawErrorSkipped;
    if (httpError.isInternalServerError())
        return kCSDeletionRawErrorInternalServer;
    return kCSDeletionRawErrorService;
}

CSDropboxDeleteV2Request::CSDropboxDeleteV2Request(uint64_t requestTag, QString rootID, QString path)
    : rootID_(std::move(rootID)), path_(std::move(path)), requestTag_(requestTag)
{
}

CSDropboxDeleteV2Request::~CSDropboxDeleteV2Request() { stop(); }

void CSDropboxDeleteV2Request::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    QV_ASSERT(tokens, "Dropbox delete_v2 request requires access token credentials");
    QV_ASSERT(!connection_, "Dropbox delete_v2 request connection is already running");
    if (!tokens || connection_)
        return;
    connection_ = std::make_unique<JsonConnection>(
        DropboxEndpointUrl(DropboxHost::Api, "/2/files/delete_v2"), HttpParams{{QStringLiteral("path"), path_}},
        kHttpMethodPost, kHttpContentTypeJson, DropboxBearerAuthorization(tokens->accessToken()),
        DropboxPathRootHeaders(rootID_));
    connection_->setDelegate(this);
    connection_->start();
}

void CSDropboxDeleteV2Request::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSDropboxDeleteV2Request::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                 const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    const QMap<QString, QString> headers = connection.httpHeaders();
    auto* delegate = delegate_;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (!delegate)
        return;
    if (status == 200) {
        delegate->deletionRawRequestDidComplete(*this, true);
        return;
    }
    const CSDropboxHttpErrorResponseData httpError(uint64_t(status), headers);
    const uint64_t type = CSDropboxDeletionRawErrorType(httpError, response);
    // The base is handed no error object for the service's answers.
    delegate->deletionRawRequestDidFail(*this, RequestError{}, type,
                                        type == kCSDeletionRawErrorRateLimited ? double(httpError.waitTime()) : 0.0);
}

void CSDropboxDeleteV2Request::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                          const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (&connection != connection_.get())
        return;
    auto* delegate = delegate_;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    QV_LOG("Dropbox delete_v2 request connection failed with error: %s", error.message.c_str());
    // Type 0: the base fails the deletion as a lost connection.
    if (delegate)
        delegate->deletionRawRequestDidFail(*this, RequestError{}, 0, 0.0);
}

} // namespace qv
