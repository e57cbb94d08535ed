#include "engine/deletion/FileDeletionRequest.h"

#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/AdminDeletionQuestion.h"
#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/DeletionEntryMeter.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/UnreadContents.h"
#include "engine/tasks/FileCountRequest.h"
#include "engine/admin/FileDeletionAdminHelperGateway.h"
#include "engine/items/FileItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/deletion/FileModelDeletionConcurrentTask.h"
#include "engine/deletion/FilePurgeTask.h"
#include "engine/deletion/HeldDeletionEntry.h"
#include "engine/deletion/FileScanDeletionConcurrentTask.h"
#include "engine/tasks/RelativeProgressCounter.h"
#include "engine/scan/SnapshotGroupScanConcurrentTask.h"
#include "engine/items/SnapshotItem.h"
#include "engine/scan/SnapshotProvider.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace qv {

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string pointerText(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return pointer ? text : "(null)";
}

// What an entry the helper removed frees where this process could not
// measure it (a folder it may not read): what the scan counted, holding to
// the identity the scan read (the helper removes nothing else), a folder its
// own size. A hard link counts nothing: other links of its file may stay.
uint64_t scannedFreedBytes(const DeletionTarget& target, bool isDirectory)
{
    if (target.expected.fileID == 0)
        return 0;
    if (isDirectory)
        return target.ownSize;
    return target.expected.isHardLink ? 0 : target.scannedSize;
}

// How long an entry whose answer never came is watched for leaving the
// disk, and how long a stopped deletion waits for the helper's answers: a
// removal under way in the helper (its end waits for it; a stop lets it
// finish) usually returns within it. The helper's end may wait longer, and a
// removal held in the file system longer still: what is out past this wait
// is told not known, never kept.
constexpr auto kUnansweredWait = std::chrono::seconds(3);
constexpr auto kUnansweredLook = std::chrono::milliseconds(50);

// One wait of kUnansweredWait on the deletion's clock, begun at its first
// look. Only a wait under way reads the clock: a reading tells that one has
// begun.
class UnansweredWait {
public:
    explicit UnansweredWait(dispatch::Clock& clock) : clock_(clock) {}

    bool hasBegun() const { return begun_; }
    // Begins the wait at the first look; true once it is up.
    bool isUpAtThisLook()
    {
        const dispatch::TimePoint time = clock_.now();
        if (!begun_) {
            begun_ = true;
            begunAt_ = time;
            return false;
        }
        return time - begunAt_ >= kUnansweredWait;
    }

private:
    dispatch::Clock& clock_;
    bool begun_ = false;
    dispatch::TimePoint begunAt_{};
};

} // namespace

std::shared_ptr<FileDeletionRequest> FileDeletionRequest::create(Parameters parameters)
{
    return std::shared_ptr<FileDeletionRequest>(new FileDeletionRequest(std::move(parameters)));
}

FileDeletionRequest::FileDeletionRequest(Parameters parameters)
    : parameters_(std::move(parameters))
    , attributeList_(FileScanDeletionConcurrentTask::makeAttributeList(parameters_.supportsPhysicalSize))
    , hardLinks_(std::make_shared<FileHardLinkTable>())
    , clones_(std::make_shared<FileCloneTable>())
    , freedFiles_(std::make_unique<DeletionFreedFiles>())
{
    if (parameters_.maxConcurrentTaskCount == 0)
        parameters_.maxConcurrentTaskCount = 1;
    adminHelperGateway_ = parameters_.adminHelperGateway ? parameters_.adminHelperGateway
                                                         : std::make_shared<FileDeletionAdminHelperGateway>();
    modelDispatcher_ = std::make_unique<ConcurrentTaskDispatcher>(parameters_.maxConcurrentTaskCount, 0);
    scanDispatcher_ = std::make_unique<ConcurrentTaskDispatcher>(
        parameters_.maxConcurrentTaskCount, FileScanDeletionConcurrentTask::kRecommendedAttributeBufferSize);
}

FileDeletionRequest::~FileDeletionRequest()
{
    stopWithResult(kFileRequestResultNone);
}

// ----- Main thread -------------------------------------------------------------------------

void FileDeletionRequest::start()
{
    isFinished_ = false;
    isStopped_ = false;
    adminGone_ = false;
    {
        std::lock_guard lock(resultMutex_);
        result_ = kFileRequestResultNone;
    }
    startTime_ = now();
    lastNormalActivityTime_ = startTime_;
    dispatch::Queue::global().async([self = shared_from_this()] { self->drive(); });
}

void FileDeletionRequest::stopWithResult(uint64_t result)
{
    isStopped_ = true;
    // A task may be waiting for the administrator's consent to the helper.
    adminHelperGateway_->cancelAcquisition();
    atomicSetResultAndStop(result, false);
}

void FileDeletionRequest::logRunningTasks()
{
    modelDispatcher_->logRunningTasks();
    scanDispatcher_->logRunningTasks();
}

bool FileDeletionRequest::isBusyProcessing() const
{
    std::lock_guard lock(busyProcessingMutex_);
    return busyProcessingCount_ > 0;
}

uint64_t FileDeletionRequest::result() const
{
    std::lock_guard lock(resultMutex_);
    return result_;
}

double FileDeletionRequest::progress()
{
    std::shared_ptr<ProgressCounterProtocol> counter;
    std::shared_ptr<ProgressCounterProtocol> model;
    uint8_t formula = 0;
    {
        std::lock_guard lock(progressMutex_);
        counter = progressCounter_;
        model = modelCounter_;
        formula = progressFormula_;
    }
    if (isFinished())
        return 1.0;

    // Work in the helper reports its progress asynchronously to its proxies.
    if (std::shared_ptr<AdminHelperProtocol> helper = adminHelperGateway_->helper()) {
        std::weak_ptr<FileDeletionRequest> weak = weak_from_this();
        // Replies come in the order of the identifiers sent; a request that
        // ended meanwhile is skipped, and a reply for a counter that has
        // since been replaced updates nothing but the activity time.
        // What each request removed so far is kept whatever the counter.
        const auto feed = [weak, counter](bool model, std::vector<uint64_t> ids) {
            return [weak, counter, model, ids = std::move(ids)](std::vector<uint64_t> counts,
                                                               std::vector<double> relative, double activity,
                                                               std::vector<AdminRemovedSoFar> removed) {
                auto self = weak.lock();
                if (!self)
                    return;
                bool current = false;
                {
                    std::lock_guard lock(self->progressMutex_);
                    current = self->progressCounter_ == counter;
                }
                {
                    std::mutex& mutex = model ? self->restrictedModelRequestsMutex_ : self->restrictedScanRequestsMutex_;
                    auto& registry = model ? self->restrictedModelRequests_ : self->restrictedScanRequests_;
                    std::lock_guard lock(mutex);
                    for (size_t i = 0; i < ids.size(); ++i) {
                        const auto it = registry.find(ids[i]);
                        if (it == registry.end())
                            continue;
                        if (current && i < counts.size() && i < relative.size())
                            it->second->atomicallyUpdateAbsoluteProgressCount(counts[i], relative[i]);
                        if (i < removed.size())
                            it->second->atomicallyUpdateRemovedSoFar(removed[i]);
                    }
                }
                self->atomicSaveRestrictedActivityTime(activity);
            };
        };
        if (auto ids = restrictedModelRequestsIDs(); !ids.empty())
            helper->getProgressOfModelDeletionRequests(ids, feed(true, ids));
        if (auto ids = restrictedScanRequestsIDs(); !ids.empty())
            helper->getProgressOfScanDeletionRequests(ids, feed(false, ids));
    }

    auto clamp = [](long double value) {
        if (!(value > 0))
            return 0.0;
        return value >= 1 ? 1.0 : double(value);
    };
    const double p = counter ? clamp(counter->progress()) : 0.0;
    // The model deletion's part done over all its passes: an entry kept for
    // an administrator's question counts once that question's pass dealt
    // with it, so the bar keeps room for what waits for root.
    double m = p;
    if (model && model->isAbsolute() && modelTotal_ > 0) {
        const uint64_t count = model->absoluteProgressCount();
        const uint64_t kept = std::min<uint64_t>(keptEntries_.load(std::memory_order_relaxed), count);
        m = clamp((long double)(count - kept) / (long double)modelTotal_);
    } else if (model) {
        m = clamp(model->progress());
    }
    double value = 0.0;
    switch (formula) {
    case 0:
        value = m * 0.95;
        break;
    case 1:
        // A rescan's share grows with the model deletion's: it reaches the
        // end only once nothing waits for a question.
        value = m * (0.95 + p * 0.05);
        break;
    case 2: {
        std::shared_ptr<FilePurgeTask> purge;
        {
            std::lock_guard lock(purgeTaskMutex_);
            purge = purgeTask_;
        }
        const auto purgeCounter = purge ? purge->progressCounter() : nullptr;
        value = purgeCounter ? clamp(purgeCounter->progress()) : 0.0;
        break;
    }
    case 3:
        value = p;
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for deletion progress phase", int(formula));
        return 0.0;
    }
    // The administrator's questions run the model deletion and the rescan
    // again for their items: within a phase, progress never goes back.
    const uint8_t phase = counter ? counter->phase() : 0;
    std::lock_guard lock(progressMutex_);
    if (phase == lastProgressPhase_ && value < lastProgress_)
        return lastProgress_;
    lastProgressPhase_ = phase;
    lastProgress_ = value;
    return value;
}

