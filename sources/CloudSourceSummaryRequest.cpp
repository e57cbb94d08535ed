/*
 * Runs one service request at a time for an account and passes its outcome to the delegate. Each
 * callback is checked against the current service request, so reports from a replaced or stopped
 * one are dropped. A finished request is released before the delegate is told, which lets the
 * delegate call start() again from its callback.
 */
#include "sources/CloudSourceSummaryRequest.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

namespace qv {

CloudSourceSummaryRequest::CloudSourceSummaryRequest(std::shared_ptr<CSAccount> account) : account_(std::move(account))
{
}

CloudSourceSummaryRequest::~CloudSourceSummaryRequest()
{
    resetRawRequest();
}

void CloudSourceSummaryRequest::resetRawRequest()
{
    if (!rawRequest_)
        return;
    // Moving the pointer out empties rawRequest_ first, so a report made during stop() fails the
    // identity check in the callbacks.
    std::shared_ptr<CSSummaryRequestProtocol> request = std::move(rawRequest_);
    request->stop();
    request->setDelegate(nullptr);
    // The service request may be reporting from inside its own call.
    releaseFromEventLoop(request);
}

void CloudSourceSummaryRequest::start()
{
    resetRawRequest();
    isStopped_ = false;
    std::shared_ptr<CSSummaryRequestProtocol> request = account_ ? account_->factorySummaryRequest() : nullptr;
    if (!request) {
        reportFailure(kCloudSourceResultAuthorization);
        return;
    }
    // Set before start(), since the callbacks compare against it. The local reference keeps the
    // service request alive if it reports and is released during start().
    rawRequest_ = request;
    request->setDelegate(this);
    request->start();
}

void CloudSourceSummaryRequest::stop()
{
    isStopped_ = true;
    resetRawRequest();
}

void CloudSourceSummaryRequest::reportFailure(uint64_t result)
{
    // The failure is posted so that start() returns before the delegate hears of it. By then this
    // object may be gone or stopped, and both cases are silent.
    std::weak_ptr<CloudSourceSummaryRequest> weak = weak_from_this();
    dispatch::Queue::main().async([weak, result] {
        auto self = weak.lock();
        if (self && !self->isStopped_ && self->delegate_)
            self->delegate_->cloudSourceSummaryRequestDidFail(*self, result);
    });
}

void CloudSourceSummaryRequest::summaryRequestDidReauthorize(CSSummaryRequestProtocol& request,
                                                             std::shared_ptr<CSCredentials> credentials)
{
    // Renewed credentials go to the account while the request carries on.
    if (&request == rawRequest_.get())
        account_->setCredentials(std::move(credentials));
}

void CloudSourceSummaryRequest::summaryRequestDidComplete(CSSummaryRequestProtocol& request, uint64_t totalSpace,
                                                          uint64_t usedSpace, uint64_t teamUsedSpace,
                                                          const QString& permissionID, const QString& driveType)
{
    if (&request != rawRequest_.get())
        return;
    // The delegate may drop the last owner of this object during the call. lock() gives null,
    // where shared_from_this() would throw, if there is no shared owner.
    const auto keep = weak_from_this().lock();
    resetRawRequest();
    if (delegate_)
        delegate_->cloudSourceSummaryRequestDidComplete(*this, totalSpace, usedSpace, teamUsedSpace, permissionID,
                                                        driveType);
}

void CloudSourceSummaryRequest::summaryRequestDidFail(CSSummaryRequestProtocol& request, const RequestError& error,
                                                      uint64_t errorType)
{
    if (&request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    resetRawRequest();
    // The service's error type becomes a result code before the delegate is called, with the
    // account at hand because an authorisation failure affects its credentials.
    const uint64_t result = CloudSourceResultForErrorType(account_.get(), errorType);
    QV_LOG("Summary request failed with error: %s", error.message.c_str());
    if (delegate_)
        delegate_->cloudSourceSummaryRequestDidFail(*this, result);
}

} // namespace qv
