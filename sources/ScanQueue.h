#pragma once
// Serial queues of scans for sources on one parent disk that cannot take
// parallel work. ScanQueue runs one scan at a time (the first scanning
// controller is the one the waiting ones are shown to wait for);
// CompositeScanQueue keeps one ScanQueue for whole-volume scans and one for
// folder scans of the same disk, so one of each may run side by side.
// ScanQueueController decides which queue, if any, a scan goes to. Main
// thread only.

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
    bool isWaiting() const override { return !waitingSourceControllers_.empty(); }
    // (scanned + smallest progress of the running scans) / (scanned + waiting + 1).
    double currentScanProgress() const override;
    bool hasScanProgress() const override
    {
        return !scanningSourceControllers_.empty() || !waitingSourceControllers_.empty();
    }

    bool holdsSourceController(const SourceController* controller) const;
    void updateWaitingSourceControllers();
    const std::vector<SourceController*>& scanningSourceControllers() const { return scanningSourceControllers_; }
    const std::vector<SourceController*>& waitingSourceControllers() const { return waitingSourceControllers_; }
    uint64_t scannedCount() const { return scannedCount_; }

private:
    // A start that ran no scan (refused, cancelled, or nothing to start)
    // leaves the controller out of the scanning list.
    static bool hasStarted(const SourceController* controller);
    // With no scan running, starts the waiting controllers in turn until one runs.
    void startNextWaitingSourceController();
    void addScanningSourceController(SourceController* controller);
    void removeScanningSourceController(SourceController* controller, size_t index);
    void addWaitingSourceController(SourceController* controller);
    void removeWaitingSourceController(SourceController* controller, size_t index = 0);

    std::vector<SourceController*> scanningSourceControllers_;
    std::vector<SourceController*> waitingSourceControllers_;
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
