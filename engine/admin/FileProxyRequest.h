#pragma once
// The application's side of one request that runs inside Varnholt. A
// restricted-folder task is one: it obtains the helper through its context
// (the scan or deletion request), draws an identifier, files itself with the
// context so the context can poll and stop it, forwards the helper's progress
// into the context's counter, and unfiles itself when the helper answered.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class FileProxyRequest;
class ProgressCounterProtocol;

// What a request's registries hold of work running in the helper on its
// behalf: a stop reaches it and progress replies find it.
class FileProxyRequestProtocol {
public:
    // The kinds a deletion request files apart (a scan's are all 0).
    enum Kind : uint64_t { ScanDeletion = 0, ModelDeletion = 1 };
    virtual ~FileProxyRequestProtocol() = default;
    virtual uint64_t requestID() const = 0;
    virtual uint64_t tag() const = 0;
    virtual void stop() = 0;
    virtual void atomicallyUpdateAbsoluteProgressCount(uint64_t count, double relativeProgress) = 0;
    // What a deletion request reported it had removed so far (a scan's
    // requests remove nothing).
    virtual void atomicallyUpdateRemovedSoFar(const AdminRemovedSoFar& removed) { (void)removed; }
};

// What a proxy request needs of the request that runs it.
class FileProxyRequestContext {
public:
    virtual ~FileProxyRequestContext() = default;
    // The helper's proxy, or null when the helper is not available;
    // `outWasCanceled` (may be null) tells a dismissed authorisation apart.
    virtual std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) = 0;
    // File and remove the request under its requestID().
    virtual void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request) = 0;
    virtual void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request) = 0;
    // True once the context stopped its requests of this tag: a request filed
    // after that missed the stop and must not start. Set before the context
    // walks its registry to stop what is filed, so a request asks after filing.
    virtual bool atomicRestrictedRequestsStopped(uint64_t tag) { return (void)tag, false; }
    virtual ProgressCounterProtocol* progressCounter() = 0;
};

class FileProxyRequest : public FileProxyRequestProtocol, public std::enable_shared_from_this<FileProxyRequest> {
public:
    explicit FileProxyRequest(std::weak_ptr<FileProxyRequestContext> context);
    virtual ~FileProxyRequest() = default;
    FileProxyRequest(const FileProxyRequest&) = delete;
    FileProxyRequest& operator=(const FileProxyRequest&) = delete;

    // The helper, kept and with this request filed under a new identifier;
    // null (nothing filed) without a helper or without the context.
    std::shared_ptr<AdminHelperProtocol> registerWithProxy(bool* outWasCanceled);
    void unregisterWithProxy();
    // Sends the helper the start of this request's work through `send`,
    // under the lock stop() takes, unless a stop came first (since it was
    // filed, or to its context before): false then, and nothing was sent.
    // A stop after the start is sent to the helper, which files the request
    // as its start arrives, so no stop is lost.
    bool startUnlessStopped(const std::function<void(AdminHelperProtocol& helper, uint64_t requestID)>& send);
    // Remembers the stop; asks the helper to stop this request once its
    // start was sent.
    void stop() override;
    // Forwards the growth of the helper's progress; lower values change nothing.
    void atomicallyUpdateAbsoluteProgressCount(uint64_t absoluteCount, double relativeProgress) override;
    // Keeps the latest figures; lower ones change nothing.
    void atomicallyUpdateRemovedSoFar(const AdminRemovedSoFar& removed) override;
    // The last figures the helper reported (none before its first report):
    // what a request whose answer never came is known to have removed.
    AdminRemovedSoFar removedSoFar();

    // 0 while not registered (readable while registration holds the lock).
    uint64_t requestID() const override { return requestID_.load(std::memory_order_acquire); }
    uint64_t tag() const override { return ScanDeletion; }

    // Identifiers are unique for the life of the process and never 0.
    static uint64_t nextRequestID();

protected:
    // Sends the stop message of this request's own kind.
    virtual void sendStop(AdminHelperProtocol& helper, uint64_t requestID) = 0;

private:
    std::weak_ptr<FileProxyRequestContext> proxyContext_;
    mutable std::mutex generalControlMutex_;
    std::atomic<uint64_t> requestID_{0};
    std::shared_ptr<AdminHelperProtocol> adminHelper_;
    bool stopRequested_ = false; // under generalControlMutex_
    bool started_ = false;       // under generalControlMutex_
    std::mutex progressMutex_;
    uint64_t absProgressCount_ = 0;
    long double relProgress_ = 0.0L;
    AdminRemovedSoFar removedSoFar_; // under progressMutex_
};

} // namespace qv
