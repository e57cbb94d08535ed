/*
 * Fits the Drive delete call into the general deletion base. The base asks for one raw request per
 * item; the adapter below forwards its control calls to a CSGoogleDriveFilesDeleteRequest and
 * turns that request's outcomes into the base's result, error type and wait time. For a token
 * refresh the base is given a request built from its current credentials and the client ID and
 * secret kept here.
 */
#include "cloud/googledrive/CSGoogleDriveDeletionRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveFilesDeleteRequest.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CloudRequestSupport.h"

namespace qv {

namespace {


// One item's delete as the base drives it: the Drive call, and its outcome
// in the base's terms.
class GoogleDriveRawDeleteRequest final : public CSDeletionRawRequestProtocol,
                                          private CSGoogleDriveFilesDeleteRequestDelegate {
public:
    // The inner request stores a pointer to this adapter, so the adapter must stay at the same
    // address for as long as request_ can report.
    GoogleDriveRawDeleteRequest(uint64_t requestTag, const CSDeletionRequestItem& item, const QString& permissionID)
        : request_(requestTag, item.itemID(), item.parentID(), item.multiParent(), item.sharedWithMe(), permissionID)
    {
        request_.setDelegate(this);
    }

    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        request_.startWithCredentials(credentials);
    }
    void stop() override { request_.stop(); }
    void dispose() override
    {
        // Cleared before the inner request is disposed, so that nothing reported from then on
        // reaches the base.
        delegate_ = nullptr;
        request_.dispose();
    }
    bool isStarted() const override { return request_.isStarted(); }
    uint64_t requestTag() const override { return request_.requestTag(); }
    void setDelegate(CSDeletionRawRequestDelegate* delegate) override { delegate_ = delegate; }

private:
    void filesDeleteRequestDidComplete(CSGoogleDriveFilesDeleteRequest&) override
    {
        if (delegate_)
            delegate_->deletionRawRequestDidComplete(*this, true);
    }
    // The server answered with a failure. Without a readable error object the message is built
    // from a null string and the type from no data, so the base still gets a complete report. The
    // wait time is passed on unchanged from the reply's headers.
    void filesDeleteRequestDidFailWithErrorData(CSGoogleDriveFilesDeleteRequest&,
                                                const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                                double waitTime) override
    {
        const RequestError error{kCSGoogleDriveDeletionRequestErrorDomain, 2,
                                 CSGoogleDriveText("CSGoogleDriveDeletionRequest",
                                                   "CSGoogleDriveDeletionRequest_ServerError",
                                                   {OA2DescribeOptional(errorData ? errorData->effectiveMessage()
                                                                                  : QString())})
                                     .toStdString()};
        if (delegate_)
            delegate_->deletionRawRequestDidFail(*this, error, CSGoogleDriveDeletionRequest::rawErrorType(errorData),
                                                 waitTime);
    }
    // The error already carries its final text from CSGoogleDriveFilesDeleteRequest, so it is
    // passed on as it is. No usable reply means no Retry-After either, hence the wait of 0.
    void filesDeleteRequestDidFailWithConnectionError(CSGoogleDriveFilesDeleteRequest&,
                                                      const RequestError& error) override
    {
        if (delegate_)
            delegate_->deletionRawRequestDidFail(*this, error, CSDeletionRawErrorTypeForConnectionFailure(error), 0.0);
    }
    // The reason arrives as finished text and becomes the message of error 3, apart from the
    // server failures, which use 2. The separate raw type is what lets the base tell a kept item
    // from a failed call.
    void filesDeleteRequestDidKeepItem(CSGoogleDriveFilesDeleteRequest&, const QString& reason) override
    {
        // Not deleted, and not an error of the deletion: the item stays with its reason.
        if (delegate_)
            delegate_->deletionRawRequestDidFail(
                *this, RequestError{kCSGoogleDriveDeletionRequestErrorDomain, 3, reason.toStdString()},
                kCSDeletionRawErrorAccessKept, 0.0);
    }

    CSGoogleDriveFilesDeleteRequest request_;
    CSDeletionRawRequestDelegate* delegate_ = nullptr;
};

} // namespace

// The base takes the credentials, the items and the pacing constants; only what the two factories
// need stays in this class. The permission ID may be empty, in which case
// CSGoogleDriveFilesDeleteRequest checks access instead of removing a permission.
CSGoogleDriveDeletionRequest::CSGoogleDriveDeletionRequest(std::shared_ptr<CSCredentials> credentials,
                                                           QString clientId, QString clientSecret,
                                                           std::vector<CSDeletionRequestItem> items,
                                                           QString permissionID, dispatch::Clock& clock)
    : CSDeletionRequest(std::move(credentials), std::move(items), kBunchTimeInterval, kBunchSize, kRetryTimeout,
                        kRetryCount, clock),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      permissionID_(std::move(permissionID))
{
}

uint64_t CSGoogleDriveDeletionRequest::rawErrorType(const std::optional<CSGoogleDriveErrorResponseData>& errorData)
{
    // The pointer refers into the caller's optional and is valid for this call only; null stands
    // for a reply without a readable error object.
    return CSDeletionRawErrorTypeFor(errorData ? &*errorData : nullptr);
}

std::unique_ptr<CSDeletionRawRequestProtocol> CSGoogleDriveDeletionRequest::factoryRawRequest(
    uint64_t requestTag, const CSDeletionRequestItem& item)
{
    // Every item gets the same permission ID, since it belongs to the signed-in user and not to
    // the item.
    return std::make_unique<GoogleDriveRawDeleteRequest>(requestTag, item, permissionID_);
}

std::unique_ptr<OA2AccessTokenRequest> CSGoogleDriveDeletionRequest::factoryTokenRefreshRequest()
{
    // The credentials are read from the base at the time of the refresh, not remembered from
    // construction. If they are not an access-token pair, the request is still made, with an empty
    // refresh token, and the refusal is left to the token endpoint.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials().get());
    return CSGoogleDriveAuthRequest::makeRefreshTokenRequest(tokens ? tokens->refreshToken() : QString(), clientId_,
                                                             clientSecret_);
}

} // namespace qv