uint8_t FileDeletionRequest::progressPhase()
{
    std::lock_guard lock(progressMutex_);
    return progressCounter_ ? progressCounter_->phase() : 0;
}

double FileDeletionRequest::lastActivityTime()
{
    const double normal = lastNormalActivityTime_.load();
    const double restricted = lastRestrictedActivityTime_.load();
    if (std::isnan(normal))
        return restricted;
    if (std::isnan(restricted))
        return normal;
    return std::max(normal, restricted);
}

std::string& FileDeletionRequest::currentDeletionLogSlot()
{
    static std::string log; // main thread only
    return log;
}

std::string FileDeletionRequest::currentDeletionLog()
{
    return currentDeletionLogSlot();
}

std::string FileDeletionRequest::debugLog() const
{
    std::lock_guard lock(debugMutex_);
    return debugLog_;
}

void FileDeletionRequest::setProgressCounter(std::shared_ptr<ProgressCounterProtocol> counter, uint8_t formula)
{
    std::lock_guard lock(progressMutex_);
    progressCounter_ = std::move(counter);
    currentCounter_ = progressCounter_.get();
    progressFormula_ = formula;
}

// ----- Driver (global queue) -------------------------------------------------------------------

void FileDeletionRequest::drive()
{
    const std::vector<Ref<Item>>& inputs = parameters_.inputItems;
    DeletionOutcome outcome;

    // 1. What is to be deleted.
    appendDebugLog("started deletion request of " + std::to_string(inputs.size()) + " items");
    for (const Ref<Item>& item : inputs)
        appendDebugLog(item ? item->fullPath() : std::string("(null)"));
    if (!inputs.empty() && inputs[0]) {
        DirectoryItem* topmost = inputs[0]->topmostDirectory();
        appendDebugLog("topmost item: " + (topmost ? topmost->fullPath() : std::string("(null)")));
    }

    // Failures are filed under the collected item that holds them, by the
    // link-free paths the tasks name entries with.
    std::vector<std::string> collectedPaths;
    {
        DeletionDirectoryResolver resolver;
        collectedPaths.reserve(inputs.size());
        for (const Ref<Item>& item : inputs)
            collectedPaths.push_back(item && item->specialType() == SpecialType::None ? resolver.linkFreePath(*item)
                                                                                     : std::string());
        failureRecorder_.setCollectedPaths(collectedPaths);
    }
    {
        std::lock_guard lock(adminQuestionMutex_);
        needsAdmin_.assign(inputs.size(), false);
        needsAdminPath_.assign(inputs.size(), std::string());
        inAdminQuestion_.assign(inputs.size(), false);
    }

    // 2. Where the volume keeps its snapshots.
    const auto snapshotProvider = SnapshotProvider::current();
    const std::vector<std::string> snapshotPaths = parameters_.supportsSnapshots
        ? snapshotProvider->snapshotPathsFromVolumePath(parameters_.volumePath)
        : std::vector<std::string>{};

    // 3. A collected snapshots group deletes the snapshots the user saw in it,
    // never one made since the scan.
    DirectoryItem* collectedGroup = nullptr;
    for (const Ref<Item>& item : inputs)
        if (item && item->specialType() == SpecialType::Snapshots) {
            collectedGroup = static_cast<DirectoryItem*>(item.get());
            break;
        }

    // 4. Progress against the number of objects, counted for at most a few seconds.
    std::shared_ptr<FileCountRequest> count = parameters_.countRequest;
    if (!count) {
        count = FileCountRequest::create(ItemArray(inputs.begin(), inputs.end()));
        count->start();
    }
    count->waitForCompletion(parameters_.countWaitSeconds);
    const uint64_t total = count->objectCount();
    if (total > 0)
        setProgressCounter(std::make_shared<AbsoluteProgressCounter>(total), 0);
    else
        setProgressCounter(std::make_shared<RelativeProgressCounter>(), 0);
    {
        std::lock_guard lock(progressMutex_);
        modelCounter_ = progressCounter_;
        modelTotal_ = total;
    }
    appendDebugLog("progress total " + std::to_string(total));

    // 5. Purge beside the deletion.
    Item* purgeable = nullptr;
    for (const Ref<Item>& item : inputs)
        if (item && item->specialType() == SpecialType::PurgeableSpace) {
            purgeable = item.get();
            break;
        }
    std::shared_ptr<FilePurgeTask> purgeTask;
    bool purgeStarted = false;
    if (purgeable) {
        purgeTask = FilePurgeTask::create(parameters_.volumePath, parameters_.supportsSnapshots, snapshotPaths);
        {
            std::lock_guard lock(purgeTaskMutex_);
            purgeTask_ = purgeTask;
        }
        // A stop that came before the task was filed never reached it: it
        // is stopped here instead of started, so the wait below ends.
        if (isStopped() || result() != kFileRequestResultNone) {
            purgeTask->stop();
        } else {
            purgeable->setDeleted(true);
            purgeStarted = true;
            purgeTask->start();
        }
        appendDebugLog("added purgeable item " + pointerText(purgeable));
    }

    // 6. The collected subtrees, as the scan knows them, deleted by this
    // process alone: what only the administrator could delete is kept for
    // the questions below.
    std::vector<Ref<Item>> survivors;
    std::vector<size_t> survivorIndexes; // in `inputs`
    appendDebugLog("running model deletion of items " + std::to_string(inputs.size()));
    deleteModel(inputs, &survivors, &survivorIndexes);
    appendDebugLog("processed survived model items " + std::to_string(survivors.size()));

    // 7. The survivors that stayed for other reasons read again from the
    // disk, and what is found deleted.
    std::vector<Ref<Item>> output = survivors;
    if (isStopped() || result() != kFileRequestResultNone) {
        appendDebugLog("stopped, output items equal to input survived " + std::to_string(output.size()));
    } else {
        std::vector<Ref<Item>> own;
        std::vector<size_t> ownAt; // in `survivors`
        for (size_t j = 0; j < survivors.size(); ++j)
            if (!needsAdmin(survivorIndexes[j])) {
                own.push_back(survivors[j]);
                ownAt.push_back(j);
            }
        const std::vector<Ref<Item>> read = rescan(own);
        for (size_t k = 0; k < ownAt.size() && k < read.size(); ++k)
            output[ownAt[k]] = read[k];
    }

    // 8. The administrator's questions, and their items deleted.
    askAdministrator(survivors, survivorIndexes, collectedPaths, &output);

    // A survivor is what is still there: a collected item that nothing told
    // a reason to keep and that is no longer at its path (removed after all,
    // a rename racing the deletion) is not reported as kept. One with a
    // reason stays reported (a folder swapped away since the scan still
    // holds it elsewhere), and one left alone as changed since the scan
    // stays as the scan knew it also where its rescan found nothing at its
    // path: the object at its name went in its place, and it lives on under
    // another name.
    for (size_t j = 0; j < output.size() && j < survivorIndexes.size(); ++j) {
        const size_t index = survivorIndexes[j];
        DeletionFailureKind kind{};
        std::string failurePath;
        const bool told = failureRecorder_.failureForItem(index, &kind, &failurePath);
        if (!output[j] && told && kind == DeletionFailureKind::ChangedSinceScan && survivors[j]
            && !survivors[j]->isDeleted()) {
            appendDebugLog("survivor left alone, no longer at its path: " + failurePath);
            output[j] = survivors[j];
            continue;
        }
        struct stat status;
        if (output[j] && index < collectedPaths.size() && !collectedPaths[index].empty() && !told
            && ::lstat(collectedPaths[index].c_str(), &status) != 0 && errno == ENOENT) {
            appendDebugLog("survivor no longer on disk: " + collectedPaths[index]);
            output[j] = nullptr;
        }
    }

    // 9. Wait for the purge.
    appendDebugLog("waiting for purge task " + pointerText(purgeTask.get()));
    if (purgeTask) {
        atomicLockBusyProcessing();
        {
            std::lock_guard lock(progressMutex_);
            if (progressCounter_)
                progressCounter_->setPhase(parameters_.supportsSnapshots ? kDeletionPhasePurgingWithSnapshots
                                                                         : kDeletionPhasePurging);
            progressFormula_ = 2;
        }
        purgeTask->waitForCompletion();
        atomicUnlockBusyProcessing();
        if (!purgeStarted || purgeTask->hasFailed()
            || (purgeTask->isStopped() && result() != kFileRequestResultNone)) {
            // The space was not (wholly) freed: the item stays. A stop is
            // the user's choice, not a failure.
            purgeable->setDeleted(false);
            if (result() != kFileRequestResultStopped)
                outcome.failures.push_back("purge of " + parameters_.volumePath + " did not complete");
        }
        appendDebugLog("done waiting for purge, result " + std::to_string(result()) + " stopped "
                       + std::to_string(int(isStopped())));
    }

    // 10. The local snapshots measured again.
    Ref<Item> snapshotsResult;
    if (parameters_.supportsSnapshots && parameters_.isVolume) {
        std::vector<std::shared_ptr<SnapshotGroupScanConcurrentTask>> tasks;
        uint64_t snapshotTotal = 0;
        for (const std::string& path : snapshotPaths) {
            std::vector<uint32_t> objIDs;
            const std::vector<std::string> names = ListLocalSnapshotsAtPath(path, &objIDs);
            if (names.empty())
                continue;
            tasks.push_back(SnapshotGroupScanConcurrentTask::create(
                std::weak_ptr<SnapshotScanConcurrentTaskContext>(weak_from_this()), path, names, objIDs));
            snapshotTotal += names.size();
        }
        if (tasks.empty()) {
            snapshotsResult = SnapshotGroupScanConcurrentTask::emptySnapshots();
        } else {
            auto counter = std::make_shared<AbsoluteProgressCounter>(tasks.size() + snapshotTotal);
            counter->setPhase(kDeletionPhaseMeasuringSnapshots);
            setProgressCounter(counter, 3);
            std::vector<ConcurrentTaskRef> scanTasks(tasks.begin(), tasks.end());
            scanDispatcher_->startTasks(std::move(scanTasks));

            std::vector<Item*> collectedSnapshots;
            for (const Ref<Item>& item : inputs)
                if (item && item->isSnapshot())
                    collectedSnapshots.push_back(item.get());
            for (const Ref<Item>& item : inputs)
                if (item && item->specialType() == SpecialType::Snapshots)
                    for (const Ref<Item>& child : item->childItems())
                        collectedSnapshots.push_back(child.get());

            Ref<SpecialItem> group;
            for (const auto& task : tasks) {
                const Ref<SpecialItem>& g = task->snapshotsGroup();
                if (!g)
                    continue;
                if (!group) {
                    group = g;
                } else {
                    group->makeChildItems();
                    group->addChildItemsCapacity(group->childCount() + g->childCount());
                    for (const Ref<Item>& child : g->childItems())
                        group->addObjectToChildItems(child);
                    if (!g->isSizeError()) {
                        group->setSizeError(false);
                        group->setFixedSizeInBytes(group->fixedSizeInBytes() + g->sizeInBytes());
                    }
                }
                if (g->childCount() > 0) {
                    if (collectedGroup)
                        collectedGroup->setDeleted(false);
                    for (Item* collected : collectedSnapshots)
                        for (const Ref<Item>& child : g->childItems())
                            if (child->isSnapshot() && collected->isSnapshot()
                                && static_cast<SnapshotItem*>(child.get())->objID()
                                    == static_cast<SnapshotItem*>(collected)->objID()) {
                                if (collected->isDeleted())
                                    outcome.failures.push_back("snapshot " + collected->name() + " still exists");
                                collected->setDeleted(false);
                            }
                }
            }
            if (group && !parameters_.bootSnapshotName.empty()) {
                for (const Ref<Item>& child : group->childItems()) {
                    if (child->name() != parameters_.bootSnapshotName)
                        continue;
                    const uint64_t bytes = child->sizeInBytes();
                    uint64_t fixed = group->fixedSizeInBytes();
                    if (bytes <= fixed)
                        fixed -= bytes;
                    if (child->isSnapshot())
                        static_cast<FileItem*>(child.get())->setSizeInBytes(0);
                    group->setFixedSizeInBytes(fixed);
                    break;
                }
            }
            snapshotsResult = group;
        }
        appendDebugLog("processed survived snapshots " + pointerText(snapshotsResult.get()) + " "
                       + std::to_string(snapshotsResult ? snapshotsResult->childItems().size() : 0));
    }

    // 11. The new space summary.
    std::shared_ptr<const VolumeSpaceSummary> summary;
    if (parameters_.summaryRequest)
        summary = parameters_.summaryRequest();
    appendDebugLog("processed volume summary");
    {
        std::lock_guard lock(hardLinksMutex_);
        appendDebugLog(hardLinks_->getLog("Hardlinks"));
    }
    {
        std::lock_guard lock(clonesMutex_);
        appendDebugLog(clones_->getLog("Clones"));
    }
    isFinished_.store(true, std::memory_order_release);

    // 12. Report, once, on the main thread.
    outcome.result = result();
    {
        std::lock_guard lock(failuresMutex_);
        outcome.failures.insert(outcome.failures.begin(), failures_.begin(), failures_.end());
    }
    outcome.survivorReasons = survivorReasons(survivorIndexes, output, collectedPaths);
    outcome.inputSurvivedItems = std::move(survivors);
    outcome.outputItems = std::move(output);
    {
        std::lock_guard lock(restrictedDirectoriesMutex_);
        outcome.outputRestrictedDirectories = restrictedDirectories_;
    }
    outcome.outputHardLinks = hardLinks_;
    outcome.outputClones = clones_;
    outcome.deletedBytes = deletedBytes_.load();
    outcome.spaceSummary = std::move(summary);
    outcome.snapshots = std::move(snapshotsResult);
    outcome.elapsedTime = now() - startTime_;
    dispatch::Queue::main().async([self = shared_from_this(), outcome = std::move(outcome)] {
        self->adminHelperGateway_->releaseAdminInMainThread();
        // The size checks the merge runs quote this deletion's log.
        currentDeletionLogSlot() = self->debugLog();
        if (DeletionRequestDelegate* delegate = self->delegate_)
            delegate->deletionRequestDidFinish(self.get(), outcome);
        currentDeletionLogSlot().clear();
    });
}

