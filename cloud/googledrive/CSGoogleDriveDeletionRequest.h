#pragma once
// Deletes collected Google Drive items through the deletion base: five
// requests a bunch every 1.25 s, rate-limit waits of the service's
// Retry-After (else 5 s) up to ten times, a refused token refreshed once a
// minute. Each item goes as a CSGoogleDriveFilesDeleteRequest, which removes
// one parent of a multi-parent copy, the user's permission on a shared item,
// or the item itself.

#include "cloud/deletion/CSDeletionRequest.h"
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"

#include <optional>

namespace qv {

inline constexpr const char* kCSGoogleDriveDeletionRequestErrorDomain = "CSGoogleDriveDeletionRequestError";

class CSGoogleDriveDeletionRequest final : public CSDeletionRequest {
public:
    static constexpr uint64_t kBunchSize = 5;
    static constexpr double kBunchTimeInterval = 1.25;
    static constexpr double kRetryTimeout = 5.0;
    static constexpr uint64_t kRetryCount = 10;

    CSGoogleDriveDeletionRequest(std::shared_ptr<CSCredentials> credentials, QString clientId, QString clientSecret,
                                 std::vector<CSDeletionRequestItem> items, QString permissionID,
                                 dispatch::Clock& clock = dispatch::Clock::system());

    const QString& permissionID() const { return permissionID_; }

    // The base's raw error type of a failed delete (0: the connection dropped).
    static uint64_t rawErrorType(const std::optional<CSGoogleDriveErrorResponseData>& errorData);

protected:
    std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t requestTag,
                                                                    const CSDeletionRequestItem& item) override;
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest() override;

private:
    QString clientId_;
    QString clientSecret_;
    QString permissionID_;
};

} // namespace qv
