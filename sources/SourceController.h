#pragma once
// The controller of one source of the source page: it runs the source's
// scans (whole source, current folder, quick administrator rescan of the
// restricted folders) through the scan queues, polls their progress, watches
// them for stalls and merges their trees into the source; it runs the
// five-tick countdown before a deletion, the deletion of the collected items
// and the pruning of what went. Scans, countdowns and deletions exclude each
// other. Subclasses make the requests and supply the row's data.
//
// Main thread only. Timers and delayed completions run on the main queue
// against an injectable clock, so tests step them with a ManualClock. Make
// controllers with std::make_shared (delayed blocks hold them weakly, and a
// source keeps its observers weakly).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/deletion/DeletionRequestProtocol.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/core/Ref.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"
#include "sources/FileActivityWatchdog.h"
#include "sources/SourceObserver.h"

namespace qv {

class AscendentDirectoryStack;
class DirectoryItem;
class FileCountRequest;
class FileLinkTable;
class Item;
class QVSTItemView;
class Source;
class SourceErrorController;
class VolumeSpaceSummary;

enum SourceScanMode : uint64_t {
    kSourceScanModeWhole = 0,
    kSourceScanModeCurrentFolder = 1,
    kSourceScanModeAdminQuick = 2,
};

class SourceController : public SourceObserver,
                         public ScanRequestDelegate,
                         public DeletionRequestDelegate,
                         public FileActivityWatchdogDelegate,
                         public std::enable_shared_from_this<SourceController> {
public:
    static constexpr double kCountdownInterval = 1.0;
    static constexpr uint64_t kCountdownTicks = 5;
    static constexpr double kCountdownTotalTime = kCountdownInterval * double(kCountdownTicks);
    static constexpr double kDeletionProgressInterval = 0.1;
    // The endless progress animation's tick (the scan progress poll).
    static constexpr double kScanProgressInterval = 1.0 / 30.0;
    static constexpr double kFinishDelay = 0.1;

    explicit SourceController(dispatch::Clock& clock = dispatch::Clock::system());
    ~SourceController() override;
    SourceController(const SourceController&) = delete;
    SourceController& operator=(const SourceController&) = delete;

    // ----- Binding
    void bindToModel(const std::shared_ptr<Source>& source, QVSTItemView* view);
    void unbindFromModelAndView();
    Source* source() const { return source_.get(); }
    const std::shared_ptr<Source>& sourceRef() const { return source_; }
    QVSTItemView* sourceView() const { return sourceView_; }
    dispatch::Clock& clock() const { return clock_; }

    // ----- What subclasses supply
    virtual SourceErrorController* errorController() = 0;
    virtual void updateData() = 0;
    virtual void refreshSourceAsync() = 0;
    virtual std::shared_ptr<ScanRequestProtocol> factoryScanRequest(const std::string& inputTopmostPath,
                                                                    bool isTopmostDirectory,
                                                                    std::vector<Ref<Item>> inputDirectories,
                                                                    bool isAdmin, bool adminQuick,
                                                                    bool enforceRestricted, bool useAbsoluteProgress)
        = 0;
    virtual std::shared_ptr<DeletionRequestProtocol> factoryDeletionRequest(
        std::vector<Ref<Item>> inputItems, const std::shared_ptr<FileCountRequest>& countRequest)
        = 0;
    // Hooks.
    virtual void didBindToModel() {}
    virtual void scanRequestWillStart() {}
    virtual bool canRescanDirectory(const DirectoryItem* directory) const;

    // ----- State
    bool isScanning() const { return scanRequest_ != nullptr; }
    bool isWaiting() const { return waitedSource_ != nullptr; }
    bool isCountingDown() const { return static_cast<bool>(countdownTimer_); }
    bool isDeleting() const { return deletionRequest_ != nullptr; }
    bool isFinishingScanRequest() const { return isFinishingScanRequest_; }
    bool isAdmin() const { return isAdmin_; }
    bool canBeAdmin() const;
    bool wasAdmin() const { return wasAdmin_; }
    void setWasAdmin(bool wasAdmin) { wasAdmin_ = wasAdmin; }
    uint64_t scanMode() const { return scanMode_; }
    void setScanMode(uint64_t mode) { scanMode_ = mode; }
    const std::shared_ptr<ScanRequestProtocol>& scanRequest() const { return scanRequest_; }
    const std::shared_ptr<DeletionRequestProtocol>& deletionRequest() const { return deletionRequest_; }
    double scanProgress() const { return scanProgress_; }
    double progressProgress() const { return progressProgress_; }
    double scanElapsedTime() const { return scanElapsedTime_; }
    bool scanWasCanceled() const { return scanWasCanceled_; }
    Source* waitedSource() const { return waitedSource_.get(); }
    uint64_t countdown() const { return countdown_; }
    double deletionProgress() const { return deletionProgress_; }
    uint8_t deletionProgressPhase() const { return deletionProgressPhase_; }
    bool deletionWasCanceled() const { return deletionWasCanceled_; }
    uint64_t deletionResult() const { return deletionResult_; }
    // Steps of the last deletion that failed without an item to show it (a
    // purge that freed nothing, a snapshot that stayed), one line each, for
    // the page that shows the deletion's end; empty again when the next starts.
    const std::vector<std::string>& deletionFailures() const { return deletionFailures_; }
    bool hasBeenViewedOnce() const { return hasBeenViewedOnce_; }
    const std::shared_ptr<FileCountRequest>& countRequest() const { return countRequest_; }
    FileActivityWatchdog* scanActivityWatchdog() const { return scanActivityWatchdog_.get(); }
    FileActivityWatchdog* deletionActivityWatchdog() const { return deletionActivityWatchdog_.get(); }
    bool isLastViewed() const { return isLastViewed_; }
    void setLastViewed(bool value) { isLastViewed_ = value; }
    bool isLastScanned() const { return isLastScanned_; }
    void setLastScanned(bool value) { isLastScanned_ = value; }
    bool wasScannedFromReportPage() const { return wasScannedFromReportPage_; }
    void setWasScannedFromReportPage(bool value) { wasScannedFromReportPage_ = value; }
    bool snapshotsNeedRescan() const { return snapshotsNeedRescan_; }
    void setSnapshotsNeedRescan(bool value) { snapshotsNeedRescan_ = value; }

    // ----- Scanning
    void enqueueScanAsAdmin(bool asAdmin);
    void startScanAsAdmin(bool asAdmin);
    void waitForSource(Source* source, bool asAdmin);
    void cancelScan();
    // The user's cancel command: nothing while a finished scan is merged.
    void cancelScanCommand();
    void scanSourceAsNormalUser();
    void rescanCurrentFolder();
    void rescanRestrictedFoldersAsAdmin();

    void setAdmin(bool admin);
    void resetAdminWithoutStates();
    void resetTopmostDirectory();
    void pauseProgressAnimation();
    void resumeProgressAnimation();
    void logScanningTasks();
    void viewScanWithExpandedCollector(bool expandCollector);

    static double limitProgress(double progress, bool isFinished);
    void setScanProgress(double progress, bool isFinished);
    // One tick of the progress animation.
    void scanProgressDidTick();

    void postScanProcessing(const std::vector<Ref<Item>>& inputItems, const std::vector<Ref<Item>>& outputItems,
                            bool isTopmostDirectory, const std::shared_ptr<LinkTableProtocol>& outputHardLinks,
                            const std::shared_ptr<FileCloneTable>& outputClones,
                            const std::vector<Ref<DirectoryItem>>& outputRestrictedDirectories, bool isAdminQuick,
                            AscendentDirectoryStack* modifiedDirectories,
                            const std::shared_ptr<const VolumeSpaceSummary>& spaceSummary, const Ref<Item>& snapshots);
    static void recalculateSizeAndSortModifiedDirs(AscendentDirectoryStack& modifiedDirectories);

    // ----- Countdown and deletion
    void startCountdown();
    void stopCountdown();
    void countdownTimerDidFire();
    double countdownTimeLeft() const;
    void startDeletion();
    void stopDeletion();
    void deletionProgressTimerDidFire();
    void setDeletionProgress(double progress, uint8_t phase, bool isFinished);
    void showOverviewDeletionProgress(bool showing, bool showPercents);
    void updateOverviewDeletionProgress();
    void postDeletionProcessing(const std::vector<Ref<Item>>& inputItems, const DeletionOutcome& outcome);
    static void pruneDeletedItemsRecursively(const std::vector<Ref<Item>>& items, DirectoryItem* currentParentDirectory,
                                             AscendentDirectoryStack& modifiedDirectories);

    // ----- ScanRequestDelegate
    void scanRequestDidFinish(ScanRequestProtocol* request, const std::vector<Ref<Item>>& outputDirectories,
                              const std::vector<Ref<DirectoryItem>>& restrictedDirectories,
                              const std::shared_ptr<LinkTableProtocol>& hardLinks,
                              const std::shared_ptr<FileCloneTable>& clones,
                              const std::shared_ptr<const VolumeSpaceSummary>& spaceSummary,
                              const Ref<Item>& snapshots, double elapsedTime) override;
    void scanRequestDidFail(ScanRequestProtocol* request, uint64_t result,
                            const std::shared_ptr<const RequestError>& error) override;
    // ----- DeletionRequestDelegate
    void deletionRequestDidFinish(DeletionRequestProtocol* request, const DeletionOutcome& outcome) override;
    // ----- FileActivityWatchdogDelegate
    double activityWatchdogWantsLastActivityTime(FileActivityWatchdog* watchdog) override;
    void activityWatchdogDidTimeout(FileActivityWatchdog* watchdog) override;
    // ----- SourceObserver
    void sourceIconDidChange(Source* source) override;
    void sourceTopmostDirectoryDidChange(Source* source) override;
    void sourceDisplayNameDidChange(Source* source) override;
    void sourceIsStarredDidChange(Source* source) override;
    void sourcePathDidChange(Source* source, bool iconDidChange, bool displayNameDidChange) override;
    void sourceIsUnmountedDidChange(Source* source) override;

protected:
    // Row states; the row's button work refines them.
    virtual void updateOverviewState();
    virtual void updateProgressState();
    virtual void updateAllStates();
    void updateProgressStateProgress();

private:
    struct ScanInputs {
        std::string path;
        bool isTopmostDirectory = true;
        std::vector<Ref<Item>> directories;
        bool adminQuick = false;
        bool useAbsoluteProgress = false;
    };
    ScanInputs chooseScanInputs();
    void resetScanRequest();
    void scanDidFinish(const std::shared_ptr<ScanRequestProtocol>& request, double elapsedTime);
    void scanDidFail(const std::shared_ptr<ScanRequestProtocol>& request, uint64_t result,
                     const std::shared_ptr<const RequestError>& error);
    void takeExtraAdminReference();
    void returnExtraAdminReference();
    void resetCountdown();
    void resetCountRequest();
    void resetDeletionRequest();
    void deletionDidFinish(const std::shared_ptr<DeletionRequestProtocol>& request, uint64_t result,
                           uint64_t deletedBytes, bool hasSurvivedItems);
    bool isOwnSource(const Source* source) const { return source && source == source_.get(); }

    dispatch::Clock& clock_;
    std::shared_ptr<Source> source_;
    QVSTItemView* sourceView_ = nullptr;

    uint64_t scanMode_ = kSourceScanModeWhole;
    std::shared_ptr<ScanRequestProtocol> scanRequest_;
    double scanElapsedTime_ = 0;
    double scanProgress_ = 0;
    bool scanWasCanceled_ = false;
    std::unique_ptr<FileActivityWatchdog> scanActivityWatchdog_;
    bool isFinishingScanRequest_ = false;
    dispatch::Source scanProgressAnimation_;
    bool hasBeenViewedOnce_ = false;
    bool isAdmin_ = false;
    bool wasAdmin_ = false;
    // The extra helper reference a scan after an administrator scan takes;
    // only a reference really taken is returned.
    bool holdsExtraAdminReference_ = false;

    uint64_t countdown_ = 0;
    double countdownStartTime_ = 0;
    dispatch::Source countdownTimer_;
    std::shared_ptr<FileCountRequest> countRequest_;
    std::shared_ptr<DeletionRequestProtocol> deletionRequest_;
    double deletionProgress_ = 0;
    uint8_t deletionProgressPhase_ = 0;
    bool deletionWasCanceled_ = false;
    uint64_t deletionResult_ = 0;
    std::vector<std::string> deletionFailures_;
    dispatch::Source deletionProgressTimer_;
    std::unique_ptr<FileActivityWatchdog> deletionActivityWatchdog_;
    bool overviewDeletionProgressIsShowing_ = false;
    bool overviewDeletionProgressShowPercents_ = false;

    std::shared_ptr<Source> waitedSource_;
    bool isLastViewed_ = false;
    bool isLastScanned_ = false;
    bool wasScannedFromReportPage_ = false;
    bool snapshotsNeedRescan_ = false;
    double progressProgress_ = 0;
};

} // namespace qv
