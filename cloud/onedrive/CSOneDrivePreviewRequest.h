#pragma once
// Previewing a OneDrive file on the cloud preview base: its content through
// "/v1.0/me/drive/items/<id>/content"; a refused token is refreshed without
// the client secret.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/preview/CSPreviewRequest.h"

namespace qv {

class CSOneDrivePreviewRequest final : public CSPreviewRequest {
public:
    CSOneDrivePreviewRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientID, QString clientSecret,
                        QString itemID, bool downloadable, dispatch::Clock& clock = dispatch::Clock::system());

protected:
    std::unique_ptr<CSPreviewRawRequestProtocol> factoryRawRequest(const QString& itemID, bool downloadable) override;
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest(const CSCredentials* credentials) override;

private:
    QString clientID_;
    QString clientSecret_;
};

} // namespace qv
