/*
 * Turns the input items into one service deletion request, and the service's answer back into
 * marked items and a DeletionOutcome. start() fills sentItems_ and sentInputs_ in step, and the
 * indexes reported at the end are resolved through the second. A report counts only while its
 * sender is still rawRequest_, so dropping the request silences it. Both endings keep one order:
 * drop the request, mark what was deleted, collect the survivors, then queue the finish on the
 * main queue.
 */
#include "cloud/adapters/CloudSourceDeletionRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/accounts/CSAccount.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/Locale.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace qv {

CloudSourceDeletionRequest::CloudSourceDeletionRequest(std::shared_ptr<CSAccount> account,
                                                       std::vector<Ref<Item>> inputItems,
                                                       CloudSpaceSummaryRef spaceSummary,
                                                       std::shared_ptr<CloudHardLinkTable> hardLinks,
                                                       QString permissionID, dispatch::Clock& clock)
    : account_(std::move(account)), progressCounter_(std::make_shared<RelativeProgressCounter>()),
      spaceSummary_(std::move(spaceSummary)), hardLinks_(std::move(hardLinks)),
      permissionID_(std::move(permissionID)), inputItems_(std::move(inputItems)), clock_(clock)
{
    // Counts construction as activity, so lastActivityTime() is meaningful before the first report
    // or saveActivityTime().
    lastActivityTime_ = now();
}

CloudSourceDeletionRequest::~CloudSourceDeletionRequest()
{
    // The service request holds this object as its delegate, so that tie is cut before the members
    // go.
    dropRawRequest();
}

