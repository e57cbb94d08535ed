#pragma once
// Deletes the items the user collected from one file source (a volume or a
// folder) in place, with unlink and rmdir relative to open folders, never by
// moving them to a trash. One driver on the default global queue runs, in
// order: the model deletion of the collected subtrees (one task per folder,
// post-order) by this process alone, the rescan-deletion of what survived
// for other reasons than permissions (it reads the surviving folders again
// and deletes what it finds), then the administrator's questions, each
// naming only collected items that this process could not delete and that
// the privileged helper could (each question's items deleted, model and
// rescan, before the next is asked), a purge of purgeable space when that
// item was collected, the measurement of local snapshots, and the new space
// summary; then it reports once, on the main thread, to its delegate.
//
// The request is also the context that all its tasks share
// (FileDeletionConcurrentTaskContext.h): result and stop, deleted bytes,
// activity, link tables, restricted folders, helper registries, debug log,
// and deleting one entry with the privileged helper as a last resort.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/deletion/DeletionRequestProtocol.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/scan/FileScanRequest.h"
#include "platform/dispatch/Clock.h"

namespace qv {

class ConcurrentTaskDispatcher;
class DeletionFreedFiles;
class FileCountRequest;
class FileDeletionAdminHelperGateway;
class FilePurgeTask;
class HeldDeletionEntry;

class FileDeletionRequest final : public DeletionRequestProtocol,
                                  public FileScanDeletionConcurrentTaskContext,
                                  public SnapshotScanConcurrentTaskContext,
                                  public std::enable_shared_from_this<FileDeletionRequest> {
public:
    struct Parameters {
        // The mount path of the volume that holds the items.
        std::string volumePath;
        // The collected items, in collector order.
        std::vector<Ref<Item>> inputItems;
        // Items the tree shows at the scan's size although the helper may
        // have removed some of them (an earlier deletion lost its answer): a
        // question counts an item at, above or below one as of a size not
        // known, because it may have changed since it was read (unless its
        // contents were not read, the reason that comes first).
        std::vector<Ref<Item>> sizesNotKnown;
        // The count the countdown started, or null (the request counts itself).
        std::shared_ptr<FileCountRequest> countRequest;
        bool supportsPhysicalSize = true;
        // 8 when the source allows parallel scans, else 4.
        uint64_t maxConcurrentTaskCount = 4;
        // The volume keeps local snapshots.
        bool supportsSnapshots = false;
        // The source's snapshots group (kept, not read).
        Ref<Item> snapshots;
        // The source is a whole volume, not a folder.
        bool isVolume = false;
        uint64_t volumeRole = 0;
        std::string bootSnapshotName;
        std::vector<std::shared_ptr<FirmLinkedVolumeProtocol>> firmLinkedVolumes;
        // Runs on the driver's thread at the end; may be empty.
        std::function<std::shared_ptr<const VolumeSpaceSummary>()> summaryRequest;
        // The helper link's gateway; empty for one that answers "unavailable".
        std::shared_ptr<FileDeletionAdminHelperGateway> adminHelperGateway;
        // How long the driver waits for the object count (seconds).
        double countWaitSeconds = 7.0;
        // The clock the deletion's waits for the helper's answers run on,
        // after a Stop and after the helper went (tests step a manual one),
        // and read only while such a wait is under way; it must outlive the
        // request.
        dispatch::Clock* clock = &dispatch::Clock::system();
    };

    static std::shared_ptr<FileDeletionRequest> create(Parameters parameters);
    ~FileDeletionRequest() override;

    // ----- DeletionRequestProtocol (main thread)
    void start() override;
    void stopWithResult(uint64_t result) override;
    void logRunningTasks() override;
    DeletionRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(DeletionRequestDelegate* delegate) override { delegate_ = delegate; }
    bool isFinished() const override { return isFinished_.load(std::memory_order_acquire); }
    bool isStopped() const override { return isStopped_.load(std::memory_order_acquire); }
    bool isBusyProcessing() const override;
    uint64_t result() const override;
    const std::vector<Ref<Item>>& inputItems() const override { return parameters_.inputItems; }
    double progress() override;
    uint8_t progressPhase() override;
    double lastActivityTime() override;
    std::string debugLog() const;
    // While a finished deletion's result is merged (main thread): its debug
    // log, for the directory size checks' reports; empty otherwise.
    static std::string currentDeletionLog();

    // ----- Task context (any branch)
    ProgressCounterProtocol* progressCounter() override;
    void atomicSaveActivityTime() override;
    void atomicSaveRestrictedActivityTime(double time);
    void atomicAddDeletedBytes(uint64_t bytes) override;
    void atomicSetResultAndStop(uint64_t result, bool stopOnlyModel) override;
    int deleteDirectoryAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir,
                          bool goAdminIfNeeded) override;
    int deleteFileAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir, bool goAdminIfNeeded) override;
    uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& replied) override;
    bool supportsPhysicalSize() const override { return parameters_.supportsPhysicalSize; }
    uint64_t maxConcurrentTaskCount() const override { return parameters_.maxConcurrentTaskCount; }
    bool isAdminRunning() override;
    bool isAdminGone() const override { return adminGone_.load(std::memory_order_acquire); }
    void appendDebugLog(const std::string& line) override;
    void atomicAddFailure(DeletionFailureKind kind, const std::string& path, const std::string& reason) override;
    const std::string& volumePath() const override { return parameters_.volumePath; }
    bool atomicKeepForAdminQuestion(const std::string& path) override;
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) override;
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileDeletionProxyRequest>& request) override;
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileDeletionProxyRequest>& request) override;
    bool atomicRestrictedRequestsStopped(uint64_t tag) override;
    std::vector<uint64_t> restrictedModelRequestsIDs() const;
    std::vector<uint64_t> restrictedScanRequestsIDs() const;

    uint32_t attributeList() const override { return attributeList_; }
    std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                               bool* outDidExist) override;
    void atomicDiscardEmptyHardLinkRecord(const std::shared_ptr<FileLinkTableRecord>& record,
                                          const LinkKey& key) override;
    void atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length, const char* pathPart2,
                               size_t pathPart2Length) override;
    void atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                               const std::shared_ptr<FileLinkTableRecord>& record) override;
    void atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length, const char* pathPart2,
                            size_t pathPart2Length) override;
    void atomicAddCloneItem(Item* item, const char* path, size_t pathLength,
                            const std::shared_ptr<FileLinkTableRecord>& record) override;
    bool atomicShouldEnterMountPointAtFolderPath(const char* folderPath, const char* name,
                                                 FirmLinkedMount* outMount) override;
    void atomicLockBusyProcessing() override;
    void atomicUnlockBusyProcessing() override;
    void atomicMergeHardLinks(FileHardLinkTable& table) override;
    void atomicMergeClones(FileCloneTable& table) override;
    void atomicAddRestrictedDirectory(DirectoryItem* directory) override;

