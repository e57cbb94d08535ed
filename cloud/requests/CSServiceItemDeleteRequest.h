#pragma once
// The deletion of one item of Box or OneDrive (S, a service description such
// as CSBoxService): S::deleteUrl names the address, S's error data classifies
// a refusal, and a dropped connection becomes the code-1 error of the domain
// "<S::kDeleteClass>Error" with the text of that class's table. The services'
// named classes (CSBoxItemsDeleteRequest, CSOneDriveFilesDeleteRequest) are
// this template and nothing more.
//
// Main thread only; each delegate call is the request's last act.

#include "cloud/requests/CSItemDeleteRequest.h"
#include "cloud/requests/CSServiceRequestSupport.h"

namespace qv {

template <class S>
class CSServiceItemDeleteRequest;

template <class S>
class CSServiceItemDeleteRequestDelegate {
public:
    virtual ~CSServiceItemDeleteRequestDelegate() = default;
    virtual void deleteRequestDidFailWithConnectionError(CSServiceItemDeleteRequest<S>& request,
                                                         const RequestError& error) = 0;
    // waitTime: the reply's "Retry-After" in seconds, 0 without one.
    virtual void deleteRequestDidFailWithErrorData(CSServiceItemDeleteRequest<S>& request,
                                                   const typename S::ErrorData& errorData, double waitTime) = 0;
    virtual void deleteRequestDidComplete(CSServiceItemDeleteRequest<S>& request) = 0;
};

template <class S>
class CSServiceItemDeleteRequest : public CSItemDeleteRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    // isDir: whether the item is a folder (services that address folders
    // apart use it).
    CSServiceItemDeleteRequest(uint64_t requestTag, QString itemID, bool isDir = false)
        : CSItemDeleteRequest(requestTag, std::move(itemID)), isDir_(isDir)
    {
    }

    bool isDir() const { return isDir_; }
    CSServiceItemDeleteRequestDelegate<S>* delegate() const { return delegate_; }
    void setDelegate(CSServiceItemDeleteRequestDelegate<S>* delegate) { delegate_ = delegate; }
    void dispose() { delegate_ = nullptr; }

private:
    const char* alreadyRunningText() const override { return S::kDeleteAlreadyRunning; }
    QString deleteUrl() const override { return S::deleteUrl(itemID(), isDir_); }
    void deleteDidComplete() override
    {
        if (auto* delegate = delegate_)
            delegate->deleteRequestDidComplete(*this);
    }
    void deleteDidFailWithStatus(const Reply& reply, double waitTime) override
    {
        if (auto* delegate = delegate_)
            delegate->deleteRequestDidFailWithErrorData(
                *this, S::ErrorData::dataWithJsonResponse(reply.response, uint64_t(reply.status)), waitTime);
    }
    void deleteDidFailWithConnectionError(const RequestError& error) override
    {
        if (auto* delegate = delegate_)
            delegate->deleteRequestDidFailWithConnectionError(*this, CSServiceConnectionError(S::kDeleteClass, error));
    }

    bool isDir_;
    CSServiceItemDeleteRequestDelegate<S>* delegate_ = nullptr;
};

} // namespace qv
