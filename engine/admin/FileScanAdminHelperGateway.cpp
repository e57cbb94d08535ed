/*
 * Checks the administrator flag fixed at construction before it turns to the controller, so a scan
 * without that flag gets no running link and no proxy, whatever state the controller is in.
 */
#include "engine/admin/FileScanAdminHelperGateway.h"

#include "engine/admin/AdminController.h"

namespace qv {

FileScanAdminHelperGateway::FileScanAdminHelperGateway(bool isAdmin, AdminController* controller)
    : isAdmin_(isAdmin), controller_(controller ? controller : &AdminController::singleton())
{
}

bool FileScanAdminHelperGateway::isRunning()
{
    if (!isAdmin_)
        return false;
    std::lock_guard lock(generalControlMutex_);
    return controller_->isRunning();
}

std::shared_ptr<AdminHelperProtocol> FileScanAdminHelperGateway::helper()
{
    return isAdmin_ ? controller_->helper() : nullptr;
}

} // namespace qv
