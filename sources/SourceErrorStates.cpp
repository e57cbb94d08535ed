/*
 * Turns the results of scans, deletions and mounts into the error state of a source's row, and
 * holds a catalog lock on the source meanwhile. A result is mapped to a state, which is shown at
 * once or, while the report page is in front, usually kept as the delayed state until the source
 * page returns. The lock is taken when work or viewing starts and released once neither the report
 * page nor a keep state still needs the source. Volumes and folders share this flow and differ in
 * their texts, their catalog calls and their reaction to unmounting.
 */
#include "sources/SourceErrorStates.h"

#include "engine/deletion/DeletionFailure.h"
#include "platform/core/Assert.h"
#include "sources/SourceErrorController.h"
#include "sources/DirectorySource.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceCatalog.h"
#include "sources/SourceController.h"
#include "sources/SourceTexts.h"
#include "sources/VolumeSource.h"

#include <algorithm>

namespace qv {

namespace {

// The outcome of a deletion. The defaults mean there is nothing to tell; a scope error of 0 with
// isError set marks the row but leaves the report page's bar alone.
struct ResultRow {
    uint64_t state = 0;
    uint64_t scopeError = 0;
    bool isError = false;
};

} // namespace

// ----- Shared texts

bool FileSourceErrorController::hasTree() const
{
    // A topmost directory is what the View button needs to have something to open, so the texts
    // offer that button only when this is true.
    Source* regarded = source();
    return regarded && regarded->topmostDirectory();
}

std::string FileSourceErrorController::sourceDisplayName() const
{
    Source* regarded = source();
    return regarded ? regarded->displayName() : std::string();
}

SourceButtonDescription FileSourceErrorController::hostButton(const char* titleKey, SourceAction action) const
{
    SourceButtonDescription button;
    button.title = SourcePageString(titleKey);
    button.action = action;
    if (host())
        button.target = host()->weak_from_this();
    return button;
}

std::optional<SourceErrorTexts> FileSourceErrorController::deletionIncompleteTexts() const
{
    SourceErrorTexts texts{SourcePageString("Source_ErrorTitle_DeletionIncomplete"),
                           SourcePageString("Source_ErrorMessage_DeletionIncomplete"), std::nullopt, std::nullopt};
    if (hasTree()) {
        texts.button = hostButton("Source_Button_View", SourceAction::ErrorViewSource);
        texts.menuTitle = SourcePageStringWithName("Source_Menu_View", sourceDisplayName());
    }
    return texts;
}

// Covers the states that volumes and folders share. An empty result means there is no error to
// show, and sourcePageShowErrorState takes it as a return to the overview. Unknown numbers also
// end here without an assertion, since the callers check the upper bound themselves.
std::optional<SourceErrorTexts> FileSourceErrorController::commonErrorTexts(uint64_t state, bool isNetwork) const
{
    switch (state) {
    case kStateNone: return std::nullopt;
    case kStateTimedOut: {
        SourceErrorTexts texts{SourcePageString("Source_ErrorTitle_TimedOut"),
                               SourcePageString(isNetwork ? "Source_ErrorMessage_TimedOut_Network"
                                                        : "Source_ErrorMessage_TimedOut_Local"),
                               std::nullopt, std::nullopt};
        // First aid is offered for a local volume only; a network volume gets the text alone.
        if (!isNetwork) {
            texts.button = hostButton("Source_Button_FirstAid", SourceAction::ErrorVerifySource);
            texts.menuTitle = SourcePageString("Source_Menu_LaunchDiskUtility");
        }
        return texts;
    }
    case kStateDiskRemoved:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_DiskRemoved"),
                                SourcePageString("Source_ErrorMessage_DiskRemoved"), std::nullopt, std::nullopt};
    case kStateFolderRemoved:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_FolderRemoved"),
                                SourcePageString("Source_ErrorMessage_FolderRemoved"), std::nullopt, std::nullopt};
    // The message is fetched at each call, so it tells the latest attempt to reach the helper, not
    // necessarily the one that led to this state.
    case kStateAdminScanFailed:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_AdminScanFailed"),
                                AdminHelperUnavailableMessage("SourcePageView", "Source_ErrorMessage_AdminScanFailed"),
                                hostButton("Source_Button_EnableAdmin", SourceAction::ErrorEnableAdmin),
                                SourcePageString("Source_Menu_EnableAdmin")};
    case kStateAdminDeletionFailed: {
        SourceErrorTexts texts{SourcePageString("Source_ErrorTitle_AdminDeletionFailed"),
                               SourcePageString("Source_ErrorMessage_AdminDeletionFailed"), std::nullopt, std::nullopt};
        // What was scanned can still be viewed after the failure, so View takes precedence;
        // enabling the helper is offered only when there is no tree.
        if (hasTree()) {
            texts.button = hostButton("Source_Button_View", SourceAction::ErrorViewSource);
            texts.menuTitle = SourcePageStringWithName("Source_Menu_View", sourceDisplayName());
        } else {
            texts.button = hostButton("Source_Button_EnableAdmin", SourceAction::ErrorEnableAdmin);
            texts.menuTitle = SourcePageString("Source_Menu_EnableAdmin");
        }
        return texts;
    }
    default: return std::nullopt;
    }
}

