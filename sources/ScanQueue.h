#pragma once
// Serial queues of scans for sources on one parent disk that cannot take
// parallel work. ScanQueue runs one scan at a time (the first running, or
// else starting, controller is the one the waiting ones are shown to wait
// for);
// CompositeScanQueue keeps one ScanQueue for whole-volume scans and one for
// folder scans of the same disk, so one of each may run side by side.
// ScanQueueController decides which queue, if any, a scan goes to. Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class Source;
class SourceController;

class ScanQueueProtocol {
public:
    virtual ~ScanQueueProtocol() = default;
    virtual void scanSourceController(SourceController* controller, bool asAdmin) = 0;
    // The user starts a waiting scan now.
    virtual void forceParallelScanSourceController(SourceController* controller, bool asAdmin) = 0;
    virtual void dequeueSourceController(SourceController* controller, bool completedScan) = 0;
    // The source whose scan made the queue; stands for its parent disk.
    virtual Source* source() const = 0;
    virtual bool isWaiting() const = 0;
    virtual double currentScanProgress() const = 0;
    virtual bool hasScanProgress() const = 0;
};

// The smallest of progress readings, where a reading also replaces a running
// value that is not a number.
void MinimumOfProgress(double& running, double reading);

class ScanQueue final : public ScanQueueProtocol {
public:
    explicit ScanQueue(std::shared_ptr<Source> source = nullptr);

    void scanSourceController(SourceController* controller, bool asAdmin) override;
    void forceParallelScanSourceController(SourceController* controller, bool asAdmin) override;
    void dequeueSourceController(SourceController* controller, bool completedScan) override;
    Source* source() const override { return source_.get(); }
    // Scans to come: waiting, or asked whether they may wait or start.
    bool isWaiting() const override
    {
        return !waitingSourceControllers_.empty() || !askingSourceControllers_.empty()
            || !startingSourceControllers_.empty();
    }
    // (scanned + smallest progress of the running scans) / (scanned + to come + 1),
    // where a scan being started runs at 0, one asked to wait is to come (a
    // waiting one asked again counted once), and while the disk is free
    // during a question the next scan to come runs at 0.
    double currentScanProgress() const override;
    bool hasScanProgress() const override { return !scanningSourceControllers_.empty() || isWaiting(); }

    bool holdsSourceController(const SourceController* controller) const;
    const std::vector<SourceController*>& scanningSourceControllers() const { return scanningSourceControllers_; }
    const std::vector<SourceController*>& waitingSourceControllers() const { return waitingSourceControllers_; }
    uint64_t scannedCount() const { return scannedCount_; }

private:
    // A start that ran no scan (refused, cancelled, or nothing to start)
    // leaves the controller out of the scanning list.
    static bool hasStarted(const SourceController* controller);
    // A running or starting scan holds the disk.
    bool isBusy() const { return !scanningSourceControllers_.empty() || !startingSourceControllers_.empty(); }
    // The scan the waiting ones are shown to wait for: the first running or
    // starting one; null when the disk is free.
    Source* waitedSource() const;
    // Starts `controller`, which holds the disk while its start may turn the
    // main loop (the administrator's question); it runs afterwards when it started.
    void start(SourceController* controller, bool asAdmin);
    // After every change, and after every call that may have turned the main
    // loop: a free disk starts its waiting scans in turn until one runs
    // (never one that is being asked about), and the waiting ones are shown
    // the scan they wait for.
    void settle();
    // The first waiting scan that is not being asked about; null when none.
    SourceController* nextStartableSourceController() const;
    // Waiting and asked scans, each once.
    size_t scansToComeCount() const;
    void updateWaitingSourceControllers();
    void addScanningSourceController(SourceController* controller);
    void addWaitingSourceController(SourceController* controller);

    std::vector<SourceController*> scanningSourceControllers_;
    std::vector<SourceController*> waitingSourceControllers_;
    // Controllers in a call that may turn the main loop: asked to wait
    // behind the running scan, or being started. Each keeps the queue from
    // going idle meanwhile; a starting one also holds the disk. A waiting row
    // asked to wait anew is in both the waiting and the asking list.
    std::vector<SourceController*> askingSourceControllers_;
    std::vector<SourceController*> startingSourceControllers_;
    uint64_t scannedCount_ = 0;
    std::shared_ptr<Source> source_;
};

class CompositeScanQueue final : public ScanQueueProtocol {
public:
    explicit CompositeScanQueue(std::shared_ptr<Source> source);

    ScanQueue& queueForSourceController(SourceController* controller);
    void scanSourceController(SourceController* controller, bool asAdmin) override;
    void forceParallelScanSourceController(SourceController* controller, bool asAdmin) override;
    void dequeueSourceController(SourceController* controller, bool completedScan) override;
    Source* source() const override { return volumeQueue_.source(); }
    bool isWaiting() const override { return volumeQueue_.isWaiting() || directoryQueue_.isWaiting(); }
    double currentScanProgress() const override;
    bool hasScanProgress() const override
    {
        return volumeQueue_.hasScanProgress() || directoryQueue_.hasScanProgress();
    }

    ScanQueue& volumeQueue() { return volumeQueue_; }
    ScanQueue& directoryQueue() { return directoryQueue_; }

private:
    ScanQueue volumeQueue_;
    ScanQueue directoryQueue_;
};

} // namespace qv
