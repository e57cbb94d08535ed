// The privileged helper never ejects: it links no disk layer (and no D-Bus).
#if !defined(QV_HELPER_BUILD)

#include "engine/deletion/EjectionRequest.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/disks/VolumeDescription.h"
#include "platform/dispatch/Queue.h"

namespace qv {

// Carries out an unmount, and optionally an eject, as a small state machine stepped by currPhase_.
// start() looks up the volume and its disk, then runStep() performs one blocking disk operation on
// a global queue and posts the answer to the main queue. There callbackDidArriveWithError() files
// the answer in result_ and either launches the next step or calls finish(), which hands the
// collected results to the completion.
std::string EjectionResult::firstRefusal() const
{
    if (!volumeUnmount.ok())
        return volumeUnmount.message;
    // An unset optional is a step that never ran and is skipped. If the volume unmounts but both
    // disk steps are refused, the whole-disk unmount's message is returned.
    if (wholeDiskUnmount && !wholeDiskUnmount->ok())
        return wholeDiskUnmount->message;
    if (diskEject && !diskEject->ok())
        return diskEject->message;
    return {};
}

void EjectionRequest::unmountVolumeAtPath(const std::string& volumePath, bool shouldEject, Completion completion)
{
    // Must be owned by a shared_ptr, because runStep() calls shared_from_this().
    auto request = std::make_shared<EjectionRequest>(volumePath, shouldEject, std::move(completion));
    if (!request->start())
        request->reset();
}

EjectionRequest::EjectionRequest(std::string volumePath, bool shouldEject, Completion completion)
    : volumePath_(std::move(volumePath)), shouldEject_(shouldEject), completion_(std::move(completion))
{
}

EjectionRequest::~EjectionRequest() { reset(); }

bool EjectionRequest::start()
{
    currPhase_ = UnmountingVolume;
    auto session = DiskOperator::current();
    if (!session)
        return false;
    const VolumeDescription volume = describeVolumeAtMountPoint(volumePath_);
    if (!volume.found) {
        if (completion_) {
            EjectionResult result;
            result.volumeUnmount =
                DiskOperationResult::refused(EINVAL, volumePath_ + " is not a mounted volume");
            // The lambda owns copies of the completion and result, since the request may be
            // destroyed before the main queue runs it.
            dispatch::Queue::main().async([completion = completion_, result] { completion(result); });
        }
        return false;
    }
    session_ = std::move(session);
    // Learnt now: once the volume is unmounted nothing leads to its disk.
    if (shouldEject_)
        disk_ = session_->wholeDiskOfVolume(volumePath_);
    const std::string path = volumePath_;
    runStep([path](DiskOperator& disks) { return disks.unmountVolume(path); });
    return true;
}

void EjectionRequest::runStep(std::function<DiskOperationResult(DiskOperator&)> step)
{
    auto self = shared_from_this(); // kept alive until the answer has been handled
    // The step gets its own reference to the session, so a reset() meanwhile cannot destroy the
    // operator under it.
    dispatch::Queue::global().async([self, step = std::move(step), session = session_] {
        DiskOperationResult result = step(*session);
        dispatch::Queue::main().async([self, result = std::move(result)] {
            if (!result.ok())
                QV_LOG("Failed to eject volume, error code %d:\n%s", result.code, result.message.c_str());
            self->callbackDidArriveWithError(result);
        });
    });
}

void EjectionRequest::callbackDidArriveWithError(const DiskOperationResult& result)
{
    QV_ASSERT(session_ != nullptr, "Cannot complete an ejection request that was not started");
    if (!session_)
        return;
    switch (currPhase_) {
    case UnmountingVolume:
        result_.volumeUnmount = result;
        // With no disk found, the request ends here and both disk results stay unset, so ok()
        // depends on the volume alone.
        if (shouldEject_ && !disk_.empty()) {
            // The phase advances before the step is queued, because the next answer is filed by
            // phase: 0, 1, 2, then finish().
            currPhase_ = UnmountingWholeDisk;
            const std::string disk = disk_;
            runStep([disk](DiskOperator& disks) { return disks.unmountWholeDisk(disk); });
            return;
        }
        finish();
        return;
    case UnmountingWholeDisk: {
        QV_ASSERT(shouldEject_, "Must be ejecting disk for this phase %lu", (unsigned long)currPhase_);
        result_.wholeDiskUnmount = result;
        currPhase_ = EjectingDisk;
        const std::string disk = disk_;
        runStep([disk](DiskOperator& disks) { return disks.ejectDisk(disk); });
        return;
    }
    case EjectingDisk:
        QV_ASSERT(shouldEject_, "Must be ejecting disk for this phase %lu", (unsigned long)currPhase_);
        result_.diskEject = result;
        finish();
        return;
    default:
        QV_ASSERT(false, "Invalid case for ejection request phase %lu", (unsigned long)currPhase_);
        finish();
        return;
    }
}

void EjectionRequest::finish()
{
    // Completion and result are taken out first, so the callback runs last, on locals, after the
    // session is released.
    Completion completion = std::move(completion_);
    const EjectionResult result = result_;
    reset();
    if (completion)
        completion(result);
}

void EjectionRequest::reset()
{
    // Repeatable: finish() and the destructor both come here. Phase and results are left as they
    // were.
    session_.reset();
    disk_.clear();
}

} // namespace qv

#endif
