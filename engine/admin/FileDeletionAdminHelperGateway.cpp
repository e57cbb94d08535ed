#include "engine/admin/FileDeletionAdminHelperGateway.h"

#include "engine/admin/AdminController.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

namespace qv {

void FileDeletionAdminHelperGateway::setDeletionItems(std::vector<AdminDeletionItem> items)
{
    std::lock_guard lock(generalControlMutex_);
    items_ = std::move(items);
    didAcquireAdmin_ = false;
    lastAcquired_ = false;
    wasCanceled_ = false;
}

std::vector<AdminDeletionItem> FileDeletionAdminHelperGateway::deletionItems()
{
    std::lock_guard lock(generalControlMutex_);
    return items_;
}

std::shared_ptr<AdminHelperProtocol> FileDeletionAdminHelperGateway::acquireAdminInTaskThread(bool* outWasCanceled)
{
    // Tasks that need the helper while the first one waits for the user's
    // answer wait here too, and then take that answer without a second prompt.
    std::lock_guard lock(generalControlMutex_);
    if (!didAcquireAdmin_) {
        bool canceled = false;
        bool acquired = false;
        const bool counted = hasAcquiredAdmin_;
        const auto ask = [&] {
            // A stop on the main thread runs before this or after it: once it
            // has returned, no question goes out, however close it came.
            if (withdrawn_) {
                canceled = true;
                return;
            }
            acquired = acquireAdminInMainThread(&canceled);
            // A further question of the same deletion: it stays one user.
            if (acquired && counted && controller_)
                controller_->decrementClientCount();
        };
        acquiring_ = true;
        if (dispatch::isMainThread()) {
            // A hop to the main queue from the main thread itself would wait
            // for ever; the controller is used where we are instead.
            QV_LOG("Admin helper acquired on the main thread instead of a task thread");
            ask();
        } else {
            dispatch::Queue::main().sync(ask);
        }
        acquiring_ = false;
        hasAcquiredAdmin_ = counted || acquired;
        lastAcquired_ = acquired;
        wasCanceled_ = canceled;
        didAcquireAdmin_ = true;
    }
    if (outWasCanceled)
        *outWasCanceled = wasCanceled_;
    return lastAcquired_ ? helper() : nullptr;
}

bool FileDeletionAdminHelperGateway::acquireAdminInMainThread(bool* outWasCanceled)
{
    *outWasCanceled = false;
    refusedApplication_ = false;
    if (!controller_)
        return false;
    // Called under the gateway's lock, which guards the items.
    const bool acquired = controller_->incrementClientCountForDeletion(items_);
    const AdminAuthorizationOutcome answer = controller_->lastInstallObstacles().authorization;
    // The administrator said no to this deletion, or closed the dialog: the
    // items stay, each reported, as when the install's prompt is dismissed.
    *outWasCanceled = !acquired
        && (controller_->blessWasCancelled() || answer == AdminAuthorizationOutcome::Refused
            || answer == AdminAuthorizationOutcome::Dismissed);
    // A new link ended before its first answer: the helper's client check
    // refused this application (a running link that ends is kept as no answer).
    refusedApplication_ = !acquired && answer == AdminAuthorizationOutcome::ConnectionEnded;
    return acquired;
}

void FileDeletionAdminHelperGateway::releaseAdminInMainThread()
{
    std::lock_guard lock(generalControlMutex_);
    // Only a deletion that counted itself in may count itself out: another
    // user's reference must not be dropped for it.
    if (hasAcquiredAdmin_ && controller_)
        controller_->decrementClientCount();
    hasAcquiredAdmin_ = false;
    lastAcquired_ = false;
    didAcquireAdmin_ = false;
}

void FileDeletionAdminHelperGateway::cancelAcquisition()
{
    withdrawn_ = true;
    // Without the gateway's lock, which the waiting acquisition holds.
    if (acquiring_ && controller_)
        controller_->cancelAuthorization();
}

bool FileDeletionAdminHelperGateway::isRunning()
{
    // Read without the gateway's lock: a task waiting for a reply must see the
    // helper go even while another task holds the lock for an acquisition.
    return controller_ && controller_->isRunning();
}

std::shared_ptr<AdminHelperProtocol> FileDeletionAdminHelperGateway::helper()
{
    return controller_ ? controller_->helper() : nullptr;
}

} // namespace qv
