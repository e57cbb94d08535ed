#pragma once
// The space of a OneDrive account: the drive's quota ("total", "used") and
// its "driveType"; no team figure. The refresh sends no client secret.

#include "cloud/onedrive/CSOneDriveAboutRequest.h"
#include "cloud/requests/CSServiceSummaryRequest.h"

#include <memory>

namespace qv {

class CSOneDriveSummaryRequest final : public CSServiceSummaryRequest, private CSOneDriveAboutRequestDelegate {
public:
    CSOneDriveSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId, QString clientSecret,
                        dispatch::Clock& clock = dispatch::Clock::system())
        : CSServiceSummaryRequest(std::move(credentials), std::move(clientId), std::move(clientSecret), clock)
    {
    }
    ~CSOneDriveSummaryRequest() override { stopAboutRequest(); }

private:
    const char* className() const override { return "CSOneDriveSummaryRequest"; }
    QString serviceName() const override { return QStringLiteral("OneDrive"); }
    CloudService service() const override { return CloudService::OneDrive; }
    void startAboutRequest(const QString& accessToken) override;
    void stopAboutRequest() override;
    bool isAboutRequestRunning() const override { return static_cast<bool>(aboutRequest_); }

    void aboutRequestDidFailWithConnectionError(CSOneDriveAboutRequest& request, const RequestError& error) override;
    void aboutRequestDidFailWithErrorData(CSOneDriveAboutRequest& request,
                                          const std::optional<CSOneDriveErrorResponseData>& errorData,
                                          const QJsonValue& jsonError) override;
    void aboutRequestDidComplete(CSOneDriveAboutRequest& request, const CSOneDriveAboutResponseData& data) override;
    bool isCurrent(const CSOneDriveAboutRequest& request) const
    {
        return &request == aboutRequest_.get() && phase() == kPhaseAbout;
    }

    std::unique_ptr<CSOneDriveAboutRequest> aboutRequest_;
};

} // namespace qv
