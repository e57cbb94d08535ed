#pragma once
// A cloud account scanned through the same request shape as a folder on
// disk: the cloud source's controller starts it, polls its progress and
// activity, and hears the same finish and failure calls as from a file scan.
// It runs one service scan request per input directory, one after another,
// each building through its own CloudSourceScanItemBuilder on one serial
// builder queue; all of them share one CloudHardLinkTable, which the finish
// hands over.
//
// Results towards the controller: 6 connection lost or other, 7 authorisation
// (the account's credentials are cleared first; also when the account can
// make no scan request), 9 internal server error, 10 other service error. A
// folder the service no longer has becomes a null output and the scan goes
// on. No delegate call follows stopWithResult.
//
// The finish hands over the stored space summary: the delegate's summary
// argument is a volume's, so the cloud's is the one spaceSummary() answers
// when the finish arrives, and the cloud source lays it out on the new tree.
//
// Main thread only (the builder queue aside); hold it in a shared_ptr.

#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/summary/CloudSpaceSummary.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <optional>
#include <string>
#include <vector>

namespace qv {

class CSAccount;
class CloudSourceScanItemBuilder;

// The suffix is what identifies the queue; the prefix is the application's id.
inline constexpr const char* kCloudSourceScanBuilderQueueLabel =
    "org.quorvanta.Quorvanta.CloudSourceScanRequestBuilderQueue";

class CloudSourceScanRequest final : public ScanRequestProtocol,
                                     public std::enable_shared_from_this<CloudSourceScanRequest>,
                                     private CSScanRequestDelegate {
public:
    // isTopmostDirectory: the whole account, with exactly one input
    // directory (the null marker allowed when a topmost path is given).
    CloudSourceScanRequest(std::shared_ptr<CSAccount> account, std::optional<std::string> inputTopmostPath,
                           bool isTopmostDirectory, std::vector<Ref<Item>> inputDirectories,
                           CloudSpaceSummaryRef spaceSummary, dispatch::Clock& clock = dispatch::Clock::system());
    ~CloudSourceScanRequest() override;
    CloudSourceScanRequest(const CloudSourceScanRequest&) = delete;
    CloudSourceScanRequest& operator=(const CloudSourceScanRequest&) = delete;

    // ----- ScanRequestProtocol
    void start() override;
    void stopWithResult(uint64_t result) override;
    void logRunningTasks() override {}
    ScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(ScanRequestDelegate* delegate) override { delegate_ = delegate; }
    // The running service scan's fraction of its total bytes.
    double progress() override;
    // The steady-clock time of the last activity the service scan reported
    // (or of the start), so the stall watchdog sees a scan that went silent.
    double lastActivityTime() override { return lastActivityTime_; }
    bool isFinished() const override { return isFinished_; }
    uint64_t result() const override { return result_; }
    bool isBusyProcessing() const override { return false; }
    bool isTopmostDirectory() const override { return isTopmostDirectory_; }
    const std::vector<Ref<Item>>& inputDirectories() const override { return inputDirectories_; }
    bool adminQuick() const override { return false; }

    // ----- Further
    void saveActivityTime();
    // The path of the first input: the topmost path when given; for the
    // hidden-space or snapshots item (a rescan of special space) its
    // topmost directory's path with *outIsHiddenSpace true; else the
    // directory's own path. Nothing without inputs.
    std::optional<std::string> firstPathOutIsHiddenSpace(bool* outIsHiddenSpace) const;
    const CloudSpaceSummaryRef& spaceSummary() const { return spaceSummary_; }
    // Also sets the running service scan's total to the used bytes.
    void setSpaceSummary(CloudSpaceSummaryRef summary);
    bool isStopped() const { return isStopped_; }
    const std::vector<Ref<Item>>& outputDirectories() const { return outputDirectories_; }
    const std::shared_ptr<CloudHardLinkTable>& hardLinks() const { return hardLinks_; }
    // The serial queue the items are built on (made by the first start).
    const dispatch::Queue& builderQueue() const { return builderQueue_; }

private:
    void buildOutputDirectories();
    void startNextDir();
    void dropRawRequest();
    double now() const;
    void reportFailure(uint64_t result, std::shared_ptr<const RequestError> error);

    void scanRequestDidReauthorize(CSScanRequestProtocol& request,
                                   std::shared_ptr<CSCredentials> credentials) override;
    void scanRequestActivityDidHappen(CSScanRequestProtocol& request) override;
    void scanRequestDidComplete(CSScanRequestProtocol& request) override;
    void scanRequestDidFail(CSScanRequestProtocol& request, const RequestError& error, uint64_t errorType) override;

    std::shared_ptr<CSAccount> account_;
    bool isFinished_ = false;
    bool isStopped_ = false;
    std::shared_ptr<CSScanRequestProtocol> rawRequest_;
    dispatch::Queue builderQueue_;
    std::shared_ptr<CloudSourceScanItemBuilder> itemBuilder_;
    std::optional<std::string> inputTopmostPath_;
    std::vector<Ref<Item>> outputDirectories_;
    uint64_t currDirIndex_ = 0;
    CloudSpaceSummaryRef spaceSummary_;
    std::shared_ptr<CloudHardLinkTable> hardLinks_;
    double lastActivityTime_ = 0.0;
    bool isTopmostDirectory_;
    uint64_t result_ = 0;
    std::vector<Ref<Item>> inputDirectories_;
    ScanRequestDelegate* delegate_ = nullptr;
    dispatch::Clock& clock_;
};

} // namespace qv
