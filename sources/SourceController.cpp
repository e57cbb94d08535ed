/*
 * Runs the scans, countdowns and deletions of one source and merges their results into its tree. A
 * scan is requested through the scan queue and started here, then followed by a progress timer and
 * an activity watchdog. Its end arrives as a delegate call, is merged at once by
 * postScanProcessing(), and is wound up after a short delay. A deletion follows a countdown and
 * ends in the same merge. Starting any of the three is refused while another is running. State
 * changes on the main queue, and a late report is recognised by comparing its request with the
 * current one.
 */
#include "sources/SourceController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/admin/AdminController.h"
#include "engine/items/AscendentDirectoryStack.h"
#include "engine/items/ItemTreeRelease.h"
#include "engine/tasks/FileCountRequest.h"
#include "engine/links/FileLinkTable.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/core/StartupTrace.h"
#include "sources/SourceSpecialItems.h"
#include "platform/dispatch/Queue.h"
#include "sources/ApplicationServices.h"
#include "sources/PageServices.h"
#include "sources/QVSTItemView.h"
#include "sources/ScanQueueController.h"
#include "sources/Source.h"
#include "sources/SourceErrorController.h"
#include "sources/VolumeSource.h"

namespace qv {

namespace {

// A dropped request may still have its driver winding down; it keeps itself
// alive meanwhile, and this short hold keeps late main-queue blocks that look
// it up harmless.
constexpr double kReleaseHoldSeconds = 3.0;

// A null directory matches no type, so callers need no test of their own.
bool isDirectoryOfSpecialType(const DirectoryItem* directory, SpecialType type)
{
    return directory && directory->specialType() == type;
}

} // namespace

// The timers, watchdogs and delayed endings run on this clock, so a substitute clock drives them
// all. The hold in resetScanRequest() is not given it.
SourceController::SourceController(dispatch::Clock& clock) : clock_(clock) {}

SourceController::~SourceController()
{
    // The subclass is gone by now, so nothing virtual runs here (the error
    // controller and the row are not told); what runs stops for good.
    // Leave the scan queues first, while the source still tells which of a
    // disk's queues holds us; a waiting scan behind ours starts now.
    ScanQueueController::singleton().forgetSourceController(this);
    if (scanRequest_) {
        scanRequest_->stopWithResult(kFileRequestResultStopped);
        resetScanRequest();
    }
    // The extra reference is counted apart from the one isAdmin_ stands for. Both must go back,
    // this one here and the other in resetAdminWithoutStates() below.
    returnExtraAdminReference();
    if (deletionRequest_) {
        // The delegate goes first, so that an end reported from inside stopWithResult() finds no
        // controller to call.
        deletionRequest_->setDelegate(nullptr);
        deletionRequest_->stopWithResult(kFileRequestResultStopped);
    }
    resetDeletionRequest();
    resetCountdown();
    resetCountRequest();
    // The source keeps its observers weakly: our entry dies with us.
    resetAdminWithoutStates();
    source_.reset();
    sourceView_ = nullptr;
}

// ----- Binding -------------------------------------------------------------------------

void SourceController::bindToModel(const std::shared_ptr<Source>& source, QVSTItemView* view)
{
    // A row can be bound again to another source, so the former binding is undone before the
    // members are overwritten; the old source must still be known to be left properly.
    unbindFromModelAndView();
    source_ = source;
    sourceView_ = view;
    // shared_from_this() needs a shared_ptr that already owns the controller, so binding cannot
    // happen in a constructor.
    if (source_)
        source_->addObserver(std::static_pointer_cast<SourceObserver>(shared_from_this()));
    if (sourceView_)
        setOverviewStateWithAnimation(false);
    updateOverviewState();
    updateData();
    // Called last, when source, row and states are all in place for the subclass.
    didBindToModel();
}

void SourceController::unbindFromModelAndView()
{
    if (!source_ || !sourceView_)
        return;
    // Runs while source_ is still set, because it also clears the administrator flag on the
    // source.
    resetAdminWithoutStates();
    source_->removeObserver(std::static_pointer_cast<SourceObserver>(shared_from_this()));
    source_.reset();
    sourceView_ = nullptr;
}

bool SourceController::canRescanDirectory(const DirectoryItem* directory) const
{
    if (!directory)
        return false;
    // Special items other than these two do not stand for a folder that can be rescanned by
    // itself. When this returns false for the current folder, chooseScanInputs() scans the whole
    // source.
    const SpecialType type = directory->specialType();
    return type == SpecialType::None || type == SpecialType::HiddenSpace || type == SpecialType::Snapshots;
}

bool SourceController::canBeAdmin() const
{
    // False also when the mode is on already, as there is nothing left to switch to.
    return source_ && source_->isScannableAsAdmin() && !isAdmin_;
}

// ----- Row states ----------------------------------------------------------------------

void SourceController::updateProgressStateProgress()
{
    // Shows progressProgress_, which is kept apart from scanProgress_: cancelling sets the latter
    // back to 0 without changing what the row last showed.
    if (sourceView_)
        sourceView_->updateScanProgress(progressProgress_);
}

// ----- Scanning ------------------------------------------------------------------------

void SourceController::enqueueScanAsAdmin(bool asAdmin)
{
    // The callers set scanMode_ first, because the queue may start the scan within this call and
    // chooseScanInputs() reads the mode then.
    ScanQueueController::singleton().scanSourceController(this, asAdmin);
}

void SourceController::scanSourceAsNormalUser()
{
    scanMode_ = kSourceScanModeWhole;
    enqueueScanAsAdmin(false);
}

void SourceController::rescanCurrentFolder()
{
    scanMode_ = kSourceScanModeCurrentFolder;
    // Keeps the mode the source is in, so rescanning one folder does not change between user and
    // administrator.
    enqueueScanAsAdmin(isAdmin_);
}

void SourceController::rescanRestrictedFoldersAsAdmin()
{
    // Only a wish: without a tree, without administrator mode, or with the topmost folder itself
    // restricted, chooseScanInputs() turns it into a whole scan.
    scanMode_ = kSourceScanModeAdminQuick;
    enqueueScanAsAdmin(true);
}

void SourceController::takeExtraAdminReference()
{
    // At most one extra reference is held. The flag takes the result of the call, so a refused
    // increment is not given back later.
    if (!holdsExtraAdminReference_)
        holdsExtraAdminReference_ = AdminController::singleton().incrementClientCount(source_ ? source_->path() : std::string());
}

void SourceController::returnExtraAdminReference()
{
    if (holdsExtraAdminReference_) {
        // Cleared before the call, so that a nested call cannot give the same reference back
        // twice.
        holdsExtraAdminReference_ = false;
        AdminController::singleton().decrementClientCount();
    }
}

void SourceController::startScanAsAdmin(bool asAdmin)
{
    // Asking the administrator can let other events in, and one of them may ask for a scan again.
    // The flag drops that inner request, which would otherwise start a scan in the middle of this
    // one.
    if (isStartingScan_)
        return;
    isStartingScan_ = true;
    startScanOnce(asAdmin);
    isStartingScan_ = false;
}

void SourceController::startScanOnce(bool asAdmin)
{
    if (scanRequest_) {
        scanRequest_->stopWithResult(kFileRequestResultStopped);
        resetScanRequest();
        // The replaced request's end, merged or not, is not the new one's:
        // left set, it would drop the new request's own report of its end.
        isFinishingScanRequest_ = false;
    }
    if (isScanning() || isCountingDown() || isDeleting() || !source_) {
        // If the row was waiting for this start, the wait ends here; nothing would come later to
        // take the row out of it. A scan in progress keeps its row state.
        if (!isScanning())
            stopWaitingWithoutScan();
        return;
    }
    scanElapsedTime_ = 0;
    scanProgress_ = 0;
    scanWasCanceled_ = false;
    // Keeps the administrator link up while the mode may change. Say an administrator scan left a
    // count of 1 and the user rescans normally: the extra reference makes it 2 and setAdmin(false)
    // brings it to 1. A cancel then sets the mode again (2) and returns the extra (1), without the
    // count ever touching 0 and a new question being needed.
    if (wasAdmin_)
        takeExtraAdminReference();
    // Noted before setAdmin(), which returns early when the mode does not change and so says
    // nothing about consent for this folder.
    const bool heldAdmin = isAdmin_;
    setAdmin(asAdmin);
    bool consented = asAdmin && isAdmin_;
    if (consented && heldAdmin) {
        // setAdmin() asked nothing: the link may no longer be the one this
        // folder was consented on (it broke, and another user connected
        // anew). The administrator is asked about the folder unless a consent
        // of the link holds it, once: the extra reference just taken asked.
        if (wasAdmin_ && !holdsExtraAdminReference_) {
            // The administrator refused the extra reference a moment ago; asking again would put
            // the same question twice.
            consented = false;
        } else if ((consented = AdminController::singleton().incrementClientCount(source_->path()))) {
            // The increment served only to ask. Giving it back at once leaves the count as it was,
            // while consented keeps the answer.
            AdminController::singleton().decrementClientCount();
        }
    }
    // Its row was removed while the administrator was asked: nothing is
    // left to scan, and the administrator mode goes back.
    if (!source_) {
        stopWaitingWithoutScan();
        resetAdminWithoutStates();
        returnExtraAdminReference();
        return;
    }
    // Refused also on a link other sources hold: the administrator was asked
    // about this folder and said no, or the link went.
    if (asAdmin && (!consented || !AdminController::singleton().isRunning())) {
        // Before the error: its state replaces the row's wait.
        stopWaitingWithoutScan();
        // Cancelling the question is the user's own choice, so it shows no error and is recorded
        // as a cancelled scan instead.
        if (!AdminController::singleton().blessWasCancelled()) {
            if (SourceErrorController* errors = errorController())
                errors->scanningDidFailWithResult(kFileRequestResultHelperUnavailable, nullptr);
        } else {
            scanWasCanceled_ = true;
        }
        // The scan never started: the extra reference goes back at once.
        returnExtraAdminReference();
        return;
    }
    ScanQueueController::singleton().scanWillStart(this);
    if (SourceErrorController* errors = errorController())
        errors->scanningDidStart();
    // The wait ends here without the overview state being shown, since the row goes straight on to
    // its progress state.
    waitedSource_.reset();
    updateProgressState();
    if (sourceView_)
        setProgressStateWithAnimation(true);

    QV_ASSERT(!scanRequest_, "Cannot run multiple scans concurrently");
    ScanInputs inputs = chooseScanInputs();
    scanRequest_ = factoryScanRequest(inputs.path, inputs.isTopmostDirectory, std::move(inputs.directories),
                                      isAdmin_, inputs.adminQuick, true, inputs.useAbsoluteProgress);
    if (!scanRequest_)
        return;
    // Set before start(), so that a request that ends at once has somewhere to report.
    scanRequest_->setDelegate(this);
    if (!scanActivityWatchdog_) {
        scanActivityWatchdog_ = std::make_unique<FileActivityWatchdog>(clock_);
        scanActivityWatchdog_->setDelegate(this);
    }
    // The request a hook or start() may replace is the one to watch.
    std::shared_ptr<ScanRequestProtocol> request = scanRequest_;
    scanRequestWillStart();
    traceStartupMoment("scan-started");
    request->start();
    // The watchdog may be gone again by now, if something called from start() replaced or
    // cancelled the scan.
    if (scanActivityWatchdog_)
        scanActivityWatchdog_->startWatching();

    if (scanProgressAnimation_)
        scanProgressAnimation_.cancel();
    // Progress is polled by this timer rather than sent by the request. Its first tick comes after
    // one full interval, so the call at the end of the method supplies the first value.
    scanProgressAnimation_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    const dispatch::Duration tick = dispatch::fromSeconds(kScanProgressInterval);
    scanProgressAnimation_.setTimer(tick, tick);
    // Cancelled on the main thread before the controller goes.
    scanProgressAnimation_.setEventHandler([this] { scanProgressDidTick(); });
    scanProgressAnimation_.resume();

    if (scanRequest_)
        setScanProgress(scanRequest_->progress(), scanRequest_->isFinished());
}

SourceController::ScanInputs SourceController::chooseScanInputs()
{
    // The two narrower modes return from inside the switch when they can be met. Otherwise they
    // break out to the whole scan below, which also corrects scanMode_ so that it names the scan
    // that really runs.
    DirectoryItem* topmost = source_->topmostDirectory();
    ScanInputs inputs;
    switch (scanMode_) {
    case kSourceScanModeAdminQuick:
        // The quick mode rescans only the restricted folders inside an existing tree. If the
        // topmost folder is itself among them, nothing smaller than a whole scan would do.
        if (topmost && isAdmin_ && !source_->restrictedDirectoriesCache().containsTopmostDirectory()) {
            inputs.isTopmostDirectory = false;
            for (const auto& directory : source_->restrictedDirectoriesCache().directories())
                inputs.directories.push_back(directory);
            inputs.adminQuick = true;
            return inputs;
        }
        break;
    case kSourceScanModeCurrentFolder: {
        NavigationHistory* history = source_->navigationHistory();
        DirectoryItem* current = history ? history->currentDirectory() : nullptr;
        // Without a current folder (no history yet) the whole source is scanned.
        if (topmost && current && current != topmost && canRescanDirectory(current)) {
            inputs.isTopmostDirectory = false;
            // The counted reference keeps the folder alive for the scan, even if the tree drops it
            // in the meantime.
            inputs.directories.push_back(Ref<Item>(current));
            // Rescanning either of these items brings the snapshots up to date, so the pending
            // rescan is settled.
            if (isDirectoryOfSpecialType(current, SpecialType::HiddenSpace)
                || isDirectoryOfSpecialType(current, SpecialType::Snapshots))
                snapshotsNeedRescan_ = false;
            return inputs;
        }
        break;
    }
    case kSourceScanModeWhole: break;
    default: QV_ASSERT(false, "Invalid case for source controller scan mode %lu", (unsigned long)scanMode_); break;
    }
    scanMode_ = kSourceScanModeWhole;
    const auto* volume = dynamic_cast<const VolumeSource*>(source_.get());
    // True only for a volume that is not known to be a network one: a folder, a cloud account or a
    // network volume gives false.
    inputs.useAbsoluteProgress = source_->isVolume() && !(volume && volume->isNetwork());
    if (source_->isVolume())
        snapshotsNeedRescan_ = false;
    if (topmost) {
        inputs.directories.push_back(Ref<Item>(topmost));
    } else {
        // On a first scan there is no item to rescan yet. The path says what to scan, and one null
        // entry stands for the missing item, so that the inputs match the single output that
        // postScanProcessing() expects.
        inputs.path = source_->path();
        inputs.directories.push_back(Ref<Item>());
    }
    inputs.isTopmostDirectory = true;
    return inputs;
}

void SourceController::scanProgressDidTick()
{
    if (scanRequest_)
        setScanProgress(scanRequest_->progress(), scanRequest_->isFinished());
}

double SourceController::limitProgress(double progress, bool isFinished)
{
    // A finished request counts as complete whatever number it gives. Otherwise 1.2 becomes 1.0
    // and -0.05 becomes 0.0, while -0.1 and below pass through unchanged, so callers can still
    // receive a negative value.
    if (isFinished)
        return 1.0;
    if (progress > 1.0)
        return 1.0;
    if (progress < 0 && progress > -0.1)
        return 0.0;
    return progress;
}

void SourceController::setScanProgress(double progress, bool isFinished)
{
    const double limited = limitProgress(progress, isFinished);
    // A hundredth and more; the small slack keeps 0.30 -> 0.31 a change
    // despite binary fractions.
    if (!(std::fabs(limited - scanProgress_) >= 0.01 - 1e-12))
        return;
    scanProgress_ = limited;
    progressProgress_ = limited;
    updateProgressStateProgress();
    ScanQueueController::singleton().updateDockProgress();
}

void SourceController::waitForSource(Source* source, bool asAdmin)
{
    // Read before waitedSource_ is changed below; afterwards it could no longer tell a new wait
    // from a repeated one.
    const bool waitedAlready = isWaiting();
    // Set before the administrator is asked. A cancel that arrives during the question clears it,
    // and the test after setAdmin() finds that out.
    waitedSource_ = source ? source->shared_from_this() : nullptr;
    scanProgress_ = 0;
    if (source) {
        setAdmin(asAdmin);
        // Cancelled, or its row removed, while the administrator was asked:
        // it does not wait, and gives back what the question gave it.
        if (!waitedSource_ || !source_) {
            waitForSource(nullptr, false);
            return;
        }
        // setAdmin() reports a refusal only by leaving isAdmin_ false.
        const bool refused = asAdmin && !isAdmin_;
        auto tellRefusal = [this] {
            if (!AdminController::singleton().blessWasCancelled()) {
                if (SourceErrorController* errors = errorController())
                    errors->scanningDidFailWithResult(kFileRequestResultHelperUnavailable, nullptr);
            }
        };
        if (refused && !waitedAlready) {
            // Refused: the scan does not wait to run as the user instead.
            waitedSource_.reset();
            updateProgressState();
            tellRefusal();
            return;
        }
        if (refused) {
            // A waiting row asked to wait as the administrator instead: its
            // earlier scan waits on, as it was asked for, and the row shows it.
            tellRefusal();
            // The new request had already overwritten the mode. If a row waiting for a whole scan
            // is asked for the quick administrator scan and that is refused, this puts the whole
            // mode back.
            scanMode_ = waitingScanMode_;
        } else {
            waitingScanMode_ = scanMode_;
        }
        if (sourceView_)
            setProgressStateWithAnimation(true);
        updateProgressState();
    } else {
        // With a tree from an administrator scan still in place, the mode stays on to match it; in
        // the other cases the wait's reference is given back.
        if (!(source_ && source_->topmostDirectory() && wasAdmin_))
            setAdmin(false);
        if (sourceView_)
            setOverviewStateWithAnimation(true);
        waitedSource_.reset();
        updateProgressState();
    }
}

void SourceController::stopWaitingWithoutScan()
{
    // Ends only the wait. Unlike waitForSource(nullptr, false) it leaves the administrator mode
    // alone, which the callers handle themselves.
    if (!isWaiting())
        return;
    waitedSource_.reset();
    scanProgress_ = 0;
    if (sourceView_)
        setOverviewStateWithAnimation(true);
    updateProgressState();
}

void SourceController::cancelScan()
{
    if (isScanning()) {
        // Set before the request is stopped, so that an ending which still gets through is not
        // treated as a completed scan.
        scanWasCanceled_ = true;
        if (SourceErrorController* errors = errorController())
            errors->scanningDidCancel();
        scanRequest_->stopWithResult(kFileRequestResultStopped);
        resetScanRequest();
        // Stopping may make the request report back at once, which sets this flag and queues
        // scanDidFail(). That call later finds the request replaced and returns without clearing
        // the flag, so it is cleared here; otherwise the next scan's end would be ignored.
        isFinishingScanRequest_ = false;
        scanProgress_ = 0;
        scanMode_ = kSourceScanModeWhole;
        // Goes back to the mode of the last completed scan, whose tree is still shown. It must
        // come before the extra reference is returned, or the count could drop to zero in between.
        setAdmin(source_ && source_->topmostDirectory() && wasAdmin_);
        returnExtraAdminReference();
        if (sourceView_)
            setOverviewStateWithAnimation(true);
        // The queue is told last, when this controller has let go of its request and another scan
        // can begin.
        ScanQueueController::singleton().scanDidCancel(this);
    } else if (isWaiting()) {
        waitForSource(nullptr, false);
        scanProgress_ = 0;
        ScanQueueController::singleton().scanDidCancel(this);
    }
}

void SourceController::cancelScanCommand()
{
    // Once the end has been reported, the result may be merged already and only the winding up
    // remains, so the user's command comes too late. cancelScan() itself has no such test.
    if (!isFinishingScanRequest_)
        cancelScan();
}

void SourceController::resetScanRequest()
{
    if (scanRequest_) {
        // Moving leaves the member null at once, so late reports that are compared with
        // scanRequest_ no longer match, while the local reference carries the request into the
        // hold below.
        std::shared_ptr<ScanRequestProtocol> request = std::move(scanRequest_);
        request->setDelegate(nullptr);
        // Held on the main queue (not a global one) so that the delegate is
        // only ever touched on the main thread.
        dispatch::Queue::main().after(dispatch::fromSeconds(kReleaseHoldSeconds), [request]() mutable {
            request->setDelegate(nullptr);
            // A rescan's request holds the replaced tree (its inputs) to
            // the end. The request goes here; the tree, millions of items
            // for a volume, is freed off the main thread.
            ItemArray inputs = request->inputDirectories();
            request.reset();
            releaseItemTreesOffMainThread(std::move(inputs));
        });
    }
    // The watchdog and the timer both call into this controller, so they are stopped along with
    // the request they watch.
    if (scanActivityWatchdog_) {
        scanActivityWatchdog_->stopWatching();
        scanActivityWatchdog_->setDelegate(nullptr);
        scanActivityWatchdog_.reset();
    }
    if (scanProgressAnimation_) {
        scanProgressAnimation_.cancel();
        scanProgressAnimation_ = dispatch::Source();
    }
}

void SourceController::scanRequestDidFinish(ScanRequestProtocol* request,
                                            const std::vector<Ref<Item>>& outputDirectories,
                                            const std::vector<Ref<DirectoryItem>>& restrictedDirectories,
                                            const std::shared_ptr<LinkTableProtocol>& hardLinks,
                                            const std::shared_ptr<FileCloneTable>& clones,
                                            const std::shared_ptr<const VolumeSpaceSummary>& spaceSummary,
                                            const Ref<Item>& snapshots, double elapsedTime)
{
    // A late report of a replaced request changes nothing.
    if (!request || request != scanRequest_.get() || isFinishingScanRequest_)
        return;
    // A source that went away during the scan may have given an incomplete result, so the end is
    // turned into a failure before anything is merged. This has to happen while
    // isFinishingScanRequest_ is still false, because scanRequestDidFail() ignores the call
    // otherwise.
    if (!source_->testIfMounted()) {
        scanRequestDidFail(request, source_->isVolume() ? kFileRequestResultVolumeGone
                                                        : kFileRequestResultFolderGone,
                           nullptr);
        return;
    }
    // From here until scanDidFinish(), further reports of this request and the user's cancel
    // command are ignored.
    isFinishingScanRequest_ = true;
    traceStartupMoment("scan-finished");
    postScanProcessing(scanRequest_->inputDirectories(), outputDirectories, scanRequest_->isTopmostDirectory(),
                       hardLinks, clones, restrictedDirectories, scanRequest_->adminQuick(), nullptr, spaceSummary,
                       snapshots, request);
    // The weak reference lets the controller go during the delay. The request is held strongly, so
    // that its address cannot be taken by a new request and mislead the comparison in
    // scanDidFinish().
    std::weak_ptr<SourceController> weak = weak_from_this();
    std::shared_ptr<ScanRequestProtocol> current = scanRequest_;
    dispatch::Queue::main().after(dispatch::fromSeconds(kFinishDelay), [weak, current, elapsedTime] {
        if (auto self = weak.lock())
            self->scanDidFinish(current, elapsedTime);
    }, clock_);
}

void SourceController::scanDidFinish(const std::shared_ptr<ScanRequestProtocol>& request, double elapsedTime)
{
    // A replaced request's late end leaves the current one's state alone.
    if (request != scanRequest_)
        return;
    isFinishingScanRequest_ = false;
    if (!scanWasCanceled_) {
        // Set directly, because setScanProgress() skips steps below a hundredth: going from 0.995
        // to 1.0 would never be shown.
        progressProgress_ = 1.0;
        updateProgressStateProgress();
        // When scanWillComplete() returns true, the row is left in its present state.
        if (!ScanQueueController::singleton().scanWillComplete(this) && sourceView_)
            setOverviewStateWithAnimation(true);
        hasBeenViewedOnce_ = false;
        MainWindowController* window = MainWindowController::singleton();
        // The report opens by itself only for the source scanned last, and only if there is a
        // window that agrees to show it.
        const bool willView = isLastScanned_ && window && window->shouldShowReportForSourceController(this);
        if (SourceErrorController* errors = errorController())
            errors->scanningDidCompleteWillView(willView);
        scanElapsedTime_ = elapsedTime;
        // The merged tree has replaced the old one, so going back to the old mode is no longer
        // possible and the link need not be kept for it. wasAdmin_ then records the mode of the
        // new tree for the next scan.
        returnExtraAdminReference();
        wasAdmin_ = isAdmin_;
        ScanQueueController::singleton().scanDidComplete(this);
    }
    // Outside the test, so that a request whose scan was cancelled is released too.
    resetScanRequest();
    scanMode_ = kSourceScanModeWhole;
}

void SourceController::scanRequestDidFail(ScanRequestProtocol* request, uint64_t result,
                                          const std::shared_ptr<const RequestError>& error)
{
    if (!request || request != scanRequest_.get() || isFinishingScanRequest_)
        return;
    isFinishingScanRequest_ = true;
    // Delayed in the same way as a successful end, so a failure reported from inside start() or
    // stopWithResult() does not change the state under the running caller.
    std::weak_ptr<SourceController> weak = weak_from_this();
    std::shared_ptr<ScanRequestProtocol> current = scanRequest_;
    dispatch::Queue::main().after(dispatch::fromSeconds(kFinishDelay), [weak, current, result, error] {
        if (auto self = weak.lock())
            self->scanDidFail(current, result, error);
    }, clock_);
}

void SourceController::scanDidFail(const std::shared_ptr<ScanRequestProtocol>& request, uint64_t result,
                                   const std::shared_ptr<const RequestError>& error)
{
    if (request != scanRequest_)
        return;
    isFinishingScanRequest_ = false;
    std::string message;
    // The error controller's text is passed on to the queue; without an error controller the
    // message stays empty.
    if (SourceErrorController* errors = errorController())
        message = errors->scanningDidFailWithResult(result, error);
    ScanQueueController::singleton().scanDidFail(this, message);
    resetScanRequest();
    scanMode_ = kSourceScanModeWhole;
    // As after a cancel, the mode is restored before the extra reference goes back.
    setAdmin(source_ && source_->topmostDirectory() && wasAdmin_);
    returnExtraAdminReference();
}

// ----- Watchdogs -----------------------------------------------------------------------

double SourceController::activityWatchdogWantsLastActivityTime(FileActivityWatchdog* watchdog)
{
    if (watchdog && watchdog == scanActivityWatchdog_.get() && scanRequest_) {
        // Processing the results touches no files, so the request's own time would grow old.
        // Answering with the present moment keeps the watchdog from ending a request that is
        // finished or busy.
        if (scanRequest_->isFinished() || scanRequest_->isBusyProcessing())
            return watchdog->now();
        return scanRequest_->lastActivityTime();
    }
    if (watchdog && watchdog == deletionActivityWatchdog_.get() && deletionRequest_) {
        if (deletionRequest_->isFinished() || deletionRequest_->isBusyProcessing())
            return watchdog->now();
        return deletionRequest_->lastActivityTime();
    }
    // Reached for an unknown watchdog or when the request is already gone.
    return 0;
}

void SourceController::activityWatchdogDidTimeout(FileActivityWatchdog* watchdog)
{
    if (watchdog && watchdog == scanActivityWatchdog_.get() && scanRequest_) {
        QV_LOG("Scanning timed out, dumping tasks...");
        scanRequest_->logRunningTasks();
        // The request may report the failure itself while stopping. The direct call below then
        // finds isFinishingScanRequest_ set and does nothing; if the request stays silent, that
        // call is what ends the scan.
        scanRequest_->stopWithResult(kFileRequestResultTimedOut);
        scanRequestDidFail(scanRequest_.get(), kFileRequestResultTimedOut, nullptr);
    } else if (watchdog && watchdog == deletionActivityWatchdog_.get() && deletionRequest_) {
        // No failure is reported by hand here: the end has to come through
        // deletionRequestDidFinish(), whose outcome says what was deleted and what is left.
        deletionRequest_->stopWithResult(kFileRequestResultTimedOut);
    }
}

// ----- Administrator mode --------------------------------------------------------------

void SourceController::setAdmin(bool admin)
{
    // An unchanged mode neither asks nor counts, so isAdmin_ stands for exactly one client
    // reference however often this is called.
    if (admin == isAdmin_)
        return;
    if (admin) {
        // The administrator's question names the folder to scan.
        if (AdminController::singleton().incrementClientCount(source_ ? source_->path() : std::string())) {
            isAdmin_ = true;
            if (source_)
                source_->setAdmin(true);
        }
    } else {
        resetAdminWithoutStates();
    }
    // Runs after a refusal too. Callers must read isAdmin_ afterwards, because nothing is
    // returned.
    updateAllStates();
}

void SourceController::resetAdminWithoutStates()
{
    // Without the mode there is no reference to give back. No state or row is updated here, which
    // lets the destructor use it.
    if (!isAdmin_)
        return;
    AdminController::singleton().decrementClientCount();
    isAdmin_ = false;
    if (source_)
        source_->setAdmin(false);
}

void SourceController::resetTopmostDirectory()
{
    // The tree goes first, then the mode it was scanned in; with no tree left there is nothing for
    // the administrator mode to match.
    if (source_)
        source_->reset();
    setAdmin(false);
}

void SourceController::pauseProgressAnimation()
{
    if (sourceView_)
        sourceView_->updateScanProgressAnimationPaused(true);
}

void SourceController::resumeProgressAnimation()
{
    if (sourceView_)
        sourceView_->updateScanProgressAnimationPaused(false);
}

void SourceController::logScanningTasks()
{
    if (scanRequest_)
        scanRequest_->logRunningTasks();
}

void SourceController::viewScanWithExpandedCollector(bool expandCollector)
{
    QV_ASSERT(source_ && source_->topmostDirectory(),
              "Cannot view a non-scanned source: %s, was viewed: %d, locked: %d, unmounted: %d",
              source_ ? source_->path().c_str() : "(none)", hasBeenViewedOnce_,
              source_ ? source_->isLockedFromRemoving() : 0, source_ ? source_->isUnmounted() : 0);
    // Tested once more, so that nothing below depends on the assertion stopping the program.
    if (!source_ || !source_->topmostDirectory())
        return;
    if (SourceErrorController* errors = errorController())
        errors->viewingDidStart();
    if (MainWindowController* window = MainWindowController::singleton())
        window->showReportForSourceController(this, expandCollector);
}

// ----- Merging a scan ------------------------------------------------------------------

void SourceController::postScanProcessing(const std::vector<Ref<Item>>& inputItems,
                                          const std::vector<Ref<Item>>& outputItems, bool isTopmostDirectory,
                                          const std::shared_ptr<LinkTableProtocol>& outputHardLinks,
                                          const std::shared_ptr<FileCloneTable>& outputClones,
                                          const std::vector<Ref<DirectoryItem>>& outputRestrictedDirectories,
                                          bool isAdminQuick, AscendentDirectoryStack* modifiedDirectories,
                                          const std::shared_ptr<const VolumeSpaceSummary>& spaceSummary,
                                          const Ref<Item>& snapshots, const ScanRequestProtocol* finishedScan)
{
    // Input i is replaced by output i, so lists of different length cannot be merged. The order of
    // the steps matters: positions are saved as paths in the old tree, items are exchanged, link
    // tables are repaired, sizes are calculated, and the paths are resolved in the new tree.
    QV_ASSERT(inputItems.size() == outputItems.size(),
              "Input and output directories must match after scanning, %lu != %lu",
              (unsigned long)inputItems.size(), (unsigned long)outputItems.size());
    if (inputItems.size() != outputItems.size())
        return;
    Source& source = *source_;
    // Never read, but it lives until the method returns, so the change spans all the steps below,
    // the early returns included.
    const SourceTreeColoring::Change change = source.treeChange();
    Collector& collector = source.collector();
    RestrictedDirectoriesCache& restricted = source.restrictedDirectoriesCache();
    NavigationHistory* history = source.navigationHistory();

    // The collector may hold other items after the merge. The mark is therefore taken off the old
    // ones here and put on whatever it holds near the end.
    for (const auto& item : collector.collectedItems())
        item->setCollected(false);

    if (isAdminQuick) {
        std::vector<Ref<DirectoryItem>> directories;
        for (const auto& item : inputItems) {
            if (item && item->isDirectory())
                directories.emplace_back(static_cast<DirectoryItem*>(item.get()));
        }
        // The rescanned folders leave the cache before the merge. Those that are still restricted
        // come back with outputRestrictedDirectories further down.
        restricted.removeObjectsFromDirectories(directories);
    }

    DirectoryItem* oldTopmost = source.topmostDirectory();
    // History, collector and restricted folders refer to items that are about to be replaced, so
    // they note paths while the old tree is whole. On a first scan there is nothing to save.
    if (oldTopmost) {
        if (history)
            history->savePathStacksToAscendentItem(oldTopmost);
        collector.savePathStacksToAscendentItem(oldTopmost);
        restricted.savePathStacksToAscendentItem(oldTopmost);
    }

    // A whole scan brings new tables for everything, so the old ones are emptied. A partial one
    // removes only the links of the items being replaced, while those are still in the tree, and
    // adds the new links later.
    if (isTopmostDirectory) {
        source.hardLinks().reset();
        source.clones().reset();
    } else {
        source.hardLinks().removeAllLinksInItems(inputItems);
        source.clones().removeAllLinksInItems(inputItems);
    }

    AscendentDirectoryStack ownStack;
    // After a deletion the caller passes the folders it has already changed, so that their sizes
    // and those of the merge are calculated in one pass.
    AscendentDirectoryStack& modified = modifiedDirectories ? *modifiedDirectories : ownStack;

    if (isTopmostDirectory) {
        Item* output = outputItems.empty() ? nullptr : outputItems[0].get();
        QV_ASSERT(output && output->isDirectory(), "Topmost directory cannot be removed: %s", source.path().c_str());
        if (!output || !output->isDirectory())
            return;
        // Both facts are read before setTopmostDirectory(), which may release the old folder.
        // After that, oldTopmost is only tested for null and not followed.
        const bool hadTopmost = oldTopmost != nullptr;
        const bool wasExpanded = oldTopmost && oldTopmost->isPackageExpanded();
        Ref<DirectoryItem> newTopmost(static_cast<DirectoryItem*>(output));
        source.setTopmostDirectory(newTopmost);
        newTopmost->setPackageExpanded(wasExpanded);
        // Only a first scan sets the starting folder. Later ones restore the user's place from the
        // saved paths at the end of the method.
        if (!hadTopmost && history)
            history->setInitialDirectory(newTopmost.get());
        source.hardLinks().mergeWithTableByReplacingAll(outputHardLinks.get());
        source.clones().mergeWithTableByReplacingAll(outputClones.get());
    } else {
        QV_ASSERT(oldTopmost, "Topmost directory cannot be nil: %s", source.path().c_str());
        if (!oldTopmost)
            return;
        for (size_t i = 0; i < inputItems.size(); ++i) {
            Item* input = inputItems[i].get();
            if (!input)
                continue;
            DirectoryItem* parent = input->parentDirectory();
            // An item without a parent is no longer part of the tree, so its result has no place
            // to go.
            if (!parent)
                continue;
            // The parent may lose its last reference elsewhere while we work.
            Ref<DirectoryItem> keptParent(parent);
            // A null output means the item is gone and is removed. A replacement takes over
            // whether the package was expanded, so the view does not fold up after a rescan.
            if (outputItems[i]) {
                const bool expanded = input->isPackageExpanded();
                parent->replaceObject(input, outputItems[i]);
                outputItems[i]->setPackageExpanded(expanded);
            } else {
                parent->removeObjectFromChildItems(input);
            }
            modified.addUniqueAscend(parent);
        }
        if (outputHardLinks)
            source.hardLinks().mergeWithTable(*outputHardLinks);
        if (outputClones)
            source.clones().mergeWithTable(*outputClones);
    }

    // The cast gives both entries the common base type that the braced list needs. The loop runs
    // before the sizes are calculated, since it works on the same list of modified folders.
    for (LinkTableProtocol* table : {&source.hardLinks(), static_cast<LinkTableProtocol*>(&source.clones())}) {
        table->fixDirtyRecords();
        table->setModelFlags(modified);
        table->resetPathCaches();
    }

    auto* volume = dynamic_cast<VolumeSource*>(&source);
    if (volume && (isTopmostDirectory || snapshots)) {
        if (SpecialItem* group = volume->specialItem(SpecialType::Snapshots)) {
            // Snapshots from the scan replace the group's contents. Without any, only a whole scan
            // gets here and empties the group; a partial scan without snapshots leaves it as it
            // was.
            if (snapshots) {
                group->setFixedSizeInBytes(snapshots->fixedSizeInBytes());
                group->setSizeError(snapshots->isSizeError());
                group->replaceChildItems(snapshots->releaseChildItems());
            } else {
                group->resetFixedSizeInBytes();
                group->resetChildItems();
            }
            modified.addUniqueAscend(group);
        }
    }

    DirectoryItem* topmost = source.topmostDirectory();
    // A lasting empty map, so that the reference below is valid for a source without special
    // items.
    static const SpecialItemMap noSpecialItems;
    const SpecialItemMap& specialItems = source.specialItems() ? *source.specialItems() : noSpecialItems;
    if (collector.hasSavedPathStacks())
        collector.resolveSavedPathStacksFromAscendentItem(topmost, specialItems);
    // Comes after the last addition to the modified folders, so that all of them are covered.
    recalculateSizeAndSortModifiedDirs(modified);
    for (const auto& item : collector.collectedItems())
        item->setCollected(true);
    if (restricted.hasSavedPathStacks())
        restricted.resolveSavedPathStacksFromAscendentItem(topmost);
    restricted.addUniqueObjectsToDirectories(outputRestrictedDirectories);
    // Every owner of a space summary, not only a volume: a cloud account's
    // new topmost folder would otherwise show no free or hidden space.
    if (SpaceSummaryOwner* owner = source.spaceSummaryOwner()) {
        // finishedScan names the request whose scan is being merged; the call from
        // postDeletionProcessing() gives none.
        owner->applyHandedSpaceSummary(spaceSummary, finishedScan);
        traceSpaceLayout(source);
    }
    if (history && oldTopmost)
        history->resolveSavedPathStacksFromAscendentItem(topmost, specialItems);
    updateData();
}

void SourceController::traceSpaceLayout(const Source& source)
{
    // With QV_TRACE_STARTUP=1 the end-to-end checks read what the report
    // shows of the space beside the scanned items.
    if (!isStartupTraceEnabled() || !source.specialItems())
        return;
    const auto shown = [&](SpecialType type) -> unsigned long long {
        const SpecialItem* item = sourceSpecialItem(*source.specialItems(), type);
        // A hidden or absent item counts as 0, because the report does not show it.
        return item && !item->hidden() ? item->sizeInBytes() : 0;
    };
    // Two 64-bit numbers take at most 20 digits each, which with the text and the closing zero
    // makes 60 characters, well within 128.
    char moment[128];
    std::snprintf(moment, sizeof moment, "space free=%llu hidden=%llu", shown(SpecialType::FreeSpace),
                  shown(SpecialType::HiddenSpace));
    traceStartupMoment(moment);
}

void SourceController::recalculateSizeAndSortModifiedDirs(AscendentDirectoryStack& modifiedDirectories)
{
    if (modifiedDirectories.directories().empty())
        return;
    modifiedDirectories.sortAndReset();
    for (const auto& directory : modifiedDirectories.directories()) {
        directory->assertSizeInLinksRecursively(false, true);
        directory->calculateSizeInBytes();
    }
    // A second loop, because sorting a folder needs the final sizes of its children, and a child
    // may itself be in this list.
    for (const auto& directory : modifiedDirectories.directories())
        directory->sortChildItemsBySizeNonRecursively();
}

// ----- Countdown -----------------------------------------------------------------------

void SourceController::startCountdown()
{
    if (isCountingDown() || isScanning() || isDeleting() || !source_)
        return;
    scheduleCountdownTimer(kCountdownInterval);
    countdownStartTime_ = SecondsOfClock(clock_);
    countdown_ = kCountdownTicks;
    showOverviewDeletionProgress(true, false);
    if (ReportPageController* report = ReportPageController::singleton()) {
        // The first tick is sent by hand, so that the full countdown shows at once and not only
        // after one interval.
        report->countdownDidStart(this);
        report->countdownDidTick(this);
    }
    resetCountRequest();
    // Counting uses the time of the countdown; startDeletion() hands this request on to the
    // deletion.
    countRequest_ = FileCountRequest::create(source_->collector().collectedItems());
    countRequest_->start();
}

void SourceController::scheduleCountdownTimer(double firstTick)
{
    // The first tick has a delay of its own, so that a resumed countdown can finish the interval
    // it was paused in.
    countdownTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    countdownTimer_.setTimer(dispatch::fromSeconds(firstTick), dispatch::fromSeconds(kCountdownInterval));
    countdownTimer_.setEventHandler([this] { countdownTimerDidFire(); });
    countdownTimer_.resume();
}

void SourceController::pauseCountdown()
{
    if (!isCountingDown())
        return;
    // Pauses nest. Only the first stops the timer, and after two pauses it takes two resumes to go
    // on.
    if (countdownPauses_++ > 0)
        return;
    isCountdownPaused_ = true;
    countdownPausedAt_ = SecondsOfClock(clock_);
    countdownTimer_.cancel();
    // The emptied timer also tells countdownTimerDidFire() to ignore a tick that was already
    // queued.
    countdownTimer_ = dispatch::Source();
    countdownHoldDidChange();
}

void SourceController::countdownHoldDidChange()
{
    // Wherever the countdown shows, it says whether it counts.
    if (overviewDeletionProgressIsShowing_ && sourceView_)
        sourceView_->updateDeletionProgressHeld(isCountdownPaused_);
    if (ReportPageController* report = ReportPageController::singleton())
        report->countdownDidTick(this);
}

void SourceController::resumeCountdown()
{
    if (!isCountdownPaused_ || --countdownPauses_ > 0)
        return;
    isCountdownPaused_ = false;
    // Suppose the start was 100.0, the pause came at 102.4 and the resume at 110.0: the start
    // moves by 7.6 to 107.6, so 2.4 seconds have still passed.
    const double now = SecondsOfClock(clock_);
    // The pause takes no time off the countdown.
    countdownStartTime_ += now - countdownPausedAt_;
    // With two ticks done, countdown_ is kCountdownTicks - 2 and the formula gives start plus
    // three intervals, the time of the third tick. The clamp lets an overdue tick fire at once and
    // keeps the wait within one interval.
    const double nextTick = countdownStartTime_ + double(kCountdownTicks - countdown_ + 1) * kCountdownInterval;
    scheduleCountdownTimer(std::clamp(nextTick - now, 0.0, kCountdownInterval));
    countdownHoldDidChange();
}

void SourceController::countdownTimerDidFire()
{
    if (!countdownTimer_)
        return;
    ReportPageController* report = ReportPageController::singleton();
    if (countdown_ > 0) {
        --countdown_;
        if (countdown_ == 0) {
            // The countdown must be over before startDeletion(), which refuses while one is
            // running. The report page is told last, when the deletion has had its chance to
            // start. With three ticks left, two are shown and the third starts the deletion.
            resetCountdown();
            startDeletion();
            if (report)
                report->countdownDidStop(this);
        } else if (report) {
            report->countdownDidTick(this);
        }
    } else {
        resetCountdown();
        startDeletion();
        if (report)
            report->countdownDidStop(this);
    }
}

void SourceController::resetCountdown()
{
    // Tells no one and leaves the count request alone, because a countdown that ran out hands that
    // request to the deletion. stopCountdown() does both for one that is broken off.
    if (countdownTimer_) {
        countdownTimer_.cancel();
        countdownTimer_ = dispatch::Source();
    }
    countdown_ = 0;
    countdownStartTime_ = 0;
    isCountdownPaused_ = false;
    countdownPauses_ = 0;
}

void SourceController::stopCountdown()
{
    resetCountdown();
    showOverviewDeletionProgress(false, false);
    if (ReportPageController* report = ReportPageController::singleton())
        report->countdownDidStop(this);
    resetCountRequest();
}

void SourceController::resetCountRequest()
{
    if (countRequest_) {
        // Stopped before its items are taken, and the request is released before them, so that the
        // list handed over can be the one freed away from the main thread.
        countRequest_->stop();
        // Once a deletion has taken them out of the tree it may hold the
        // last references to the items it counted.
        ItemArray counted = countRequest_->items();
        countRequest_.reset();
        releaseItemTreesOffMainThread(std::move(counted));
    }
}

double SourceController::countdownTimeLeft() const
{
    // A start time of 0 marks that no countdown exists. During a pause the moment of the pause
    // stands in for now, so the remaining time stands still, and the lower limit of 0 covers a
    // last tick that comes late.
    if (countdownStartTime_ == 0)
        return 0;
    const double now = isCountdownPaused_ ? countdownPausedAt_ : SecondsOfClock(clock_);
    return std::max(0.0, kCountdownTotalTime - (now - countdownStartTime_));
}

// ----- Deletion ------------------------------------------------------------------------

void SourceController::startDeletion()
{
    if (isScanning() || isCountingDown() || isDeleting() || !source_)
        return;
    // What the last deletion left behind is cleared, so that the report cannot mix its failures
    // with the new ones. The items of unknown size are only pruned, since they stay of interest
    // across deletions.
    deletionResult_ = 0;
    deletionFailures_.clear();
    deletionSurvivorReasons_.clear();
    pruneSizesNotKnown();
    deletionProgress_ = 0;
    deletionProgressPhase_ = 0;
    deletionWasCanceled_ = false;
    if (SourceErrorController* errors = errorController())
        errors->deletionDidStart();
    showOverviewDeletionProgress(true, true);
    QV_ASSERT(!deletionRequest_, "Cannot run multiple deletions concurrently");
    // The count made during the countdown goes along with the collected items; countRequest_ may
    // be null.
    deletionRequest_ = factoryDeletionRequest(source_->collector().collectedItems(), countRequest_);
    if (!deletionRequest_)
        return;
    deletionRequest_->setDelegate(this);
    if (!deletionActivityWatchdog_) {
        deletionActivityWatchdog_ = std::make_unique<FileActivityWatchdog>(clock_);
        deletionActivityWatchdog_->setDelegate(this);
    }
    // Held locally, since start() may lead to deletionRequest_ being dropped while the call is
    // still running. The member is tested again afterwards for the same reason.
    std::shared_ptr<DeletionRequestProtocol> request = deletionRequest_;
    request->start();
    if (deletionActivityWatchdog_ && deletionRequest_)
        deletionActivityWatchdog_->startWatching();
    if (!deletionRequest_)
        return;
    deletionProgressTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    const dispatch::Duration interval = dispatch::fromSeconds(kDeletionProgressInterval);
    deletionProgressTimer_.setTimer(interval, interval);
    deletionProgressTimer_.setEventHandler([this] { deletionProgressTimerDidFire(); });
    deletionProgressTimer_.resume();
    setDeletionProgress(deletionRequest_->progress(), deletionRequest_->progressPhase(),
                        deletionRequest_->isFinished());
}

void SourceController::deletionProgressTimerDidFire()
{
    if (deletionRequest_)
        setDeletionProgress(deletionRequest_->progress(), deletionRequest_->progressPhase(),
                            deletionRequest_->isFinished());
}

void SourceController::setDeletionProgress(double progress, uint8_t phase, bool isFinished)
{
    // Rounded to whole hundredths, so 0.4249 gives 0.42 and 0.4251 gives 0.43. Both sides of the
    // comparison below went through the same rounding, which makes the exact test sound; an
    // unchanged value and phase update nothing.
    const double rounded = std::round(limitProgress(progress, isFinished) * 100.0) / 100.0;
    const bool progressChanged = rounded != deletionProgress_;
    const bool phaseChanged = phase != deletionProgressPhase_;
    if (progressChanged)
        deletionProgress_ = rounded;
    deletionProgressPhase_ = phase;
    if (!progressChanged && !phaseChanged)
        return;
    updateOverviewDeletionProgress();
    if (ReportPageController* report = ReportPageController::singleton())
        report->deletionProgressDidUpdate(this, deletionProgress_, deletionProgressPhase_);
}

void SourceController::showOverviewDeletionProgress(bool showing, bool showPercents)
{
    // Repeating the same state would put the shown progress back to 0, as the call below passes
    // zeros.
    if (showing == overviewDeletionProgressIsShowing_ && showPercents == overviewDeletionProgressShowPercents_)
        return;
    overviewDeletionProgressIsShowing_ = showing;
    overviewDeletionProgressShowPercents_ = showPercents;
    if (sourceView_)
        sourceView_->updateDeletionProgress(showing, showPercents, 0, 0);
}

void SourceController::updateOverviewDeletionProgress()
{
    if (overviewDeletionProgressIsShowing_ && sourceView_)
        sourceView_->updateDeletionProgress(true, overviewDeletionProgressShowPercents_, deletionProgress_,
                                            deletionProgressPhase_);
}

void SourceController::stopDeletion()
{
    if (!isDeleting())
        return;
    deletionWasCanceled_ = true;
    // The request is kept, unlike in cancelScan(): it still has to report what it deleted before
    // the stop, so that the tree can be corrected.
    deletionRequest_->stopWithResult(kFileRequestResultStopped);
}

void SourceController::deletionRequestDidFinish(DeletionRequestProtocol* request, const DeletionOutcome& outcome)
{
    if (!request || request != deletionRequest_.get())
        return;
    deletionFailures_ = outcome.failures;
    for (const std::string& failure : deletionFailures_)
        QV_LOG_ERROR("Deletion step failed: %s", failure.c_str());
    // Must come before the survivor reasons are kept, because those are matched to the items the
    // collector holds after the merge.
    postDeletionProcessing(deletionRequest_->inputItems(), outcome);
    keepDeletionSurvivorReasons(outcome.survivorReasons);
    std::weak_ptr<SourceController> weak = weak_from_this();
    std::shared_ptr<DeletionRequestProtocol> current = deletionRequest_;
    // The outcome is only a reference that may not outlast this call, so the delayed block gets
    // copies of the few values it needs.
    const uint64_t result = outcome.result;
    const uint64_t deletedBytes = outcome.deletedBytes;
    const bool hasSurvivedItems = !outcome.outputItems.empty();
    dispatch::Queue::main().after(dispatch::fromSeconds(kFinishDelay), [=] {
        if (auto self = weak.lock())
            self->deletionDidFinish(current, result, deletedBytes, hasSurvivedItems);
    }, clock_);
}

void SourceController::keepDeletionSurvivorReasons(const std::vector<DeletionSurvivorReason>& reasons)
{
    deletionSurvivorReasons_.clear();
    if (!source_ || reasons.empty())
        return;
    // The tree took the survivors' fresh items in place of the collected
    // ones, and the collector found them again by their paths: the reasons
    // follow the items it holds now.
    const auto& collected = source_->collector().collectedItems();
    for (const DeletionSurvivorReason& reason : reasons) {
        if (!reason.item)
            continue;
        // The same object is looked for first and an equal path second, since a survivor may have
        // been put into the tree as a different object.
        Item* held = nullptr;
        for (const auto& item : collected)
            if (item.get() == reason.item.get())
                held = item.get();
        if (!held) {
            const std::string path = reason.item->fullPath();
            for (const auto& item : collected)
                if (item && item->fullPath() == path)
                    held = item.get();
        }
        if (!held) {
            QV_LOG("Deletion survivor no longer collected: %s", reason.path.c_str());
            continue;
        }
        DeletionSurvivorReason kept = reason;
        // The reason now points to the item in the collector, because deletionSurvivorReason()
        // compares addresses and not paths.
        kept.item = Ref<Item>(held);
        // When the helper's answer was lost, it is not known how much was deleted, so the item's
        // size is marked as uncertain. The search keeps an item from being listed twice over
        // several deletions.
        if (kept.kind == DeletionFailureKind::HelperAnswerLost
            && std::find(sizesNotKnown_.begin(), sizesNotKnown_.end(), kept.item) == sizesNotKnown_.end())
            sizesNotKnown_.push_back(kept.item);
        QV_LOG_ERROR("Deletion left %s (%s): %s", held->fullPath().c_str(), DeletionFailureKindName(kept.kind),
                     kept.path.c_str());
        deletionSurvivorReasons_.push_back(std::move(kept));
    }
}

void SourceController::pruneSizesNotKnown()
{
    const DirectoryItem* top = source_ ? source_->topmostDirectory() : nullptr;
    std::erase_if(sizesNotKnown_, [top](const Ref<Item>& item) {
        if (!item || item->isDeleted())
            return true;
        // A rescan puts a fresh item in its place (or in its folder's): the
        // old one no longer reaches the top of the tree.
        return item.get() != top && !item->isDescendentOf(top);
    });
}

const DeletionSurvivorReason* SourceController::deletionSurvivorReason(const Item* item) const
{
    // Compares addresses, so an item that a later scan replaced is no longer found. The result
    // points into the vector and must not be kept past the next deletion.
    for (const DeletionSurvivorReason& reason : deletionSurvivorReasons_)
        if (reason.item.get() == item)
            return &reason;
    return nullptr;
}

bool SourceController::collectorHoldsDeletionSurvivors() const
{
    if (!source_)
        return false;
    const auto& collected = source_->collector().collectedItems();
    // Asks about the items collected now: once the user takes the survivors out of the collector
    // this is false, although their reasons are still stored.
    return std::any_of(collected.begin(), collected.end(),
                       [this](const Ref<Item>& item) { return deletionSurvivorReason(item.get()) != nullptr; });
}

std::vector<std::pair<DeletionFailureKind, size_t>> SourceController::deletionSurvivorReasonCounts() const
{
    std::vector<std::pair<DeletionFailureKind, size_t>> counts;
    // The result follows the order of kDeletionFailureKinds and not that of the failures, and
    // kinds that did not occur are left out. Two failures of one kind and one of another give two
    // pairs, with counts 2 and 1.
    for (DeletionFailureKind kind : kDeletionFailureKinds) {
        size_t count = 0;
        for (const DeletionSurvivorReason& reason : deletionSurvivorReasons_)
            count += reason.kind == kind;
        if (count)
            counts.emplace_back(kind, count);
    }
    return counts;
}

void SourceController::postDeletionProcessing(const std::vector<Ref<Item>>& inputItems, const DeletionOutcome& outcome)
{
    Source& source = *source_;
    const SourceTreeColoring::Change change = source.treeChange();
    AscendentDirectoryStack modified;
    // The caches are pruned while the deleted items still carry their mark. The recursive step
    // below removes items and clears the mark on special ones, after which they could not be
    // recognised.
    source.restrictedDirectoriesCache().pruneDeletedDirectories();
    if (NavigationHistory* history = source.navigationHistory())
        history->pruneDeletedDirectories();
    source.collector().pruneDeletedItems();
    source.hardLinks().pruneDeletedItems();
    source.clones().pruneDeletedItems();
    if (auto* volume = dynamic_cast<VolumeSource*>(&source)) {
        if (SpecialItem* purgeable = volume->specialItem(SpecialType::PurgeableSpace))
            purgeable->setCollected(false);
        // Needs the deleted mark as well, which the recursive step clears on a special item.
        if (SpecialItem* snapshots = volume->specialItem(SpecialType::Snapshots); snapshots && snapshots->isDeleted())
            snapshots->setCollected(false);
    }
    pruneDeletedItemsRecursively(inputItems, nullptr, modified);
    if (!source.topmostDirectory()) {
        // Nothing left to merge into (the tree was reset meanwhile).
        updateData();
        return;
    }
    // The survivors are merged like a partial scan. Passing modified along has the parents of the
    // deleted items recalculated in the same pass.
    postScanProcessing(outcome.inputSurvivedItems, outcome.outputItems, false, outcome.outputHardLinks,
                       outcome.outputClones, outcome.outputRestrictedDirectories, false, &modified,
                       outcome.spaceSummary, outcome.snapshots);
}

void SourceController::pruneDeletedItemsRecursively(const std::vector<Ref<Item>>& items,
                                                    DirectoryItem* currentParentDirectory,
                                                    AscendentDirectoryStack& modifiedDirectories)
{
    // Works on a copy, as remove() may change the very list that was passed in.
    const std::vector<Ref<Item>> copy = items;
    bool deletedHere = false;
    for (const auto& item : copy) {
        if (!item)
            continue;
        if (item->isDeleted()) {
            DirectoryItem* parent = item->parentDirectory();
            // On the top level the items can have different parents, so each one's parent is
            // noted, and before remove() detaches the item. In a nested call all share one parent,
            // which is noted once at the end.
            if (!currentParentDirectory && parent)
                modifiedDirectories.addUniqueAscend(parent);
            // Special items have a fixed place in the tree: they stay and only lose the deleted
            // mark. Ordinary items are taken out.
            if (uint8_t(item->specialType()) & 0x7F)
                item->setDeleted(false);
            else
                item->remove();
            // A nested call needs this to know that its folder changed; folders in which nothing
            // was deleted are not recalculated.
            deletedHere = true;
        } else if (item->isDirectory() && !item->childItems().empty()) {
            const std::vector<Ref<Item>> children(item->childItems().begin(), item->childItems().end());
            pruneDeletedItemsRecursively(children, static_cast<DirectoryItem*>(item.get()), modifiedDirectories);
        }
    }
    if (currentParentDirectory && deletedHere)
        modifiedDirectories.addUniqueAscend(currentParentDirectory);
}

void SourceController::deletionDidFinish(const std::shared_ptr<DeletionRequestProtocol>& request, uint64_t result,
                                         uint64_t deletedBytes, bool hasSurvivedItems)
{
    if (request != deletionRequest_)
        return;
    hasBeenViewedOnce_ = false;
    showOverviewDeletionProgress(false, false);
    // The second argument is true when nothing is left in the collector; without a source it is
    // false.
    if (SourceErrorController* errors = errorController())
        errors->deletionDidFinishWithResult(result, source_ && source_->collector().collectedItems().empty());
    deletionResult_ = result;
    // The request is released before the report page hears of the end, so that a page asking for
    // the state no longer finds a deletion running.
    resetDeletionRequest();
    if (ReportPageController* report = ReportPageController::singleton())
        report->deletionDidFinish(this);
    if (ScoreManager* score = ScoreManager::singleton())
        score->deletionDidCompleteRecoveringBytes(deletedBytes, source_ ? source_->sizeMathBase() : 0,
                                                  hasSurvivedItems || deletedBytes == 0
                                                      || result >= kFileRequestResultVolumeGone);
}

void SourceController::resetDeletionRequest()
{
    if (deletionRequest_) {
        deletionRequest_->setDelegate(nullptr);
        // The items it deleted (a folder of a million files) may be held by
        // nothing else by now: they are freed off the main thread.
        ItemArray inputs = deletionRequest_->inputItems();
        deletionRequest_.reset();
        releaseItemTreesOffMainThread(std::move(inputs));
    }
    // Stopped with the request, so that neither the watchdog nor the timer calls back about a
    // deletion that is over.
    if (deletionActivityWatchdog_) {
        deletionActivityWatchdog_->stopWatching();
        deletionActivityWatchdog_->setDelegate(nullptr);
        deletionActivityWatchdog_.reset();
    }
    if (deletionProgressTimer_) {
        deletionProgressTimer_.cancel();
        deletionProgressTimer_ = dispatch::Source();
    }
}

// ----- Source observer -----------------------------------------------------------------

void SourceController::sourceIconDidChange(Source* source)
{
    // A controller can be bound to another source by the time a notice arrives, so this and the
    // callbacks below ignore sources that are not its own.
    if (isOwnSource(source))
        updateData();
}

void SourceController::sourceTopmostDirectoryDidChange(Source* source)
{
    if (isOwnSource(source)) {
        // A tree that appears or goes away changes what the row offers, so its state is renewed
        // along with its data.
        updateOverviewState();
        updateData();
    }
}

void SourceController::sourceDisplayNameDidChange(Source* source)
{
    if (isOwnSource(source))
        updateData();
}

void SourceController::sourceIsStarredDidChange(Source* source)
{
    if (isOwnSource(source))
        updateStar();
}

void SourceController::sourcePathDidChange(Source* source, bool, bool)
{
    // The two flags are left unused: the row's data is refreshed in full however the path changed.
    if (isOwnSource(source))
        updateData();
}

void SourceController::sourceIsUnmountedDidChange(Source* source)
{
    (void)source; // the file source controllers stop their requests
}

} // namespace qv
