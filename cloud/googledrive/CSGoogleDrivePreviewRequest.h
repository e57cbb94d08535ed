#pragma once
// The content of one Google Drive file for a preview through the preview
// base: the file's bytes, or a PDF export of a document native to Drive
// (extension "pdf"); a refused token is refreshed once a minute.

#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/preview/CSPreviewRequest.h"

#include <QJsonValue>

#include <optional>

namespace qv {

class CSGoogleDrivePreviewRequest final : public CSPreviewRequest {
public:
    CSGoogleDrivePreviewRequest(std::shared_ptr<CSCredentials> credentials, QString clientID, QString clientSecret,
                                QString itemID, bool downloadable,
                                dispatch::Clock& clock = dispatch::Clock::system());

    // The base's raw error type of a failed download or export.
    static uint64_t rawErrorType(int status, const std::optional<CSGoogleDriveErrorResponseData>& errorData);

protected:
    std::unique_ptr<CSPreviewRawRequestProtocol> factoryRawRequest(const QString& itemID, bool downloadable) override;
    bool supportsTokenRefresh() const override { return true; }
    // Null unless the credentials are an access-token pair.
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest(const CSCredentials* credentials) override;

private:
    QString clientID_;
    QString clientSecret_;
};

} // namespace qv
