#pragma once
// The application's one scheduler of scans. A scan of a source whose parent
// disk takes parallel work (or that has no parent disk) starts at once and is
// kept in the parallel list while it runs; other scans go to the queue of
// their parent disk, made on first use. It also feeds the Dock progress with
// the slowest of all scans, marks the last scanned source, and decides after
// a scan whether to show its report or post a notification. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "sources/ScanQueue.h"

namespace qv {

class ScanQueueController {
public:
    static ScanQueueController& singleton();
    ScanQueueController() = default;
    ScanQueueController(const ScanQueueController&) = delete;
    ScanQueueController& operator=(const ScanQueueController&) = delete;

    ScanQueueProtocol* findOrCreateQueueForSourceController(SourceController* controller, bool createNew);
    void scanSourceController(SourceController* controller, bool asAdmin);
    void forceParallelScanSourceController(SourceController* controller, bool asAdmin);
    void dequeueSourceController(SourceController* controller, ScanQueueProtocol* queue, bool completedScan);

    void scanWillStart(SourceController* controller);
    void scanDidCancel(SourceController* controller);
    bool scanWillComplete(SourceController* controller);
    void scanDidComplete(SourceController* controller);
    void scanDidFail(SourceController* controller, const std::string& errorMessage);

    SourceController* lastViewedSourceController() const;
    double currentScanProgress() const;
    bool hasScanProgress() const;
    void updateDockProgress();

    // A controller that goes away leaves every list (its scan was cancelled
    // first; this catches the rest).
    void forgetSourceController(SourceController* controller);

    const std::vector<std::shared_ptr<ScanQueueProtocol>>& queues() const { return queues_; }
    const std::vector<SourceController*>& parallelQueue() const { return parallelQueue_; }

private:
    void removeFromParallelQueue(SourceController* controller);
    // A scan of a disk that takes parallel work (or of no disk) starts at once.
    void startInParallel(SourceController* controller, bool asAdmin);
    void dequeueOrRemove(SourceController* controller, bool completedScan);
    // Drops `queue` from the list once it holds no scan.
    void removeQueueIfIdle(ScanQueueProtocol* queue);
    // Keeps `queue` alive while a call into it runs: a start may turn the
    // main loop (the administrator's question), and a controller that goes
    // meanwhile may leave it idle and drop it. (A scan that ends meanwhile
    // does not: the queue counts the controller it asks as work.)
    std::shared_ptr<ScanQueueProtocol> holdQueue(ScanQueueProtocol* queue) const;

    std::vector<std::shared_ptr<ScanQueueProtocol>> queues_;
    std::vector<SourceController*> parallelQueue_;
};

} // namespace qv