std::optional<SourceErrorTexts> VolumeSourceErrorController::errorTextsForState(uint64_t state) const
{
    if (state == kStateDeletionIncomplete)
        return deletionIncompleteTexts();
    // Relies on the deletion state being the highest number valid for a volume. A state added
    // above it would be rejected here.
    if (state > kStateDeletionIncomplete) {
        QV_ASSERT(false, "Invalid case for volume source error controller state %lu", (unsigned long)state);
        return std::nullopt;
    }
    Source* regarded = source();
    // The cast gives null for a missing parent or one that is no volume, and the source then
    // counts as local.
    auto* volume = regarded ? dynamic_cast<VolumeSource*>(regarded->parentSource()) : nullptr;
    return commonErrorTexts(state, volume && volume->isNetwork());
}

std::optional<SourceErrorTexts> DirectorySourceErrorController::errorTextsForState(uint64_t state) const
{
    if (state == kStateDeletionIncomplete)
        return deletionIncompleteTexts();
    // Answered before the range check, so it works wherever its number lies relative to the
    // deletion state.
    if (state == kStateRestricted)
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_Restricted"),
                                SourcePageString("Source_ErrorMessage_Restricted"), std::nullopt, std::nullopt};
    if (state > kStateDeletionIncomplete) {
        QV_ASSERT(false, "Invalid case for directory source error controller state %lu", (unsigned long)state);
        return std::nullopt;
    }
    Source* regarded = source();
    auto* volume = regarded ? dynamic_cast<VolumeSource*>(regarded->parentSource()) : nullptr;
    auto texts = commonErrorTexts(state, volume && volume->isNetwork());
    // The row stands for a folder, so when its disk is gone it keeps the disk title but takes the
    // folder's message.
    if (texts && state == kStateDiskRemoved)
        texts->message = SourcePageString("Source_ErrorMessage_FolderRemoved");
    return texts;
}

// ----- Showing a state

void FileSourceErrorController::sourcePageShowErrorState(uint64_t state)
{
    // Recorded even without a host and for kStateNone, because later unlock decisions and
    // restrictedDidChange depend on it.
    showingErrorState_ = state;
    SourceController* controller = host();
    if (!controller)
        return;
    const auto texts = errorTextsForState(state);
    if (texts) {
        controller->setErrorStateWithErrorTitle(texts->title, texts->message, texts->button, texts->menuTitle);
    } else if (!controller->sourceView() || !controller->sourceView()->isProgressState()) {
        // Clearing an old error must not wipe a progress display. This happens when a scan starts
        // and dismisses an earlier deletion notice, which shows kStateNone while the row may
        // already show progress.
        controller->setOverviewStateWithAnimation(true);
    }
    controller->refreshSourceAsync();
}

// ----- Events

void FileSourceErrorController::scanningDidStart()
{
    // Dismissing a deletion notice that is up also clears the shown and the delayed state, so the
    // old error cannot return when this scan ends.
    lock();
    dismissDeletionIncomplete();
    dismissDeletionIncompleteInTable();
}

void FileSourceErrorController::scanningDidCancel()
{
    // While the report page is in front with this source the lock stays, and sourcePageDidShow
    // releases it when the user goes back.
    if (!isReportPageOnRegardedSource())
        unlock();
}

