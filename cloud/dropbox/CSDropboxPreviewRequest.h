#pragma once
// The preview of a Dropbox file on the cloud preview base: one download
// request (thumbnail, PDF or HTML preview, or the file, by the extension),
// the access token refreshed when refused.

#include "cloud/preview/CSPreviewRequest.h"

namespace qv {

class CSDropboxPreviewRequest final : public CSPreviewRequest {
public:
    CSDropboxPreviewRequest(std::shared_ptr<CSCredentials> credentials, QString clientID, QString clientSecret,
                            QString rootID, QString itemID, bool downloadable,
                            dispatch::Clock& clock = dispatch::Clock::system());

protected:
    // A download of the item's identifier, which is its path; the
    // downloadable flag does not matter to Dropbox.
    std::unique_ptr<CSPreviewRawRequestProtocol> factoryRawRequest(const QString& itemID, bool downloadable) override;
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest(const CSCredentials* credentials) override;

private:
    QString clientID_;
    QString clientSecret_;
    QString rootID_;
};

} // namespace qv
