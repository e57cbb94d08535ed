/*
 * Fetches a Box file for preview through the shared preview base. An adapter owns the download and
 * reports content, activity and failures in the form the base expects; the request class makes one
 * adapter for each raw request and supplies the token refresh. The file's bytes pass through
 * unchanged.
 */
#include "cloud/box/CSBoxPreviewRequest.h"

#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/box/CSBoxFileContentRequest.h"
#include "cloud/http/JsonValues.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

// One Box download as the preview base sees it.
class BoxPreviewRawRequest final : public CSServicePreviewRawRequest, private CSBoxFileContentRequestDelegate {
public:
    explicit BoxPreviewRawRequest(const QString& itemID) : request_(itemID) { request_.setDelegate(this); }
    // Clears the delegate while the adapter is still whole; request_ is destroyed only after this
    // body.
    ~BoxPreviewRawRequest() override { request_.setDelegate(nullptr); }

    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        request_.startWithCredentials(credentials);
    }
    void stop() override { request_.stop(); }

private:
    void fileContentRequestDidFailWithConnectionError(CSBoxFileContentRequest&, const RequestError& error) override
    {
        QV_LOG("Box files/content request connection failed with connection error: %s", error.message.c_str());
        // The code marks this as a connection failure, apart from the status failures reported
        // below.
        reportFailure(kCSRawErrorConnection, error);
    }
    void fileContentRequestDidFailWithStatus(CSBoxFileContentRequest&, uint64_t status,
                                             const std::optional<CSBoxErrorResponseData>& errorData,
                                             const QJsonValue& jsonError) override
    {
        QV_LOG("Box file/content request failed with API error: %s", JsonDescribeValue(jsonError).toUtf8().constData());
        // The optional becomes a pointer, null when the reply was not JSON. It points into the
        // caller's data, so it is good only during this call.
        reportStatusFailure("CSBoxPreviewRequest", status, errorData ? &*errorData : nullptr, jsonError);
    }
    void fileContentRequestDidComplete(CSBoxFileContentRequest&, const QByteArray& data, const QString&) override
    {
        // The base is given an empty string here, whatever the download passed as its last
        // argument.
        reportContent(data, QString());
    }
    // Tells the base that the download is still moving before any content is complete.
    void fileContentRequestActivityDidHappen(CSBoxFileContentRequest&) override { reportActivity(); }

    CSBoxFileContentRequest request_;
};

} // namespace

CSBoxPreviewRequest::CSBoxPreviewRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientID,
                                         QString clientSecret, QString itemID, bool downloadable,
                                         dispatch::Clock& clock)
    : CSPreviewRequest(std::move(credentials), std::move(itemID), downloadable, clock),
      clientID_(std::move(clientID)),
      clientSecret_(std::move(clientSecret))
{
}

// The flag is ignored: the same download is made whether or not the item is marked downloadable.
std::unique_ptr<CSPreviewRawRequestProtocol> CSBoxPreviewRequest::factoryRawRequest(const QString& itemID, bool)
{
    return std::make_unique<BoxPreviewRawRequest>(itemID);
}

std::unique_ptr<OA2AccessTokenRequest> CSBoxPreviewRequest::factoryTokenRefreshRequest(const CSCredentials* credentials)
{
    // The credentials come from the caller, not from this object. Null or another kind of
    // credentials gives null, so no refresh request is made.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials);
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeServiceRefreshRequest(CloudService::Box, tokens->refreshToken(), clientID_,
                                                         clientSecret_);
}

} // namespace qv