void FileSourceErrorController::scanningDidCompleteWillView(bool willView)
{
    // If viewing follows, the lock is kept so that the source is not released between the scan and
    // the report page.
    if (!willView && !isReportPageOnRegardedSource())
        unlock();
}

std::string FileSourceErrorController::scanningDidFailWithResult(uint64_t result,
                                                                 const std::shared_ptr<const RequestError>&)
{
    uint64_t state = kStateNone;
    switch (result) {
    case kFileRequestResultVolumeGone: state = kStateDiskRemoved; break;
    case kFileRequestResultFolderGone: state = kStateFolderRemoved; break;
    case kFileRequestResultHelperUnavailable: state = kStateAdminScanFailed; break;
    case kFileRequestResultTimedOut: state = kStateTimedOut; break;
    // If execution goes on after the assertion, the state remains kStateNone: the row shows no
    // error and the returned title is empty.
    default: QV_ASSERT(false, "Invalid case for files result %lu", (unsigned long)result); break;
    }
    // The row is out of sight whenever the report page is in front, whichever source it shows, so
    // the state waits for the source page.
    if (isReportPageShowing())
        delayedErrorState_ = state;
    else
        sourcePageShowErrorState(state);
    if (isReportPageOnRegardedSource() && result == kFileRequestResultHelperUnavailable) {
        // Must precede the check, which is what puts a pending error on the bar.
        setReportScopeError(kErrorScopeNoAdminHelper);
        // Said at once on the page in front, whatever folder it shows.
        reportPageCheckItemAvailable(nullptr, nullptr);
    }
    // Unlocks in two cases: the source page is in front and the shown state is no keep state, or
    // the report page shows another source and the waiting state is no keep state. Otherwise the
    // lock stays until sourcePageDidShow or the close button releases it.
    if (isScanning()
        && ((!isReportPageShowing() && !isKeepState(showingErrorState_))
            || (isReportPageShowing() && !isReportPageBoundToRegardedSource() && !isKeepState(delayedErrorState_))))
        unlock();
    const auto texts = errorTextsForState(state);
    return texts ? texts->title : std::string();
}

void FileSourceErrorController::viewingDidStart() { lock(); }

void FileSourceErrorController::deletionDidStart()
{
    dismissDeletionIncomplete();
    dismissDeletionIncompleteInTable();
    lock();
}

// One survivor is enough: if the helper could remove one of three, the answer is true and the
// advice about the helper is given.
bool FileSourceErrorController::survivorsNeedTheHelper() const
{
    if (!survivorsHaveReasons())
        return true; // nothing said why: the helper may be what was missing
    // The host is not null here, because survivorsHaveReasons returns false without one.
    const auto& reasons = host()->deletionSurvivorReasons();
    return std::any_of(reasons.begin(), reasons.end(),
                       [](const DeletionSurvivorReason& reason) { return reason.helperCouldRemove; });
}

bool FileSourceErrorController::survivorsHaveReasons() const
{
    const SourceController* controller = host();
    return controller && !controller->deletionSurvivorReasons().empty();
}

