#pragma once
// Deleting collected items of Box or OneDrive (S, a service description such
// as CSBoxService) on the cloud deletion base: one delete per item
// (CSServiceItemDeleteRequest<S>), 5 every 1.25 s, rate limits waited out
// with 5 s and 10 tries, a refused token refreshed under S's refresh rule;
// a refusal's error is "<S::kDeletionClass>Error" 2 with that class's text.
// The services' named classes (CSBoxDeletionRequest,
// CSOneDriveDeletionRequest) are this template and nothing more.

#include "cloud/CloudTexts.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/deletion/CSDeletionRequest.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/requests/CSServiceItemDeleteRequest.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CSServiceRequestSupport.h"

#include <string>

namespace qv {

template <class S>
class CSServiceDeletionRequest : public CSDeletionRequest {
public:
    CSServiceDeletionRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                             QString clientSecret, std::vector<CSDeletionRequestItem> items, QString permissionID,
                             dispatch::Clock& clock = dispatch::Clock::system())
        : CSDeletionRequest(std::move(credentials), std::move(items), 1.25, 5, 5.0, 10, clock),
          clientId_(std::move(clientId)),
          clientSecret_(std::move(clientSecret)),
          permissionID_(std::move(permissionID))
    {
    }

    // Kept; these services delete by identifier alone.
    const QString& permissionID() const { return permissionID_; }
    // The error of a service's refusal: "<cloud> deletion request received error from server: <message>".
    static RequestError errorServerWithErrorMessage(const QString& message)
    {
        return {std::string(S::kDeletionClass) + "Error", 2,
                formatWithObjects(cloudText(S::kDeletionClass, (std::string(S::kDeletionClass) + "_ServerError").c_str()),
                                  {OA2DescribeOptional(message)})
                    .toStdString()};
    }

protected:
    std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t requestTag,
                                                                    const CSDeletionRequestItem& item) override
    {
        return std::make_unique<RawRequest>(requestTag, item.itemID(), item.isDirectory());
    }
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest() override
    {
        return CSServiceRefreshRequest(S::kService, credentials().get(), clientId_, clientSecret_);
    }

private:
    // One delete as the deletion base sees it.
    class RawRequest final : public CSServiceDeletionRawRequest, private CSServiceItemDeleteRequestDelegate<S> {
    public:
        RawRequest(uint64_t requestTag, const QString& itemID, bool isDir) : request_(requestTag, itemID, isDir)
        {
            request_.setDelegate(this);
        }
        ~RawRequest() override { request_.setDelegate(nullptr); }

        void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
        {
            request_.startWithCredentials(credentials);
        }
        void stop() override { request_.stop(); }
        bool isStarted() const override { return request_.isStarted(); }
        uint64_t requestTag() const override { return request_.requestTag(); }

    private:
        void deleteRequestDidFailWithConnectionError(CSServiceItemDeleteRequest<S>&, const RequestError& error) override
        {
            reportConnectionError(error);
        }
        void deleteRequestDidFailWithErrorData(CSServiceItemDeleteRequest<S>&, const typename S::ErrorData& errorData,
                                               double waitTime) override
        {
            reportErrorData(errorData, waitTime, errorServerWithErrorMessage(errorData.message));
        }
        void deleteRequestDidComplete(CSServiceItemDeleteRequest<S>&) override { reportCompleted(); }

        CSServiceItemDeleteRequest<S> request_;
    };

    QString clientId_;
    QString clientSecret_;
    QString permissionID_;
};

} // namespace qv
