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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/deletion/DeletionRequestProtocol.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/core/Ref.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"
#include "sources/FileActivityWatchdog.h"
#include "sources/SourceCommands.h"
#include "sources/SourceRowButtons.h"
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

class SourceController : public virtual SourceObserver,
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
    // A paused countdown still counts down: it has only stopped ticking.
    bool isCountingDown() const { return static_cast<bool>(countdownTimer_) || isCountdownPaused_; }
    bool isCountdownPaused() const { return isCountdownPaused_; }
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
    // The collected items the last deletion left, each with why and the first
    // path below it that resisted; `item` is the item the collector holds now.
    // Set before the page hears deletionDidFinish, empty again when the next
    // deletion starts; a stop adds none.
    const std::vector<DeletionSurvivorReason>& deletionSurvivorReasons() const { return deletionSurvivorReasons_; }
    // The reason of one collected item, or null.
    const DeletionSurvivorReason* deletionSurvivorReason(const Item* item) const;
    // How many survivors each kind kept, kinds in their order, none with 0.
    std::vector<std::pair<DeletionFailureKind, size_t>> deletionSurvivorReasonCounts() const;
    // Whether the collector holds an item the last deletion could not remove.
    bool collectorHoldsDeletionSurvivors() const;
    // Items the tree still shows at the scan's size although the helper may
    // have removed some of them (a deletion lost its answer about them),
    // until a rescan reads them again: a later deletion's question counts
    // their size as not known.
    const std::vector<Ref<Item>>& itemsOfSizeNotKnown() const { return sizesNotKnown_; }
    bool hasBeenViewedOnce() const { return hasBeenViewedOnce_; }
    // The report page showed this source (its opening animation has played).
    void setHasBeenViewedOnce() { hasBeenViewedOnce_ = true; }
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
    // Both may ask the administrator, and the main loop turns meanwhile: what
    // happened then (the source went, the wait was cancelled) is looked at
    // again before the scan starts or waits. A start asked for while this
    // controller's own start waits for its answer asks nothing: that start
    // is the one.
    void startScanAsAdmin(bool asAdmin);
    // Refused the administrator, a scan that waited already waits on as it
    // was asked for; one that did not wait does not.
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
                            const std::shared_ptr<const VolumeSpaceSummary>& spaceSummary, const Ref<Item>& snapshots,
                            const ScanRequestProtocol* finishedScan = nullptr);
    static void recalculateSizeAndSortModifiedDirs(AscendentDirectoryStack& modifiedDirectories);
    // "space free=<bytes> hidden=<bytes>" as a start-up trace moment.
    static void traceSpaceLayout(const Source& source);

    // ----- Countdown and deletion
    void startCountdown();
    void stopCountdown();
    // A question about the countdown (quitting, closing the window) holds it
    // while it is open: the count stays, nothing is deleted, and on resuming
    // the current tick goes on for the time it had left. Pauses nest.
    void pauseCountdown();
    void resumeCountdown();
    void countdownTimerDidFire();
    double countdownTimeLeft() const;
    void startDeletion();
    void stopDeletion();
    void deletionProgressTimerDidFire();
    void setDeletionProgress(double progress, uint8_t phase, bool isFinished);
    void showOverviewDeletionProgress(bool showing, bool showPercents);
    void updateOverviewDeletionProgress();
    void keepDeletionSurvivorReasons(const std::vector<DeletionSurvivorReason>& reasons);
    void postDeletionProcessing(const std::vector<Ref<Item>>& inputItems, const DeletionOutcome& outcome);
    static void pruneDeletedItemsRecursively(const std::vector<Ref<Item>>& items, DirectoryItem* currentParentDirectory,
                                             AscendentDirectoryStack& modifiedDirectories);

    // ----- Row states, buttons and menus
    void setOverviewStateWithAnimation(bool animated);
    void setProgressStateWithAnimation(bool animated);
    // Called by the error controllers; no button description shows a close
    // button without label and without menu segment.
    void setErrorStateWithErrorTitle(const std::string& title, const std::string& errorMessage,
                                     const std::optional<SourceButtonDescription>& buttonDescription,
                                     const std::optional<std::string>& menuTitle);
    const std::shared_ptr<SourceButton>& overviewButton() const { return overviewButton_; }
    const std::shared_ptr<SourceButton>& progressButton() const { return progressButton_; }
    const std::shared_ptr<SourceButton>& errorButton() const { return errorButton_; }
    const std::shared_ptr<SourceButton>& overviewStarButton() const { return overviewStarButton_; }
    const std::shared_ptr<SourceButton>& progressStarButton() const { return progressStarButton_; }
    const std::shared_ptr<SourceButton>& errorStarButton() const { return errorStarButton_; }
    std::shared_ptr<SourceMenu> overviewButtonMenu();
    const std::shared_ptr<SourceMenu>& progressButtonMenu() const { return progressButtonMenu_; }
    const std::shared_ptr<SourceMenu>& errorButtonMenu() const { return errorButtonMenu_; }
    void updateOverviewButtonAdmin(bool admin, bool ready);
    void updateProgressWaitingState();
    void updateProgressButtonAdmin(bool admin, bool waiting);
    void updateErrorState();
    void updateStar();
    // Enabled or not; may set the item's hidden flag and title.
    virtual bool validateMenuItem(SourceMenuItem& item);
    // Every item of a menu, then its extra separators hidden.
    void validateMenu(SourceMenu& menu);
    // The quick or full administrator rescan item of the overview menu.
    virtual SourceMenuItem* rescanAsAdminMenuItem() { return nullptr; }
    uint64_t rescanAsAdminMenuMode() const { return rescanAsAdminMenuMode_; }
    void setRescanAsAdminMenuMode(uint64_t mode) { rescanAsAdminMenuMode_ = mode; }
    // Option held while a state menu is open: the full rescan (mode 1), else
    // the quick one (mode 0). Command and Control play no part.
    void alternateButtonMenuWithOptionDown(bool optionDown, bool commandDown, bool controlDown);
    void sourcePageVisibilityDidChange(bool visible);
    // A button's or menu item's command; false when this controller has none such.
    virtual bool performAction(SourceAction action, const std::shared_ptr<const RequestError>& representedObject = {});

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
    virtual void updateOverviewState();
    virtual void updateProgressState();
    virtual void updateAllStates();
    void updateProgressStateProgress();
    // The menus of the states: the subclasses make the overview menu; the
    // progress and error menus have the base's items.
    virtual void makeOverviewButtonMenu(SourceMenu& menu);
    virtual void makeProgressButtonMenu(SourceMenu& menu);
    virtual void makeErrorButtonMenu(SourceMenu& menu);
    bool isIdle() const { return !isScanning() && !isCountingDown() && !isDeleting(); }