void FileDeletionRequest::deleteModel(const std::vector<Ref<Item>>& items, std::vector<Ref<Item>>* survivors,
                                      std::vector<size_t>* survivorIndexes)
{
    auto modelTask = FileModelDeletionConcurrentTask::create(weak_from_this(), nullptr, 0,
                                                             ItemArray(items.begin(), items.end()));
    modelTask->setRelProgressFactor(1.0L);
    if (!isStopped())
        modelDispatcher_->startTasks({modelTask});
    appendDebugLog("completed model deletion, result " + std::to_string(result()) + " stopped "
                   + std::to_string(int(isStopped())) + " survived " + std::to_string(int(modelTask->hasSurvived())));

    // Survivors: processed collected items that are not wholly gone. The
    // model task's own flag is not asked: a stop (the user's, or no helper
    // for a refusal) drops the folder tasks still waiting, so a collected
    // folder whose refused entry came before them never tells its survival
    // upwards, though it stays.
    const ItemArray& processedItems = modelTask->currItems(); // `items`, in their order
    const size_t processed = std::min<size_t>(modelTask->processedItemsCount(), processedItems.size());
    for (size_t i = 0; i < processed; ++i)
        if (processedItems[i] && !processedItems[i]->isDeleted()
            && processedItems[i]->specialType() == SpecialType::None) {
            survivors->push_back(processedItems[i]);
            survivorIndexes->push_back(i);
        }
}

