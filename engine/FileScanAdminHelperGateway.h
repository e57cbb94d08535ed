#pragma once
// Stands between a scan's tasks and the privileged helper connection, which
// lives on the main thread. The administrator mode is decided before the scan
// starts (the source controller already counted itself in as a user of the
// helper), so the gateway only answers whether the helper may be used and
// hands out its proxy.
//
// Until the helper link exists the gateway has no connection to offer: every
// scan runs as if the helper were unavailable, and folders the user cannot
// read stay in the tree marked restricted.

#include <memory>
#include <mutex>

namespace qv {

class AdminHelperProtocol;

class FileScanAdminHelperGateway {
public:
    explicit FileScanAdminHelperGateway(bool isAdmin) : isAdmin_(isAdmin) {}
    virtual ~FileScanAdminHelperGateway() = default;

    bool isAdmin() const { return isAdmin_; }
    // From a task thread: may this scan use the helper? (Nothing is counted.)
    virtual bool acquireAdminInTaskThread() { return isAdmin_ && helper() != nullptr; }
    // On the main thread at the end of a successful scan: nothing to return.
    virtual void releaseAdminInMainThread() {}
    // The helper runs (never when the scan is not an administrator scan).
    virtual bool isRunning() { return false; }
    // The helper's proxy for an administrator scan, else null.
    virtual std::shared_ptr<AdminHelperProtocol> helper() { return nullptr; }

protected:
    std::mutex generalControlMutex_;

private:
    const bool isAdmin_;
};

} // namespace qv
