#pragma once
// Stand-ins for the source controller's tests: a folder source on a chosen
// volume, a row view and an error controller that record what they hear,
// scan and deletion requests driven by hand, a plain navigation history, and
// a folder controller whose request factories tests may replace.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/deletion/DeletionRequestProtocol.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/dispatch/Clock.h"
#include "sources/DirectorySource.h"
#include "sources/FileSource.h"
#include "sources/FileSourceController.h"
#include "sources/NavigationHistory.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceErrorController.h"
#include "sources/VolumeSource.h"

namespace qv::test {

// A folder source whose parent volume the test chooses (no mount table):
// the application's folder source, given that volume.
struct TestFolderSource {
    static std::shared_ptr<DirectorySource> create(const std::string& path, std::shared_ptr<VolumeSource> volume);
};

// A volume source on a disk of the given kind, without touching the system.
std::shared_ptr<VolumeSource> makeVolume(const std::string& path, uint64_t hardDiskType, uint64_t diskType,
                                         const std::string& parentDisk);

class RecordingView final : public QVSTItemView {
public:
    void setAdmin(bool admin) override { this->admin = admin; }
    void setReady(bool ready) override { this->ready = ready; }
    bool isProgressState() const override { return state == "progress"; }
    void performLayout() override {}
    void setOverviewStateWithAnimation(bool) override { state = "overview"; }
    void setProgressStateWithAnimation(bool) override { state = "progress"; }
    void setErrorState() override { state = "error"; }
    void updateErrorTitle(const std::string&, const std::string&) override {}
    void updateScanProgress(double progress) override { progresses.push_back(progress); }
    void updateScanProgressActiveMessage(const std::string&) override {}
    void updateScanProgressWaitingMessage(const std::string& message) override { waitingFor = message; }
    void updateScanProgressWaiting(bool waiting) override { this->waiting = waiting; }
    void updateScanProgressAnimationPaused(bool) override {}
    void updateDescription(const std::string&, uint8_t, bool, const std::string&, const std::string&,
                           std::optional<uint64_t>) override {}
    void updateGauge(bool, uint64_t, uint64_t, uint64_t, uint64_t, bool, bool) override {}
    void updateScannedBytes(bool, uint64_t) override {}
    void updateDeletionProgress(bool visible, bool, double progress, uint8_t) override
    {
        deletionVisible = visible;
        deletionProgresses.push_back(progress);
    }
    void updateDeletionProgressHeld(bool held) override { deletionHeld = held; }
    void updateEdge(bool, bool) override {}

    bool admin = false;
    bool deletionHeld = false;
    bool ready = false;
    bool waiting = false;
    std::string waitingFor;
    std::string state;
    std::vector<double> progresses;
    bool deletionVisible = false;
    std::vector<double> deletionProgresses;
};

class RecordingErrorController final : public SourceErrorController {
public:
    void scanningDidStart() override { log.push_back("scan start"); }
    void scanningDidCancel() override { log.push_back("scan cancel"); }
    void scanningDidCompleteWillView(bool) override { log.push_back("scan complete"); }
    std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>&) override
    {
        log.push_back("scan fail " + std::to_string(result));
        return "failed";
    }
    void viewingDidStart() override { log.push_back("view"); }
    void deletionDidStart() override { log.push_back("deletion start"); }
    void deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted) override
    {
        log.push_back("deletion end " + std::to_string(result) + (allFilesDeleted ? " all" : " some"));
    }
    std::vector<std::string> log;
};

// A scan request that does nothing by itself: the test sets its progress and
// activity and makes it report.
class FakeScanRequest final : public ScanRequestProtocol {
public:
    FakeScanRequest(bool isTopmost, std::vector<Ref<Item>> inputs) : isTopmost_(isTopmost), inputs_(std::move(inputs)) {}
    void start() override { ++startCount; }
    void stopWithResult(uint64_t result) override
    {
        stops.push_back(result);
        if (!result_)
            result_ = result;
    }
    void logRunningTasks() override { ++logCount; }
    ScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(ScanRequestDelegate* delegate) override { delegate_ = delegate; }
    double progress() override { return progressValue; }
    double lastActivityTime() override { return lastActivity; }
    bool isFinished() const override { return finished; }
    uint64_t result() const override { return result_; }
    bool isBusyProcessing() const override { return busy; }
    bool isTopmostDirectory() const override { return isTopmost_; }
    const std::vector<Ref<Item>>& inputDirectories() const override { return inputs_; }
    bool adminQuick() const override { return false; }

    // Reports as the real request does: once, through the delegate.
    void finishWith(std::vector<Ref<Item>> outputs);
    void fail(uint64_t result);

