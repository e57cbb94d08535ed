/*
 * Downloads a OneDrive file for a preview by giving the shared preview base a raw request and,
 * when asked, a token refresh request. The raw request is an adapter that owns the content
 * download and listens as its delegate. Credentials and stop go down to the download; content,
 * activity and failures come back up as reports to the base. Failures are logged on the way.
 */
#include "cloud/onedrive/CSOneDrivePreviewRequest.h"

#include "cloud/onedrive/CSOneDriveAuthRequest.h"
#include "cloud/onedrive/CSOneDriveFilesGetRequest.h"
#include "cloud/http/JsonValues.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

// One OneDrive download as the preview base sees it.
class OneDrivePreviewRawRequest final : public CSServicePreviewRawRequest, private CSOneDriveFilesGetRequestDelegate {
public:
    // Registering in the constructor means the adapter is already listening when the download is
    // started.
    explicit OneDrivePreviewRawRequest(const QString& itemID) : request_(itemID) { request_.setDelegate(this); }
    // Cleared before the member download is destroyed, so that its teardown cannot call back into
    // an adapter that is partly gone.
    ~OneDrivePreviewRawRequest() override { request_.setDelegate(nullptr); }

    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        request_.startWithCredentials(credentials);
    }
    void stop() override { request_.stop(); }

private:
    void filesGetRequestDidFailWithConnectionError(CSOneDriveFilesGetRequest&, const RequestError& error) override
    {
        QV_LOG("OneDrive files get/export request connection failed with connection error: %s", error.message.c_str());
        // A connection failure has no status or reply to show, so it is reported with the general
        // connection code and the error as it came.
        reportFailure(kCSRawErrorConnection, error);
    }
    void filesGetRequestDidFailWithStatus(CSOneDriveFilesGetRequest&, uint64_t status,
                                             const std::optional<CSOneDriveErrorResponseData>& errorData,
                                             const QJsonValue& jsonError) override
    {
        QV_LOG("OneDrive files get/export request failed with API error: %s", JsonDescribeValue(jsonError).toUtf8().constData());
        // The base takes a pointer, null when the reply was not JSON. It points into the optional
        // of the caller, which lives only as long as this call, so it must not be kept.
        reportStatusFailure("CSOneDrivePreviewRequest", status, errorData ? &*errorData : nullptr, jsonError);
    }
    void filesGetRequestDidComplete(CSOneDriveFilesGetRequest&, const QByteArray& data, const QString&) override
    {
        reportContent(data, QString());
    }
    void filesGetRequestActivityDidHappen(CSOneDriveFilesGetRequest&) override { reportActivity(); }

    CSOneDriveFilesGetRequest request_;
};

} // namespace

// The item and credentials go to the base; the client ID and secret stay here, as they are needed
// only to build a refresh request.
CSOneDrivePreviewRequest::CSOneDrivePreviewRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientID,
                                         QString clientSecret, QString itemID, bool downloadable,
                                         dispatch::Clock& clock)
    : CSPreviewRequest(std::move(credentials), std::move(itemID), downloadable, clock),
      clientID_(std::move(clientID)),
      clientSecret_(std::move(clientSecret))
{
}

std::unique_ptr<CSPreviewRawRequestProtocol> CSOneDrivePreviewRequest::factoryRawRequest(const QString& itemID, bool)
{
    // The flag is ignored, because a OneDrive file is fetched from the same kind of content
    // address either way.
    return std::make_unique<OneDrivePreviewRawRequest>(itemID);
}

std::unique_ptr<OA2AccessTokenRequest> CSOneDrivePreviewRequest::factoryTokenRefreshRequest(const CSCredentials* credentials)
{
    // The credentials to refresh are passed in by the caller. If they are null or not of the token
    // kind there is no refresh token to use, and null is returned instead of a request.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials);
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeServiceRefreshRequest(CloudService::OneDrive, tokens->refreshToken(), clientID_,
                                                         clientSecret_);
}

} // namespace qv