std::vector<Ref<Item>> FileDeletionRequest::rescan(const std::vector<Ref<Item>>& items)
{
    if (isStopped() || result() != kFileRequestResultNone)
        return items;
    if (items.empty())
        return {};
    // This rescan's links join the outcome only when it was not stopped; an
    // earlier rescan's stay as they are.
    std::shared_ptr<FileHardLinkTable> hardLinks;
    std::shared_ptr<FileCloneTable> clones;
    {
        std::lock_guard lock(hardLinksMutex_);
        hardLinks = std::exchange(hardLinks_, std::make_shared<FileHardLinkTable>());
    }
    {
        std::lock_guard lock(clonesMutex_);
        clones = std::exchange(clones_, std::make_shared<FileCloneTable>());
    }
    setProgressCounter(std::make_shared<RelativeProgressCounter>(), 1);
    auto origin = FileOriginScanDeletionConcurrentTask::create(weak_from_this(), items, parameters_.firmLinkedVolumes);
    origin->setRelProgressFactor(1.0L);
    appendDebugLog("not stopped, scan deleting input survived items");
    scanDispatcher_->startTasks({origin});
    std::vector<Ref<Item>> output = origin->outputItems();
    const bool stopped = isStopped() || result() != kFileRequestResultNone;
    if (stopped) {
        // The folders the stop caught are read only in part: they stay as
        // the scan knew them, less what the rescan removed of that (marked
        // deleted); one it removed whole is gone.
        for (size_t i = 0; i < output.size() && i < items.size(); ++i)
            if (output[i])
                output[i] = items[i];
    }
    {
        std::lock_guard lock(hardLinksMutex_);
        if (!stopped)
            hardLinks->mergeWithTable(*hardLinks_);
        hardLinks_ = std::move(hardLinks);
    }
    {
        std::lock_guard lock(clonesMutex_);
        if (!stopped)
            clones->mergeWithTable(*clones_);
        clones_ = std::move(clones);
    }
    appendDebugLog("completed scan deletion, result " + std::to_string(result()) + " stopped "
                   + std::to_string(int(isStopped())) + " survived output items " + std::to_string(output.size()));
    for (const Ref<Item>& item : output)
        appendDebugLog("survived item:\n" + (item ? item->debugTree(0) : std::string("[null]")));
    return output;
}

namespace {

// Which of `items` (in collector order) the next question names: those one
// question shows (AdminDeletionQuestion::askable) as far as one consent
// takes them (its count and length bounds). None when no question can name
// the first of them.
std::vector<bool> nextAdminQuestion(const std::vector<AdminDeletionItem>& items)
{
    std::vector<bool> chosen = AdminDeletionQuestion::askable(items);
    for (;;) {
        uint64_t count = 0;
        uint64_t length = sizeof(uint64_t);
        std::vector<AdminDeletionItem> named;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!chosen[i])
                continue;
            // The consent's form: the path with its length and end, the size
            // and whether it is known.
            const uint64_t itemLength = 2 * sizeof(uint64_t) + items[i].path.size() + 2;
            if (count >= kAdminMaxConsentItems || length + itemLength > kAdminMaxConsentLength) {
                chosen[i] = false;
                continue;
            }
            ++count;
            length += itemLength;
            named.push_back(items[i]);
        }
        if (named.empty() || AdminDeletionQuestion::fits(named))
            return chosen;
        // What the bounds left may be laid out otherwise: ask again of it,
        // one item fewer at least, so that this ends.
        std::vector<bool> again = AdminDeletionQuestion::askable(named);
        if (std::find(again.begin(), again.end(), false) == again.end())
            again.back() = false;
        for (size_t i = 0, k = 0; i < items.size(); ++i)
            if (chosen[i])
                chosen[i] = again[k++];
    }
}

} // namespace

void FileDeletionRequest::setAdminQuestion(const std::vector<size_t>& indexes, std::vector<AdminDeletionItem> items)
{
    {
        std::lock_guard lock(adminQuestionMutex_);
        std::fill(inAdminQuestion_.begin(), inAdminQuestion_.end(), false);
        for (const size_t index : indexes)
            if (index < inAdminQuestion_.size())
                inAdminQuestion_[index] = true;
    }
    {
        std::lock_guard lock(adminMutex_);
        adminAsked_ = false;
        adminCanceled_ = false;
        adminHelper_.reset();
    }
    adminHelperGateway_->setDeletionItems(std::move(items));
}

bool FileDeletionRequest::needsAdmin(size_t index, std::string* outPath) const
{
    std::lock_guard lock(adminQuestionMutex_);
    if (index >= needsAdmin_.size() || !needsAdmin_[index])
        return false;
    if (outPath)
        *outPath = needsAdminPath_[index];
    return true;
}

void FileDeletionRequest::forgetOutput(const Ref<Item>& output)
{
    if (!output)
        return;
    {
        std::lock_guard lock(hardLinksMutex_);
        hardLinks_->removeAllLinksInItems({output}, true);
    }
    {
        std::lock_guard lock(clonesMutex_);
        clones_->removeAllLinksInItems({output}, true);
    }
    std::lock_guard lock(restrictedDirectoriesMutex_);
    std::erase_if(restrictedDirectories_, [&](const Ref<DirectoryItem>& directory) {
        for (const Item* item = directory.get(); item; item = item->parentDirectory())
            if (item == output.get())
                return true;
        return false;
    });
}

