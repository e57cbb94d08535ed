#pragma once
// Asks the service for an account's quota. The service's failures become
// the result codes the cloud error presenter shows: 6 connection lost,
// 7 authorisation (the account's credentials are cleared; also when the
// account can make no summary request), 9 internal server error, 10 API
// error. Reports from the main queue; nothing after stop. Main thread only.

#include "cloud/summary/CSSummaryRequest.h"

#include <memory>

namespace qv {

class CSAccount;
class CloudSourceSummaryRequest;

class CloudSourceSummaryRequestDelegate {
public:
    virtual ~CloudSourceSummaryRequestDelegate() = default;
    virtual void cloudSourceSummaryRequestDidComplete(CloudSourceSummaryRequest& request, uint64_t totalBytes,
                                                      uint64_t usedBytes, uint64_t teamUsedBytes,
                                                      const QString& permissionID, const QString& driveType) = 0;
    virtual void cloudSourceSummaryRequestDidFail(CloudSourceSummaryRequest& request, uint64_t result) = 0;
};

class CloudSourceSummaryRequest final : public std::enable_shared_from_this<CloudSourceSummaryRequest>,
                                        private CSSummaryRequestDelegate {
public:
    explicit CloudSourceSummaryRequest(std::shared_ptr<CSAccount> account);
    ~CloudSourceSummaryRequest() override;
    CloudSourceSummaryRequest(const CloudSourceSummaryRequest&) = delete;
    CloudSourceSummaryRequest& operator=(const CloudSourceSummaryRequest&) = delete;

    void start();
    void stop();
    const std::shared_ptr<CSAccount>& account() const { return account_; }
    CloudSourceSummaryRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudSourceSummaryRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void resetRawRequest();
    void reportFailure(uint64_t result);

    void summaryRequestDidReauthorize(CSSummaryRequestProtocol& request,
                                      std::shared_ptr<CSCredentials> credentials) override;
    void summaryRequestDidComplete(CSSummaryRequestProtocol& request, uint64_t totalSpace, uint64_t usedSpace,
                                   uint64_t teamUsedSpace, const QString& permissionID,
                                   const QString& driveType) override;
    void summaryRequestDidFail(CSSummaryRequestProtocol& request, const RequestError& error,
                               uint64_t errorType) override;

    std::shared_ptr<CSAccount> account_;
    std::shared_ptr<CSSummaryRequestProtocol> rawRequest_;
    CloudSourceSummaryRequestDelegate* delegate_ = nullptr;
    bool isStopped_ = false;
};

} // namespace qv
