#pragma once
// The deletion of one Box item: "/2.0/folders/<id>?recursive=true" for a
// folder, "/2.0/files/<id>" for a file.

#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/requests/CSItemDeleteRequest.h"

namespace qv {

class CSBoxItemsDeleteRequest;

class CSBoxItemsDeleteRequestDelegate {
public:
    virtual ~CSBoxItemsDeleteRequestDelegate() = default;
    virtual void itemsDeleteRequestDidFailWithConnectionError(CSBoxItemsDeleteRequest& request,
                                                              const RequestError& error) = 0;
    // waitTime: the reply's "Retry-After" in seconds, 0 without one.
    virtual void itemsDeleteRequestDidFailWithErrorData(CSBoxItemsDeleteRequest& request,
                                                        const CSBoxErrorResponseData& errorData, double waitTime) = 0;
    virtual void itemsDeleteRequestDidComplete(CSBoxItemsDeleteRequest& request) = 0;
};

class CSBoxItemsDeleteRequest final : public CSItemDeleteRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    CSBoxItemsDeleteRequest(uint64_t requestTag, QString itemID, bool isDir)
        : CSItemDeleteRequest(requestTag, std::move(itemID)), isDir_(isDir)
    {
    }

    bool isDir() const { return isDir_; }
    CSBoxItemsDeleteRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSBoxItemsDeleteRequestDelegate* delegate) { delegate_ = delegate; }
    void dispose() { delegate_ = nullptr; }

private:
    const char* alreadyRunningText() const override
    {
        return "Box folders/files/delete request connection is already running";
    }
    QString deleteUrl() const override;
    void deleteDidComplete() override;
    void deleteDidFailWithStatus(const Reply& reply, double waitTime) override;
    void deleteDidFailWithConnectionError(const RequestError& error) override;

    bool isDir_;
    CSBoxItemsDeleteRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