double CloudSourceDeletionRequest::now() const
{
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

void CloudSourceDeletionRequest::saveActivityTime() { lastActivityTime_ = now(); }

double CloudSourceDeletionRequest::progress()
{
    // A finished request reads 1.0 even after a failure, when the counter may have halted at, say,
    // 0.4.
    return isFinished_ ? 1.0 : double(progressCounter_->progress());
}

uint8_t CloudSourceDeletionRequest::progressPhase() { return progressCounter_->phase(); }

void CloudSourceDeletionRequest::start()
{
    // A second start() abandons a request that is still running; its late reports then fail the
    // sender test.
    dropRawRequest();
    isFinished_ = false;
    sentItems_.clear();
    sentInputs_.clear();
    const bool byID = account_->identifiesItemsByID();
    for (const Ref<Item>& item : inputItems_) {
        if (!item)
            continue;
        // A service that works by path gets every non-null item, with no parent and no
        // multi-parent mark.
        if (!byID) {
            sentItems_.emplace_back(QString::fromStdString(item->fullPath()), QString(), false, item->sharedWithMe(),
                                    item->isDirectory());
            sentInputs_.push_back(item);
            continue;
        }
        const std::optional<std::string> itemID = item->itemID();
        if (!itemID || itemID->empty())
            continue; // the service cannot address it
        const DirectoryItem* parent = item->parentDirectory();
        // A missing parent, or one without an identifier, is sent as an empty string; the item
        // itself still goes.
        const std::string parentID = parent ? parent->itemID().value_or(std::string()) : std::string();
        // Two links to one identifier mean that another copy exists beside this one; a single
        // link, or no table, leaves the mark false.
        const bool multiParent = hardLinks_ && hardLinks_->linkCountForItemID(*itemID) >= 2;
        sentItems_.emplace_back(QString::fromStdString(*itemID), QString::fromStdString(parentID), multiParent,
                                item->sharedWithMe(), item->isDirectory());
        // Must stay in step with sentItems_. With inputs A, B and C and no identifier for B, both
        // lists hold A and C, so the service's index 1 means C.
        sentInputs_.push_back(item);
    }
    // Progress is added as differences from reportedFraction_, so the counter has to restart
    // together with it; a reused one would begin with the last run's share.
    progressCounter_ = std::make_shared<RelativeProgressCounter>();
    progressCounter_->setPhase(0);
    reportedFraction_ = 0.0;
    std::shared_ptr<CSDeletionRequestProtocol> request = account_->factoryDeletionRequest(sentItems_, permissionID_);
    // Set ahead of the null check because finishWithResult() subtracts it to get the elapsed time.
    startTime_ = now();
    if (!request) {
        finishWithResult(kCloudSourceResultAuthorization);
        return;
    }
    // Stored before the request starts: a report made from inside its start() would otherwise not
    // match rawRequest_ and be ignored.
    rawRequest_ = request;
    request->setDelegate(this);
    request->setProgressDelegate(this);
    request->setMinProgressStep(0.01);
    request->start();
}

void CloudSourceDeletionRequest::dropRawRequest()
{
    if (!rawRequest_)
        return;
    // The move empties rawRequest_ first, so a report sent from within stop() no longer matches,
    // while the local pointer keeps the request alive through these calls.
    std::shared_ptr<CSDeletionRequestProtocol> request = std::move(rawRequest_);
    request->setDelegate(nullptr);
    request->setProgressDelegate(nullptr);
    request->stop();
    // The service request may be reporting from inside its own call.
    releaseFromEventLoop(request);
}

void CloudSourceDeletionRequest::stopWithResult(uint64_t result)
{
    // Also silences a finish that is already queued, since the queued call tests this flag again.
    // An earlier non-zero result_ is kept: after a finish with 7, stopping with 6 leaves 7.
    isStopped_ = true;
    if (result_ == 0)
        result_ = result;
    dropRawRequest();
}

void CloudSourceDeletionRequest::markDeletedItems(const NSUIntegerArray& deletedItemIndexes)
{
    for (uint64_t i = 0; i < deletedItemIndexes.capacity(); ++i) {
        // Counts within sentInputs_, not inputItems_; an index past the end is ignored.
        const uint64_t index = deletedItemIndexes[i];
        if (index < sentInputs_.size())
            sentInputs_[index]->setDeleted(true);
    }
}

// Files each input item not marked deleted under one reason, then writes one line for each reason
// that occurred. It relies on isDeleted(), so markDeletedItems() has to run first.
void CloudSourceDeletionRequest::addSurvivors(DeletionOutcome& outcome,
                                              const CSDeletionRequestProtocol* finished) const
{
    const bool failed = outcome.result != kCloudSourceResultSuccess;
    struct Reason {
        explicit Reason(const char* textKey) : key(textKey) {}
        const char* key;
        size_t count = 0;
        std::string firstName;
        std::string message;
    };
    Reason refused{"CloudSourceDeletionRequest_Refused"};
    Reason unaddressable{"CloudSourceDeletionRequest_NoIdentifier"};
    Reason unreached{"CloudSourceDeletionRequest_NotReached"};
    Reason kept{"CloudSourceDeletionRequest_Kept"};
    Reason accessKept{"CloudSourceDeletionRequest_AccessKept"};
    // The first item of a reason supplies its name and message; later ones only raise the count.
    // Three refused items beginning with a.txt give one line with 3, a.txt and the message for
    // a.txt.
    const auto note = [](Reason& reason, const Ref<Item>& item, const std::string& message = {}) {
        if (reason.count++ == 0) {
            reason.firstName = item->name();
            reason.message = message;
        }
    };
    // Keyed by item address and pointing at the local Reason objects above. An item found in both
    // lists ends under accessKept, which is entered last.
    std::map<const Item*, std::pair<Reason*, std::string>> reasons;
    if (finished) {
        for (const auto& [index, message] : finished->refusedItems())
            if (index < sentInputs_.size())
                reasons[sentInputs_[index].get()] = {&refused, message};
        for (const auto& [index, message] : finished->accessKeptItems())
            if (index < sentInputs_.size())
                reasons[sentInputs_[index].get()] = {&accessKept, message};
    }
    for (const Ref<Item>& item : inputItems_) {
        if (!item || item->isDeleted())
            continue;
        outcome.inputSurvivedItems.push_back(item);
        outcome.outputItems.push_back(item); // unchanged: nothing of it went
        // An item that start() left out has no index the service could have answered for, so this
        // is settled before the reasons are looked up.
        const bool sent = std::find(sentInputs_.begin(), sentInputs_.end(), item) != sentInputs_.end();
        if (!sent)
            note(unaddressable, item);
        else if (const auto it = reasons.find(item.get()); it != reasons.end())
            note(*it->second.first, item, it->second.second);
        else
            note(failed ? unreached : kept, item);
    }
    for (const Reason* reason : {&refused, &accessKept, &unaddressable, &kept, &unreached}) {
        if (reason->count == 0)
            continue;
        // The count first selects the plural form, then fills the text together with the name and
        // the message.
        const std::string format = stringWithPluralFormat(
            cloudText("CloudSourceDeletionRequest", reason->key).toStdString(), {double(reason->count)});
        outcome.failures.push_back(formatWithObjects(QString::fromStdString(format),
                                                     {QString::number(reason->count),
                                                      QString::fromStdString(reason->firstName),
                                                      QString::fromStdString(reason->message)})
                                       .toStdString());
    }
}

void CloudSourceDeletionRequest::finishWithResult(uint64_t result, const CSDeletionRequestProtocol* finished)
{
    isFinished_ = true;
    // Keeps the first non-zero result, while the outcome below carries the result of this call.
    if (result_ == 0)
        result_ = result;
    DeletionOutcome outcome;
    outcome.result = result;
    outcome.elapsedTime = now() - startTime_;
    // Every collected item that is still there survives, with why (a stop
    // lists none, as for file sources).
    if (!isStopped_)
        addSurvivors(outcome, finished);
    std::weak_ptr<CloudSourceDeletionRequest> weak = weak_from_this();
    // Queued so that the delegate is not entered from inside start() or a service report. The
    // outcome travels by copy, and the weak pointer lets this object be released in the meantime.
    dispatch::Queue::main().async([weak, outcome] {
        auto self = weak.lock();
        if (!self || self->isStopped_ || !self->delegate_)
            return;
        self->delegate_->deletionRequestDidFinish(self.get(), outcome);
    });
}

// ----- The service request's reports

void CloudSourceDeletionRequest::progressRequestDidAdvanceToPercent(CSDeletionRequestProtocol& request,
                                                                    double fraction)
{
    // Fractions are totals, the counter takes steps: after 0.25, a report of 0.40 adds 0.15, and a
    // later 0.30 is ignored, so progress does not run backwards.
    if (&request != rawRequest_.get() || fraction <= reportedFraction_)
        return;
    progressCounter_->atomicallyUpdateRelativeProgressWithIncrement(fraction - reportedFraction_);
    reportedFraction_ = fraction;
}

void CloudSourceDeletionRequest::deletionRequestActivityDidHappen(CSDeletionRequestProtocol& request)
{
    if (&request == rawRequest_.get())
        lastActivityTime_ = now();
}

void CloudSourceDeletionRequest::deletionRequestDidReauthorize(CSDeletionRequestProtocol& request,
                                                               std::shared_ptr<CSCredentials> credentials)
{
    if (&request == rawRequest_.get())
        account_->setCredentials(std::move(credentials));
}

void CloudSourceDeletionRequest::deletionRequestDidComplete(CSDeletionRequestProtocol& request)
{
    if (&request != rawRequest_.get())
        return;
    // Holds this object until the handler returns, should a call below release the last outside
    // reference.
    const auto keep = weak_from_this().lock();
    // Kept past the drop because the deleted indexes and the refused items are still read from it.
    const std::shared_ptr<CSDeletionRequestProtocol> finished = rawRequest_;
    dropRawRequest();
    markDeletedItems(finished->deletedItemIndexes());
    finishWithResult(kCloudSourceResultSuccess, finished.get());
}

void CloudSourceDeletionRequest::deletionRequestDidFail(CSDeletionRequestProtocol& request, const RequestError& error,
                                                        uint64_t errorType)
{
    if (&request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    const std::shared_ptr<CSDeletionRequestProtocol> failed = rawRequest_;
    dropRawRequest();
    // What went before the failure is gone all the same.
    markDeletedItems(failed->deletedItemIndexes());
    QV_LOG("Deletion request failed with error: %s", error.message.c_str());
    // With a result other than success, sent items that have no reason of their own are listed as
    // not reached instead of kept.
    finishWithResult(CloudSourceResultForErrorType(account_.get(), errorType), failed.get());
}

} // namespace qv
