/*
 * Turns the helper's asynchronous replies into plain return values for a caller that blocks. A
 * query takes the proxy from the controller and sends its request with a reply block that fills a
 * shared PendingAnswer and then signals it. The caller sleeps in await() and afterwards reads the
 * value under the same mutex. Both link counts share linkCount(), while the package query repeats
 * the pattern with a bool.
 */
#include "engine/admin/AdminFileQueries.h"

#include "engine/admin/AdminController.h"
#include "platform/dispatch/Semaphore.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace qv {
namespace {

// What a reply leaves for the waiting caller; shared, so that a reply that
// comes after the caller gave up writes into something that still exists.
template <typename Value>
struct PendingAnswer {
    dispatch::Semaphore answered{0};
    std::mutex mutex;
    Value value{};
};

template <typename Value>
bool await(AdminController& controller, PendingAnswer<Value>& pending)
{
    // A timed-out slice only leads to a look at the connection, so a slow answer is still awaited,
    // without an overall limit, while the link runs.
    while (!pending.answered.wait(std::chrono::seconds(1)))
        if (!controller.isRunning())
            return false;
    return true;
}

using LinkAnswer = std::pair<uint64_t, AdminLinkKey>;

uint32_t linkCount(AdminController& controller, bool clones, const std::string& path, uint64_t* outID,
                   uint32_t* outDeviceID)
{
    // This copy of the shared pointer keeps the proxy alive through the call even if the
    // controller drops its own meanwhile.
    const auto helper = controller.helper();
    if (!helper)
        return 0;
    auto pending = std::make_shared<PendingAnswer<LinkAnswer>>();
    auto reply = [pending](uint64_t count, AdminLinkKey key) {
        {
            std::lock_guard lock(pending->mutex);
            pending->value = {count, key};
        }
        // Signalled after the lock's scope ends, so the woken caller does not find the mutex still
        // held here.
        pending->answered.signal();
    };
    if (clones)
        helper->getCloneCountAtPath(path, reply);
    else
        helper->getHardLinkCountAtPath(path, reply);
    if (!await(controller, *pending))
        return 0;
    std::lock_guard lock(pending->mutex);
    // Reached only with an answer: the early returns of 0 leave both outputs untouched.
    if (outID)
        *outID = pending->value.second.identifier;
    if (outDeviceID)
        *outDeviceID = uint32_t(pending->value.second.deviceID);
    // Clamped before narrowing: a count of 5000000000 gives 4294967295, where a bare cast would
    // wrap to 705032704.
    return uint32_t(std::min<uint64_t>(pending->value.first, UINT32_MAX));
}

} // namespace

AdminFileQueries::AdminFileQueries(AdminController& controller) : controller_(controller) {}

bool AdminFileQueries::isRunning()
{
    return controller_.isRunning();
}

uint32_t AdminFileQueries::hardLinkCountAtPath(const std::string& path, uint64_t* outFileID, uint32_t* outDeviceID)
{
    return linkCount(controller_, false, path, outFileID, outDeviceID);
}

uint32_t AdminFileQueries::cloneCountAtPath(const std::string& path, uint64_t* outCloneID, uint32_t* outDeviceID)
{
    return linkCount(controller_, true, path, outCloneID, outDeviceID);
}

bool AdminFileQueries::isPackageAtPath(const std::string& path)
{
    const auto helper = controller_.helper();
    if (!helper)
        return false;
    auto pending = std::make_shared<PendingAnswer<bool>>();
    helper->isPackageAtPath(path, [pending](bool value) {
        {
            std::lock_guard lock(pending->mutex);
            pending->value = value;
        }
        pending->answered.signal();
    });
    if (!await(controller_, *pending))
        return false;
    std::lock_guard lock(pending->mutex);
    return pending->value;
}

} // namespace qv
