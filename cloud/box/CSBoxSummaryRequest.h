#pragma once
// The space of a Box account: "space_amount" and "space_used" of the user,
// no team figure, no drive type. Box's refresh here sends the client secret.

#include "cloud/box/CSBoxAboutRequest.h"
#include "cloud/requests/CSServiceSummaryRequest.h"

#include <memory>

namespace qv {

class CSBoxSummaryRequest final : public CSServiceSummaryRequest, private CSBoxAboutRequestDelegate {
public:
    CSBoxSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId, QString clientSecret,
                        dispatch::Clock& clock = dispatch::Clock::system())
        : CSServiceSummaryRequest(std::move(credentials), std::move(clientId), std::move(clientSecret), clock)
    {
    }
    ~CSBoxSummaryRequest() override { stopAboutRequest(); }

private:
    const char* className() const override { return "CSBoxSummaryRequest"; }
    QString serviceName() const override { return QStringLiteral("Box"); }
    CloudService service() const override { return CloudService::Box; }
    void startAboutRequest(const QString& accessToken) override;
    void stopAboutRequest() override;
    bool isAboutRequestRunning() const override { return static_cast<bool>(aboutRequest_); }

    void aboutRequestDidFailWithConnectionError(CSBoxAboutRequest& request, const RequestError& error) override;
    void aboutRequestDidFailWithErrorData(CSBoxAboutRequest& request,
                                          const std::optional<CSBoxErrorResponseData>& errorData,
                                          const QJsonValue& jsonError) override;
    void aboutRequestDidComplete(CSBoxAboutRequest& request, const CSBoxAboutResponseData& data) override;
    bool isCurrent(const CSBoxAboutRequest& request) const
    {
        return &request == aboutRequest_.get() && phase() == kPhaseAbout;
    }

    std::unique_ptr<CSBoxAboutRequest> aboutRequest_;
};

} // namespace qv
