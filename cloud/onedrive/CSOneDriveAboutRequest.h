#pragma once
// The drive of a OneDrive account: "/v1.0/me/drive", its "quota" ("total",
// "used") and "driveType". A reply without "quota" cannot be used.

#include "cloud/onedrive/CSOneDriveErrorResponseData.h"
#include "cloud/requests/CSJsonEndpointRequest.h"

#include <cstdint>
#include <optional>

namespace qv {

struct CSOneDriveAboutResponseData {
    uint64_t quotaTotal = 0; // bytes
    uint64_t quotaUsed = 0;
    QString driveType;       // null when absent

    // Something for a JSON object with a "quota" object only.
    static std::optional<CSOneDriveAboutResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSOneDriveAboutRequest;

class CSOneDriveAboutRequestDelegate {
public:
    virtual ~CSOneDriveAboutRequestDelegate() = default;
    virtual void aboutRequestDidFailWithConnectionError(CSOneDriveAboutRequest& request,
                                                        const RequestError& error) = 0;
    // No error data for a 200 reply that could not be used.
    virtual void aboutRequestDidFailWithErrorData(CSOneDriveAboutRequest& request,
                                                  const std::optional<CSOneDriveErrorResponseData>& errorData,
                                                  const QJsonValue& jsonError) = 0;
    virtual void aboutRequestDidComplete(CSOneDriveAboutRequest& request, const CSOneDriveAboutResponseData& data) = 0;
};

class CSOneDriveAboutRequest final : public CSJsonEndpointRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    explicit CSOneDriveAboutRequest(QString accessToken) : accessToken_(std::move(accessToken)) {}

    void start();
    void stop() { stopConnection(); }
    CSOneDriveAboutRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSOneDriveAboutRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    QString accessToken_;
    CSOneDriveAboutRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