void FileDeletionRequest::askAdministrator(const std::vector<Ref<Item>>& survivors,
                                           const std::vector<size_t>& survivorIndexes,
                                           const std::vector<std::string>& collectedPaths,
                                           std::vector<Ref<Item>>* output)
{
    const std::vector<Ref<Item>>& inputs = parameters_.inputItems;
    std::vector<size_t> pending; // in `survivors`, in collector order
    for (size_t j = 0; j < survivors.size(); ++j)
        if (needsAdmin(survivorIndexes[j]))
            pending.push_back(j);
    bool declined = false;
    // The question says which sizes leave out what the scan could not read,
    // and which may hold what the helper removed after an answer was lost.
    const auto isAtOrIn = [](const Item* item, const Item* outer) {
        return item == outer
            || (outer->isDirectory() && item->isDescendentOf(static_cast<const DirectoryItem*>(outer)));
    };
    const auto mayHaveChanged = [&](const Item* item) {
        return std::any_of(parameters_.sizesNotKnown.begin(), parameters_.sizesNotKnown.end(),
                           [&](const Ref<Item>& stale) {
                               return stale && (isAtOrIn(item, stale.get()) || isAtOrIn(stale.get(), item));
                           });
    };
    // Unread contents come first: what was never read is not known whatever
    // the helper did since.
    std::vector<std::optional<AdminSizeNotKnown>> sizeNotKnown(survivors.size());
    for (const size_t j : pending) {
        const Item& input = *inputs[survivorIndexes[j]];
        if (HasUnreadContents(input))
            sizeNotKnown[j] = AdminSizeNotKnown::ContentsNotRead;
        else if (mayHaveChanged(&input))
            sizeNotKnown[j] = AdminSizeNotKnown::MayHaveChanged;
    }
    while (!pending.empty() && !isStopped() && result() == kFileRequestResultNone) {
        std::vector<AdminDeletionItem> items;
        for (const size_t j : pending)
            items.push_back({collectedPaths[survivorIndexes[j]], inputs[survivorIndexes[j]]->sizeInBytes(),
                             !sizeNotKnown[j], sizeNotKnown[j].value_or(AdminSizeNotKnown::ContentsNotRead)});
        const std::vector<bool> chosen = nextAdminQuestion(items);
        std::vector<size_t> asked, rest, indexes;
        std::vector<AdminDeletionItem> named;
        std::vector<Ref<Item>> batch;
        for (size_t k = 0; k < pending.size(); ++k) {
            if (!chosen[k]) {
                rest.push_back(pending[k]);
                continue;
            }
            asked.push_back(pending[k]);
            indexes.push_back(survivorIndexes[pending[k]]);
            named.push_back(std::move(items[k]));
            batch.push_back(survivors[pending[k]]);
        }
        if (asked.empty())
            break; // no question can name what is left
        appendDebugLog("asking the administrator about " + std::to_string(asked.size()) + " items");
        setAdminQuestion(indexes, std::move(named));

        // The question's items as the scan knows them (what this process
        // deleted of them is skipped), then what stays of them read again,
        // all under this question's consent.
        std::vector<Ref<Item>> modelSurvivors;
        std::vector<size_t> modelSurvivorIndexes; // in `batch`
        // The model deletion's own counter: the entries kept for this
        // question count on it as they go.
        std::shared_ptr<ProgressCounterProtocol> model;
        {
            std::lock_guard lock(progressMutex_);
            model = modelCounter_;
        }
        setProgressCounter(model, 0);
        deleteModel(batch, &modelSurvivors, &modelSurvivorIndexes);
        std::vector<bool> stays(batch.size(), false);
        for (const size_t k : modelSurvivorIndexes)
            stays[k] = true;
        const std::vector<Ref<Item>> read = rescan(modelSurvivors);
        for (size_t k = 0, m = 0; k < asked.size() && k < batch.size(); ++k) {
            Ref<Item>& slot = (*output)[asked[k]];
            Ref<Item> replacement = batch[k]; // unprocessed after a stop: as the scan knew it
            if (!replacement || replacement->isDeleted())
                replacement = nullptr;
            else if (stays[k] && m < read.size())
                replacement = read[m++];
            if (slot.get() != batch[k].get())
                forgetOutput(slot); // an earlier rescan's
            slot = std::move(replacement);
        }
        {
            std::lock_guard lock(adminMutex_);
            declined = adminCanceled_;
        }
        pending = std::move(rest);
        // A no ends the asking: each further question would be the same
        // request of the same administrator.
        if (declined)
            break;
    }
    setAdminQuestion({}, {});
    if (isStopped() || result() != kFileRequestResultNone)
        return; // a stop is no failure; a helper that cannot be had tells its own
    for (const size_t j : pending) {
        std::string path;
        if (!needsAdmin(survivorIndexes[j], &path))
            continue;
        atomicAddFailure(DeletionFailureKind::NotAskedFor, path,
                         declined ? "not asked for: the administrator declined an earlier question of this deletion"
                                  : "not asked for: no administrator question can name it");
    }
}

// ----- Context: shared state ------------------------------------------------------------------

ProgressCounterProtocol* FileDeletionRequest::progressCounter()
{
    return currentCounter_; // replaced only between stages, while no task runs
}

void FileDeletionRequest::atomicSaveActivityTime()
{
    lastNormalActivityTime_.store(now(), std::memory_order_relaxed);
}

void FileDeletionRequest::atomicSaveRestrictedActivityTime(double time)
{
    std::lock_guard lock(restrictedActivityMutex_);
    if (time > lastRestrictedActivityTime_.load())
        lastRestrictedActivityTime_.store(time);
}

void FileDeletionRequest::atomicAddDeletedBytes(uint64_t bytes)
{
    if (bytes)
        deletedBytes_.fetch_add(bytes, std::memory_order_relaxed);
}

void FileDeletionRequest::atomicSetResultAndStop(uint64_t result, bool stopOnlyModel)
{
    // Before the stop reaches the tasks: a task that finds its dispatcher
    // stopped finds the helper gone too.
    if (result == kFileRequestResultHelperUnavailable)
        adminGone_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(resultMutex_);
        if (result_ == kFileRequestResultNone)
            result_ = result;
    }
    stopDispatchers(stopOnlyModel);
}

void FileDeletionRequest::stopDispatchers(bool onlyModel)
{
    modelDispatcher_->stop();
    if (!onlyModel) {
        scanDispatcher_->stop();
        std::shared_ptr<FilePurgeTask> purge;
        {
            std::lock_guard lock(purgeTaskMutex_);
            purge = purgeTask_;
        }
        if (purge)
            purge->stop();
    }
    // Requests filed from here on find the registry stopped and never start.
    std::vector<std::shared_ptr<FileDeletionProxyRequest>> requests;
    {
        std::lock_guard lock(restrictedModelRequestsMutex_);
        restrictedModelRequestsStopped_ = true;
        for (auto& [id, request] : restrictedModelRequests_)
            requests.push_back(request);
    }
    if (!onlyModel) {
        std::lock_guard lock(restrictedScanRequestsMutex_);
        restrictedScanRequestsStopped_ = true;
        for (auto& [id, request] : restrictedScanRequests_)
            requests.push_back(request);
    }
    for (auto& request : requests)
        request->stop();
}

void FileDeletionRequest::appendDebugLog(const std::string& line)
{
    std::lock_guard lock(debugMutex_);
    debugLog_ += line;
    debugLog_ += '\n';
}

