#include "helper/AdminHelper.h"

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/DeletionEntryMeter.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "helper/SafePath.h"
#include "platform/core/Log.h"
#include "platform/fs/ClearedLock.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/UnlockRule.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace qv {
namespace {

// Absolute counts, relative progress and the latest activity of the filed
// requests, in the order of the identifiers asked for, then `more` (what
// each deletion request had removed so far).
template <typename Registry, typename Reply, typename... More>
void replyWithProgress(Registry& registry, const std::vector<uint64_t>& requestIDs, Reply& reply, More&&... more)
{
    std::vector<uint64_t> counts;
    std::vector<double> progresses;
    double last = 0;
    registry.progress(requestIDs, counts, progresses, last);
    reply(std::move(counts), std::move(progresses), last, std::forward<More>(more)...);
}

// Reads a path's attributes without following a symbolic link anywhere on it.
bool statNoFollow(const std::string& path, fs::FileStat& status)
{
    UniqueFd parent;
    std::string name;
    return openParentNoFollow(path, parent, name) == 0
        && fs::statAt(parent.get(), name.empty() ? "." : name.c_str(), &status) == 0;
}

} // namespace

AdminHelper::AdminHelper(BackgroundRunner runner, BackgroundRunner removals, uint64_t maxScannedItems)
    : runner_(std::move(runner)), removals_(removals ? std::move(removals) : runner_), maxScannedItems_(maxScannedItems)
{
}

template <typename Request, typename Reply>
void AdminHelper::start(AdminRequestRegistry<Request>& registry, uint64_t requestID, std::shared_ptr<Request> request,
                        Reply reply)
{
    if (auto replaced = registry.file(requestID, request))
        replaced->stop();
    runner_([this, &registry, requestID, request = std::move(request), reply = std::move(reply)]() mutable {
        if (!beginWork()) {
            registry.unfile(requestID, request);
            return;
        }
        uint64_t result = 0;
        AdminData data = request->startOutResult(result);
        registry.unfile(requestID, request);
        reply(std::move(data), request, result);
        // The request's folders close with it, and put back the flags the
        // deletion cleared on them, before the end is told it finished.
        request.reset();
        endWork();
    });
}

bool AdminHelper::beginWork()
{
    std::lock_guard lock(workMutex_);
    if (ending_)
        return false;
    ++working_;
    return true;
}

void AdminHelper::endWork()
{
    std::lock_guard lock(workMutex_);
    --working_;
    workEnded_.notify_all();
}

void AdminHelper::refuseNewWork()
{
    std::lock_guard lock(workMutex_);
    ending_ = true;
}

void AdminHelper::stopRequests()
{
    scanRequests_.stopAll();
    modelDeletionRequests_.stopAll();
    scanDeletionRequests_.stopAll();
}

bool AdminHelper::waitForWork(std::chrono::milliseconds bound)
{
    std::unique_lock lock(workMutex_);
    return workEnded_.wait_for(lock, bound, [this] { return working_ == 0; });
}

size_t AdminHelper::workUnderWay()
{
    std::lock_guard lock(workMutex_);
    return working_;
}

void AdminHelper::startScanRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                                   uint64_t maxConcurrentTaskCount, bool supportsPhysicalSize,
                                   bool useAbsoluteProgress, double relProgressFactor, ScanReply reply)
{
    auto request = std::make_shared<AdminScanRequest>(path, firmLinks, supportsPhysicalSize, useAbsoluteProgress,
                                                      relProgressFactor, maxConcurrentTaskCount, maxScannedItems_);
    // The registries outlive the background blocks: the helper keeps itself
    // alive through them.
    start(scanRequests_, requestID, std::move(request),
          [self = shared_from_this(), reply = std::move(reply)](AdminData data, const auto& request, uint64_t result) {
              reply(std::move(data), request->absProgressCount(), result);
          });
}

void AdminHelper::stopScanRequest(uint64_t requestID)
{
    if (auto request = scanRequests_.take(requestID))
        request->stop();
}

void AdminHelper::getProgressOfScanRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply)
{
    replyWithProgress(scanRequests_, requestIDs, reply);
}

void AdminHelper::deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath,
                                   bool isDirectory, bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                                   const ScannedIdentity& expectedParent, DeleteReply reply)
{
    removeUnderConsent(path, parentPath, isDirectory, hasUnlockedParentDirectory, expected, expectedParent,
                       {}, std::move(reply));
}