    double progressValue = 0;
    double lastActivity = 0;
    bool finished = false;
    bool busy = false;
    int startCount = 0;
    int logCount = 0;
    std::vector<uint64_t> stops;

private:
    bool isTopmost_;
    std::vector<Ref<Item>> inputs_;
    uint64_t result_ = 0;
    ScanRequestDelegate* delegate_ = nullptr;
};

class FakeDeletionRequest final : public DeletionRequestProtocol {
public:
    explicit FakeDeletionRequest(std::vector<Ref<Item>> inputs) : inputs_(std::move(inputs)) {}
    void start() override { ++startCount; }
    void stopWithResult(uint64_t result) override { stops.push_back(result); }
    void logRunningTasks() override {}
    DeletionRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(DeletionRequestDelegate* delegate) override { delegate_ = delegate; }
    bool isFinished() const override { return finished; }
    bool isStopped() const override { return !stops.empty(); }
    bool isBusyProcessing() const override { return busy; }
    uint64_t result() const override { return 0; }
    const std::vector<Ref<Item>>& inputItems() const override { return inputs_; }
    double progress() override { return progressValue; }
    uint8_t progressPhase() override { return phase; }
    double lastActivityTime() override { return lastActivity; }

    // Marks every input deleted and reports success with their bytes.
    void finishDeletingAll();
    void report(const DeletionOutcome& outcome)
    {
        finished = true;
        if (delegate_)
            delegate_->deletionRequestDidFinish(this, outcome);
    }

    double progressValue = 0;
    uint8_t phase = 0;
    double lastActivity = 0;
    bool finished = false;
    bool busy = false;
    int startCount = 0;
    std::vector<uint64_t> stops;

private:
    std::vector<Ref<Item>> inputs_;
    DeletionRequestDelegate* delegate_ = nullptr;
};

// The report page's history reduced to its current folder, kept across
// rescans as a path.
class TestNavigationHistory final : public NavigationHistory {
public:
    DirectoryItem* currentDirectory() const override { return current_.get(); }
    void setCurrentDirectory(DirectoryItem* directory) { current_ = Ref<DirectoryItem>(directory); }
    void savePathStacksToAscendentItem(const Item* ascendant) override;
    void resolveSavedPathStacksFromAscendentItem(Item* ascendant, const SpecialItemMap& specialItems) override;
    void setInitialDirectory(DirectoryItem* directory) override
    {
        if (!current_)
            current_ = Ref<DirectoryItem>(directory);
    }
    void pruneDeletedDirectories() override;
    void reset() override { current_ = Ref<DirectoryItem>(); }

private:
    Ref<DirectoryItem> current_;
    std::optional<ItemPathStack> saved_;
    bool hasSaved_ = false;
};

// Installs TestNavigationHistory as every new source's history.
void installTestNavigationHistory();

class TestFolderController final : public FileSourceController {
public:
    using FileSourceController::FileSourceController;
    SourceErrorController* errorController() override { return &errors; }
    void updateData() override { ++updateDataCount; }
    void refreshSourceAsync() override {}
    std::shared_ptr<ScanRequestProtocol> factoryScanRequest(const std::string& path, bool isTopmost,
                                                            std::vector<Ref<Item>> inputs, bool isAdmin,
                                                            bool adminQuick, bool enforceRestricted,
                                                            bool useAbsoluteProgress) override;
    std::shared_ptr<DeletionRequestProtocol> factoryDeletionRequest(
        std::vector<Ref<Item>> inputs, const std::shared_ptr<FileCountRequest>& countRequest) override;

    // When set, the controller makes fakes instead of real requests.
    bool useFakeScans = false;
    bool useFakeDeletions = false;
    std::shared_ptr<FakeScanRequest> lastFakeScan;
    std::shared_ptr<FakeDeletionRequest> lastFakeDeletion;
    std::string lastPath;
    std::vector<Ref<Item>> lastInputs;
    bool lastIsTopmost = false;
    uint64_t lastTaskCount = 0;
    RecordingErrorController errors;
    int updateDataCount = 0;
};

// A folder controller on a stepped clock, bound to the folder source at PATH
// on VOLUME and to a recording view, making fake scans: where a test or a
// benchmark of freed trees starts. Members go in the reverse of their order.
struct FolderControllerRig {
    FolderControllerRig(const std::string& path, std::shared_ptr<VolumeSource> volume);

    std::shared_ptr<DirectorySource> source;
    dispatch::ManualClock clock;
    RecordingView view;
    std::shared_ptr<TestFolderController> controller;
};

} // namespace qv::test