// Maps the result to a row first, then either clears what was waiting or raises the notices and
// places the state. A result of kFileRequestResultNone is still an error when files were left
// over.
void FileSourceErrorController::deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted)
{
    const ResultRow incomplete{deletionIncompleteState(), 0, true};
    ResultRow row;
    switch (result) {
    case kFileRequestResultNone:
        if (!allFilesDeleted)
            row = incomplete;
        break;
    case kFileRequestResultStopped:
        // What the Stop left alone is no failure and stays unsaid; a survivor
        // with a reason of its own (an answer the stopped helper never gave)
        // is told as after any deletion, or the row would claim the scan's
        // size as what is left.
        if (survivorsHaveReasons())
            row = incomplete;
        break;
    case kFileRequestResultVolumeGone: row = {kStateDiskRemoved, kErrorScopeNoVolume, true}; break;
    case kFileRequestResultFolderGone: row = {kStateFolderRemoved, kErrorScopeNoTopmostFolder, true}; break;
    case kFileRequestResultHelperUnavailable:
        // The helper's advice only where the helper could have removed a
        // survivor: what it could not remove is told by its own reason.
        if (survivorsNeedTheHelper())
            row = {kStateAdminDeletionFailed, kErrorScopeNoAdminHelper, true};
        else
            row = incomplete;
        break;
    case kFileRequestResultTimedOut: row = {kStateTimedOut, kErrorScopeDeletionTimedOut, true}; break;
    default: QV_ASSERT(false, "Invalid case for files result %lu", (unsigned long)result); break;
    }
    if (!row.isError) {
        // Cleared first: unlocking may remove a folder that went away, and
        // its controller with it.
        delayedErrorState_ = 0;
        if (!isReportPageOnRegardedSource())
            unlock();
        return;
    }
    // Both notices go up for every error row, not just for an incomplete deletion. Dismissing the
    // first is what later clears the row, so a removed disk's error disappears the same way when
    // the next scan or deletion starts.
    setIsDeletionIncompleteShowing(true);
    setIsDeletionIncompleteInTableShowing(true);
    // With this source on the report page, an incomplete deletion waits for the source page and
    // has no bar code. A vanished volume is instead set on the row at once, behind the report
    // page, and leaves kErrorScopeNoVolume pending for the bar. If the report page shows another
    // source, every error waits.
    if (isReportPageShowing()
        && (row.state == deletionIncompleteState() || !isReportPageBoundToRegardedSource())) {
        delayedErrorState_ = row.state;
    } else {
        // What an earlier failure left waiting for the source page (an
        // administrator's scan that could not start) is older than this.
        delayedErrorState_ = 0;
        sourcePageShowErrorState(row.state);
    }
    // Only left pending here; the next availability check puts it on the bar, unless it finds
    // something else missing.
    if (isReportPageOnRegardedSource() && row.scopeError != 0)
        setReportScopeError(row.scopeError);
    // The same rule as after a failed scan. If the report page shows this source, the lock stays
    // for as long as that page is in front.
    if (isDeleting()
        && ((!isReportPageShowing() && !isKeepState(showingErrorState_))
            || (isReportPageShowing() && !isReportPageBoundToRegardedSource() && !isKeepState(delayedErrorState_))))
        unlock();
}

void FileSourceErrorController::sourcePageErrorStateCloseButtonDidClick()
{
    if (isReportPageShowing())
        return;
    Source* regarded = source();
    // A keep state on a source that is still unmounted stays on the row, as does one with no
    // source to ask; any other error is cleared. The lock is released in either case, since the
    // user has acknowledged the error.
    if (!isKeepState(showingErrorState_) || (regarded && !regarded->isUnmounted()))
        sourcePageShowErrorState(kStateNone);
    unlock();
}

void FileSourceErrorController::sourcePageDidShow()
{
    // False during a scan as well, so a running scan keeps both its lock and any waiting state.
    if (!commonSourcePageDidShow())
        return;
    if (delayedErrorState_ != 0) {
        // Taken out before it is shown, so that each waiting state reaches the row once.
        const uint64_t delayed = delayedErrorState_;
        delayedErrorState_ = 0;
        sourcePageShowErrorState(delayed);
    }
    // Releases the lock that was held while the report page was in front, even if no error was
    // waiting. A keep state holds it until the close button is clicked.
    if (!isKeepState(showingErrorState_))
        unlock();
}

void FileSourceErrorController::deletionIncompleteDidDismiss()
{
    // Without this, a state still waiting would bring the dismissed error back on the next return
    // to the source page.
    delayedErrorState_ = 0;
    sourcePageShowErrorState(kStateNone);
}

void FileSourceErrorController::sourceDidMountCommon()
{
    commonSourceDidMount();
    // The source is back, so an error waiting for the source page no longer holds. During a scan
    // it is left alone, as the scan reports its own result.
    if (isReportPageShowing() && !isScanning())
        delayedErrorState_ = 0;
    // The row and the lock are left to sourcePageDidShow while the user is viewing this source.
    if (isReportPageOnRegardedSource())
        return;
    if (!isScanning()) {
        sourcePageShowErrorState(kStateNone);
        unlock();
    }
}

// ----- Volumes

void VolumeSourceErrorController::volumeDidUnmount()
{
    commonSourceDidUnmount();
    // Left waiting only when the report page shows this volume. In other cases no error is set
    // here, so unmounting a volume does not by itself mark its row.
    if (isReportPageOnRegardedSource() && !isScanning())
        setDelayedErrorState(kStateDiskRemoved);
}

