#pragma once
// The deletion of one OneDrive item: "/v1.0/me/drive/items/<id>".

#include "cloud/onedrive/CSOneDriveErrorResponseData.h"
#include "cloud/requests/CSItemDeleteRequest.h"

namespace qv {

class CSOneDriveFilesDeleteRequest;

class CSOneDriveFilesDeleteRequestDelegate {
public:
    virtual ~CSOneDriveFilesDeleteRequestDelegate() = default;
    virtual void filesDeleteRequestDidFailWithConnectionError(CSOneDriveFilesDeleteRequest& request,
                                                              const RequestError& error) = 0;
    // waitTime: the reply's "Retry-After" in seconds, 0 without one.
    virtual void filesDeleteRequestDidFailWithErrorData(CSOneDriveFilesDeleteRequest& request,
                                                        const CSOneDriveErrorResponseData& errorData,
                                                        double waitTime) = 0;
    virtual void filesDeleteRequestDidComplete(CSOneDriveFilesDeleteRequest& request) = 0;
};

class CSOneDriveFilesDeleteRequest final : public CSItemDeleteRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    CSOneDriveFilesDeleteRequest(uint64_t requestTag, QString itemID)
        : CSItemDeleteRequest(requestTag, std::move(itemID))
    {
    }

    CSOneDriveFilesDeleteRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSOneDriveFilesDeleteRequestDelegate* delegate) { delegate_ = delegate; }
    void dispose() { delegate_ = nullptr; }

private:
    const char* alreadyRunningText() const override
    {
        return "OneDrive files/delete request connection is already running";
    }
    QString deleteUrl() const override;
    void deleteDidComplete() override;
    void deleteDidFailWithStatus(const Reply& reply, double waitTime) override;
    void deleteDidFailWithConnectionError(const RequestError& error) override;

    CSOneDriveFilesDeleteRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
