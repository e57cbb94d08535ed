/*
 * Turns the state of a source and its parent volume into the parameters of a scan or deletion
 * request. Both factories look up the file source, its volume and the disk properties in turn, any
 * of which may be null, and fill in a default where one is missing. They only create the request
 * and hand it back; starting it is left to the caller.
 */
#include "sources/FileSourceController.h"

#include "engine/admin/AdminController.h"
#include "engine/admin/FileDeletionAdminHelperGateway.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/scan/FileScanRequest.h"
#include "sources/DiskProperties.h"
#include "sources/FileSource.h"
#include "sources/VolumeSource.h"

namespace qv {

FileSource* FileSourceController::fileSource() const
{
    return dynamic_cast<FileSource*>(source());
}

std::shared_ptr<ScanRequestProtocol> FileSourceController::factoryScanRequest(
    const std::string& inputTopmostPath, bool isTopmostDirectory, std::vector<Ref<Item>> inputDirectories,
    bool isAdmin, bool adminQuick, bool enforceRestricted, bool useAbsoluteProgress)
{
    FileSource* file = fileSource();
    VolumeSource* volume = file ? file->parentVolumeSource() : nullptr;
    // Without properties, the request assumes that physical sizes are supported, the volume role
    // is 0 and the boot snapshot name is empty.
    const DiskProperties* properties = volume ? volume->diskProperties().get() : nullptr;

    FileScanRequest::Parameters parameters;
    parameters.inputTopmostPath = inputTopmostPath;
    parameters.isTopmostDirectory = isTopmostDirectory;
    parameters.inputDirectories = std::move(inputDirectories);
    parameters.supportsPhysicalSize = properties ? properties->supportsPhysicalSize() : true;
    parameters.isAdmin = isAdmin;
    parameters.adminQuick = adminQuick;
    parameters.enforceRestricted = enforceRestricted;
    parameters.useAbsoluteProgress = useAbsoluteProgress;
    // The source decides between the two limits: 48 tasks when it supports a parallel scan,
    // otherwise 4, which is also the answer without a source.
    parameters.maxConcurrentTaskCount =
        source() && source()->supportsParallelScan() ? kParallelScanTaskCount : kSerialTaskCount;
    // A folder on an APFS volume scans without snapshots; only a scan of the volume itself asks
    // for them. The deletion request below asks on the volume's type alone.
    parameters.supportsSnapshots = volume && volume->isAPFS() && source() && source()->isVolume();
    parameters.supportsTotalAttribute = volume && (volume->isAPFS() || volume->isHFS());
    parameters.volumeRole = properties ? properties->role() : 0;
    parameters.bootSnapshotName = properties ? properties->bootSnapshotName() : std::string();
    // Linux volumes have no firm-linked siblings.
    parameters.summaryRequest = factorySummaryRequest();
    // The directories are copied into the parameters, so the request has its own list of folders
    // known as restricted.
    if (Source* scanned = source())
        for (const auto& directory : scanned->restrictedDirectoriesCache().directories())
            parameters.unreadFolders.push_back(directory);
    return FileScanRequest::create(std::move(parameters));
}

std::shared_ptr<DeletionRequestProtocol> FileSourceController::factoryDeletionRequest(
    std::vector<Ref<Item>> inputItems, const std::shared_ptr<FileCountRequest>& countRequest)
{
    FileSource* file = fileSource();
    VolumeSource* volume = file ? file->parentVolumeSource() : nullptr;
    const DiskProperties* properties = volume ? volume->diskProperties().get() : nullptr;

    FileDeletionRequest::Parameters parameters;
    // A source that has no parent volume still gives its own volume path; without a source the
    // path is empty.
    parameters.volumePath = volume ? volume->path() : (source() ? source()->volumePath() : std::string());
    parameters.inputItems = std::move(inputItems);
    parameters.sizesNotKnown = itemsOfSizeNotKnown();
    parameters.countRequest = countRequest;
    parameters.supportsPhysicalSize = properties ? properties->supportsPhysicalSize() : true;
    // The scan's parallel flag is reused here, but with a lower limit: 8 tasks instead of 48.
    parameters.maxConcurrentTaskCount =
        source() && source()->supportsParallelScan() ? kParallelDeletionTaskCount : kSerialTaskCount;
    parameters.supportsSnapshots = volume && volume->isAPFS();
    // The snapshots item is handed over only when the volume itself is the source. For a folder
    // the parameter stays unset, even on a volume that supports snapshots.
    if (volume && source() && source()->isVolume())
        parameters.snapshots = Ref<Item>(volume->specialItem(SpecialType::Snapshots));
    parameters.isVolume = source() && source()->isVolume();
    parameters.volumeRole = properties ? properties->role() : 0;
    parameters.bootSnapshotName = properties ? properties->bootSnapshotName() : std::string();
    parameters.summaryRequest = factorySummaryRequest();
    // What only root may remove goes to the privileged helper: the first
    // entry that needs it asks the administrator, once per deletion.
    parameters.adminHelperGateway = std::make_shared<FileDeletionAdminHelperGateway>(AdminController::singleton());
    return FileDeletionRequest::create(std::move(parameters));
}

} // namespace qv