// Does nothing without a current catalog or when the source is null or no volume. The unlock below
// has the same conditions, so the two stay paired as long as neither changes in between.
void VolumeSourceErrorController::lock()
{
    SourceCatalog* catalog = SourceCatalog::current();
    if (auto* volume = dynamic_cast<VolumeSource*>(source()); catalog && volume)
        catalog->lockVolumeSource(volume);
}

void VolumeSourceErrorController::unlock()
{
    SourceCatalog* catalog = SourceCatalog::current();
    if (auto* volume = dynamic_cast<VolumeSource*>(source()); catalog && volume)
        catalog->unlockVolumeSource(volume);
}

// ----- Folders

void DirectorySourceErrorController::directoryDidUnmount()
{
    commonSourceDidUnmount();
    if (isReportPageOnRegardedSource() && !isScanning()) {
        Source* parent = source() ? source()->parentSource() : nullptr;
        // Tells a lost disk from a lost folder: an unmounted parent gives the disk state, while a
        // mounted or missing parent gives the folder state.
        setDelayedErrorState(parent && parent->isUnmounted() ? kStateDiskRemoved : kStateFolderRemoved);
    }
}

void DirectorySourceErrorController::volumeDidUnmount()
{
    commonSourceDidUnmount();
    Source* folder = source();
    // A folder that is still mounted does not depend on the lost volume, and a scan in progress
    // reports its own failure.
    if (isScanning() || !folder || !folder->isUnmounted())
        return;
    // The folder may have been noticed missing before its volume was. The state is then corrected
    // from folder to disk in the place where it sits, on the row or waiting; other states are not
    // touched.
    if (!isReportPageShowing() && showingErrorState() == kStateFolderRemoved)
        sourcePageShowErrorState(kStateDiskRemoved);
    else if (isReportPageShowing() && delayedErrorState() == kStateFolderRemoved)
        setDelayedErrorState(kStateDiskRemoved);
}

void DirectorySourceErrorController::restrictedDidChange()
{
    auto* folder = dynamic_cast<DirectorySource*>(source());
    if (!folder || isReportPageShowing() || isScanning() || (host() && host()->isAdmin()))
        return;
    if (!folder->isRestricted() && !folder->isFullyRestricted()) {
        // Only the restricted state is withdrawn; an unrelated error on the row stays.
        if (showingErrorState() == kStateRestricted)
            sourcePageShowErrorState(kStateNone);
    } else if (showingErrorState() == kStateNone || showingErrorState() == kStateAdminScanFailed
               || showingErrorState() == kStateAdminDeletionFailed) {
        // Replaces an empty state or a failed attempt to use the helper, but not a removed disk, a
        // timeout or an incomplete deletion.
        sourcePageShowErrorState(kStateRestricted);
    }
}

void DirectorySourceErrorController::topmostDirectoryDidUnmount()
{
    auto* folder = dynamic_cast<DirectorySource*>(source());
    // The availability check calls this each time it finds the folder gone, for example whenever
    // the window becomes active. The isUnmounted test keeps the catalog from being told again
    // about a folder already marked.
    if (SourceCatalog* catalog = SourceCatalog::current(); catalog && folder && !folder->isUnmounted())
        catalog->directorySourceDidUnmount(folder);
}

void DirectorySourceErrorController::topmostDirectoryDidMount()
{
    auto* folder = dynamic_cast<DirectorySource*>(source());
    // The counterpart for a folder that is back: a folder already marked as mounted causes no call
    // to the catalog, however often the check runs.
    if (SourceCatalog* catalog = SourceCatalog::current(); catalog && folder && folder->isUnmounted())
        catalog->directorySourceDidMount(folder);
}

// Locks the folder's own catalog entry, not that of the volume it lies on.
void DirectorySourceErrorController::lock()
{
    SourceCatalog* catalog = SourceCatalog::current();
    if (auto* folder = dynamic_cast<DirectorySource*>(source()); catalog && folder)
        catalog->lockDirectorySource(folder);
}

void DirectorySourceErrorController::unlock()
{
    SourceCatalog* catalog = SourceCatalog::current();
    if (auto* folder = dynamic_cast<DirectorySource*>(source()); catalog && folder)
        catalog->unlockDirectorySource(folder);
}

} // namespace qv
