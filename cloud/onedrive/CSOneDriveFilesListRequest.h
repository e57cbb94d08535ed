#pragma once
// One page of a OneDrive folder: "/v1.0/me/drive/items/<id>/children" (the
// root's for an empty identifier) with the fields the scan reads, or the
// service's next link as it stands. Rate limits are waited out
// (CSPagedListingRequest).
//
// The token goes only to the configured Graph host: a page whose next link
// names another scheme, host or port fails (no error data) instead of
// handing the link on.

#include "cloud/onedrive/CSOneDriveErrorResponseData.h"
#include "cloud/onedrive/CSOneDriveFilesListResponseData.h"
#include "cloud/requests/CSPagedListingRequest.h"

#include <memory>
#include <optional>

namespace qv {

class CSOneDriveFilesListRequest;

class CSOneDriveFilesListRequestDelegate {
public:
    virtual ~CSOneDriveFilesListRequestDelegate() = default;
    virtual void filesListRequestDidFailWithConnectionError(CSOneDriveFilesListRequest& request,
                                                            const RequestError& error) = 0;
    // No error data for a 200 reply that could not be used.
    virtual void filesListRequestDidFailWithErrorData(CSOneDriveFilesListRequest& request,
                                                      const std::optional<CSOneDriveErrorResponseData>& errorData,
                                                      const QJsonValue& jsonError) = 0;
    virtual void filesListRequestDidComplete(CSOneDriveFilesListRequest& request,
                                             std::shared_ptr<const CSOneDriveFilesListResponseData> items,
                                             const QString& nextLink) = 0;
    virtual void filesListRequestDidPause(CSOneDriveFilesListRequest& request) = 0;
    virtual void filesListRequestDidRetry(CSOneDriveFilesListRequest& request) = 0;
};

class CSOneDriveFilesListRequest final : public CSPagedListingRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    CSOneDriveFilesListRequest(QString dirID, uint64_t parentTag, QString nextLink,
                               dispatch::Clock& clock = dispatch::Clock::system());

    const QString& dirID() const { return dirID_; }
    uint64_t parentTag() const { return parentTag_; }
    const QString& nextLink() const { return nextLink_; }
    CSOneDriveFilesListRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSOneDriveFilesListRequestDelegate* delegate) { delegate_ = delegate; }

private:
    const char* alreadyRunningText() const override
    {
        return "OneDrive files list request connection is already running";
    }
    QString pageUrl() const override;
    HttpParams pageParams() const override;
    void logRateLimitWait(double seconds) const override;
    void pageDidArrive(const Reply& reply) override;
    void pageDidFailWithStatus(const Reply& reply) override;
    void pageDidFailWithConnectionError(const RequestError& error, const QByteArray& rawResponseData) override;
    void pageDidPause() override;
    void pageDidRetry() override;

    QString dirID_;
    uint64_t parentTag_;
    QString nextLink_;
    CSOneDriveFilesListRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
