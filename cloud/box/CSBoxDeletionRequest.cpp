/*
 * Deletes Box items through the shared deletion base, which sees each delete as a raw request with
 * a tag. An adapter owns one single-item request, passes start and stop down to it, and turns its
 * delegate callbacks into the base's reports. The request class creates these adapters, words the
 * service's errors and makes the token refresh from the current credentials.
 */
#include "cloud/box/CSBoxDeletionRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/box/CSBoxItemsDeleteRequest.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CSTokenRefreshRule.h"

namespace qv {

namespace {

// One Box delete as the deletion base sees it.
class BoxDeletionRawRequest final : public CSServiceDeletionRawRequest, private CSBoxItemsDeleteRequestDelegate {
public:
    BoxDeletionRawRequest(uint64_t requestTag, const QString& itemID, bool isDir) : request_(requestTag, itemID, isDir)
    {
        // The delegate base is private, so the conversion to it works only inside this class;
        // outside code can't pass the adapter as a delegate.
        request_.setDelegate(this);
    }
    // The body runs before request_ is destroyed, so the request can't call back into an adapter
    // that is already partly gone.
    ~BoxDeletionRawRequest() override { request_.setDelegate(nullptr); }

    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        request_.startWithCredentials(credentials);
    }
    void stop() override { request_.stop(); }
    bool isStarted() const override { return request_.isStarted(); }
    uint64_t requestTag() const override { return request_.requestTag(); }

private:
    void itemsDeleteRequestDidFailWithConnectionError(CSBoxItemsDeleteRequest&, const RequestError& error) override
    {
        reportConnectionError(error);
    }
    void itemsDeleteRequestDidFailWithErrorData(CSBoxItemsDeleteRequest&, const CSBoxErrorResponseData& errorData,
                                                double waitTime) override
    {
        // The base gets both forms of the failure: the raw data with its status and wait time, and
        // an error worded from the service's message.
        reportErrorData(errorData, waitTime, CSBoxDeletionRequest::errorServerWithErrorMessage(errorData.message));
    }
    void itemsDeleteRequestDidComplete(CSBoxItemsDeleteRequest&) override { reportCompleted(); }

    CSBoxItemsDeleteRequest request_;
};

} // namespace

// The registration is kept because factoryTokenRefreshRequest needs it later, when the access
// token has to be renewed.
CSBoxDeletionRequest::CSBoxDeletionRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                                           QString clientSecret, std::vector<CSDeletionRequestItem> items,
                                           QString permissionID, dispatch::Clock& clock)
    : CSDeletionRequest(std::move(credentials), std::move(items), 1.25, 5, 5.0, 10, clock),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      permissionID_(std::move(permissionID))
{
}

RequestError CSBoxDeletionRequest::errorServerWithErrorMessage(const QString& message)
{
    // The message may be empty when the reply had none, so it goes through OA2DescribeOptional
    // before it fills the text.
    return {"CSBoxDeletionRequestError", 2,
            formatWithObjects(cloudText("CSBoxDeletionRequest", "CSBoxDeletionRequest_ServerError"),
                              {OA2DescribeOptional(message)})
                .toStdString()};
}

std::unique_ptr<CSDeletionRawRequestProtocol> CSBoxDeletionRequest::factoryRawRequest(uint64_t requestTag,
                                                                                      const CSDeletionRequestItem& item)
{
    return std::make_unique<BoxDeletionRawRequest>(requestTag, item.itemID(), item.isDirectory());
}

std::unique_ptr<OA2AccessTokenRequest> CSBoxDeletionRequest::factoryTokenRefreshRequest()
{
    // The base holds credentials by their general type. The cast gives null for another kind and
    // also for no credentials at all, and then no refresh request is made.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials().get());
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeServiceRefreshRequest(CloudService::Box, tokens->refreshToken(), clientId_,
                                                         clientSecret_);
}

} // namespace qv
