/*
 * Frees space on a volume in up to three stages: it deletes the local snapshots, thins them at
 * each snapshot path, then recovers purgeable space path by path. Snapshot work runs on the global
 * dispatch queue, while recoveries form a chain in which each completion callback starts the next.
 * The last recovery or a stop signals the semaphore that waiters block on. Failures are recorded
 * in a flag and do not end the run. One mutex guards the progress counter, another the running
 * operation's ID and the completion count.
 */
#include "engine/deletion/FilePurgeTask.h"

#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/deletion/PurgeProvider.h"
#include "engine/scan/SnapshotProvider.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

#include <chrono>

namespace qv {

std::shared_ptr<FilePurgeTask> FilePurgeTask::create(std::string volumePath, bool supportsSnapshots,
                                                     std::vector<std::string> snapshotsPaths)
{
    auto task = std::shared_ptr<FilePurgeTask>(new FilePurgeTask());
    task->supportsSnapshots_ = supportsSnapshots;
    task->volumePath_ = volumePath;
    // The volume comes first and is skipped in the loop below, so it is recovered once even when
    // it is also a snapshot path.
    task->recoveryPaths_.push_back(volumePath);
    if (supportsSnapshots) {
        for (const std::string& path : snapshotsPaths)
            if (path != volumePath)
                task->recoveryPaths_.push_back(path);
    }
    task->snapshotsPaths_ = std::move(snapshotsPaths);
    return task;
}

std::shared_ptr<ProgressCounterProtocol> FilePurgeTask::progressCounter() const
{
    std::lock_guard lock(counterMutex_);
    return progressCounter_;
}

void FilePurgeTask::addProgress()
{
    if (auto counter = progressCounter())
        counter->atomicallyUpdateAbsoluteProgressWithIncrement(1);
}

void FilePurgeTask::start()
{
    if (supportsSnapshots_) {
        std::vector<std::string> names;
        for (const std::string& path : snapshotsPaths_)
            for (std::string& name : ListLocalSnapshotsAtPath(path))
                names.push_back(std::move(name));
        {
            std::lock_guard lock(counterMutex_);
            // One step per deletion, per thinned path and per recovery: 3 names, 2 snapshot paths
            // and 2 recovery paths give 7.
            progressCounter_ = std::make_shared<AbsoluteProgressCounter>(
                snapshotsPaths_.size() + recoveryPaths_.size() + names.size());
        }
        if (!names.empty()) {
            startDeletingSnapshots(std::move(names));
            return;
        }
    }
    // Nothing to delete or thin: only the recoveries count.
    {
        std::lock_guard lock(counterMutex_);
        // Replaces the larger counter set above when no names were found, since the thinning steps
        // it included will not run.
        progressCounter_ = std::make_shared<AbsoluteProgressCounter>(recoveryPaths_.size());
    }
    startRecovery();
}

void FilePurgeTask::startDeletingSnapshots(std::vector<std::string> names)
{
    // The strong reference keeps the task alive until the block ends.
    dispatch::Queue::global().async([self = shared_from_this(), names = std::move(names)] {
        const auto provider = SnapshotProvider::current();
        for (const std::string& name : names) {
            if (self->isStopped())
                return;
            if (provider->deleteLocalSnapshotNamed(self->volumePath_, name) != 0) {
                QV_LOG("Purge could not delete the local snapshot %s", name.c_str());
                // A failed deletion still counts as a step, so progress can reach its total.
                self->hasFailed_ = true;
            }
            self->addProgress();
        }
        if (self->isStopped())
            return;
        for (const std::string& path : self->snapshotsPaths_) {
            provider->thinLocalSnapshots(path);
            self->addProgress();
        }
        if (!self->isStopped())
            self->startRecovery();
    });
}

void FilePurgeTask::startRecovery()
{
    const std::string& path = recoveryPaths_[currRecoveryIndex_];
    std::weak_ptr<FilePurgeTask> weak = weak_from_this();
    uint64_t completedBefore;
    {
        std::lock_guard lock(operationIDMutex_);
        completedBefore = completedRecoveries_;
    }
    // Called without the mutex held: the callback locks it too, and would deadlock if it ran
    // before this call returned. The weak pointer lets the task go while a recovery runs; its
    // result is then dropped.
    const uint64_t id = PurgeProvider::current()->startRecovery(path, [weak](bool succeeded, uint64_t) {
        if (auto self = weak.lock())
            self->recoveryDidComplete(succeeded);
    });
    std::lock_guard lock(operationIDMutex_);
    // If the count moved, this recovery has already completed and a later one may have stored its
    // own ID, which a late write here would replace with a finished one.
    if (completedRecoveries_ == completedBefore)
        operationID_ = id;
}

void FilePurgeTask::recoveryDidComplete(bool succeeded)
{
    {
        std::lock_guard lock(operationIDMutex_);
        ++completedRecoveries_;
        operationID_ = 0;
    }
    if (!succeeded) {
        QV_LOG("Purge could not recover the purgeable space at %s", recoveryPaths_[currRecoveryIndex_].c_str());
        hasFailed_ = true;
    }
    addProgress();
    if (currRecoveryIndex_ + 1 < recoveryPaths_.size() && !isStopped()) {
        // Advanced before the start, because the next completion reads the index and may come
        // before that call returns.
        ++currRecoveryIndex_;
        startRecovery();
    } else {
        completionSemaphore_.signal();
    }
}

uint64_t FilePurgeTask::atomicallySetOperationID(uint64_t operationID)
{
    std::lock_guard lock(operationIDMutex_);
    const uint64_t previous = operationID_;
    operationID_ = operationID;
    return previous;
}

void FilePurgeTask::stop()
{
    isStopped_ = true;
    // Swapping in 0 under the lock means that two concurrent stops cannot both cancel the same
    // operation.
    if (const uint64_t running = atomicallySetOperationID(0))
        PurgeProvider::current()->cancelRecovery(running);
    completionSemaphore_.signal();
}

void FilePurgeTask::waitForCompletion()
{
    for (;;) {
        // The one-second limit makes the loop look at the stop flag again even without a signal.
        if (completionSemaphore_.wait(std::chrono::seconds(1))) {
            completionSemaphore_.signal(); // later waits return too
            return;
        }
        if (isStopped())
            return;
    }
}

} // namespace qv