void FileDeletionRequest::atomicAddFailure(DeletionFailureKind kind, const std::string& path,
                                           const std::string& reason)
{
    std::string locked;
    DeletionFailureKind told = DeletionFailureKindOfRefusal(kind, path, &locked);
    // Once the helper is found gone, a refusal stays for want of it: that is
    // its reason, not the user's own permissions.
    if (told == DeletionFailureKind::PermissionDenied && isAdminGone())
        told = DeletionFailureKind::HelperUnavailable;
    fileFailure(told, path, locked, reason);
}

void FileDeletionRequest::fileFailure(DeletionFailureKind kind, const std::string& path, const std::string& shownPath,
                                      const std::string& reason)
{
    const auto filing = failureRecorder_.record(kind, path, shownPath);
    // Without an administrator every entry of a protected folder is refused
    // alike: the log keeps the first of each collected item.
    if ((kind == DeletionFailureKind::PermissionDenied || kind == DeletionFailureKind::Locked
         || kind == DeletionFailureKind::HelperUnavailable)
        && filing == DeletionFailureRecorder::Filing::Repeat)
        return;
    std::string line = path + ": " + reason;
    appendDebugLog(line);
    std::lock_guard lock(failuresMutex_);
    // The rescan meets again what the model deletion could not remove.
    if (failureLines_.insert(line).second)
        failures_.push_back(std::move(line));
}

void FileDeletionRequest::noteUnanswered(const std::string& path)
{
    std::lock_guard lock(adminQuestionMutex_);
    unanswered_.insert(path);
}

bool FileDeletionRequest::wasUnanswered(const std::string& path) const
{
    std::lock_guard lock(adminQuestionMutex_);
    return unanswered_.count(path) > 0;
}

std::vector<DeletionSurvivorReason> FileDeletionRequest::survivorReasons(const std::vector<size_t>& survivorIndexes,
                                                                         const std::vector<Ref<Item>>& output,
                                                                         const std::vector<std::string>& collectedPaths) const
{
    std::vector<DeletionSurvivorReason> reasons;
    const uint64_t finalResult = result();
    for (size_t j = 0; j < output.size() && j < survivorIndexes.size(); ++j) {
        if (!output[j])
            continue; // gone after all
        const size_t index = survivorIndexes[j];
        DeletionSurvivorReason reason;
        reason.item = output[j];
        if (!failureRecorder_.failureForItem(index, &reason.kind, &reason.path)) {
            // Nothing named below it: a stop kept it, which is no failure, or
            // it stayed for a reason no entry told (the deletion's own end, the
            // helper's survivors).
            if (finalResult == kFileRequestResultStopped)
                continue;
            reason.path = index < collectedPaths.size() ? collectedPaths[index] : std::string();
            reason.kind = DeletionFailureKind::Other;
            if (finalResult == kFileRequestResultHelperUnavailable) {
                // The refusal that needed the administrator, which nobody
                // filed once another item found the helper missing: the same
                // reason as when that item is collected alone.
                std::string refused;
                if (needsAdmin(index, &refused) && !refused.empty())
                    reason.path = std::move(refused);
                // That entry's answer never came (it left the disk, or may
                // still): what surely stays for the helper's absence is its
                // folder.
                const std::string& collected = index < collectedPaths.size() ? collectedPaths[index] : std::string();
                while (reason.path != collected && wasUnanswered(reason.path))
                    reason.path = DeletionParentPath(reason.path);
                // Refused for its permissions, it waited for the helper that
                // could not be had: that is its reason, not the refusal; a
                // lock keeps its own words, which say what lifts it.
                std::string locked;
                reason.kind = DeletionFailureKindOfRefusal(DeletionFailureKind::PermissionDenied, reason.path, &locked);
                if (!locked.empty())
                    reason.path = std::move(locked);
                else
                    reason.kind = DeletionFailureKind::HelperUnavailable;
            }
        }
        reason.helperCouldRemove = DeletionHelperCouldRemove(
            reason.kind, reason.path, index < collectedPaths.size() ? collectedPaths[index] : std::string());
        // The helper was there and refused this application: its refusal is
        // the reason, and a helper that accepts the application could still
        // remove it (the window says why it refused).
        if (reason.kind == DeletionFailureKind::HelperUnavailable
            && adminRefusedApplication_.load(std::memory_order_relaxed))
            reason.kind = DeletionFailureKind::RefusedByHelper;
        // Asking the administrator again changes nothing for a lock root
        // leaves on: its words say so, and what lifts it.
        if (reason.kind == DeletionFailureKind::Locked && !reason.helperCouldRemove)
            reason.kind = DeletionFailureKind::LockedBeyondRoot;
        reasons.push_back(std::move(reason));
    }
    return reasons;
}

void FileDeletionRequest::atomicLockBusyProcessing()
{
    std::lock_guard lock(busyProcessingMutex_);
    ++busyProcessingCount_;
}

void FileDeletionRequest::atomicUnlockBusyProcessing()
{
    std::lock_guard lock(busyProcessingMutex_);
    if (busyProcessingCount_ > 0)
        --busyProcessingCount_;
}

// ----- Context: helper registries ----------------------------------------------------------------

void FileDeletionRequest::atomicRegisterRestrictedRequest(const std::shared_ptr<FileDeletionProxyRequest>& request)
{
    switch (request->tag()) {
    case FileDeletionProxyRequest::ScanDeletion: {
        std::lock_guard lock(restrictedScanRequestsMutex_);
        restrictedScanRequests_[request->requestID()] = request;
        break;
    }
    case FileDeletionProxyRequest::ModelDeletion: {
        std::lock_guard lock(restrictedModelRequestsMutex_);
        restrictedModelRequests_[request->requestID()] = request;
        break;
    }
    default:
        QV_ASSERT(false, "Invalid case %lu for file deletion proxy request type", (unsigned long)request->tag());
    }
}

void FileDeletionRequest::atomicUnregisterRestrictedRequest(const std::shared_ptr<FileDeletionProxyRequest>& request)
{
    switch (request->tag()) {
    case FileDeletionProxyRequest::ScanDeletion: {
        std::lock_guard lock(restrictedScanRequestsMutex_);
        restrictedScanRequests_.erase(request->requestID());
        break;
    }
    case FileDeletionProxyRequest::ModelDeletion: {
        std::lock_guard lock(restrictedModelRequestsMutex_);
        restrictedModelRequests_.erase(request->requestID());
        break;
    }
    default:
        QV_ASSERT(false, "Invalid case %lu for file deletion proxy request type", (unsigned long)request->tag());
    }
}

bool FileDeletionRequest::atomicRestrictedRequestsStopped(uint64_t tag)
{
    if (tag == FileDeletionProxyRequest::ModelDeletion) {
        std::lock_guard lock(restrictedModelRequestsMutex_);
        return restrictedModelRequestsStopped_;
    }
    std::lock_guard lock(restrictedScanRequestsMutex_);
    return restrictedScanRequestsStopped_;
}

std::vector<uint64_t> FileDeletionRequest::restrictedModelRequestsIDs() const
{
    std::lock_guard lock(restrictedModelRequestsMutex_);
    std::vector<uint64_t> ids;
    for (const auto& [id, request] : restrictedModelRequests_)
        ids.push_back(id);
    return ids;
}

std::vector<uint64_t> FileDeletionRequest::restrictedScanRequestsIDs() const
{
    std::lock_guard lock(restrictedScanRequestsMutex_);
    std::vector<uint64_t> ids;
    for (const auto& [id, request] : restrictedScanRequests_)
        ids.push_back(id);
    return ids;
}

// ----- Context: the helper ---------------------------------------------------------------------------

