/*
 * Fetches the content of one Drive item for the preview base and translates Drive's outcomes into
 * the base's own. The base asks the factories for a raw request and, after a refused token, for a
 * refresh request. The raw request wraps a files get request, listens to it as its delegate and
 * passes activity, data and failures on to the base's delegate. Error replies are sorted by
 * rawErrorType(), while connection failures keep their error and get a type from the shared
 * helper.
 */
#include "cloud/googledrive/CSGoogleDrivePreviewRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveFilesGetRequest.h"
#include "cloud/http/JsonValues.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Log.h"

namespace qv {

namespace {


// The download as the base drives it.
class GoogleDriveRawGetRequest final : public CSPreviewRawRequestProtocol,
                                       private CSGoogleDriveFilesGetRequestDelegate {
public:
    GoogleDriveRawGetRequest(const QString& itemID, bool downloadable) : request_(itemID, downloadable)
    {
        // The inner request keeps a pointer to this object, so the wrapper must stay at one
        // address; the factory makes it on the heap for its whole life.
        request_.setDelegate(this);
    }

    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        // A start that returns false is reported as a rejected token from inside this call, so the
        // delegate must be set before and be ready for a failure before the start returns.
        if (!request_.startWithCredentials(credentials) && delegate_)
            delegate_->previewRawRequestDidFail(*this, kCSPreviewRawErrorTokenRejected,
                                                {"CSGoogleDrivePreviewRequest", 1, "No access token."});
    }
    void stop() override { request_.stop(); }
    // An export is made for the download: its size is not the item's.
    CSDownloadProgress downloadProgress() const override
    {
        return {request_.receivedBytes(), request_.downloadable()};
    }
    void dispose() override
    {
        // Cleared first, so that nothing the inner request does while it is disposed of reaches
        // the delegate.
        delegate_ = nullptr;
        request_.dispose();
    }
    void setDelegate(CSPreviewRawRequestDelegate* delegate) override { delegate_ = delegate; }

private:
    void filesGetRequestActivityDidHappen(CSGoogleDriveFilesGetRequest&) override
    {
        if (delegate_)
            delegate_->previewRawRequestActivityDidHappen(*this);
    }
    void filesGetRequestDidComplete(CSGoogleDriveFilesGetRequest&, const QByteArray& data,
                                    const QString& ext) override
    {
        if (delegate_)
            delegate_->previewRawRequestDidComplete(*this, data, ext);
    }
    void filesGetRequestDidFail(CSGoogleDriveFilesGetRequest&, int status,
                                const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                const QJsonValue& response) override
    {
        const QString reply = JsonDescribeValue(response);
        QV_LOG("Google Drive files get/export request failed with API error: %s", reply.toUtf8().constData());
        // The text reads like "[CSGoogleDrivePreviewRequest] [403] reply". Passing the three
        // values to one arg() call fills the places in a single pass, so a "%2" inside the reply
        // stays plain text.
        const RequestError error{"CSGoogleDrivePreviewRequest", 1,
                                 QStringLiteral("[%1] [%2] %3")
                                     .arg(QStringLiteral("CSGoogleDrivePreviewRequest"), QString::number(status), reply)
                                     .toStdString()};
        if (delegate_)
            delegate_->previewRawRequestDidFail(*this, CSGoogleDrivePreviewRequest::rawErrorType(status, errorData),
                                                error);
    }
    void filesGetRequestDidFailWithConnectionError(CSGoogleDriveFilesGetRequest&, const RequestError& error) override
    {
        QV_LOG("Google Drive files get/export request connection failed with connection error: %s",
               error.message.c_str());
        if (delegate_)
            delegate_->previewRawRequestDidFail(*this, CSPreviewRawErrorTypeForConnectionFailure(error), error);
    }

    CSGoogleDriveFilesGetRequest request_;
    CSPreviewRawRequestDelegate* delegate_ = nullptr;
};

} // namespace

CSGoogleDrivePreviewRequest::CSGoogleDrivePreviewRequest(std::shared_ptr<CSCredentials> credentials,
                                                         QString clientID, QString clientSecret, QString itemID,
                                                         bool downloadable, dispatch::Clock& clock)
    : CSPreviewRequest(std::move(credentials), std::move(itemID), downloadable, clock),
      clientID_(std::move(clientID)),
      clientSecret_(std::move(clientSecret))
{
}

// The code in the error object wins over the HTTP status: status 403 with code 401 in the body
// counts as a rejected token. A missing file is recognised through the error object alone, so a
// bare 404 ends as a service error.
uint64_t CSGoogleDrivePreviewRequest::rawErrorType(int status,
                                                   const std::optional<CSGoogleDriveErrorResponseData>& errorData)
{
    // The HTTP status decides where the body holds no error object.
    const uint64_t code = errorData ? errorData->code : uint64_t(status);
    if (code == 401)
        return kCSPreviewRawErrorTokenRejected;
    if (errorData && errorData->isFileNotFoundError())
        return kCSPreviewRawErrorNotFound;
    if (code == 500)
        return kCSPreviewRawErrorInternalServer;
    return kCSPreviewRawErrorService;
}

std::unique_ptr<CSPreviewRawRequestProtocol> CSGoogleDrivePreviewRequest::factoryRawRequest(const QString& itemID,
                                                                                            bool downloadable)
{
    return std::make_unique<GoogleDriveRawGetRequest>(itemID, downloadable);
}

std::unique_ptr<OA2AccessTokenRequest> CSGoogleDrivePreviewRequest::factoryTokenRefreshRequest(
    const CSCredentials* credentials)
{
    // The cast gives null for null credentials as well as for another credentials type, so both
    // end without a refresh request.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials);
    if (!tokens)
        return nullptr;
    return CSGoogleDriveAuthRequest::makeRefreshTokenRequest(tokens->refreshToken(), clientID_, clientSecret_);
}

} // namespace qv
