/*
 * Carries one helper request from filing to unfiling. Registration obtains the helper, draws an
 * identifier and files the request with its context; the start then goes out through
 * startUnlessStopped, and unregistering clears the identifier and the helper again. One mutex
 * orders these steps against stop(), so a stop either prevents the start or follows it to the
 * helper. Progress has its own mutex, so reports are taken in even while a registration or a send
 * holds the first.
 */
#include "engine/admin/FileProxyRequest.h"

#include "engine/tasks/ProgressCounterProtocol.h"

#include <algorithm>
#include <atomic>

namespace qv {

namespace {
std::atomic<uint64_t> lastRequestID{0};
}

uint64_t FileProxyRequest::nextRequestID()
{
    // fetch_add returns the value before the addition, so the first identifier is 1 and 0 stays
    // free to mean not registered.
    return lastRequestID.fetch_add(1, std::memory_order_relaxed) + 1;
}

FileProxyRequest::FileProxyRequest(std::weak_ptr<FileProxyRequestContext> context)
    : proxyContext_(std::move(context))
{
}

std::shared_ptr<AdminHelperProtocol> FileProxyRequest::registerWithProxy(bool* outWasCanceled)
{
    if (outWasCanceled)
        *outWasCanceled = false;
    const std::shared_ptr<FileProxyRequestContext> context = proxyContext_.lock();
    if (!context)
        return nullptr;
    std::lock_guard lock(generalControlMutex_);
    if (requestID_.load(std::memory_order_relaxed) != 0)
        return adminHelper_; // registered once only
    std::shared_ptr<AdminHelperProtocol> helper = context->acquireAdmin(outWasCanceled);
    if (!helper)
        return nullptr;
    adminHelper_ = helper;
    // Stored before filing, because the context files the request under requestID().
    requestID_.store(nextRequestID(), std::memory_order_release);
    context->atomicRegisterRestrictedRequest(shared_from_this());
    // A stop of the context that walked its registry before this was filed.
    if (context->atomicRestrictedRequestsStopped(tag()))
        stopRequested_ = true;
    return helper;
}

bool FileProxyRequest::startUnlessStopped(const std::function<void(AdminHelperProtocol&, uint64_t)>& send)
{
    std::lock_guard lock(generalControlMutex_);
    const uint64_t id = requestID_.load(std::memory_order_relaxed);
    if (stopRequested_ || !adminHelper_ || id == 0)
        return false;
    send(*adminHelper_, id);
    started_ = true;
    return true;
}

void FileProxyRequest::unregisterWithProxy()
{
    const std::shared_ptr<FileProxyRequestContext> context = proxyContext_.lock();
    std::lock_guard lock(generalControlMutex_);
    // Unfiled while the identifier still stands, since the context removes the request under it;
    // only then is it set to 0.
    if (requestID_.load(std::memory_order_relaxed) != 0 && context)
        context->atomicUnregisterRestrictedRequest(shared_from_this());
    requestID_.store(0, std::memory_order_release);
    adminHelper_.reset();
    started_ = false;
}

void FileProxyRequest::stop()
{
    std::lock_guard lock(generalControlMutex_);
    stopRequested_ = true;
    const uint64_t id = requestID_.load(std::memory_order_relaxed);
    // Before the start was sent only the flag is set, and startUnlessStopped then refuses.
    if (adminHelper_ && id != 0 && started_)
        sendStop(*adminHelper_, id);
}

void FileProxyRequest::atomicallyUpdateAbsoluteProgressCount(uint64_t absoluteCount, double relativeProgress)
{
    const std::shared_ptr<FileProxyRequestContext> context = proxyContext_.lock();
    if (!context)
        return;
    ProgressCounterProtocol* counter = context->progressCounter();
    if (!counter)
        return;
    // The helper's reports may arrive in any order: the counter only grows.
    std::lock_guard lock(progressMutex_);
    // Only the growth is passed on: reports of 10, 30 and 20 add 10, 20 and nothing.
    if (absoluteCount > absProgressCount_) {
        counter->atomicallyUpdateAbsoluteProgressWithIncrement(absoluteCount - absProgressCount_);
        absProgressCount_ = absoluteCount;
    }
    if (relativeProgress > relProgress_) {
        counter->atomicallyUpdateRelativeProgressWithIncrement(relativeProgress - relProgress_);
        relProgress_ = relativeProgress;
    }
}

void FileProxyRequest::atomicallyUpdateRemovedSoFar(const AdminRemovedSoFar& removed)
{
    std::lock_guard lock(progressMutex_);
    // Each figure keeps its own maximum, so the pair may combine two reports.
    removedSoFar_.entries = std::max(removedSoFar_.entries, removed.entries);
    removedSoFar_.bytes = std::max(removedSoFar_.bytes, removed.bytes);
}

AdminRemovedSoFar FileProxyRequest::removedSoFar()
{
    std::lock_guard lock(progressMutex_);
    return removedSoFar_;
}

} // namespace qv