void AdminHelper::removeUnderConsent(const std::string& path, const std::optional<std::string>& parentPath,
                                     bool isDirectory, bool hasUnlockedParentDirectory,
                                     const ScannedIdentity& expected, const ScannedIdentity& expectedParent,
                                     DeletionConsent consent, DeleteReply reply)
{
    // Counted as work, so that no end of the helper leaves the process while
    // the folder is unlocked; the reply, which may wait for as long as the
    // client reads nothing, goes once the folder has its flags back.
    removals_([self = shared_from_this(), path, parentPath, isDirectory, hasUnlockedParentDirectory, expected,
               expectedParent, consent = std::move(consent), reply = std::move(reply)] {
        if (!self->beginWork()) {
            reply(ECANCELED, hasUnlockedParentDirectory);
            return;
        }
        // Ended by a later no: answered as a removal no consent covers.
        const int error = consent.standsAsItBegins(path)
            ? self->removeItemAtPath(path, parentPath, isDirectory, expected, expectedParent, consent.counted)
            : EACCES;
        self->endWork();
        reply(error, hasUnlockedParentDirectory);
    });
}

int AdminHelper::removeItemAtPath(const std::string& path, const std::optional<std::string>& parentPath,
                                  bool isDirectory, const ScannedIdentity& expected,
                                  const ScannedIdentity& expectedParent, const std::optional<CountedEntry>& counted)
{
    UniqueFd parent;
    std::string name;
    int error = openParentNoFollow(path, parent, name);
    // The parent the client names must be the folder that holds the item: it
    // is the one that gets unlocked.
    if (error == 0 && (name.empty() || (parentPath && *parentPath != parentPathOf(path))))
        error = EINVAL;
    // The path is only where the client last saw the entry: what it leads to
    // now must be the folder the scan read, found without following a link,
    // however it got there (a folder on the way renamed and another renamed
    // into its place leads to another folder's entry of the same name).
    if (error == 0 && expectedParent.fileID != 0) {
        fs::FileStat status;
        if (fs::statOpen(parent.get(), &status) != 0 || !MatchesScannedIdentity(status, expectedParent))
            error = kAdminDeleteFolderChanged;
    }
    // Nothing there to remove: told apart from a removal, so that the
    // client counts nothing as freed for it.
    if (error == ENOENT && expectedParent.fileID == 0)
        return ENOENT;
    // A link or a file on the way, or no folder there at all while the one
    // the scan read held the entry: not the scanned folder.
    if (error == ENOENT || error == ELOOP || error == ENOTDIR)
        error = kAdminDeleteFolderChanged;
    if (error == kAdminDeleteFolderChanged) {
        QV_LOG("Helper left %s alone: its path no longer leads to the folder the scan read", path.c_str());
        return error;
    }
    if (error != 0) {
        QV_LOG("Helper refused to delete %s: %s", path.c_str(), std::strerror(error));
        return error;
    }
    // The folder is unlocked for this one removal and locked again right
    // after, when it is closed at the end of this call: the helper keeps no
    // folder of a client's open, so it never leaves one without its flags.
    const DeletionDirectoryRef folder = DeletionDirectory::adopt(parent.release());
    DeletionTarget target;
    target.parent = folder.get();
    target.name = name.c_str();
    target.path = path.c_str();
    target.parentPath = parentPath ? parentPath->c_str() : nullptr;
    target.expected = expected;
    // The entry as it is now, read without following a link: the same check
    // as every entry of a deletion request's.
    DeletionEntryMeter meter;
    meter.measure(target, false);
    if (!meter.exists()) {
        // Already gone (ENOENT) or unreadable: either way nothing removed.
        return meter.readError();
    }
    if (meter.isMountPoint())
        return EBUSY;
    if (meter.isSubstitute(target, isDirectory)) {
        QV_LOG("Helper left %s alone: not the entry the scan read", path.c_str());
        return kAdminDeleteEntryChanged;
    }
    // What the administrator read counted this entry: it goes only as that.
    if (counted) {
        fs::FileStat status;
        if (fs::statAt(folder->fd(), name.c_str(), &status) != 0 || !counted->matches(status)) {
            QV_LOG("Helper left %s alone: not the entry the administrator's question counted", path.c_str());
            return kAdminDeleteEntryChanged;
        }
    }
    bool unlocked = false;
    // ENOENT: moved or removed by another between the look and the removal.
    error = RemoveDeletionTarget(target, isDirectory, &unlocked);
    // Whatever took the entry's place meanwhile is another object; the
    // folder was checked above.
    if (error == ENOTDIR)
        error = kAdminDeleteEntryChanged;
    // Refused although root cleared what it may: a lock root leaves on keeps
    // the entry, named where it is, as a deletion request files it. The
    // entry's own comes first: EPERM, which the client files at the entry.
    // Else the folder's lock, not cleared for this entry, keeps it: said as
    // such, so that the client names the folder, as it does for a locked
    // folder it can read itself.
    if (error == EPERM) {
        if (fs::isLockedAt(folder->fd(), name.c_str()) && fs::lockKeepsAUserOutAt(folder->fd(), name.c_str())) {
            QV_LOG("Helper left %s alone: it is locked, and root leaves its lock on", path.c_str());
        } else if (fs::isLockedAt(folder->fd(), ".")) {
            QV_LOG("Helper left %s alone: its folder is locked", path.c_str());
            error = kAdminDeleteFolderLocked;
        }
    }
    return error;
}

