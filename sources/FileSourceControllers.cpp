/*
 * Keeps the rows of volumes and folders in step with their sources and carries out their menu
 * commands. In both controllers updateData reads the source and pushes the figures into the view,
 * and does nothing until both exist. Source notifications arrive in the DidChange methods, which
 * ignore other sources and then redraw, inform the error controller or stop running requests. Menu
 * commands are built, validated and performed in three separate methods, and those not handled
 * here go on to FileSourceController.
 */
#include "sources/FileSourceControllers.h"

#include "engine/items/DirectoryItem.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceCatalog.h"
#include "sources/SourceTexts.h"
#include "sources/VolumeSpaceSummary.h"

#include <algorithm>

namespace qv {

namespace {

// Gives an empty list when there is no catalog or no volume, so callers can pass the result on
// unchecked.
VolumeSourceList::Sources invisibleSiblingsOf(VolumeSource* volume)
{
    SourceCatalog* catalog = SourceCatalog::current();
    return catalog && volume ? catalog->invisibleAPFSSiblingsForVisibleVolume(volume) : VolumeSourceList::Sources();
}

// Items shared by the overview menus of volumes and folders, up to the part
// where they differ; returns the administrator rescan item's position.
void addScanItems(SourceMenu& menu, const FileSource* source)
{
    const std::string name = source ? source->displayName() : std::string();
    const bool asAdmin = source && source->isScannableAsAdmin();
    menu.add(SourcePageStringWithName("Source_Menu_Scan", name), SourceAction::ScanSourceAsNormalUser,
             SourceMenuItem::kActionMirrorTag);
    // The administrator items are left out when the source cannot be scanned that way, so
    // rescanAsAdminMenuItem has nothing to find in such a menu.
    if (asAdmin)
        menu.add(SourcePageString("Source_Menu_ScanAsAdmin"), SourceAction::ScanSourceAsAdmin);
    menu.add(SourcePageString("Source_Menu_RescanAsLastTime"), SourceAction::RescanSourceAsLastTime);
    if (asAdmin) {
        menu.add(SourcePageString("Source_Menu_RescanAsAdminQuick"), SourceAction::RescanSourceAsAdmin);
        menu.add(SourcePageString("Source_Menu_RescanAsNormalUser"), SourceAction::RescanSourceAsNormalUser);
    }
}

void addFileManagerItems(SourceMenu& menu)
{
    menu.addSeparator();
    menu.add(SourcePageString("Source_Menu_ShowInFinder"), SourceAction::ShowSourceInFinder);
    menu.add(SourcePageString("Source_Menu_GetInfo"), SourceAction::GetSourceInfo);
}

} // namespace

// ----- Volumes

VolumeSourceController::~VolumeSourceController() = default;

VolumeSource* VolumeSourceController::volumeSource() const { return dynamic_cast<VolumeSource*>(source()); }

SourceErrorController* VolumeSourceController::errorController() { return &volumeErrorController(); }

VolumeSourceErrorController& VolumeSourceController::volumeErrorController()
{
    // Made on first use and then kept, so later calls reach the same error controller. This
    // controller owns it, and pointers from errorController() must not outlive it.
    if (!errorController_)
        errorController_ = std::make_unique<VolumeSourceErrorController>(this);
    return *errorController_;
}

// Splits the capacity into used, reserved and free parts that add up to it. With capacity 100,
// free 30, reserved 5 and purgeable 20, the result is used 70, reserved 5 and free 25; with
// purgeable space included it is used 50, reserved 5 and free 45.
VolumeSourceController::Gauge VolumeSourceController::gaugeFigures(uint64_t capacity, uint64_t free, uint64_t reserved,
                                                                   uint64_t purgeable, bool includePurgeableIntoFree)
{
    // A summary never says more free than capacity or more reserved than
    // free; a stray one still gives figures that fit in the bar.
    free = std::min(free, capacity);
    // Comes after free has been limited, because reserve is a part of free. Both limits keep the
    // unsigned subtractions below from wrapping: free 120 of capacity 100 becomes 100, leaving
    // used at 0.
    reserved = std::min(reserved, free);
    const uint64_t used = capacity - free;
    // Purgeable space is counted within used, so no more than used can move over to free.
    const uint64_t moved = includePurgeableIntoFree ? std::min(purgeable, used) : 0;
    return {capacity, used - moved, reserved, free - reserved + moved};
}

void VolumeSourceController::updateData()
{
    VolumeSource* volume = volumeSource();
    QVSTItemView* view = sourceView();
    if (!volume || !view)
        return;
    const VolumeSpaceSummaryRef& summary = volume->spaceSummary();
    // Stays unset until a summary exists, which lets the view tell an unknown capacity from one of
    // 0.
    std::optional<uint64_t> capacity;
    if (volume->hasSummary() && summary)
        capacity = summary->capacityBytes();
    view->updateDescription(volume->icon(), volume->isReadOnly() ? 1 : 0, false, volume->decoratedName(),
                            volume->textDescription(), capacity);
    if (summary && volume->hasSummary()) {
        // The row says what the user can write, as df and the file managers
        // do; root's reserve is drawn as reserved, not counted as free.
        const Gauge gauge = gaugeFigures(summary->capacityBytes(), summary->freeBytes(), summary->reservedBytes(),
                                         summary->purgeableBytes(), includePurgeableIntoFree_);
        view->updateGauge(!volume->isReadOnlyPhysically(), gauge.capacity, gauge.used, gauge.free, gauge.reserved,
                          false, true);
    } else {
        // Resets the gauge to zeros, so figures from an earlier summary do not remain in the row.
        view->updateGauge(false, 0, 0, 0, 0, false, true);
    }
    if (DirectoryItem* tree = volume->topmostDirectory())
        view->updateScannedBytes(false, tree->sizeInBytes());
}

void VolumeSourceController::refreshSourceAsync()
{
    // Nothing is drawn here; the row is redrawn when volumeSourceSpaceSummaryDidChange reports a
    // new summary.
    if (VolumeSource* volume = volumeSource())
        volume->startSummaryRequestWithInvisibleVolumes(invisibleSiblingsOf(volume));
}

void VolumeSourceController::refreshSourceDescription()
{
    // Queried before the redraw, since updateData takes the read-only state and the description
    // from the volume.
    if (VolumeSource* volume = volumeSource())
        volume->queryDiskProperties();
    updateData();
}

std::function<std::shared_ptr<const VolumeSpaceSummary>()> VolumeSourceController::factorySummaryRequest()
{
    VolumeSource* volume = volumeSource();
    if (!volume)
        return {};
    // The invisible siblings are collected now, while the request is being made, so the returned
    // function needs neither the catalog nor this controller when it runs.
    std::shared_ptr<VolumeSummaryRequest> request
        = volume->makeSummaryRequestWithInvisibleVolumes(invisibleSiblingsOf(volume));
    if (!request)
        return {};
    // The function shares ownership of the request, which therefore lives as long as any copy of
    // the function. runSync does its work on the thread that calls it.
    return [request] { return request->runSync(); };
}

void VolumeSourceController::setIncludePurgeableIntoFree(bool include)
{
    // An unchanged value skips the redraw. A changed one only shifts purgeable bytes between used
    // and free in gaugeFigures; no new summary is requested.
    if (include == includePurgeableIntoFree_)
        return;
    includePurgeableIntoFree_ = include;
    updateData();
}

void VolumeSourceController::updateSlice()
{
    VolumeSource* volume = volumeSource();
    // Each flag says that another slice adjoins on that side: a lone slice passes false and false,
    // the middle one of three passes true and true.
    if (volume && sourceView())
        sourceView()->updateEdge(!volume->isFirstSlice(), !volume->isLastSlice());
}

void VolumeSourceController::makeOverviewButtonMenu(SourceMenu& menu)
{
    VolumeSource* volume = volumeSource();
    addScanItems(menu, volume);
    menu.addSeparator();
    menu.add(SourcePageString("Source_Menu_Forget"), SourceAction::ForgetVolumeSource);
    addFileManagerItems(menu);
    // The eject item depends on the volume's state when the menu is built; validateMenuItem and
    // performAction test that state again.
    if (volume && volume->isUnmountable()) {
        menu.addSeparator();
        menu.add(SourcePageStringWithName("Source_Menu_Eject", volume->displayName()), SourceAction::EjectVolumeSource);
    }
}

SourceMenuItem* VolumeSourceController::rescanAsAdminMenuItem()
{
    auto menu = overviewButtonMenu();
    return menu ? menu->itemWithAction(SourceAction::RescanSourceAsAdmin) : nullptr;
}

bool VolumeSourceController::validateMenuItem(SourceMenuItem& item)
{
    VolumeSource* volume = volumeSource();
    switch (item.action) {
    // Ejecting and forgetting both wait until the controller is idle, as either would take the
    // volume or its tree away from a running request.
    case SourceAction::EjectVolumeSource: return volume && volume->isUnmountable() && isIdle();
    case SourceAction::ForgetVolumeSource: return volume && volume->topmostDirectory() && isIdle();
    default: return FileSourceController::validateMenuItem(item);
    }
}

bool VolumeSourceController::performAction(SourceAction action,
                                           const std::shared_ptr<const RequestError>& representedObject)
{
    VolumeSource* volume = volumeSource();
    switch (action) {
    case SourceAction::ForgetVolumeSource:
        // Forgetting drops the scanned tree and the administrator state but leaves the volume in
        // the catalog, unlike closing an unstarred folder.
        setAdmin(false);
        setWasAdmin(false);
        resetTopmostDirectory();
        setSnapshotsNeedRescan(false);
        return true;
    case SourceAction::EjectVolumeSource:
        // Checked again because the volume may have changed since the menu was validated. The
        // action counts as handled even if nothing is unmounted.
        if (volume && volume->isUnmountable()) {
            // The catalog releases its lock on the volume before the unmount is asked for.
            if (SourceCatalog* catalog = SourceCatalog::current())
                catalog->unlockVolumeSource(volume);
            volume->unmount();
        }
        return true;
    default: return FileSourceController::performAction(action, representedObject);
    }
}

void VolumeSourceController::volumeSourceSliceDidChange(VolumeSource* changed)
{
    // The notification names the source that changed, and only this controller's own one concerns
    // the row. The other DidChange methods filter in the same way.
    if (changed != source())
        return;
    updateSlice();
    updateData();
}

void VolumeSourceController::volumeSourceSpaceSummaryDidChange(VolumeSource* changed)
{
    if (changed == source())
        updateData();
}

void VolumeSourceController::sourceIsUnmountedDidChange(Source* changed)
{
    if (changed != source())
        return;
    // Running requests are stopped on a change in either direction, before the error controller
    // hears about it. The result code tells them that the volume went away, not that the user
    // cancelled.
    if (scanRequest())
        scanRequest()->stopWithResult(kFileRequestResultVolumeGone);
    if (deletionRequest())
        deletionRequest()->stopWithResult(kFileRequestResultVolumeGone);
    if (changed->isUnmounted())
        volumeErrorController().volumeDidUnmount();
    else
        volumeErrorController().volumeDidMount();
}

// ----- Folders

DirectorySourceController::~DirectorySourceController() = default;

DirectorySource* DirectorySourceController::directorySource() const
{
    return dynamic_cast<DirectorySource*>(source());
}

SourceErrorController* DirectorySourceController::errorController() { return &directoryErrorController(); }

DirectorySourceErrorController& DirectorySourceController::directoryErrorController()
{
    if (!errorController_)
        errorController_ = std::make_unique<DirectorySourceErrorController>(this);
    return *errorController_;
}

void DirectorySourceController::updateData()
{
    DirectorySource* folder = directorySource();
    QVSTItemView* view = sourceView();
    if (!folder || !view)
        return;
    // Read-only takes precedence: a folder that is both read-only and restricted gives 1, and 2 is
    // left for one that is restricted but not read-only.
    const uint8_t access = folder->isReadOnly() ? 1 : folder->isRestricted() ? 2 : 0;
    view->updateDescription(folder->icon(), access, false, folder->decoratedName(), folder->textDescription(),
                            std::nullopt);
    DirectoryItem* tree = folder->topmostDirectory();
    // Without a tree the view is told so and gets 0 bytes, which clears the size of a tree that
    // has since been dropped.
    view->updateScannedBytes(tree != nullptr, tree ? tree->sizeInBytes() : 0);
    view->updateScannedUnread(tree && tree->hasUnreadBelow());
}

void DirectorySourceController::refreshSourceAsync()
{
    if (DirectorySource* folder = directorySource())
        folder->startSummaryRequest();
}

void DirectorySourceController::makeOverviewButtonMenu(SourceMenu& menu)
{
    DirectorySource* folder = directorySource();
    const std::string name = folder ? folder->displayName() : std::string();
    addScanItems(menu, folder);
    menu.addSeparator();
    // This title and the one for forgetting are only starting values; validateMenuItem rewrites
    // both from the folder's current state.
    menu.add(SourcePageStringWithName("Source_Menu_StarDirectory", name), SourceAction::StarSource);
    addFileManagerItems(menu);
    menu.addSeparator();
    menu.add(SourcePageStringWithName("Source_Menu_ForgetDirectory", name), SourceAction::ForgetDirectorySource);
}

SourceMenuItem* DirectorySourceController::rescanAsAdminMenuItem()
{
    auto menu = overviewButtonMenu();
    return menu ? menu->itemWithAction(SourceAction::RescanSourceAsAdmin) : nullptr;
}

bool DirectorySourceController::validateMenuItem(SourceMenuItem& item)
{
    DirectorySource* folder = directorySource();
    const std::string name = folder ? folder->displayName() : std::string();
    const bool hasTree = folder && folder->topmostDirectory();
    switch (item.action) {
    case SourceAction::ForgetDirectorySource:
        // A starred folder keeps its row, so forgetting can only drop its tree and is offered only
        // when there is one.
        if (folder && folder->isStarred()) {
            item.title = SourcePageString("Source_Menu_ForgetDirectory");
            return isIdle() && hasTree;
        }
        // For an unstarred folder the command closes the row as well. It therefore stays available
        // without a tree, and the title mentions forgetting only when there is a tree to forget.
        item.title = SourcePageStringWithName(hasTree ? "Source_Menu_CloseAndForgetDirectory"
                                                    : "Source_Menu_CloseDirectory",
                                            name);
        return isIdle();
    case SourceAction::StarSource:
        // Starring is possible even during a scan; only the title switches between the two
        // directions.
        item.title = SourcePageStringWithName(
            folder && folder->isStarred() ? "Source_Menu_UnstarDirectory" : "Source_Menu_StarDirectory", name);
        return true;
    default: return FileSourceController::validateMenuItem(item);
    }
}

bool DirectorySourceController::performAction(SourceAction action,
                                              const std::shared_ptr<const RequestError>& representedObject)
{
    // Only forgetting differs for folders; starring and the scan commands are left to the base
    // class.
    if (action != SourceAction::ForgetDirectorySource)
        return FileSourceController::performAction(action, representedObject);
    DirectorySource* folder = directorySource();
    setAdmin(false);
    setWasAdmin(false);
    if (folder && !folder->isStarred()) {
        // The row and this controller may go with the folder: keep us until the end.
        auto keepAlive = shared_from_this();
        if (SourceCatalog* catalog = SourceCatalog::current())
            catalog->disconnectDirectorySource(folder);
    } else {
        // Reached for a starred folder, which stays listed and loses just its tree.
        resetTopmostDirectory();
    }
    setSnapshotsNeedRescan(false);
    return true;
}

void DirectorySourceController::directorySourceIsParentVolumeSourceUnmountedDidChange(DirectorySource* changed)
{
    if (changed != source())
        return;
    Source* parent = changed->parentSource();
    // A folder without a parent volume is treated as mounted. Requests are not stopped here;
    // sourceIsUnmountedDidChange does that.
    if (parent && parent->isUnmounted())
        directoryErrorController().volumeDidUnmount();
    else
        directoryErrorController().volumeDidMount();
}

void DirectorySourceController::directorySourceIsRestrictedDidChange(DirectorySource* changed)
{
    if (changed != source())
        return;
    // The access value in the row depends on isRestricted, so this change needs a redraw. The
    // fully restricted and locked states do not appear in updateData, and their methods only
    // inform the error controller.
    updateData();
    directoryErrorController().restrictedDidChange();
}

void DirectorySourceController::directorySourceIsFullyRestrictedDidChange(DirectorySource* changed)
{
    if (changed == source())
        directoryErrorController().restrictedDidChange();
}

void DirectorySourceController::directorySourceIsDirectoryLockedDidChange(DirectorySource* changed)
{
    if (changed == source())
        directoryErrorController().restrictedDidChange();
}

void DirectorySourceController::sourceIsUnmountedDidChange(Source* changed)
{
    if (changed != source())
        return;
    Source* parent = changed->parentSource();
    // A missing volume explains a missing folder, so it is named first. A folder that disappears
    // while its volume is still mounted gives the folder result.
    const uint64_t result
        = parent && parent->isUnmounted() ? kFileRequestResultVolumeGone : kFileRequestResultFolderGone;
    if (scanRequest())
        scanRequest()->stopWithResult(result);
    if (deletionRequest())
        deletionRequest()->stopWithResult(result);
    // Reports the folder's own state; that of the volume reaches the error controller through
    // directorySourceIsParentVolumeSourceUnmountedDidChange.
    if (changed->isUnmounted())
        directoryErrorController().directoryDidUnmount();
    else
        directoryErrorController().directoryDidMount();
}

} // namespace qv
