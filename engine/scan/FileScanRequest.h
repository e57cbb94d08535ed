#pragma once
// Scans one volume or folder, or rescans given folders of an existing tree,
// into new DirectoryItem trees. It owns the task dispatcher that runs one
// directory scan task per folder (and the snapshot tasks), is the context the
// tasks share (link tables, restricted folders, result, activity, progress),
// and reports once, on the main thread, to its delegate.
//
// Threads: start/stop/progress and the delegate live on the main thread; the
// driver runs on the default global queue and blocks while the tasks run on
// the dispatcher's branches. Shared state has one lock per group of fields and
// no code path holds two.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/FileScanConcurrentTaskContext.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class AdminHelperProtocol;
class ConcurrentTaskDispatcher;
class DirectoryItem;
class FileCloneTable;
class FileHardLinkTable;
class FileScanAdminHelperGateway;
class FileScanConcurrentTask;
class ProgressCounterProtocol;
class SnapshotGroupScanConcurrentTask;
class VolumeSpaceSummary;

// What a scan needs of a firm-linked volume (a volume whose folders appear
// inside another's). None exist on Linux; the sources supply them elsewhere.
class FirmLinkedVolumeProtocol {
public:
    virtual ~FirmLinkedVolumeProtocol() = default;
    virtual bool matchMountPointAtFolderPath(std::string_view folderPath,
                                             std::string_view mountName) const = 0;
    virtual FirmLinkNodeRef rootNode() const = 0;
    virtual uint64_t fixedSize() const = 0;
    virtual std::string mountPath() const = 0;
    virtual FirmLinkNodeRef childNodeWithPath(const std::string& path) const = 0;
};

class FileScanRequest final : public ScanRequestProtocol,
                              public FileScanConcurrentTaskContext,
                              public std::enable_shared_from_this<FileScanRequest> {
public:
    struct Parameters {
        // The volume or folder of a topmost scan; may be empty when the input
        // directory gives the path.
        std::string inputTopmostPath;
        bool isTopmostDirectory = false;
        // The folders to rescan; exactly one for a topmost scan (a directory
        // or null). Null entries stay null in the output.
        std::vector<Ref<Item>> inputDirectories;
        // Allocated bytes on disk rather than logical lengths.
        bool supportsPhysicalSize = true;
        bool isAdmin = false;
        bool adminQuick = false;
        // Treat folders the console user could not read by their mode bits as
        // restricted (kept only when this process is not the console user's).
        bool enforceRestricted = false;
        bool useAbsoluteProgress = false;
        // 48 when the source allows parallel scans, else 4.
        uint64_t maxConcurrentTaskCount = 4;
        bool supportsSnapshots = false;
        bool supportsTotalAttribute = true;
        uint64_t volumeRole = 0;
        std::string bootSnapshotName;
        std::vector<std::shared_ptr<FirmLinkedVolumeProtocol>> firmLinkedVolumes;
        // Runs on the driver's thread after a successful scan; may be empty.
        std::function<std::shared_ptr<const VolumeSpaceSummary>()> summaryRequest;
        // The helper link's gateway; empty for one that answers "unavailable".
        std::shared_ptr<FileScanAdminHelperGateway> adminHelperGateway;
        // Folders earlier scans left unread (the source's restricted
        // folders): one of them at or below an input that has not changed
        // since (file ID and change time) keeps why it was not read when
        // this scan cannot read it either, and one answered too large for an
        // administrator scan is not asked for again. Read when the request
        // is made, on the main thread.
        std::vector<Ref<DirectoryItem>> unreadFolders;
    };

    static std::shared_ptr<FileScanRequest> create(Parameters parameters);
    ~FileScanRequest() override;

    // ----- ScanRequestProtocol (main thread)
    void start() override;
    void stopWithResult(uint64_t result) override;
    void logRunningTasks() override;
    ScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(ScanRequestDelegate* delegate) override { delegate_ = delegate; }
    double progress() override;
    double lastActivityTime() override;
    bool isFinished() const override { return isFinished_.load(std::memory_order_acquire); }
    uint64_t result() const override;
    bool isBusyProcessing() const override;
    bool isTopmostDirectory() const override { return parameters_.isTopmostDirectory; }
    const std::vector<Ref<Item>>& inputDirectories() const override
    {
        return parameters_.inputDirectories;
    }
    bool adminQuick() const override { return parameters_.adminQuick; }

    // The path whose volume the scan is about; `outIsHiddenSpace` tells a
    // rescan of the hidden-space or snapshots item.
    std::string firstPathOutIsHiddenSpace(bool* outIsHiddenSpace) const;

    // ----- FileScanConcurrentTaskContext (any branch)
    uint32_t attributeList() const override { return attributeList_; }
    bool isStopped() const override { return isStopped_.load(std::memory_order_relaxed); }
    bool enforceRestricted() const override { return enforceRestricted_; }
    bool supportsPhysicalSize() const override { return parameters_.supportsPhysicalSize; }
    uint64_t maxConcurrentTaskCount() const override { return parameters_.maxConcurrentTaskCount; }
    ProgressCounterProtocol* progressCounter() override;
    void atomicSaveActivityTime() override;
    std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(
        const LinkKey& key, bool* outDidExist) override;
    void atomicDiscardEmptyHardLinkRecord(const std::shared_ptr<FileLinkTableRecord>& record,
                                          const LinkKey& key);
    void atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                               const char* pathPart2, size_t pathPart2Length) override;
    void atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                               const std::shared_ptr<FileLinkTableRecord>& record) override;
    void atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                            const char* pathPart2, size_t pathPart2Length) override;
    void atomicRemoveLinksInItems(const ItemArray& items) override;
    void atomicMergeHardLinks(FileHardLinkTable& table) override;
    void atomicMergeClones(FileCloneTable& table) override;
    void atomicAddRestrictedDirectory(DirectoryItem* directory) override;
    void atomicSetResultAndStop(uint64_t result) override;
    bool atomicShouldEnterMountPointAtFolderPath(const char* folderPath, const char* name,
                                                 FirmLinkedMount* outMount) override;
    UnreadReason knownUnreadReason(uint64_t fileID, int64_t changeTime) const override;
    void atomicLockBusyProcessing() override;
    void atomicUnlockBusyProcessing() override;
    bool isAdminRunning() override;
    uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& semaphore) override;

    // ----- FileProxyRequestContext (any branch)
    // The helper's proxy when this scan may use it, else null (a scan never
    // asks for authorisation, so it never reports a cancellation).
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) override;
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request) override;
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request) override;
    bool atomicRestrictedRequestsStopped(uint64_t tag) override;
    // The identifiers of the restricted tasks the helper works on now.
    std::vector<uint64_t> restrictedRequestsIDs() const;
    // Raises the last activity the helper reported.
    void atomicSaveRestrictedActivityTime(double time);

