#pragma once
// How much of the account is used and allocated: one POST without a body to
// "/2/users/get_space_usage" on the account-API host. Main thread only; the
// delegate (not owned) hears once per start and may destroy the request
// inside its call.

#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/requests/CSJsonEndpointRequest.h"
#include "platform/core/RequestError.h"

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

struct CSDropboxSpaceUsageResponseData {
    uint64_t used = 0;       // "used"
    uint64_t usedByTeam = 0; // "used" of "allocation" (a team's space; 0 for an individual account)
    uint64_t allocated = 0;  // "allocated" of "allocation"

    // Nothing unless the reply is a dictionary.
    static std::optional<CSDropboxSpaceUsageResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSDropboxSpaceUsageRequest;

class CSDropboxSpaceUsageRequestDelegate {
public:
    virtual ~CSDropboxSpaceUsageRequestDelegate() = default;
    virtual void spaceUsageRequestDidComplete(CSDropboxSpaceUsageRequest& request,
                                              const CSDropboxSpaceUsageResponseData& data) = 0;
    // errorData: the status and headers of a reply other than 200; nothing
    // for a 200 whose reply is no dictionary.
    virtual void spaceUsageRequestDidFail(CSDropboxSpaceUsageRequest& request,
                                          const std::optional<CSDropboxHttpErrorResponseData>& errorData,
                                          const QJsonValue& jsonError) = 0;
    virtual void spaceUsageRequestDidFailWithConnectionError(CSDropboxSpaceUsageRequest& request,
                                                             const RequestError& error) = 0;
};

inline constexpr const char* kCSDropboxSpaceUsageRequestErrorDomain = "CSDropboxSpaceUsageRequestError";

class CSDropboxSpaceUsageRequest final : private CSJsonEndpointRequest {
public:
    explicit CSDropboxSpaceUsageRequest(QString accessToken);
    ~CSDropboxSpaceUsageRequest() override;
    CSDropboxSpaceUsageRequest(const CSDropboxSpaceUsageRequest&) = delete;
    CSDropboxSpaceUsageRequest& operator=(const CSDropboxSpaceUsageRequest&) = delete;

    void start();
    // No delegate call follows.
    void stop();

    CSDropboxSpaceUsageRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSDropboxSpaceUsageRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    QString accessToken_;
    CSDropboxSpaceUsageRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
