#pragma once
// Runs a service sign-in for a new account of that service and enters the
// result into the account list: a new account, or new credentials for the
// user's existing one. Main thread only.

#include "cloud/accounts/CSAuthRequest.h"

#include <memory>

namespace qv {

class CSAccount;
class CSAccountList;
class CloudSourceAuthRequest;

class CloudSourceAuthRequestDelegate {
public:
    virtual ~CloudSourceAuthRequestDelegate() = default;
    virtual void cloudSourceAuthRequestDidFinish(CloudSourceAuthRequest& request, bool isError) = 0;
};

class CloudSourceAuthRequest final : public std::enable_shared_from_this<CloudSourceAuthRequest>,
                                     private CSAuthRequestDelegate {
public:
    // The list is not owned; its owner outlives the request or stops it first.
    CloudSourceAuthRequest(std::shared_ptr<CSAccount> account, CSAccountList* accountList);
    ~CloudSourceAuthRequest() override;
    CloudSourceAuthRequest(const CloudSourceAuthRequest&) = delete;
    CloudSourceAuthRequest& operator=(const CloudSourceAuthRequest&) = delete;

    void start();
    void stop();
    bool isStopped() const { return isStopped_; }
    // Why the last sign-in failed, when it did.
    const RequestError& lastError() const { return lastError_; }
    CloudSourceAuthRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudSourceAuthRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void dropRawRequest();
    void finish(bool isError);

    void requestDidAuthorize(CSAuthRequestProtocol& request, const QString& userID, const QString& userName,
                             const QString& rootID, std::shared_ptr<CSCredentials> credentials) override;
    void requestDidFailToAuthorize(CSAuthRequestProtocol& request, const RequestError& error) override;

    std::shared_ptr<CSAccount> account_;
    CSAccountList* accountList_;
    bool isStopped_ = false;
    std::shared_ptr<CSAuthRequestProtocol> rawRequest_;
    CloudSourceAuthRequestDelegate* delegate_ = nullptr;
    RequestError lastError_;
};

} // namespace qv
