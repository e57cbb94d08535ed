#pragma once
// The space of a Box account: "/2.0/users/me" with "space_amount" and
// "space_used".

#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/requests/CSJsonEndpointRequest.h"

#include <cstdint>
#include <optional>

namespace qv {

struct CSBoxAboutResponseData {
    uint64_t amount = 0; // bytes
    uint64_t used = 0;

    // Something for a JSON object only.
    static std::optional<CSBoxAboutResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSBoxAboutRequest;

class CSBoxAboutRequestDelegate {
public:
    virtual ~CSBoxAboutRequestDelegate() = default;
    virtual void aboutRequestDidFailWithConnectionError(CSBoxAboutRequest& request, const RequestError& error) = 0;
    // No error data for a 200 reply that could not be read.
    virtual void aboutRequestDidFailWithErrorData(CSBoxAboutRequest& request,
                                                  const std::optional<CSBoxErrorResponseData>& errorData,
                                                  const QJsonValue& jsonError) = 0;
    virtual void aboutRequestDidComplete(CSBoxAboutRequest& request, const CSBoxAboutResponseData& data) = 0;
};

class CSBoxAboutRequest final : public CSJsonEndpointRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    explicit CSBoxAboutRequest(QString accessToken) : accessToken_(std::move(accessToken)) {}

    void start();
    void stop() { stopConnection(); }
    CSBoxAboutRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSBoxAboutRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    QString accessToken_;
    CSBoxAboutRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
