#pragma once
// Deleting collected OneDrive items on the cloud deletion base: one delete
// per item, 5 every 1.25 s, rate limits waited out with 5 s and 10 tries; a
// refused token is refreshed without the client secret.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/deletion/CSDeletionRequest.h"

namespace qv {

class CSOneDriveDeletionRequest final : public CSDeletionRequest {
public:
    CSOneDriveDeletionRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId, QString clientSecret,
                         std::vector<CSDeletionRequestItem> items, QString permissionID,
                         dispatch::Clock& clock = dispatch::Clock::system());

    const QString& permissionID() const { return permissionID_; }
    // The error of a service's refusal: "OneDrive deletion request received error from server: <message>".
    static RequestError errorServerWithErrorMessage(const QString& message);

protected:
    std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t requestTag,
                                                                    const CSDeletionRequestItem& item) override;
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest() override;

private:
    QString clientId_;
    QString clientSecret_;
    QString permissionID_; // kept; OneDrive deletes by identifier alone
};

} // namespace qv