private:
    static std::string& currentDeletionLogSlot();
    explicit FileDeletionRequest(Parameters parameters);
    void drive();
    void stopDispatchers(bool onlyModel);
    int deleteEntry(const DeletionTarget& target, bool isDirectory, bool* inoutHasUnlockedParentDir,
                    bool goAdminIfNeeded);
    // Files why the entry at `path` stays; the reason names `shownPath`
    // instead when it is not empty.
    void fileFailure(DeletionFailureKind kind, const std::string& path, const std::string& shownPath,
                     const std::string& reason);
    // What became of an entry handed to the helper.
    struct AdminRemoval {
        int error = 0;         // the helper's answer, once it came
        bool kept = false;     // kept for a question that names it: nothing was sent
        bool canceled = false; // the administrator refused: nothing was sent
        bool sent = false;     // the request went to the helper
        bool replied = false;  // its answer came (or was known without asking)
        // Sent, and no answer came: what the object the scan read says.
        enum class Unanswered { No, LeftTheDisk, LostThisLink, NotKnown };
        Unanswered unanswered = Unanswered::No;
    };
    // `held` takes hold of the entry's object (when it holds nothing yet)
    // before the request goes, to judge it by when no answer comes.
    AdminRemoval adminDeleteItem(const DeletionTarget& target, bool isDirectory, HeldDeletionEntry& held,
                                 bool* inoutHasUnlockedParentDir);
    // The model deletion of `items` (collected items, in collector order);
    // the survivors among those it processed, with their indexes in `items`.
    void deleteModel(const std::vector<Ref<Item>>& items, std::vector<Ref<Item>>* survivors,
                     std::vector<size_t>* survivorIndexes);
    // The rescan-deletion of `items`: one output per item, null where it went.
    std::vector<Ref<Item>> rescan(const std::vector<Ref<Item>>& items);
    // Asks the administrator about the survivors that only the helper could
    // delete, question by question, and deletes each question's items; their
    // outputs (parallel to `survivors`) are replaced.
    void askAdministrator(const std::vector<Ref<Item>>& survivors, const std::vector<size_t>& survivorIndexes,
                          const std::vector<std::string>& collectedPaths, std::vector<Ref<Item>>* output);
    // The question in force names the collected items at `indexes` (none
    // while this process deletes alone).
    void setAdminQuestion(const std::vector<size_t>& indexes, std::vector<AdminDeletionItem> items);
    bool needsAdmin(size_t index, std::string* outPath = nullptr) const;
    // An earlier rescan's output that a later one replaces: its links and
    // restricted folders leave the outcome.
    void forgetOutput(const Ref<Item>& output);
    // An entry sent to the helper whose answer never came: no kept folder's
    // reason names it (it left the disk, or may still).
    void noteUnanswered(const std::string& path);
    bool wasUnanswered(const std::string& path) const;
    std::vector<DeletionSurvivorReason> survivorReasons(const std::vector<size_t>& survivorIndexes,
                                                        const std::vector<Ref<Item>>& output,
                                                        const std::vector<std::string>& collectedPaths) const;
    void setProgressCounter(std::shared_ptr<ProgressCounterProtocol> counter, uint8_t formula);

    Parameters parameters_;
    const uint32_t attributeList_;
    std::unique_ptr<ConcurrentTaskDispatcher> modelDispatcher_;
    std::unique_ptr<ConcurrentTaskDispatcher> scanDispatcher_;
    std::shared_ptr<FileDeletionAdminHelperGateway> adminHelperGateway_;
    DeletionRequestDelegate* delegate_ = nullptr;
    double startTime_ = 0;

    mutable std::mutex progressMutex_;
    std::shared_ptr<ProgressCounterProtocol> progressCounter_;
    ProgressCounterProtocol* currentCounter_ = nullptr; // what tasks read; changes only between stages
    uint8_t progressFormula_ = 0;
    // The model deletion's counter, which every pass of it counts on, and its
    // total (0: a relative counter).
    std::shared_ptr<ProgressCounterProtocol> modelCounter_;
    uint64_t modelTotal_ = 0;
    // Entries the model deletion counted as it kept them for a question:
    // they are not done until that question's pass counts them again.
    std::atomic<uint64_t> keptEntries_{0};
    std::atomic<uint64_t> deletedBytes_{0};
    std::mutex hardLinksMutex_;
    std::shared_ptr<FileHardLinkTable> hardLinks_;
    std::mutex clonesMutex_;
    std::shared_ptr<FileCloneTable> clones_;
    std::mutex restrictedDirectoriesMutex_;
    std::vector<Ref<DirectoryItem>> restrictedDirectories_;
    mutable std::mutex resultMutex_;
    uint64_t result_ = kFileRequestResultNone;
    std::mutex purgeTaskMutex_;
    std::shared_ptr<FilePurgeTask> purgeTask_;
    mutable std::mutex restrictedScanRequestsMutex_;
    std::map<uint64_t, std::shared_ptr<FileDeletionProxyRequest>> restrictedScanRequests_;
    bool restrictedScanRequestsStopped_ = false; // under restrictedScanRequestsMutex_
    mutable std::mutex restrictedModelRequestsMutex_;
    std::map<uint64_t, std::shared_ptr<FileDeletionProxyRequest>> restrictedModelRequests_;
    bool restrictedModelRequestsStopped_ = false; // under restrictedModelRequestsMutex_
    std::mutex restrictedActivityMutex_;
    mutable std::mutex busyProcessingMutex_;
    uint64_t busyProcessingCount_ = 0;
    mutable std::mutex debugMutex_;
    std::string debugLog_;
    std::mutex failuresMutex_;
    std::vector<std::string> failures_;
    std::unordered_set<std::string> failureLines_;
    DeletionFailureRecorder failureRecorder_;
    // By collected item: an entry of it needed the helper (and the first
    // such path), and whether the question in force names it.
    mutable std::mutex adminQuestionMutex_;
    std::vector<bool> needsAdmin_;
    std::vector<std::string> needsAdminPath_;
    std::unordered_set<std::string> unanswered_;
    std::vector<bool> inAdminQuestion_;
    // What progress() last answered in its phase: work run again for a
    // question never moves it back.
    uint8_t lastProgressPhase_ = 0;
    double lastProgress_ = 0;
    std::unique_ptr<DeletionFreedFiles> freedFiles_;
    std::mutex adminMutex_;
    bool adminAsked_ = false;
    bool adminCanceled_ = false;
    std::shared_ptr<AdminHelperProtocol> adminHelper_;
    // Set with the result "helper unavailable", whoever found it.
    std::atomic<bool> adminGone_{false};
    // The helper was reached and its client check refused this application:
    // what stays for want of it was refused by the helper.
    std::atomic<bool> adminRefusedApplication_{false};

    std::atomic<bool> isStopped_{false};
    std::atomic<bool> isFinished_{false};
    std::atomic<double> lastNormalActivityTime_{0};
    std::atomic<double> lastRestrictedActivityTime_{0};
};

} // namespace qv
