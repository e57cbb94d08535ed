#pragma once
// Stands between a scan's tasks and the privileged helper connection, which
// lives on the main thread. The administrator mode is decided before the scan
// starts (the source controller already counted itself in as a user of the
// helper), so the gateway only answers whether the helper may be used and
// hands out its proxy; it never counts users in or out.

#include <memory>
#include <mutex>

namespace qv {

class AdminController;
class AdminHelperProtocol;

class FileScanAdminHelperGateway {
public:
    // `controller` null: AdminController::singleton().
    explicit FileScanAdminHelperGateway(bool isAdmin, AdminController* controller = nullptr);
    virtual ~FileScanAdminHelperGateway() = default;

    bool isAdmin() const { return isAdmin_; }
    // From a task thread: may this scan use the helper? (Nothing is counted.)
    virtual bool acquireAdminInTaskThread() { return isAdmin_; }
    // On the main thread at the end of a successful scan: nothing to return.
    virtual void releaseAdminInMainThread() {}
    // The helper link is up (never when the scan is not an administrator scan).
    virtual bool isRunning();
    // The helper's proxy for an administrator scan, else null.
    virtual std::shared_ptr<AdminHelperProtocol> helper();

protected:
    std::mutex generalControlMutex_;

private:
    const bool isAdmin_;
    AdminController* controller_;
};

} // namespace qv
