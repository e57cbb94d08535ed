/*
 * Walks a list of input folders, running one service scan at a time and collecting the results in
 * outputDirectories_, whose entries match the inputs by index. The constructor prepares the output
 * directories, start() begins the walk, and startNextDir() launches the scan for currDirIndex_ or,
 * past the end, posts the finish. The service scan's callbacks move the index on or end the run,
 * and they are ignored when they come from a request that is no longer rawRequest_. Outcomes reach
 * the delegate through the main queue.
 */
#include "cloud/scan/CloudSourceScanRequest.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/items/CloudDirectoryItem.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <chrono>

namespace qv {

namespace {

// Trailing slashes go first, but the loop stops at length 1 so that "/" stays "/". "/team/docs//"
// shrinks to "/team/docs" and gives "docs"; a path without a slash comes back whole, and an empty
// one stays empty.
std::string lastPathComponent(const std::string& path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const std::string trimmed = path.substr(0, end);
    if (trimmed == "/" || trimmed.empty())
        return trimmed;
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A fresh directory that stands for `input` in the rescan: the same class,
// name, identifier and tag, and the service's flags of the folder itself.
Ref<Item> freshDirectoryLike(const Item& input)
{
    // The service identity has to be given when the item is made, so the class is chosen first. A
    // missing identifier becomes an empty string, and an input of neither subclass carries over
    // just its name and the flags below.
    Ref<CloudDirectoryItem> fresh;
    if (auto* withID = dynamic_cast<const CloudDirectoryIDItem*>(&input))
        fresh = Item::makeWithName<CloudDirectoryIDItem>(input.nameView(), withID->itemID().value_or(""));
    else if (dynamic_cast<const CloudTaggedDirectoryItem*>(&input))
        fresh = Item::makeWithName<CloudTaggedDirectoryItem>(input.nameView(), input.tag());
    else
        fresh = Item::makeWithName<CloudDirectoryItem>(input.nameView());
    fresh->setSharedWithMe(input.sharedWithMe());
    fresh->setPackage(input.isPackage());
    fresh->setReadOnly(input.isReadOnly());
    return fresh;
}

// The walk starts at the parent, so a directory that itself has tag 1 does not count, only one
// that lies below such a directory. Without a parent the answer is false.
bool isInsideTrash(const Item& directory)
{
    for (const DirectoryItem* up = directory.parentDirectory(); up; up = up->parentDirectory())
        if (up->tag() == 1)
            return true;
    return false;
}

} // namespace

CloudSourceScanRequest::CloudSourceScanRequest(std::shared_ptr<CSAccount> account,
                                               std::optional<std::string> inputTopmostPath, bool isTopmostDirectory,
                                               std::vector<Ref<Item>> inputDirectories,
                                               CloudSpaceSummaryRef spaceSummary, dispatch::Clock& clock)
    : account_(std::move(account)), inputTopmostPath_(std::move(inputTopmostPath)),
      spaceSummary_(std::move(spaceSummary)), hardLinks_(std::make_shared<CloudHardLinkTable>()),
      isTopmostDirectory_(isTopmostDirectory), inputDirectories_(std::move(inputDirectories)), clock_(clock)
{
    if (isTopmostDirectory_) {
        QV_ASSERT(inputDirectories_.size() == 1,
                  "For topmost directory scan request, there should be exactly one input directory, found %lu",
                  (unsigned long)inputDirectories_.size());
        // The new root takes its name from one of these two. A null input with the path "/x"
        // passes; a null input without a path does not.
        QV_ASSERT(inputTopmostPath_ || (!inputDirectories_.empty() && inputDirectories_[0]),
                  "For topmost directory scan requests, there should be either non-null topmost path (%s) or "
                  "non-null input directory (%s)",
                  inputTopmostPath_ ? inputTopmostPath_->c_str() : "(null)",
                  !inputDirectories_.empty() && inputDirectories_[0] ? inputDirectories_[0]->name().c_str()
                                                                     : "(null)");
    }
    // Set here as well as in start(), so that a stall check made before the start does not measure
    // from time zero.
    lastActivityTime_ = now();
    buildOutputDirectories();
}

CloudSourceScanRequest::~CloudSourceScanRequest()
{
    // The service scan holds a raw delegate pointer to this object, so it must be detached before
    // the object goes.
    dropRawRequest();
}

double CloudSourceScanRequest::now() const
{
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

void CloudSourceScanRequest::buildOutputDirectories()
{
    outputDirectories_.reserve(inputDirectories_.empty() ? 1 : inputDirectories_.size());
    bool isHiddenSpace = false;
    // The returned path is not needed, just the flag. It is true only when no topmost path was
    // given and the first input is non-null, which makes the index 0 below valid.
    firstPathOutIsHiddenSpace(&isHiddenSpace);
    if (isHiddenSpace) {
        // The special item itself is the output, so the rescan builds into the existing object
        // instead of a fresh copy, and further inputs get no slot.
        outputDirectories_.push_back(inputDirectories_[0]);
        return;
    }
    if (isTopmostDirectory_) {
        std::string name;
        // A given path decides the name even when there is an input directory: "/home/docs/" names
        // the root "docs".
        if (inputTopmostPath_)
            name = lastPathComponent(*inputTopmostPath_);
        else if (!inputDirectories_.empty() && inputDirectories_[0])
            name = inputDirectories_[0]->name();
        auto topmost = Item::makeWithName<CloudDirectoryItem>(name);
        topmost->setIsTopmostDirectory(true);
        outputDirectories_.push_back(topmost);
        return;
    }
    // A null input still takes a slot, as a null output, so that output i keeps standing for input
    // i.
    for (const Ref<Item>& input : inputDirectories_)
        outputDirectories_.push_back(input ? freshDirectoryLike(*input) : nullptr);
}

std::optional<std::string> CloudSourceScanRequest::firstPathOutIsHiddenSpace(bool* outIsHiddenSpace) const
{
    // Cleared first, so that the early returns below leave a defined value.
    if (outIsHiddenSpace)
        *outIsHiddenSpace = false;
    // A given topmost path wins before the inputs are looked at, so the flag stays false even if
    // the first input is a hidden-space item.
    if (inputTopmostPath_)
        return inputTopmostPath_;
    if (inputDirectories_.empty() || !inputDirectories_[0])
        return std::nullopt;
    const Item& first = *inputDirectories_[0];
    const SpecialType type = first.specialType();
    if (type == SpecialType::HiddenSpace || type == SpecialType::Snapshots) {
        if (outIsHiddenSpace)
            *outIsHiddenSpace = true;
        // Without a topmost directory the path is missing although the flag is already true, so
        // the flag cannot be inferred from the path.
        const DirectoryItem* topmost = first.topmostDirectory();
        return topmost ? std::optional<std::string>(topmost->fullPath()) : std::nullopt;
    }
    // Other special items give neither a path nor the flag.
    if (type != SpecialType::None)
        return std::nullopt;
    return first.fullPath();
}

// ----- Running

void CloudSourceScanRequest::start()
{
    // A scan still in flight is ended first; afterwards its late callbacks no longer match
    // rawRequest_ and are dropped.
    dropRawRequest();
    isFinished_ = false;
    isStopped_ = false;
    // Made once and kept for later starts, so builder work from successive runs stays in order on
    // one serial queue.
    if (!builderQueue_)
        builderQueue_ = dispatch::Queue::serial(kCloudSourceScanBuilderQueueLabel);
    lastActivityTime_ = now();
    startNextDir();
}

void CloudSourceScanRequest::startNextDir()
{
    // Without inputs and outside a topmost scan there are no outputs, so the first call already
    // lands here and finishes with an empty list. isFinished_ turns true at once, while the
    // delegate hears of it later from the main queue.
    if (currDirIndex_ >= outputDirectories_.size()) {
        isFinished_ = true;
        std::weak_ptr<CloudSourceScanRequest> weak = weak_from_this();
        // Posting keeps the delegate from being called inside start() or inside a service
        // callback. The weak pointer and isStopped_ are checked on delivery, so a stop or
        // destruction in between silences the call.
        dispatch::Queue::main().async([weak] {
            auto self = weak.lock();
            if (!self || self->isStopped_ || !self->delegate_)
                return;
            self->delegate_->scanRequestDidFinish(self.get(), self->outputDirectories_, {}, self->hardLinks_, nullptr,
                                                  nullptr, nullptr, 0.0);
        });
        return;
    }
    const Ref<Item> input = currDirIndex_ < inputDirectories_.size() ? inputDirectories_[currDirIndex_] : nullptr;
    const Ref<Item> output = outputDirectories_[currDirIndex_];
    const bool insideTrash = input && isInsideTrash(*input);
    // When the input is the null marker of a topmost scan, the new output directory supplies the
    // path, identifier and tag instead.
    const Item* subject = input ? input.get() : output.get();
    uint64_t total = 0;
    // Progress is measured against the folder's recorded size; the account's used bytes serve only
    // when there is no input. With neither, the total is 0.
    if (input)
        total = input->fixedOriginalSizeInBytes();
    else if (spaceSummary_)
        total = spaceSummary_->usedBytes();
    std::string path = subject ? subject->fullPath() : std::string();
    if (path.empty() && subject)
        path = subject->name();

    // Casting a null pointer gives null, so the empty slot of a null input is skipped by the same
    // branch.
    auto* base = dynamic_cast<DirectoryItem*>(output.get());
    if (!base) {
        // Nothing to build into (an input that was not a folder): given up like a missing folder.
        outputDirectories_[currDirIndex_] = nullptr;
        ++currDirIndex_;
        startNextDir();
        return;
    }
    itemBuilder_ = std::make_shared<CloudSourceScanItemBuilder>(Ref<DirectoryItem>(base), hardLinks_, builderQueue_);
    // An account that goes by identifiers gets the item's identifier, or an empty string if it has
    // none; other accounts get the path.
    const QString parent = account_->identifiesItemsByID()
                               ? QString::fromStdString(subject ? subject->itemID().value_or("") : "")
                               : QString::fromStdString(path);
    const uint64_t parentTag = subject ? subject->tag() : 0;
    std::shared_ptr<CSScanRequestProtocol> request = account_->factoryScanRequest(
        parent, parentTag, isTopmostDirectory_, insideTrash, itemBuilder_, builderQueue_, total);
    // An account that can make no request ends the whole run, not just this folder, because the
    // folders after it would ask the same account.
    if (!request) {
        isFinished_ = true;
        reportFailure(kCloudSourceResultAuthorization, nullptr);
        return;
    }
    // The delegate and rawRequest_ must be set before start(): a callback arriving during that
    // call is ignored unless its request is rawRequest_. The local pointer keeps the request alive
    // if such a callback drops it.
    request->setDelegate(this);
    rawRequest_ = request;
    request->start();
}

void CloudSourceScanRequest::dropRawRequest()
{
    if (!rawRequest_)
        return;
    // Moving the pointer out empties rawRequest_ first, so a callback fired from within stop() no
    // longer matches. The delegate is cleared before the stop for the same reason.
    std::shared_ptr<CSScanRequestProtocol> request = std::move(rawRequest_);
    request->setDelegate(nullptr);
    request->stop();
    // The service request may be reporting from inside its own call.
    releaseFromEventLoop(request);
}

// The error is shared so that it lives until the posted call runs; it is null when the account
// could make no request. Delivery is checked as for the finish.
void CloudSourceScanRequest::reportFailure(uint64_t result, std::shared_ptr<const RequestError> error)
{
    std::weak_ptr<CloudSourceScanRequest> weak = weak_from_this();
    dispatch::Queue::main().async([weak, result, error] {
        auto self = weak.lock();
        if (!self || self->isStopped_ || !self->delegate_)
            return;
        self->delegate_->scanRequestDidFail(self.get(), result, error);
    });
}

void CloudSourceScanRequest::stopWithResult(uint64_t result)
{
    // Set first, so that a finish or failure already waiting on the main queue is dropped. The
    // first non-zero result is kept: a stop with 3 followed by one with 5 leaves 3.
    isStopped_ = true;
    if (result_ == 0)
        result_ = result;
    dropRawRequest();
}

double CloudSourceScanRequest::progress()
{
    // The counter belongs to the current folder's scan, not to the whole list, and without a
    // running scan the answer is 0.
    const AbsoluteProgressCounter* counter = rawRequest_ ? rawRequest_->progressCounter() : nullptr;
    return counter ? double(counter->progress()) : 0.0;
}

void CloudSourceScanRequest::saveActivityTime() { lastActivityTime_ = now(); }

void CloudSourceScanRequest::setSpaceSummary(CloudSpaceSummaryRef summary)
{
    spaceSummary_ = std::move(summary);
    // A null summary is stored but leaves the running scan's total as it was.
    if (rawRequest_ && spaceSummary_)
        rawRequest_->setTotalBytes(spaceSummary_->usedBytes());
}

// ----- The service scan's reports

void CloudSourceScanRequest::scanRequestDidReauthorize(CSScanRequestProtocol& request,
                                                       std::shared_ptr<CSCredentials> credentials)
{
    if (&request != rawRequest_.get())
        return;
    // The new credentials go to the account, so requests for later folders are made by an account
    // that already has them.
    account_->setCredentials(std::move(credentials));
}

void CloudSourceScanRequest::scanRequestActivityDidHappen(CSScanRequestProtocol& request)
{
    if (&request != rawRequest_.get())
        return;
    lastActivityTime_ = now();
}

void CloudSourceScanRequest::scanRequestDidComplete(CSScanRequestProtocol& request)
{
    if (&request != rawRequest_.get())
        return;
    // Holds this object until the return, because the calls below reach outside code that may let
    // go of the last owner. Locking the weak pointer gives null instead of throwing when no
    // shared_ptr owns the object.
    const auto keep = weak_from_this().lock();
    // Dropped before moving on, since startNextDir() overwrites rawRequest_ without detaching the
    // old request.
    dropRawRequest();
    ++currDirIndex_;
    startNextDir();
}

void CloudSourceScanRequest::scanRequestDidFail(CSScanRequestProtocol& request, const RequestError& error,
                                                uint64_t errorType)
{
    if (&request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    // Not found concerns this folder alone, so the walk goes on. Its slot is cleared before the
    // index moves; other error types end the run.
    if (errorType == kCSErrorTypeNotFound) {
        outputDirectories_[currDirIndex_] = nullptr;
        dropRawRequest();
        ++currDirIndex_;
        startNextDir();
        return;
    }
    // Copied before the drop, because the reference may belong to the request that is about to be
    // released.
    auto copy = std::make_shared<const RequestError>(error);
    dropRawRequest();
    isFinished_ = true;
    QV_LOG("Scan request failed with error: %s", copy->message.c_str());
    reportFailure(CloudSourceResultForErrorType(account_.get(), errorType), copy);
}

} // namespace qv