private:
    explicit FileScanRequest(Parameters parameters);
    void drive();
    // The file ID and own size of a folder the scan starts from (`path`:
    // link-free).
    void readStartFolder(const std::string& path, DirectoryItem& output) const;
    void stopDispatchers();
    void report(std::vector<Ref<Item>> outputs, Ref<Item> snapshots, double elapsed);

    Parameters parameters_;
    const uint32_t attributeList_;
    const bool enforceRestricted_;
    std::unique_ptr<ConcurrentTaskDispatcher> dispatcher_;
    std::shared_ptr<FileScanAdminHelperGateway> adminHelperGateway_;
    ScanRequestDelegate* delegate_ = nullptr;
    double startTime_ = 0;
    bool useAbsoluteProgress_ = false;

    mutable std::mutex restrictedRequestsMutex_;
    std::map<uint64_t, std::shared_ptr<FileProxyRequestProtocol>> restrictedRequests_;
    bool restrictedRequestsStopped_ = false; // under restrictedRequestsMutex_
    mutable std::mutex restrictedDirectoriesMutex_;
    std::vector<Ref<DirectoryItem>> restrictedDirectories_;
    mutable std::mutex progressMutex_;
    std::shared_ptr<ProgressCounterProtocol> progressCounter_;
    std::mutex hardLinksMutex_;
    std::shared_ptr<FileHardLinkTable> hardLinks_;
    std::mutex clonesMutex_;
    std::shared_ptr<FileCloneTable> clones_;
    mutable std::mutex resultMutex_;
    uint64_t result_ = kFileRequestResultNone;
    mutable std::mutex busyProcessingMutex_;
    uint64_t busyProcessingCount_ = 0;

    std::atomic<bool> isStopped_{false};
    std::atomic<bool> isFinished_{false};
    std::atomic<double> lastNormalActivityTime_{0};
    std::atomic<double> lastRestrictedActivityTime_{0};
    FirmLinkNodeRef firmLinkRootNode_;
    // Parameters::unreadFolders at or below the inputs, as they were read
    // when the request was made; never changed after.
    struct KnownUnreadFolder {
        uint64_t fileID = 0;
        int64_t changeTime = 0;
        UnreadReason reason = UnreadReason::None;
    };
    std::vector<KnownUnreadFolder> knownUnreadFolders_;
};

} // namespace qv