bool FileDeletionRequest::atomicKeepForAdminQuestion(const std::string& path)
{
    const size_t index = failureRecorder_.collectedIndexOf(path);
    std::lock_guard lock(adminQuestionMutex_);
    // No collected item holds it (a request used by a task alone): nothing
    // to put into a question.
    if (index >= inAdminQuestion_.size() || inAdminQuestion_[index])
        return false;
    if (!needsAdmin_[index]) {
        needsAdmin_[index] = true;
        needsAdminPath_[index] = path;
    }
    return true;
}

std::shared_ptr<AdminHelperProtocol> FileDeletionRequest::acquireAdmin(bool* outWasCanceled)
{
    std::lock_guard lock(adminMutex_);
    if (!adminAsked_) {
        adminAsked_ = true;
        adminHelper_ = adminHelperGateway_->acquireAdminInTaskThread(&adminCanceled_);
        if (!adminHelper_ && !adminCanceled_ && adminHelperGateway_->helperRefusedThisApplication())
            adminRefusedApplication_.store(true, std::memory_order_relaxed);
    }
    if (outWasCanceled)
        *outWasCanceled = adminCanceled_;
    return adminHelper_;
}

bool FileDeletionRequest::isAdminRunning()
{
    return adminHelperGateway_->isRunning();
}

uint64_t FileDeletionRequest::waitForAdminHelperCompletion(dispatch::Semaphore& replied)
{
    uint64_t result = kFileRequestResultNone;
    // After a stop the helper still answers with what it did (a request
    // stops and tells, a single removal finishes): that answer is waited for
    // a moment, not given up at once.
    UnansweredWait afterStop(*parameters_.clock);
    for (;;) {
        if (replied.wait(afterStop.hasBegun() ? std::chrono::duration_cast<std::chrono::milliseconds>(kUnansweredLook)
                                              : std::chrono::milliseconds(1000)))
            break;
        if (!isAdminRunning()) {
            result = kFileRequestResultHelperUnavailable;
            break;
        }
        if (isStopped() && afterStop.isUpAtThisLook())
            break;
    }
    replied.signal();
    return result;
}

FileDeletionRequest::AdminRemoval FileDeletionRequest::adminDeleteItem(const DeletionTarget& target, bool isDirectory,
                                                                      HeldDeletionEntry& held,
                                                                      bool* inoutHasUnlockedParentDir)
{
    AdminRemoval removal;
    // The entry must be of the kind the removal is for: one the scan read as
    // the other kind is never it, which is the answer the helper would give.
    ScannedIdentity expected = target.expected;
    if (expected.fileID != 0 && expected.isDirectory != isDirectory) {
        removal.replied = true;
        removal.error = kAdminDeleteEntryChanged;
        return removal;
    }
    // Kept for a question that names it: nobody was asked yet, and its
    // task's count of it waits for that question's pass.
    if (target.path && atomicKeepForAdminQuestion(target.path)) {
        removal.kept = true;
        std::lock_guard lock(progressMutex_);
        if (currentCounter_ && currentCounter_ == modelCounter_.get())
            keptEntries_.fetch_add(1, std::memory_order_relaxed);
        return removal;
    }
    // Nothing goes to a helper that is gone: no reply would come.
    if (isAdminGone())
        return removal;
    expected.isDirectory = isDirectory;
    expected.isHardLink = expected.isHardLink && !isDirectory;
    // The helper finds the entry again by its path: it must find it in the
    // folder this deletion holds open (whose file ID no other folder can take
    // meanwhile), or, where the user could not open it, in the folder the
    // scan read.
    ScannedIdentity expectedParent = target.parent ? target.parent->identity() : target.expectedParent;
    expectedParent.isDirectory = true;
    expectedParent.isHardLink = false;

    const std::shared_ptr<AdminHelperProtocol> helper = acquireAdmin(&removal.canceled);
    if (!helper) {
        if (!removal.canceled)
            atomicSetResultAndStop(kFileRequestResultHelperUnavailable, false);
        return removal;
    }
    struct Reply {
        std::mutex mutex;
        bool replied = false;
        int error = 0;
        bool unlocked = false;
    };
    auto reply = std::make_shared<Reply>();
    auto semaphore = std::make_shared<dispatch::Semaphore>(0);
    // Held from before the request until it is judged (or from the entry's
    // measure, the same hold), and no longer: one descriptor per removal in
    // flight.
    held.hold(target, isDirectory);
    std::optional<std::string> parentPath;
    if (target.parentPath)
        parentPath = target.parentPath;
    helper->deleteItemAtPath(target.path ? target.path : "", parentPath, isDirectory,
                             inoutHasUnlockedParentDir && *inoutHasUnlockedParentDir, expected, expectedParent,
                             [reply, semaphore](int error, bool unlocked) {
                                 {
                                     std::lock_guard lock(reply->mutex);
                                     reply->replied = true;
                                     reply->error = error;
                                     reply->unlocked = unlocked;
                                 }
                                 semaphore->signal();
                             });
    removal.sent = true;
    const uint64_t waited = waitForAdminHelperCompletion(*semaphore);
    if (waited != kFileRequestResultNone)
        atomicSetResultAndStop(waited, false);
    const auto replied = [&] {
        std::lock_guard lock(reply->mutex);
        return reply->replied;
    };
    // The helper went without an answer: a removal it began may still
    // return (its end waits for it), so the object is watched for a moment
    // before it is judged, unless that removal is seen done. A stop has
    // waited for the answer already.
    for (UnansweredWait watch(*parameters_.clock); waited == kFileRequestResultHelperUnavailable && !replied()
                                                   && held.isHeld() && !held.hasLeftTheDisk()
                                                   && !held.hasLostThisLink() && !watch.isUpAtThisLook();)
        semaphore->wait(std::chrono::duration_cast<std::chrono::milliseconds>(kUnansweredLook));
    std::lock_guard lock(reply->mutex);
    if (reply->replied && inoutHasUnlockedParentDir)
        *inoutHasUnlockedParentDir = reply->unlocked;
    removal.replied = reply->replied;
    removal.error = reply->error;
    if (!removal.replied) {
        // Judged by the object the scan read, never by a path: gone with its
        // last link, or this hard link of it gone from the folder it was
        // held in.
        if (held.hasLeftTheDisk())
            removal.unanswered = AdminRemoval::Unanswered::LeftTheDisk;
        else if (held.hasLostThisLink())
            removal.unanswered = AdminRemoval::Unanswered::LostThisLink;
        else
            removal.unanswered = AdminRemoval::Unanswered::NotKnown;
    }
    return removal;
}

