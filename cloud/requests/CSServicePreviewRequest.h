#pragma once
// Previewing a file of Box or OneDrive (S, a service description such as
// CSBoxService) on the cloud preview base: its content through
// CSServiceContentRequest<S>, a refused token refreshed under S's refresh
// rule. A failed reply is typed by its status (CSServiceRawRequests); other
// refusals are "[<S::kPreviewClass>] [<status>] <reply>". The services' named
// classes (CSBoxPreviewRequest, CSOneDrivePreviewRequest) are this template
// and nothing more.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/http/JsonValues.h"
#include "cloud/preview/CSPreviewRequest.h"
#include "cloud/requests/CSServiceContentRequest.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/requests/CSServiceRequestSupport.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Log.h"

namespace qv {

template <class S>
class CSServicePreviewRequest : public CSPreviewRequest {
public:
    CSServicePreviewRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientID,
                            QString clientSecret, QString itemID, bool downloadable,
                            dispatch::Clock& clock = dispatch::Clock::system())
        : CSPreviewRequest(std::move(credentials), std::move(itemID), downloadable, clock),
          clientID_(std::move(clientID)),
          clientSecret_(std::move(clientSecret))
    {
    }

protected:
    // The downloadable flag means nothing here: the file's bytes are fetched as stored.
    std::unique_ptr<CSPreviewRawRequestProtocol> factoryRawRequest(const QString& itemID, bool) override
    {
        return std::make_unique<RawRequest>(itemID);
    }
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest(const CSCredentials* credentials) override
    {
        return CSServiceRefreshRequest(S::kService, credentials, clientID_, clientSecret_);
    }

private:
    // One download as the preview base sees it.
    class RawRequest final : public CSServicePreviewRawRequest, private CSServiceContentRequestDelegate<S> {
    public:
        explicit RawRequest(const QString& itemID) : request_(itemID) { request_.setDelegate(this); }
        ~RawRequest() override { request_.setDelegate(nullptr); }

        void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
        {
            request_.startWithCredentials(credentials);
        }
        void stop() override { request_.stop(); }
        CSDownloadProgress downloadProgress() const override { return {request_.receivedBytes(), true}; }

    private:
        void contentRequestDidFailWithConnectionError(CSServiceContentRequest<S>&, const RequestError& error) override
        {
            QV_LOG(S::kContentConnectionFailedLog, error.message.c_str());
            reportFailure(CSPreviewRawErrorTypeForConnectionFailure(error), error);
        }
        void contentRequestDidFailWithStatus(CSServiceContentRequest<S>&, uint64_t status,
                                             const std::optional<typename S::ErrorData>& errorData,
                                             const QJsonValue& jsonError) override
        {
            QV_LOG(S::kContentFailedLog, JsonDescribeValue(jsonError).toUtf8().constData());
            reportStatusFailure(S::kPreviewClass, status, errorData ? &*errorData : nullptr, jsonError);
        }
        void contentRequestDidComplete(CSServiceContentRequest<S>&, const QByteArray& data, const QString&) override
        {
            reportContent(data, QString());
        }
        void contentRequestActivityDidHappen(CSServiceContentRequest<S>&) override { reportActivity(); }

        CSServiceContentRequest<S> request_;
    };

    QString clientID_;
    QString clientSecret_;
};

} // namespace qv
