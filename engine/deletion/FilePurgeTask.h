#pragma once
// Purges a volume's purgeable space beside a deletion: on a volume that keeps
// local snapshots it first deletes the dated ones and thins the rest (through
// the SnapshotProvider), then recovers purgeable space on the volume and on
// each snapshot path of it, strictly one after the other (through the
// PurgeProvider). The deletion waits for it before it measures snapshots.
//
// Paths are compared exactly: a snapshot path that differs from the volume's
// only by letter case is another path on these file systems.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Semaphore.h"

namespace qv {

class AbsoluteProgressCounter;
class ProgressCounterProtocol;

class FilePurgeTask : public std::enable_shared_from_this<FilePurgeTask> {
public:
    static std::shared_ptr<FilePurgeTask> create(std::string volumePath, bool supportsSnapshots,
                                                 std::vector<std::string> snapshotsPaths);

    // On the deletion driver's thread; returns once the work is under way.
    void start();
    // From any thread: nothing further starts; a running recovery is
    // cancelled; waiters wake.
    void stop();
    // Returns when the task has finished or was stopped (1 s slices).
    void waitForCompletion();

    bool isStopped() const { return isStopped_.load(); }
    // Some recovery reported failure, or a snapshot could not be deleted.
    bool hasFailed() const { return hasFailed_.load(); }
    // Null before start.
    std::shared_ptr<ProgressCounterProtocol> progressCounter() const;
    const std::vector<std::string>& recoveryPaths() const { return recoveryPaths_; }

private:
    FilePurgeTask() = default;
    void startDeletingSnapshots(std::vector<std::string> names);
    void startRecovery();
    void recoveryDidComplete(bool succeeded);
    uint64_t atomicallySetOperationID(uint64_t operationID);
    void addProgress();

    std::atomic<bool> isStopped_{false};
    std::atomic<bool> hasFailed_{false};
    bool supportsSnapshots_ = false;
    std::string volumePath_;
    std::vector<std::string> recoveryPaths_;
    uint64_t currRecoveryIndex_ = 0; // touched only by the completion chain
    std::vector<std::string> snapshotsPaths_;
    std::mutex operationIDMutex_;
    uint64_t operationID_ = 0;
    // Completed recoveries, so that a start whose completion already ran
    // (a provider may answer inside startRecovery) never stores an ended
    // operation's identifier for a later stop to cancel.
    uint64_t completedRecoveries_ = 0;
    dispatch::Semaphore completionSemaphore_{0};
    mutable std::mutex counterMutex_;
    std::shared_ptr<AbsoluteProgressCounter> progressCounter_;
};

} // namespace qv
