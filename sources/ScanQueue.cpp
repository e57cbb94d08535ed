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

namespace {

bool contains(const std::vector<SourceController*>& list, const SourceController* controller)
{
    return std::find(list.begin(), list.end(), controller) != list.end();
}

void removeFrom(std::vector<SourceController*>& list, const SourceController* controller)
{
    list.erase(std::remove(list.begin(), list.end(), controller), list.end());
}

// Keeps `controller` in `list`, and alive, while a call into it may turn the
// main loop and the queue looks at what it did: its row may be removed
// meanwhile, and the controller goes with the row.
class ListedDuringCall {
public:
    ListedDuringCall(std::vector<SourceController*>& list, SourceController* controller)
        : list_(list), controller_(controller), held_(controller->weak_from_this().lock())
    {
        list_.push_back(controller);
    }
    ~ListedDuringCall() { removeFrom(list_, controller_); }
    ListedDuringCall(const ListedDuringCall&) = delete;
    ListedDuringCall& operator=(const ListedDuringCall&) = delete;

private:
    std::vector<SourceController*>& list_;
    SourceController* controller_;
    std::shared_ptr<SourceController> held_;
};

} // namespace

ScanQueue::ScanQueue(std::shared_ptr<Source> source) : source_(std::move(source)) {}

void ScanQueue::scanSourceController(SourceController* controller, bool asAdmin)
{
    // Its question is open further down the stack: what it answers stands.
    if (contains(askingSourceControllers_, controller) || contains(startingSourceControllers_, controller))
        return;
    if (isBusy()) {
        ListedDuringCall asking(askingSourceControllers_, controller);
        controller->waitForSource(waitedSource(), asAdmin);
        // Refused administrator mode: the row tells why, and nothing waits.
        if (controller->isWaiting())
            addWaitingSourceController(controller);
    } else {
        start(controller, asAdmin);
    }
    settle();
}

void ScanQueue::forceParallelScanSourceController(SourceController* controller, bool asAdmin)
{
    (void)asAdmin; // a waiting controller keeps the mode it asked for
    // One being asked runs as its answer says, once the question is over.
    if (!contains(waitingSourceControllers_, controller) || contains(askingSourceControllers_, controller))
        return;
    removeFrom(waitingSourceControllers_, controller);
    start(controller, controller->isAdmin());
    settle();
}

void ScanQueue::dequeueSourceController(SourceController* controller, bool completedScan)
{
    if (contains(scanningSourceControllers_, controller)) {
        removeFrom(scanningSourceControllers_, controller);
        if (scanningSourceControllers_.empty() && completedScan)
            ++scannedCount_;
    } else {
        removeFrom(waitingSourceControllers_, controller);
    }
    settle();
}

bool ScanQueue::hasStarted(const SourceController* controller)
{
    return controller->isScanning() && !controller->scanWasCanceled();
}

Source* ScanQueue::waitedSource() const
{
    if (!scanningSourceControllers_.empty())
        return scanningSourceControllers_.front()->source();
    if (!startingSourceControllers_.empty())
        return startingSourceControllers_.front()->source();
    return nullptr;
}

void ScanQueue::start(SourceController* controller, bool asAdmin)
{
    ListedDuringCall starting(startingSourceControllers_, controller);
    controller->startScanAsAdmin(asAdmin);
    if (hasStarted(controller))
        addScanningSourceController(controller);
}

void ScanQueue::settle()
{
    // One whose start was refused (the administrator's consent, or no way to
    // ask for it) leaves the queue, its row telling why; the next one starts.
    while (!isBusy()) {
        SourceController* next = nextStartableSourceController();
        if (!next)
            break;
        removeFrom(waitingSourceControllers_, next);
        start(next, next->isAdmin());
    }
    updateWaitingSourceControllers();
}

SourceController* ScanQueue::nextStartableSourceController() const
{
    // A waiting row asked to wait anew (as the administrator) is left to its
    // question: started now, it would run in the mode it is being asked to leave.
    for (SourceController* controller : waitingSourceControllers_) {
        if (!contains(askingSourceControllers_, controller))
            return controller;
    }
    return nullptr;
}

size_t ScanQueue::scansToComeCount() const
{
    size_t count = waitingSourceControllers_.size();
    for (SourceController* controller : askingSourceControllers_)
        count += !contains(waitingSourceControllers_, controller);
    return count;
}

bool ScanQueue::holdsSourceController(const SourceController* controller) const
{
    return contains(scanningSourceControllers_, controller) || contains(waitingSourceControllers_, controller)
        || contains(askingSourceControllers_, controller) || contains(startingSourceControllers_, controller);
}

void ScanQueue::updateWaitingSourceControllers()
{
    Source* waited = waitedSource();
    if (!waited)
        return;
    // A controller told to wait may cancel and leave the list meanwhile.
    const std::vector<SourceController*> waiting = waitingSourceControllers_;
    // One being asked is shown its wait when its question is over.
    for (SourceController* controller : waiting) {
        if (contains(waitingSourceControllers_, controller) && !contains(askingSourceControllers_, controller)
            && controller->waitedSource() != waited)
            controller->waitForSource(waited, controller->isAdmin());
    }
}

double ScanQueue::currentScanProgress() const
{
    size_t toCome = scansToComeCount();
    if (!isBusy()) {
        if (toCome == 0)
            return 0.0;
        // The disk is free while the next scan is asked for: that scan
        // stands in for the running one, at 0.
        --toCome;
    }
    // A scan being started has done nothing yet.
    double minimum = isBusy() && startingSourceControllers_.empty() ? 1.0 : 0.0;
    for (SourceController* controller : scanningSourceControllers_)
        MinimumOfProgress(minimum, controller->scanProgress());
    return (double(scannedCount_) + minimum) / (double(scannedCount_) + double(toCome) + 1.0);
}

void ScanQueue::addScanningSourceController(SourceController* controller)
{
    if (!contains(scanningSourceControllers_, controller))
        scanningSourceControllers_.push_back(controller);
}

void ScanQueue::addWaitingSourceController(SourceController* controller)
{
    if (!contains(waitingSourceControllers_, controller))
        waitingSourceControllers_.push_back(controller);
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
