#pragma once
// The deletion of Dropbox items by path: one delete_v2 per item on the cloud
// deletion base, in bunches of 5 every 1.25 s, rate limits waited out 5 s (or
// the service's Retry-After) at a time, ten times at most, and the access
// token refreshed when refused.

#include "cloud/deletion/CSDeletionRequest.h"

namespace qv {

class CSDropboxDeletionRequest final : public CSDeletionRequest {
public:
    static constexpr double kBunchTimeInterval = 1.25;
    static constexpr uint64_t kBunchSize = 5;
    static constexpr double kRetryTimeout = 5.0;
    static constexpr uint64_t kRetryCount = 10;

    CSDropboxDeletionRequest(std::shared_ptr<CSCredentials> credentials, QString clientID, QString clientSecret,
                             QString rootID, std::vector<CSDeletionRequestItem> items,
                             dispatch::Clock& clock = dispatch::Clock::system());

protected:
    // A delete_v2 of the item's identifier, which is its path.
    std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t requestTag,
                                                                    const CSDeletionRequestItem& item) override;
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest() override;

private:
    QString clientID_;
    QString clientSecret_;
    QString rootID_;
};

} // namespace qv
