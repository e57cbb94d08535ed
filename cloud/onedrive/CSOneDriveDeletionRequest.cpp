/*
 * Deletes OneDrive items by giving the shared deletion base a raw request for an item and, when
 * asked, a token refresh request. The raw request is an adapter: it owns a single-item delete,
 * passes start and stop down to it, and listens as its delegate. An outcome comes back as a
 * completion, a connection error or error data, and is reported to the base from there. A
 * connection error goes up unchanged, while a refusal by the service is also given a readable
 * error text.
 */
#include "cloud/onedrive/CSOneDriveDeletionRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/onedrive/CSOneDriveAuthRequest.h"
#include "cloud/onedrive/CSOneDriveFilesDeleteRequest.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CSTokenRefreshRule.h"

namespace qv {

namespace {

// One OneDrive delete as the deletion base sees it.
class OneDriveDeletionRawRequest final : public CSServiceDeletionRawRequest, private CSOneDriveFilesDeleteRequestDelegate {
public:
    OneDriveDeletionRawRequest(uint64_t requestTag, const QString& itemID) : request_(requestTag, itemID)
    {
        // The delegate base is private, so only the class itself can register this object; doing
        // it in the constructor means the adapter is listening before a start is possible.
        request_.setDelegate(this);
    }
    // The delegate is cleared before the member request is destroyed, so that nothing it does
    // while going away can call back into a half-destroyed adapter.
    ~OneDriveDeletionRawRequest() override { request_.setDelegate(nullptr); }

    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        request_.startWithCredentials(credentials);
    }
    void stop() override { request_.stop(); }
    bool isStarted() const override { return request_.isStarted(); }
    uint64_t requestTag() const override { return request_.requestTag(); }

private:
    void filesDeleteRequestDidFailWithConnectionError(CSOneDriveFilesDeleteRequest&, const RequestError& error) override
    {
        reportConnectionError(error);
    }
    void filesDeleteRequestDidFailWithErrorData(CSOneDriveFilesDeleteRequest&, const CSOneDriveErrorResponseData& errorData,
                                                double waitTime) override
    {
        // Status, code and wait time pass through untouched for the base to act on; only the
        // service's message is turned into an error of this class.
        reportErrorData(errorData, waitTime, CSOneDriveDeletionRequest::errorServerWithErrorMessage(errorData.message));
    }
    void filesDeleteRequestDidComplete(CSOneDriveFilesDeleteRequest&) override { reportCompleted(); }

    CSOneDriveFilesDeleteRequest request_;
};

} // namespace

CSOneDriveDeletionRequest::CSOneDriveDeletionRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                                           QString clientSecret, std::vector<CSDeletionRequestItem> items,
                                           QString permissionID, dispatch::Clock& clock)
    : CSDeletionRequest(std::move(credentials), std::move(items), 1.25, 5, 5.0, 10, clock),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      permissionID_(std::move(permissionID))
{
}

RequestError CSOneDriveDeletionRequest::errorServerWithErrorMessage(const QString& message)
{
    // The domain and the number 2 identify a refusal by the service, and the service's own message
    // is filled into the text.
    return {"CSOneDriveDeletionRequestError", 2,
            formatWithObjects(cloudText("CSOneDriveDeletionRequest", "CSOneDriveDeletionRequest_ServerError"),
                              {OA2DescribeOptional(message)})
                .toStdString()};
}

std::unique_ptr<CSDeletionRawRequestProtocol> CSOneDriveDeletionRequest::factoryRawRequest(uint64_t requestTag,
                                                                                      const CSDeletionRequestItem& item)
{
    // Only the identifier is taken from the item; the tag stays with the request and can be read
    // back through requestTag().
    return std::make_unique<OneDriveDeletionRawRequest>(requestTag, item.itemID());
}

std::unique_ptr<OA2AccessTokenRequest> CSOneDriveDeletionRequest::factoryTokenRefreshRequest()
{
    // The base hands out credentials of the general type, but a refresh needs the refresh token of
    // the token kind. The cast gives null for another kind and for a null pointer alike, and then
    // no refresh request is made.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials().get());
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeServiceRefreshRequest(CloudService::OneDrive, tokens->refreshToken(), clientId_,
                                                         clientSecret_);
}

} // namespace qv