int FileDeletionRequest::deleteEntry(const DeletionTarget& target, bool isDirectory, bool* inoutHasUnlockedParentDir,
                                     bool goAdminIfNeeded)
{
    const std::string path = target.path ? target.path : (target.name ? target.name : "");
    DeletionEntryMeter meter;
    meter.measure(target, parameters_.supportsPhysicalSize);
    if (meter.isMountPoint()) {
        // Another volume: never removed, never sent to the helper.
        atomicAddFailure(DeletionFailureKind::MountPoint, path, "a mount point stays");
        return EBUSY;
    }
    if (meter.isSubstitute(target, isDirectory)) {
        atomicAddFailure(DeletionFailureKind::ChangedSinceScan, path, DeletionErrorReason(ESTALE));
        return ESTALE;
    }
    int error = RemoveDeletionTarget(target, isDirectory, inoutHasUnlockedParentDir);
    bool askedAdmin = false;
    bool kept = false;
    AdminRemoval::Unanswered unanswered = AdminRemoval::Unanswered::No;
    // What a lock keeps from root too (one root leaves on, or that of a
    // collected item's own folder, which is never unlocked): the helper would
    // refuse it, so nobody is asked.
    if (error != 0 && goAdminIfNeeded && DeletionErrorNeedsAdmin(error) && target.path && *target.path) {
        const std::string locked = DeletionLockBeyondRoot(target.path, target.parentPath != nullptr);
        if (!locked.empty()) {
            fileFailure(DeletionFailureKind::Locked, path, locked,
                        locked + " is locked (immutable or append-only), and no administrator unlocks it for this");
            return error;
        }
    }
    if (error != 0 && goAdminIfNeeded && DeletionErrorNeedsAdmin(error) && target.path && *target.path) {
        const AdminRemoval removal = adminDeleteItem(target, isDirectory, meter.held(), inoutHasUnlockedParentDir);
        kept = removal.kept;
        if (removal.replied) {
            error = removal.error;
            askedAdmin = true;
        } else if (removal.unanswered != AdminRemoval::Unanswered::No) {
            // The answer never came (the helper or its link ended, or the
            // deletion stopped): the object the scan read says what became
            // of it, else nothing is claimed either way.
            unanswered = removal.unanswered;
            noteUnanswered(path);
            if (unanswered == AdminRemoval::Unanswered::NotKnown) {
                // Told so, a collected item as an entry inside one: the
                // helper's end outwaits our watch for a removal it began, and
                // the kernel may finish one later still, so nothing here can
                // call it kept. Its folder stays, and its size is not known.
                atomicAddFailure(DeletionFailureKind::HelperAnswerLost, path,
                                 "the privileged helper's answer never came: it may still remove it");
                return error;
            }
            appendDebugLog(std::string("no answer from the privileged helper, ")
                           + (unanswered == AdminRemoval::Unanswered::LeftTheDisk ? "left the disk: "
                                                                                  : "this link of it removed: ")
                           + path);
            error = 0;
            askedAdmin = true;
        }
    }
    // Nothing was there to remove, here or in the helper (removed or moved
    // away since the scan, or between the look and the removal): done, and
    // nothing freed.
    const bool wasMissing = error == ENOENT;
    if (wasMissing) {
        error = 0;
        appendDebugLog("gone before its removal, nothing freed: " + path);
    }
    if (error == 0) {
        // Counted as the entry goes, so that a deletion cut at any entry has
        // counted what went before it.
        atomicAddDeletedBytes(wasMissing || unanswered == AdminRemoval::Unanswered::LostThisLink ? 0
                              : askedAdmin && !meter.exists() && (!target.parent || meter.readError() != ENOENT)
                                  ? scannedFreedBytes(target, isDirectory)
                                  : meter.freedBytes(*freedFiles_));
    } else if (error != ENOTEMPTY && !kept) {
        // Something inside a folder that stays has its own report. A refusal
        // the helper never answered because the deletion stopped is no failure.
        if (askedAdmin && error == kAdminDeleteFolderLocked) {
            // The helper found what the user could not reach to read: the
            // folder's lock keeps it, and the folder is what is named.
            const std::string folder = target.parentPath ? std::string(target.parentPath) : DeletionParentPath(path);
            fileFailure(DeletionFailureKind::Locked, path, folder,
                        "its folder " + folder + " is locked (immutable or append-only), the privileged helper found");
        } else if (askedAdmin && DeletionErrorNeedsAdmin(error))
            atomicAddFailure(DeletionFailureKindOfHelperRefusal(error, path), path,
                             "the privileged helper could not delete it: " + DeletionErrorReason(error));
        else if (askedAdmin && error == kAdminDeleteFolderChanged)
            // The folder is what changed: a folder inside the collection is
            // reported itself (the entry's path may lead nowhere now), the
            // entry otherwise, being what was collected.
            atomicAddFailure(DeletionFailureKind::ChangedSinceScan, target.parentPath ? target.parentPath : path,
                             DeletionErrorReason(error));
        else if (askedAdmin || !DeletionErrorNeedsAdmin(error))
            atomicAddFailure(DeletionFailureKindOfError(error, false), path, DeletionErrorReason(error));
        else if (!isStopped())
            atomicAddFailure(DeletionFailureKind::PermissionDenied, path,
                             DeletionErrorReason(error) + ", without an administrator");
    }
    return error;
}

int FileDeletionRequest::deleteFileAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir,
                                      bool goAdminIfNeeded)
{
    return deleteEntry(target, false, inoutHasUnlockedParentDir, goAdminIfNeeded);
}

int FileDeletionRequest::deleteDirectoryAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir,
                                           bool goAdminIfNeeded)
{
    return deleteEntry(target, true, inoutHasUnlockedParentDir, goAdminIfNeeded);
}

// ----- Context: the rescan's link tables ---------------------------------------------------------------

std::shared_ptr<FileLinkTableRecord> FileDeletionRequest::atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                                                bool* outDidExist)
{
    std::lock_guard lock(hardLinksMutex_);
    return hardLinks_->getOrCreateEmptyRecordForKey(key, outDidExist);
}

void FileDeletionRequest::atomicDiscardEmptyHardLinkRecord(const std::shared_ptr<FileLinkTableRecord>& record,
                                                           const LinkKey& key)
{
    std::lock_guard lock(hardLinksMutex_);
    if (record)
        hardLinks_->discardEmptyRecord(*record, key);
}

void FileDeletionRequest::atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                                const char* pathPart2, size_t pathPart2Length)
{
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->addItemWithPathParts(Ref<Item>(item), item->hardlinkKey(), std::string_view(pathPart1, pathPart1Length),
                                     std::string_view(pathPart2, pathPart2Length), nullptr);
}

void FileDeletionRequest::atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                                                const std::shared_ptr<FileLinkTableRecord>& record)
{
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->addItem(Ref<Item>(item), item->hardlinkKey(), std::string_view(path, pathLength), record.get());
}

void FileDeletionRequest::atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                             const char* pathPart2, size_t pathPart2Length)
{
    std::lock_guard lock(clonesMutex_);
    clones_->addItemWithPathParts(Ref<Item>(item), item->cloneKey(), std::string_view(pathPart1, pathPart1Length),
                                  std::string_view(pathPart2, pathPart2Length), nullptr);
}

void FileDeletionRequest::atomicAddCloneItem(Item* item, const char* path, size_t pathLength,
                                             const std::shared_ptr<FileLinkTableRecord>& record)
{
    std::lock_guard lock(clonesMutex_);
    clones_->addItem(Ref<Item>(item), item->cloneKey(), std::string_view(path, pathLength), record.get());
}

void FileDeletionRequest::atomicMergeHardLinks(FileHardLinkTable& table)
{
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->mergeWithTable(table);
}

void FileDeletionRequest::atomicMergeClones(FileCloneTable& table)
{
    std::lock_guard lock(clonesMutex_);
    clones_->mergeWithTable(table);
}

void FileDeletionRequest::atomicAddRestrictedDirectory(DirectoryItem* directory)
{
    std::lock_guard lock(restrictedDirectoriesMutex_);
    restrictedDirectories_.emplace_back(directory);
}

bool FileDeletionRequest::atomicShouldEnterMountPointAtFolderPath(const char* folderPath, const char* name,
                                                                  FirmLinkedMount* outMount)
{
    for (const auto& volume : parameters_.firmLinkedVolumes) {
        if (volume->matchMountPointAtFolderPath(folderPath, name)) {
            if (outMount) {
                outMount->rootNode = volume->rootNode();
                outMount->fixedSize = volume->fixedSize();
            }
            return true;
        }
    }
    return false;
}

} // namespace qv