private:
    // Tells the row and the report page that the countdown was held or goes on.
    void countdownHoldDidChange();
    struct ScanInputs {
        std::string path;
        bool isTopmostDirectory = true;
        std::vector<Ref<Item>> directories;
        bool adminQuick = false;
        bool useAbsoluteProgress = false;
    };
    ScanInputs chooseScanInputs();
    // The body of startScanAsAdmin(), once it is not on the stack already.
    void startScanOnce(bool asAdmin);
    void resetScanRequest();
    // A waiting scan whose turn came but that could not start: the row stops
    // waiting (the queue has let it go).
    void stopWaitingWithoutScan();
    void scanDidFinish(const std::shared_ptr<ScanRequestProtocol>& request, double elapsedTime);
    void scanDidFail(const std::shared_ptr<ScanRequestProtocol>& request, uint64_t result,
                     const std::shared_ptr<const RequestError>& error);
    void takeExtraAdminReference();
    void returnExtraAdminReference();
    void resetCountdown();
    // The repeating tick, its first firing `firstTick` seconds from now.
    void scheduleCountdownTimer(double firstTick);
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
    // startScanAsAdmin() is on the stack.
    bool isStartingScan_ = false;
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
    bool isCountdownPaused_ = false;
    unsigned countdownPauses_ = 0;
    double countdownPausedAt_ = 0;
    std::shared_ptr<FileCountRequest> countRequest_;
    std::shared_ptr<DeletionRequestProtocol> deletionRequest_;
    double deletionProgress_ = 0;
    uint8_t deletionProgressPhase_ = 0;
    bool deletionWasCanceled_ = false;
    uint64_t deletionResult_ = 0;
    std::vector<std::string> deletionFailures_;
    std::vector<DeletionSurvivorReason> deletionSurvivorReasons_;
    std::vector<Ref<Item>> sizesNotKnown_;
    // Drops from sizesNotKnown_ what the tree no longer holds (read again, or gone).
    void pruneSizesNotKnown();
    dispatch::Source deletionProgressTimer_;
    std::unique_ptr<FileActivityWatchdog> deletionActivityWatchdog_;
    bool overviewDeletionProgressIsShowing_ = false;
    bool overviewDeletionProgressShowPercents_ = false;

    std::shared_ptr<Source> waitedSource_;
    // The mode the waiting scan was asked for in, kept while the row is asked
    // to wait in another.
    uint64_t waitingScanMode_ = kSourceScanModeWhole;
    bool isLastViewed_ = false;
    bool isLastScanned_ = false;
    bool wasScannedFromReportPage_ = false;
    bool snapshotsNeedRescan_ = false;
    double progressProgress_ = 0;

    std::shared_ptr<SourceButton> makeStarButton();
    void updateStarButton(SourceButton* button, bool admin, bool starred);
    void applyActionMirror(SourceMenu* menu, const std::string& title, SourceAction action);
    std::shared_ptr<SourceButton> overviewButton_;
    std::shared_ptr<SourceButton> progressButton_;
    std::shared_ptr<SourceButton> errorButton_;
    std::shared_ptr<SourceButton> overviewStarButton_;
    std::shared_ptr<SourceButton> progressStarButton_;
    std::shared_ptr<SourceButton> errorStarButton_;
    std::shared_ptr<SourceMenu> overviewButtonMenu_;
    std::shared_ptr<SourceMenu> progressButtonMenu_;
    std::shared_ptr<SourceMenu> errorButtonMenu_;
    uint64_t rescanAsAdminMenuMode_ = 0;
};

} // namespace qv
