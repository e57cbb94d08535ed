#include "sources/ScanQueue.h"

#include <algorithm>
#include <cmath>

#include "sources/Source.h"
#include "sources/SourceController.h"

namespace qv {

void MinimumOfProgress(double& running, double reading)
{
    if (reading < running || std::isnan(running))
        running = reading;
}

// ----- ScanQueue

ScanQueue::ScanQueue(std::shared_ptr<Source> source) : source_(std::move(source)) {}

void ScanQueue::scanSourceController(SourceController* controller, bool asAdmin)
{
    if (!scanningSourceControllers_.empty()) {
        controller->waitForSource(scanningSourceControllers_.front()->source(), asAdmin);
        // Refused administrator mode: the row tells why, and nothing waits.
        if (controller->isWaiting())
            addWaitingSourceController(controller);
        return;
    }
    controller->startScanAsAdmin(asAdmin);
    if (hasStarted(controller)) {
        addScanningSourceController(controller);
        updateWaitingSourceControllers();
    }
}

void ScanQueue::forceParallelScanSourceController(SourceController* controller, bool asAdmin)
{
    (void)asAdmin; // a waiting controller keeps the mode it asked for
    auto it = std::find(waitingSourceControllers_.begin(), waitingSourceControllers_.end(), controller);
    if (it == waitingSourceControllers_.end())
        return;
    controller->startScanAsAdmin(controller->isAdmin());
    // The start may turn the main loop (the administrator's question): the
    // lists are searched again.
    removeWaitingSourceController(controller);
    if (!hasStarted(controller))
        return;
    addScanningSourceController(controller);
    if (scanningSourceControllers_.size() == 1)
        updateWaitingSourceControllers();
}

void ScanQueue::dequeueSourceController(SourceController* controller, bool completedScan)
{
    auto scanning = std::find(scanningSourceControllers_.begin(), scanningSourceControllers_.end(), controller);
    if (scanning != scanningSourceControllers_.end()) {
        const size_t index = size_t(scanning - scanningSourceControllers_.begin());
        removeScanningSourceController(controller, index);
        if (scanningSourceControllers_.empty()) {
            if (completedScan)
                ++scannedCount_;
            startNextWaitingSourceController();
        }
        if (index == 0)
            updateWaitingSourceControllers();
        return;
    }
    auto waiting = std::find(waitingSourceControllers_.begin(), waitingSourceControllers_.end(), controller);
    if (waiting != waitingSourceControllers_.end())
        removeWaitingSourceController(controller, size_t(waiting - waitingSourceControllers_.begin()));
}

bool ScanQueue::hasStarted(const SourceController* controller)
{
    return controller->isScanning() && !controller->scanWasCanceled();
}

void ScanQueue::startNextWaitingSourceController()
{
    // One whose start was refused (the administrator's consent, or no way to
    // ask for it) leaves the queue, its row telling why; the next one starts.
    while (scanningSourceControllers_.empty() && !waitingSourceControllers_.empty()) {
        SourceController* next = waitingSourceControllers_.front();
        next->startScanAsAdmin(next->isAdmin());
        // The start may turn the main loop: the lists are searched again.
        removeWaitingSourceController(next);
        if (hasStarted(next))
            addScanningSourceController(next);
    }
}

bool ScanQueue::holdsSourceController(const SourceController* controller) const
{
    const auto holds = [controller](const std::vector<SourceController*>& list) {
        return std::find(list.begin(), list.end(), controller) != list.end();
    };
    return holds(scanningSourceControllers_) || holds(waitingSourceControllers_);
}

void ScanQueue::updateWaitingSourceControllers()
{
    if (scanningSourceControllers_.empty())
        return;
    Source* waitedSource = scanningSourceControllers_.front()->source();
    // A controller told to wait may cancel and leave the list meanwhile.
    const std::vector<SourceController*> waiting = waitingSourceControllers_;
    for (SourceController* controller : waiting)
        controller->waitForSource(waitedSource, controller->isAdmin());
}

double ScanQueue::currentScanProgress() const
{
    if (scanningSourceControllers_.empty())
        return 0.0;
    double minimum = 1.0;
    for (SourceController* controller : scanningSourceControllers_)
        MinimumOfProgress(minimum, controller->scanProgress());
    return (double(scannedCount_) + minimum) / (double(scannedCount_) + double(waitingSourceControllers_.size()) + 1.0);
}

void ScanQueue::addScanningSourceController(SourceController* controller)
{
    if (std::find(scanningSourceControllers_.begin(), scanningSourceControllers_.end(), controller)
        == scanningSourceControllers_.end())
        scanningSourceControllers_.push_back(controller);
}

void ScanQueue::removeScanningSourceController(SourceController* controller, size_t index)
{
    auto& list = scanningSourceControllers_;
    list.erase(std::remove(list.begin() + ptrdiff_t(index), list.end(), controller), list.end());
}

void ScanQueue::addWaitingSourceController(SourceController* controller)
{
    if (std::find(waitingSourceControllers_.begin(), waitingSourceControllers_.end(), controller)
        == waitingSourceControllers_.end())
        waitingSourceControllers_.push_back(controller);
}

void ScanQueue::removeWaitingSourceController(SourceController* controller, size_t index)
{
    auto& list = waitingSourceControllers_;
    list.erase(std::remove(list.begin() + ptrdiff_t(index), list.end(), controller), list.end());
}

// ----- CompositeScanQueue

CompositeScanQueue::CompositeScanQueue(std::shared_ptr<Source> source) : volumeQueue_(source), directoryQueue_(source) {}

ScanQueue& CompositeScanQueue::queueForSourceController(SourceController* controller)
{
    Source* source = controller->source();
    return source && source->isVolume() ? volumeQueue_ : directoryQueue_;
}

void CompositeScanQueue::scanSourceController(SourceController* controller, bool asAdmin)
{
    queueForSourceController(controller).scanSourceController(controller, asAdmin);
}

void CompositeScanQueue::forceParallelScanSourceController(SourceController* controller, bool asAdmin)
{
    queueForSourceController(controller).forceParallelScanSourceController(controller, asAdmin);
}

void CompositeScanQueue::dequeueSourceController(SourceController* controller, bool completedScan)
{
    // A controller whose source was unbound since it was queued no longer
    // tells which queue holds it: look in the other one as well.
    ScanQueue& queue = queueForSourceController(controller);
    ScanQueue& other = &queue == &volumeQueue_ ? directoryQueue_ : volumeQueue_;
    (other.holdsSourceController(controller) ? other : queue).dequeueSourceController(controller, completedScan);
}

double CompositeScanQueue::currentScanProgress() const
{
    bool any = false;
    double minimum = 1.0;
    for (const ScanQueue* queue : {&volumeQueue_, &directoryQueue_}) {
        if (!queue->hasScanProgress())
            continue;
        any = true;
        MinimumOfProgress(minimum, queue->currentScanProgress());
    }
    return any ? minimum : 0.0;
}

} // namespace qv