void AdminHelper::startModelDeletionRequest(uint64_t requestID, const std::string& path, const AdminData& namesData,
                                            bool supportsPhysicalSize, bool useAbsoluteProgress,
                                            double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                            DeletionReply reply)
{
    startModelDeletionUnderConsent(requestID, path, namesData, supportsPhysicalSize, useAbsoluteProgress,
                                   relProgressFactor, maxConcurrentTaskCount, {}, std::move(reply));
}

void AdminHelper::startModelDeletionUnderConsent(uint64_t requestID, const std::string& path,
                                                 const AdminData& namesData, bool supportsPhysicalSize,
                                                 bool useAbsoluteProgress, double relProgressFactor,
                                                 uint64_t maxConcurrentTaskCount, DeletionConsent consent,
                                                 DeletionReply reply)
{
    auto request = std::make_shared<AdminModelDeletionRequest>(path, namesData, supportsPhysicalSize,
                                                               useAbsoluteProgress, relProgressFactor,
                                                               maxConcurrentTaskCount);
    request->setConsent(std::move(consent));
    start(modelDeletionRequests_, requestID, std::move(request),
          [self = shared_from_this(), reply = std::move(reply)](AdminData data, const auto& request, uint64_t result) {
              reply(std::move(data), request->absProgressCount(), request->deletedBytes(), result,
                    request->failures());
          });
}

void AdminHelper::stopModelDeletionRequest(uint64_t requestID)
{
    if (auto request = modelDeletionRequests_.take(requestID))
        request->stop();
}

void AdminHelper::getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply)
{
    replyWithProgress(modelDeletionRequests_, requestIDs, reply, modelDeletionRequests_.removedSoFar(requestIDs));
}

void AdminHelper::startScanDeletionRequest(uint64_t requestID, const std::string& path,
                                           const FirmLinkNodeRef& firmLinks, const AdminData& namesData,
                                           bool supportsPhysicalSize, bool useAbsoluteProgress,
                                           double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                           DeletionReply reply)
{
    startScanDeletionUnderConsent(requestID, path, firmLinks, namesData, supportsPhysicalSize, useAbsoluteProgress,
                                  relProgressFactor, maxConcurrentTaskCount, {}, std::move(reply));
}

void AdminHelper::startScanDeletionUnderConsent(uint64_t requestID, const std::string& path,
                                                const FirmLinkNodeRef& firmLinks, const AdminData& namesData,
                                                bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                                DeletionConsent consent, DeletionReply reply)
{
    auto request = std::make_shared<AdminScanDeletionRequest>(path, firmLinks, namesData, supportsPhysicalSize,
                                                              useAbsoluteProgress, relProgressFactor,
                                                              maxConcurrentTaskCount);
    request->setConsent(std::move(consent));
    start(scanDeletionRequests_, requestID, std::move(request),
          [self = shared_from_this(), reply = std::move(reply)](AdminData data, const auto& request, uint64_t result) {
              reply(std::move(data), request->absProgressCount(), request->deletedBytes(), result,
                    request->failures());
          });
}

void AdminHelper::stopScanDeletionRequest(uint64_t requestID)
{
    if (auto request = scanDeletionRequests_.take(requestID))
        request->stop();
}

void AdminHelper::getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply)
{
    replyWithProgress(scanDeletionRequests_, requestIDs, reply, scanDeletionRequests_.removedSoFar(requestIDs));
}

void AdminHelper::previewItemAtPath(const std::string&, AdminRect, PreviewReply reply)
{
    // Root shows no windows: the reply says that nothing was shown.
    reply(false);
}

void AdminHelper::orderFrontPreviewPanel() {}

void AdminHelper::getHardLinkCountAtPath(const std::string& path, LinkCountReply reply)
{
    fs::FileStat status;
    if (!statNoFollow(path, status)) {
        reply(0, AdminLinkKey{});
        return;
    }
    reply(status.isMountRoot ? 1 : status.linkCount, AdminLinkKey{status.fileID, int32_t(status.deviceID)});
}

void AdminHelper::getCloneCountAtPath(const std::string& path, LinkCountReply reply)
{
    // No clones on these file systems: the local answer, as CloneCountAtPath
    // gives it, for any path that exists.
    fs::FileStat status;
    if (!statNoFollow(path, status)) {
        reply(0, AdminLinkKey{});
        return;
    }
    uint64_t cloneID = 0;
    uint32_t deviceID = 0;
    const uint32_t count = CloneCountAtPath(path.c_str(), &cloneID, &deviceID);
    reply(count, AdminLinkKey{cloneID, int32_t(deviceID)});
}

void AdminHelper::isPackageAtPath(const std::string& path, BoolReply reply)
{
    reply(IsPackageAtPath(path));
}

} // namespace qv
