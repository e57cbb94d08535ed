/*
 * Routes scan requests and scan events between source controllers and the queues of their parent
 * disks. A request looks up or makes a queue; when none applies, the controller starts directly
 * and is listed in parallelQueue_ while it scans. The scan callbacks later take the controller out
 * of its queue or of that list, refresh the Dock, and move or clear the last scanned mark that
 * decides about the report. queues_ shares ownership of its queues, but parallelQueue_ holds bare
 * pointers, so a controller must leave through forgetSourceController() before it is destroyed.
 */
#include "sources/ScanQueueController.h"

#include <algorithm>

#include "sources/ApplicationServices.h"
#include "sources/PageServices.h"
#include "sources/Source.h"
#include "sources/SourceController.h"

namespace qv {

ScanQueueController& ScanQueueController::singleton()
{
    static ScanQueueController controller;
    return controller;
}

// Returns null when the source has no parent disk, when that disk takes parallel scans, or when no
// queue matches and createNew is false. The pointer stays owned by queues_, so callers that go on
// to start or dequeue scans take a holdQueue() reference first.
ScanQueueProtocol* ScanQueueController::findOrCreateQueueForSourceController(SourceController* controller,
                                                                               bool createNew)
{
    Source* source = controller->source();
    Source* parent = source ? source->parentSource() : nullptr;
    // A missing source also ends here, because it leaves parent null; below this point source is
    // not null.
    if (!parent || parent->supportsParallelScan())
        return nullptr;
    // Queues are matched by physical disk, not by source, so two volumes on one disk share a
    // queue.
    for (const auto& queue : queues_) {
        if (queue->source() && queue->source()->isOnSameParentDiskWithSource(parent))
            return queue.get();
    }
    if (!createNew)
        return nullptr;
    // shared_from_this() needs a source that a shared_ptr already owns, as those made by
    // createSource() are.
    std::shared_ptr<Source> owned = source->shared_from_this();
    if (parent->supportsOnlySerialScan())
        queues_.push_back(std::make_shared<ScanQueue>(owned));
    else
        queues_.push_back(std::make_shared<CompositeScanQueue>(owned));
    return queues_.back().get();
}

void ScanQueueController::scanSourceController(SourceController* controller, bool asAdmin)
{
    // holdQueue() gives null for a null argument too, so a source without a queue falls through to
    // the parallel start.
    if (const auto queue = holdQueue(findOrCreateQueueForSourceController(controller, true))) {
        queue->scanSourceController(controller, asAdmin);
        // If the start left the queue without work, the queue goes now, since no later scan event
        // would come to remove it.
        removeQueueIfIdle(queue.get());
    } else {
        startInParallel(controller, asAdmin);
    }
    updateDockProgress();
}

void ScanQueueController::forceParallelScanSourceController(SourceController* controller, bool asAdmin)
{
    // Even a forced parallel scan goes through the disk's queue when there is one, so the queue
    // still knows about it. Other sources start just as they do for an ordinary request.
    if (const auto queue = holdQueue(findOrCreateQueueForSourceController(controller, true))) {
        queue->forceParallelScanSourceController(controller, asAdmin);
        removeQueueIfIdle(queue.get());
    } else {
        startInParallel(controller, asAdmin);
    }
    updateDockProgress();
}

void ScanQueueController::startInParallel(SourceController* controller, bool asAdmin)
{
    // The start may turn the main loop, and the controller's row may be
    // removed meanwhile: it stays until its start is looked at.
    const auto held = controller->weak_from_this().lock();
    controller->startScanAsAdmin(asAdmin);
    // Looked at only after the start returns: a scan that is already over must not be listed, or
    // hasScanProgress() would stay true because of it. The search keeps a controller from being
    // listed twice.
    if (controller->isScanning() && !controller->scanWasCanceled()
        && std::find(parallelQueue_.begin(), parallelQueue_.end(), controller) == parallelQueue_.end())
        parallelQueue_.push_back(controller);
}

void ScanQueueController::dequeueSourceController(SourceController* controller, ScanQueueProtocol* queue,
                                                  bool completedScan)
{
    // The held reference keeps the pointer valid for the idle check even if the dequeue itself
    // leads to the queue being dropped from queues_.
    const auto held = holdQueue(queue);
    queue->dequeueSourceController(controller, completedScan);
    removeQueueIfIdle(queue);
}

std::shared_ptr<ScanQueueProtocol> ScanQueueController::holdQueue(ScanQueueProtocol* queue) const
{
    for (const auto& owned : queues_)
        if (owned.get() == queue)
            return owned;
    return nullptr;
}

void ScanQueueController::removeQueueIfIdle(ScanQueueProtocol* queue)
{
    // Asks the queue before erasing it, so the caller must hold a reference. If the queue has
    // already left the list, the erase does nothing.
    if (!queue->hasScanProgress()) {
        queues_.erase(std::remove_if(queues_.begin(), queues_.end(),
                                     [queue](const auto& owned) { return owned.get() == queue; }),
                      queues_.end());
    }
}

void ScanQueueController::removeFromParallelQueue(SourceController* controller)
{
    parallelQueue_.erase(std::remove(parallelQueue_.begin(), parallelQueue_.end(), controller), parallelQueue_.end());
}

void ScanQueueController::dequeueOrRemove(SourceController* controller, bool completedScan)
{
    // Passing false keeps a scan's end from creating a queue just to dequeue from it.
    if (ScanQueueProtocol* queue = findOrCreateQueueForSourceController(controller, false))
        dequeueSourceController(controller, queue, completedScan);
    else
        removeFromParallelQueue(controller);
}

void ScanQueueController::scanWillStart(SourceController* controller)
{
    if (SourcePageController* page = SourcePageController::singleton()) {
        // Setting the mark on each controller in turn leaves at most one marked, the one about to
        // scan.
        for (SourceController* each : page->sourceControllers())
            each->setLastScanned(each == controller);
    } else {
        controller->setLastScanned(true);
    }
    MainWindowController* window = MainWindowController::singleton();
    ReportPageController* report = ReportPageController::singleton();
    if (window && window->isShowingReportPage() && report && report->sourceController() == controller)
        window->showSourcePage();
}

void ScanQueueController::scanDidCancel(SourceController* controller)
{
    controller->setLastScanned(false);
    dequeueOrRemove(controller, false);
    updateDockProgress();
}

bool ScanQueueController::scanWillComplete(SourceController* controller)
{
    ScanQueueProtocol* queue = findOrCreateQueueForSourceController(controller, false);
    // While other scans wait in the same queue the answer is no, so a report does not come up
    // between them.
    if (queue && queue->isWaiting())
        return false;
    MainWindowController* window = MainWindowController::singleton();
    // Without a window nothing will show the report.
    return controller->isLastScanned() && window && !window->isShowingReportPage();
}

void ScanQueueController::scanDidComplete(SourceController* controller)
{
    // The dequeue comes first because it may start the next scan, and scanWillStart() then moves
    // the last scanned mark. The check below therefore sees whether this controller is still the
    // latest.
    dequeueOrRemove(controller, true);
    updateDockProgress();
    MainWindowController* window = MainWindowController::singleton();
    if (controller->isLastScanned() && window && window->shouldShowReportForSourceController(controller)) {
        controller->viewScanWithExpandedCollector(false);
        const Application* application = Application::singleton();
        // The user can already see the report, so no notification is needed. With the window on
        // another space or the application inactive, the code goes on to notify.
        if (window->isWindowOnActiveSpace() && application && application->isActive())
            return;
    }
    // Short scans end without a notification: 0.9 s posts none, 1.0 s does.
    if (controller->scanElapsedTime() >= 1.0) {
        if (DefinedNotifications* notifications = DefinedNotifications::singleton())
            notifications->notifyScanComplete(controller->source() ? controller->source()->decoratedName() : std::string(),
                                              controller->scanElapsedTime());
    }
}

void ScanQueueController::scanDidFail(SourceController* controller, const std::string& errorMessage)
{
    controller->setLastScanned(false);
    dequeueOrRemove(controller, false);
    updateDockProgress();
    MainWindowController* window = MainWindowController::singleton();
    const Application* application = Application::singleton();
    const bool applicationActive = application && application->isActive();
    bool notify;
    if (!window) {
        notify = false;
    } else if (window->isShowingSourceListPage()) {
        // On the source list, a notification is posted only if the window is on another space or
        // the application is inactive.
        notify = !window->isWindowOnActiveSpace() || !applicationActive;
    } else {
        ReportPageController* report = ReportPageController::singleton();
        // On other pages it is left out only when the report shown belongs to the failed
        // controller.
        notify = !(window->isShowingReportPage() && report && report->sourceController() == controller);
    }
    if (notify) {
        if (DefinedNotifications* notifications = DefinedNotifications::singleton())
            notifications->notifyScanFailed(controller->source() ? controller->source()->decoratedName() : std::string(),
                                            errorMessage);
    }
}

SourceController* ScanQueueController::lastViewedSourceController() const
{
    // The controller of the report page wins; the isLastViewed() marks are only a fallback.
    if (ReportPageController* report = ReportPageController::singleton()) {
        if (SourceController* controller = report->sourceController())
            return controller;
    }
    if (SourcePageController* page = SourcePageController::singleton()) {
        for (SourceController* controller : page->sourceControllers()) {
            if (controller->isLastViewed())
                return controller;
        }
    }
    return nullptr;
}

double ScanQueueController::currentScanProgress() const
{
    bool any = false;
    double minimum = 1.0;
    for (const auto& queue : queues_) {
        if (!queue->hasScanProgress())
            continue;
        any = true;
        MinimumOfProgress(minimum, queue->currentScanProgress());
    }
    for (SourceController* controller : parallelQueue_) {
        any = true;
        MinimumOfProgress(minimum, controller->scanProgress());
    }
    // 0.0 can mean no scan or one that has just begun, so callers ask hasScanProgress() to tell
    // them apart.
    return any ? minimum : 0.0;
}

bool ScanQueueController::hasScanProgress() const
{
    if (!parallelQueue_.empty())
        return true;
    return std::any_of(queues_.begin(), queues_.end(), [](const auto& queue) { return queue->hasScanProgress(); });
}

void ScanQueueController::updateDockProgress()
{
    // The negative value means no scan at all, as distinct from a scan at 0.0.
    if (DockProgressController* dock = DockProgressController::singleton())
        dock->setCurrentProgress(hasScanProgress() ? currentScanProgress() : -1.0);
}

void ScanQueueController::forgetSourceController(SourceController* controller)
{
    removeFromParallelQueue(controller);
    // A dequeue may start the next scan, which may turn the main loop.
    const auto queues = queues_;
    // Walks a copy, so changes to queues_ during a dequeue cannot upset the loop, and the copied
    // references keep each queue alive. All queues are asked, without a lookup through the
    // source's parent disk.
    for (const auto& queue : queues) {
        for (int pass = 0; pass < 2; ++pass)
            queue->dequeueSourceController(controller, false);
    }
    queues_.erase(std::remove_if(queues_.begin(), queues_.end(),
                                 [](const auto& queue) { return !queue->hasScanProgress(); }),
                  queues_.end());
}

} // namespace qv
