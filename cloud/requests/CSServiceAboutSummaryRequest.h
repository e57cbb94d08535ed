#pragma once
// The space summary of a Box or OneDrive account (S, a service description
// such as CSBoxService) from its about request: S::summaryOf turns the reply
// into total, used and drive type (no team figure, no permission). The
// refresh, phases and errors are CSServiceSummaryRequest's. The services'
// named classes (CSBoxSummaryRequest, CSOneDriveSummaryRequest) are this
// template and nothing more.

#include "cloud/requests/CSServiceAboutRequest.h"
#include "cloud/requests/CSServiceSummaryRequest.h"

#include <memory>

namespace qv {

template <class S>
class CSServiceAboutSummaryRequest : public CSServiceSummaryRequest, private CSServiceAboutRequestDelegate<S> {
public:
    CSServiceAboutSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                                 QString clientSecret, dispatch::Clock& clock = dispatch::Clock::system())
        : CSServiceSummaryRequest(std::move(credentials), std::move(clientId), std::move(clientSecret), clock)
    {
    }
    ~CSServiceAboutSummaryRequest() override { stopAboutRequest(); }

private:
    using AboutRequest = typename S::AboutRequest;

    const char* className() const override { return S::kSummaryClass; }
    QString serviceName() const override { return QString::fromLatin1(S::kCloudName); }
    CloudService service() const override { return S::kService; }
    void startAboutRequest(const QString& accessToken) override
    {
        aboutRequest_ = std::make_unique<AboutRequest>(accessToken);
        aboutRequest_->setDelegate(this);
        aboutRequest_->start();
    }
    void stopAboutRequest() override
    {
        if (!aboutRequest_)
            return;
        aboutRequest_->setDelegate(nullptr);
        aboutRequest_->stop();
        aboutRequest_.reset();
    }
    bool isAboutRequestRunning() const override { return static_cast<bool>(aboutRequest_); }

    void aboutRequestDidFailWithConnectionError(AboutRequest& request, const RequestError& error) override
    {
        if (isCurrent(request))
            aboutDidFailWithConnectionError(error);
    }
    void aboutRequestDidFailWithErrorData(AboutRequest& request, const std::optional<typename S::ErrorData>& errorData,
                                          const QJsonValue& jsonError) override
    {
        if (isCurrent(request))
            aboutDidFailWithErrorData(errorData ? &*errorData : nullptr, jsonError);
    }
    void aboutRequestDidComplete(AboutRequest& request, const typename S::AboutResponseData& data) override
    {
        if (!isCurrent(request))
            return;
        const auto [total, used, driveType] = S::summaryOf(data);
        aboutDidComplete(total, used, driveType);
    }
    bool isCurrent(const AboutRequest& request) const
    {
        return &request == aboutRequest_.get() && phase() == kPhaseAbout;
    }

    std::unique_ptr<AboutRequest> aboutRequest_;
};

} // namespace qv
