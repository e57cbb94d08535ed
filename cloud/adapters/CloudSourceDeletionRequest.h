#pragma once
// Deletes collected cloud items through the account's service deletion
// request, answering the same DeletionRequestProtocol as a file deletion.
// Items are sent as the service addresses them: by full path, or by
// identifier with the parent folder of the copy that was collected (and
// marked multi-parent when the link table holds other copies); items without
// an identifier are left out of an identifier service's list. The service's
// deleted indexes point into the list actually sent and are mapped back to
// the input items, which are then marked deleted, also after a failure.
//
// Every collected item not marked deleted at the end survives: it is in the
// outcome's inputSurvivedItems and, unchanged, its outputItems, and the
// outcome's failures say why, one line per reason (refused by the service,
// with its message; no identifier to send; kept by the service; not
// reached after a failure),
// each with the count and the first item's name. A stop lists none.
//
// Results: 0 success, 6 connection or other, 7 authorisation (credentials
// cleared first) or no service request, 9 internal server error, 10 other
// service error. The finish is reported once, from the main queue; nothing
// after stopWithResult. Main thread only; hold it in a shared_ptr.

#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/summary/CloudSpaceSummary.h"
#include "engine/deletion/DeletionRequestProtocol.h"
#include "engine/tasks/RelativeProgressCounter.h"
#include "platform/dispatch/Clock.h"

#include <QString>

#include <memory>
#include <vector>

namespace qv {

class CSAccount;

class CloudSourceDeletionRequest final : public DeletionRequestProtocol,
                                         public std::enable_shared_from_this<CloudSourceDeletionRequest>,
                                         private CSDeletionRequestDelegate,
                                         private CSProgressRequestDelegate {
public:
    CloudSourceDeletionRequest(std::shared_ptr<CSAccount> account, std::vector<Ref<Item>> inputItems,
                               CloudSpaceSummaryRef spaceSummary, std::shared_ptr<CloudHardLinkTable> hardLinks,
                               QString permissionID, dispatch::Clock& clock = dispatch::Clock::system());
    ~CloudSourceDeletionRequest() override;
    CloudSourceDeletionRequest(const CloudSourceDeletionRequest&) = delete;
    CloudSourceDeletionRequest& operator=(const CloudSourceDeletionRequest&) = delete;

    // ----- DeletionRequestProtocol
    void start() override;
    void stopWithResult(uint64_t result) override;
    void logRunningTasks() override {}
    DeletionRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(DeletionRequestDelegate* delegate) override { delegate_ = delegate; }
    bool isFinished() const override { return isFinished_; }
    bool isStopped() const override { return isStopped_; }
    bool isBusyProcessing() const override { return false; }
    uint64_t result() const override { return result_; }
    const std::vector<Ref<Item>>& inputItems() const override { return inputItems_; }
    double progress() override;
    uint8_t progressPhase() override;
    double lastActivityTime() override { return lastActivityTime_; }

    // ----- Further
    void setSpaceSummary(CloudSpaceSummaryRef summary) { spaceSummary_ = std::move(summary); }
    const CloudSpaceSummaryRef& spaceSummary() const { return spaceSummary_; }
    void saveActivityTime();
    // Marks the input items behind the service's indexes (into the list sent) deleted.
    void markDeletedItems(const NSUIntegerArray& deletedItemIndexes);
    // The items as they went to the service (after start).
    const std::vector<CSDeletionRequestItem>& sentItems() const { return sentItems_; }

private:
    double now() const;
    void dropRawRequest();
    // Reports the end; `finished` is the service request that ran (null: none).
    void finishWithResult(uint64_t result, const CSDeletionRequestProtocol* finished = nullptr);
    void addSurvivors(DeletionOutcome& outcome, const CSDeletionRequestProtocol* finished) const;

    void deletionRequestDidComplete(CSDeletionRequestProtocol& request) override;
    void deletionRequestDidFail(CSDeletionRequestProtocol& request, const RequestError& error,
                                uint64_t errorType) override;
    void deletionRequestDidReauthorize(CSDeletionRequestProtocol& request,
                                       std::shared_ptr<CSCredentials> credentials) override;
    void deletionRequestActivityDidHappen(CSDeletionRequestProtocol& request) override;
    void deletionRequestDidPause(CSDeletionRequestProtocol&) override {}
    void progressRequestDidAdvanceToPercent(CSDeletionRequestProtocol& request, double fraction) override;

    std::shared_ptr<CSAccount> account_;
    bool isFinished_ = false;
    bool isStopped_ = false;
    std::shared_ptr<CSDeletionRequestProtocol> rawRequest_;
    double startTime_ = 0.0;
    std::shared_ptr<RelativeProgressCounter> progressCounter_;
    double reportedFraction_ = 0.0;
    CloudSpaceSummaryRef spaceSummary_;
    std::shared_ptr<CloudHardLinkTable> hardLinks_;
    QString permissionID_;
    DeletionRequestDelegate* delegate_ = nullptr;
    uint64_t result_ = 0;
    std::vector<Ref<Item>> inputItems_;
    double lastActivityTime_ = 0.0;
    std::vector<CSDeletionRequestItem> sentItems_;
    std::vector<Ref<Item>> sentInputs_; // the input item behind each sent item
    dispatch::Clock& clock_;
};

} // namespace qv
