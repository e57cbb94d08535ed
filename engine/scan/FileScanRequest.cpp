/*
 * Runs a scan from a request made on the main thread to a single report back to its delegate.
 * start() clears the earlier outcome and queues drive(), which plans the snapshot and folder
 * tasks, picks a progress counter, blocks in the dispatcher until the tasks end, then merges the
 * snapshot groups, settles the link tables and hands over to report(). While the tasks run, they
 * call back into the request as their context to file links, restricted folders and activity under
 * per-group locks. The first result code set decides the outcome, and setting it stops both the
 * dispatcher and the requests the admin helper is working on.
 */
#include "engine/scan/FileScanRequest.h"

#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/admin/FileScanAdminHelperGateway.h"
#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/tasks/RelativeProgressCounter.h"
#include "engine/scan/SnapshotGroupScanConcurrentTask.h"
#include "engine/scan/SnapshotProvider.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv {

namespace {

// Seconds on the steady clock, so a change of the wall clock cannot disturb them. Their origin is
// arbitrary: they serve for differences and comparisons, not as dates.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string lastPathComponent(const std::string& path)
{
    return FileDisplayNameAtPath(path);
}

} // namespace

// Shared ownership is required, because start() and report() call shared_from_this() and the tasks
// are given weak references. The constructor is private, so std::make_shared could not reach it.
std::shared_ptr<FileScanRequest> FileScanRequest::create(Parameters parameters)
{
    return std::shared_ptr<FileScanRequest>(new FileScanRequest(std::move(parameters)));
}

// Copies what it needs of the old tree before any other thread is involved. The initialisers read
// parameters_, which is declared first in the class and so is already filled when they run.
FileScanRequest::FileScanRequest(Parameters parameters)
    : parameters_(std::move(parameters))
    , attributeList_(FileScanConcurrentTask::makeAttributeList(parameters_.supportsPhysicalSize))
    , enforceRestricted_(parameters_.enforceRestricted && !IsConsoleUserCurrentUser())
    , useAbsoluteProgress_(parameters_.useAbsoluteProgress)
    , hardLinks_(std::make_shared<FileHardLinkTable>())
    , clones_(std::make_shared<FileCloneTable>())
{
    if (parameters_.isTopmostDirectory) {
        QV_ASSERT(parameters_.inputDirectories.size() == 1,
                  "For topmost directory scan request, there should be exactly one input "
                  "directory, found %zu",
                  parameters_.inputDirectories.size());
        // With no topmost path, drive() takes both name and path from inputs[0] without a null
        // check, so one of the two must be present here.
        QV_ASSERT(!parameters_.inputTopmostPath.empty()
                      || (!parameters_.inputDirectories.empty() && parameters_.inputDirectories[0]),
                  "For topmost directory scan requests, there should be either non-null topmost "
                  "path (%s) or non-null input directory",
                  parameters_.inputTopmostPath.c_str());
    }
    // Must come before the dispatcher is built, which takes this count. Zero becomes one task at a
    // time.
    if (parameters_.maxConcurrentTaskCount == 0)
        parameters_.maxConcurrentTaskCount = 1;
    // Without a gateway from the caller the request makes its own, so later code can use
    // adminHelperGateway_ without testing it for null.
    adminHelperGateway_ = parameters_.adminHelperGateway
        ? parameters_.adminHelperGateway
        : std::make_shared<FileScanAdminHelperGateway>(parameters_.isAdmin);
    dispatcher_ = std::make_unique<ConcurrentTaskDispatcher>(
        parameters_.maxConcurrentTaskCount, FileScanConcurrentTask::kRecommendedAttributeBufferSize);
    // On the main thread, which owns the old tree: what the scan needs of
    // it is copied now.
    const auto isRescanned = [&](const DirectoryItem& folder) {
        // True for an input folder itself and for folders below one. Null inputs and inputs that
        // are not directories match nothing.
        return std::any_of(parameters_.inputDirectories.begin(), parameters_.inputDirectories.end(),
                           [&](const Ref<Item>& input) {
                               return input && input->isDirectory()
                                   && (input.get() == &folder
                                       || folder.isDescendentOf(static_cast<const DirectoryItem*>(input.get())));
                           });
    };
    // A folder with file ID 0 or change time 0 is left out, since knownUnreadReason() recognises a
    // folder by exactly these two values.
    for (const Ref<DirectoryItem>& folder : parameters_.unreadFolders)
        if (folder && folder->unreadReason() != UnreadReason::None && folder->fileID() != 0
            && folder->unreadChangeTime() != 0 && isRescanned(*folder))
            knownUnreadFolders_.push_back({folder->fileID(), folder->unreadChangeTime(), folder->unreadReason()});
    // From here on the copied numbers are enough, so the references to the old tree's folders are
    // dropped while still on the thread that owns it.
    parameters_.unreadFolders.clear();
}

FileScanRequest::~FileScanRequest()
{
    // The code "none" leaves the stored result as it is, yet still stops the dispatcher and the
    // helper requests. No driver can be running at this point, because its closure holds a shared
    // pointer to the request.
    stopWithResult(kFileRequestResultNone);
}

// ----- Main thread -------------------------------------------------------------------

void FileScanRequest::start()
{
    // The state is reset before the driver is queued. Done afterwards, the reset could wipe out a
    // result the new run had already set.
    isFinished_ = false;
    isStopped_ = false;
    {
        std::lock_guard lock(resultMutex_);
        result_ = kFileRequestResultNone;
    }
    startTime_ = now();
    // Seeded with the start time so that lastActivityTime() does not answer 0, which would look
    // like a very long silence, until the first task reports.
    lastNormalActivityTime_ = startTime_;
    // Firm-linked system folders do not exist on Linux: no root node.
    firmLinkRootNode_ = nullptr;
    // The captured shared pointer keeps the request alive until drive() returns, even if the
    // caller lets go of it meanwhile.
    dispatch::Queue::global().async([self = shared_from_this()] { self->drive(); });
}

void FileScanRequest::stopWithResult(uint64_t result)
{
    // Raised before the result is stored and the dispatchers are stopped, so that code polling
    // isStopped(), such as waitForAdminHelperCompletion(), can leave early.
    isStopped_ = true;
    atomicSetResultAndStop(result);
}

void FileScanRequest::logRunningTasks()
{
    dispatcher_->logRunningTasks();
}

// Returns the counter's present value and also asks the helper for news of its folders. What the
// helper answers later shows up in a following call. Before drive() has made a counter the answer
// is 0.
double FileScanRequest::progress()
{
    std::shared_ptr<ProgressCounterProtocol> counter;
    {
        std::lock_guard lock(progressMutex_);
        counter = progressCounter_;
    }
    // Folders the helper reads report their progress through it; the reply
    // lands on the connection's thread and adds to the counter it was asked for.
    std::vector<uint64_t> ids = restrictedRequestsIDs();
    if (counter && !ids.empty()) {
        if (const std::shared_ptr<AdminHelperProtocol> helper = adminHelperGateway_->helper()) {
            // The reply holds the request weakly, so an unanswered question does not keep it
            // alive. The counter is held strongly, which also means its address cannot be reused
            // while the comparison below still depends on it.
            std::weak_ptr<FileScanRequest> weak = weak_from_this();
            helper->getProgressOfScanRequests(
                ids, [weak, ids, counter](std::vector<uint64_t> counts, std::vector<double> progresses,
                                         double lastActivityTime) {
                    const auto self = weak.lock();
                    if (!self)
                        return;
                    // A run started since the question was sent has its own counter. Old figures
                    // must not be added to that one, so the reply is matched by counter identity.
                    bool current = false;
                    {
                        std::lock_guard lock(self->progressMutex_);
                        current = self->progressCounter_ == counter;
                    }
                    // Counts and progresses are matched to ids by position, so a reply of another
                    // length cannot be assigned and its figures are dropped.
                    if (current && counts.size() == ids.size() && progresses.size() == ids.size()) {
                        // The targets are gathered under the lock and updated after it is
                        // released, so the updates do not run inside the registry's lock. Requests
                        // that were unregistered in the meantime are not found and are skipped.
                        std::vector<std::pair<std::shared_ptr<FileProxyRequestProtocol>, size_t>> targets;
                        {
                            std::lock_guard lock(self->restrictedRequestsMutex_);
                            for (size_t i = 0; i < ids.size(); ++i) {
                                const auto found = self->restrictedRequests_.find(ids[i]);
                                if (found != self->restrictedRequests_.end())
                                    targets.emplace_back(found->second, i);
                            }
                        }
                        for (const auto& [request, i] : targets)
                            request->atomicallyUpdateAbsoluteProgressCount(counts[i], progresses[i]);
                    }
                    // Recorded even when the figures were dropped: the helper's activity counts as
                    // a sign of life either way.
                    self->atomicSaveRestrictedActivityTime(lastActivityTime);
                });
        }
    }
    return counter ? double(counter->progress()) : 0.0;
}

double FileScanRequest::lastActivityTime()
{
    // The later of the two sources wins, so a scan waiting on the helper still looks active. This
    // needs the helper's times to be in seconds on the same clock as now().
    return std::max(lastNormalActivityTime_.load(), lastRestrictedActivityTime_.load());
}

uint64_t FileScanRequest::result() const
{
    std::lock_guard lock(resultMutex_);
    return result_;
}

bool FileScanRequest::isBusyProcessing() const
{
    std::lock_guard lock(busyProcessingMutex_);
    return busyProcessingCount_ != 0;
}

// The topmost path has priority, then the first input. An empty string means there is no usable
// path, and the flag is cleared first, so it is false on each early return.
std::string FileScanRequest::firstPathOutIsHiddenSpace(bool* outIsHiddenSpace) const
{
    if (outIsHiddenSpace)
        *outIsHiddenSpace = false;
    if (!parameters_.inputTopmostPath.empty())
        return parameters_.inputTopmostPath;
    if (parameters_.inputDirectories.empty() || !parameters_.inputDirectories[0])
        return {};
    Item* first = parameters_.inputDirectories[0].get();
    switch (first->specialType()) {
    case SpecialType::HiddenSpace:
    case SpecialType::Snapshots: {
        if (outIsHiddenSpace)
            *outIsHiddenSpace = true;
        // The path is taken from the topmost directory above the item, since drive() looks up the
        // volume's snapshots by it.
        DirectoryItem* topmost = first->topmostDirectory();
        return topmost ? topmost->fullPath() : std::string();
    }
    case SpecialType::None:
        return first->fullPath();
    // Other special items yield no path and leave the flag false, so drive() looks for no
    // snapshots.
    default:
        return {};
    }
}

// ----- Driver (global queue) ------------------------------------------------------------

void FileScanRequest::readStartFolder(const std::string& path, DirectoryItem& output) const
{
    // Its file ID lets a deletion check later that the path still leads to
    // this folder. Its own size is read here, not with its contents: a
    // folder the scan cannot read keeps it.
    fs::FileStat status;
    // On failure, or when the path is not a directory, the output keeps its defaults and the scan
    // goes on; a folder that is gone is dealt with after the tasks, through notFound().
    if (fs::statPath(path.c_str(), &status) != 0 || status.objectType != fs::kObjectDirectory)
        return;
    output.setFileID(status.fileID);
    output.setOwnSizeInBytes(FileScanConcurrentTask::ownSizeOf(status, attributeList_));
}

// Runs once per start() on a global queue thread and blocks there while the tasks work. outputs
// and directoryTasks are filled in step, one entry per input, because the check for vanished
// folders at the end pairs them by index.
void FileScanRequest::drive()
{
    const auto& inputs = parameters_.inputDirectories;
    std::vector<Ref<Item>> outputs;
    outputs.reserve(inputs.empty() ? 1 : inputs.size());
    // Every entry this scan reads was born before this: a deletion holds
    // the entries to it (see ScannedIdentity).
    const int64_t scanStartTime = fs::fileStampClockTick();

    bool hidden = false;
    const std::string firstPath = firstPathOutIsHiddenSpace(&hidden);

    // Snapshots of the volume, when the source has them.
    std::vector<std::shared_ptr<SnapshotGroupScanConcurrentTask>> snapshotTasks;
    uint64_t snapshotTotal = 0;
    bool noSnapshots = false;
    // Snapshots are looked up for a topmost scan with a known path or a rescan of the hidden-space
    // or snapshots item. For an ordinary folder rescan the snapshots item stays null in the
    // report.
    if (parameters_.supportsSnapshots
        && ((parameters_.isTopmostDirectory && !firstPath.empty()) || hidden)) {
        uint64_t namesSoFar = 0;
        const auto provider = SnapshotProvider::current();
        for (const std::string& path : provider->snapshotPathsFromVolumePath(firstPath)) {
            std::vector<uint32_t> objIDs;
            const std::vector<std::string> names = ListLocalSnapshotsAtPath(path, &objIDs);
            if (!names.empty()) {
                // The task gets a weak reference to the request, so that a task does not keep its
                // own context alive.
                snapshotTasks.push_back(SnapshotGroupScanConcurrentTask::create(
                    weak_from_this(), path, names, objIDs));
                namesSoFar += names.size();
                snapshotTotal += namesSoFar + 1;
            }
        }
        noSnapshots = namesSoFar == 0;
    }

    // Absolute progress needs the number of objects to expect.
    uint64_t total = 0;
    // A hidden rescan counts no volume objects, so its total comes from the snapshots alone.
    // Otherwise the first source is tried, then the second when the first gives 0.
    if (!firstPath.empty() && useAbsoluteProgress_) {
        uint64_t count = 0;
        if (!hidden) {
            if (parameters_.supportsTotalAttribute)
                count = VolumeObjectCount(firstPath.c_str());
            if (count == 0) {
                count = VolumeResourceCount(firstPath);
                // An answer of exactly 1 is treated as no answer. Unless the firm-linked volumes
                // add to it, the count stays 0 and the scan falls back to relative progress.
                if (count == 1)
                    count = 0;
            }
            for (const auto& volume : parameters_.firmLinkedVolumes)
                count += VolumeObjectCount(volume->mountPath().c_str());
            if (count == 0)
                useAbsoluteProgress_ = false;
        }
        total = count + (useAbsoluteProgress_ ? snapshotTotal : 0);
    }
    {
        // The counter is in place before startTasks(), because the tasks reach it through
        // progressCounter(), which takes no lock.
        std::lock_guard lock(progressMutex_);
        if (useAbsoluteProgress_)
            progressCounter_ = std::make_shared<AbsoluteProgressCounter>(total);
        else
            progressCounter_ = std::make_shared<RelativeProgressCounter>();
    }

    const size_t taskCount = inputs.size() + snapshotTasks.size();
    // An equal share of the whole for each task: two inputs without snapshots get 0.5 each. With
    // no tasks the share is 1, which avoids a division by zero.
    const long double relFactor = taskCount ? 1.0L / static_cast<long double>(taskCount) : 1.0L;

    std::vector<ConcurrentTaskRef> tasks;
    std::vector<std::shared_ptr<FileScanConcurrentTask>> directoryTasks;
    const std::weak_ptr<FileScanConcurrentTaskContext> context = weak_from_this();
    if (hidden) {
        // The existing item is passed through as its own output and just the snapshot tasks run.
        // The null task keeps the two lists in step.
        outputs.push_back(inputs[0]);
        directoryTasks.push_back(nullptr);
    } else if (parameters_.isTopmostDirectory) {
        Ref<DirectoryItem> output = makeRef<DirectoryItem>();
        output->setIsTopmostDirectory(true);
        output->setScanStartTime(scanStartTime);
        std::string path = parameters_.inputTopmostPath;
        if (path.empty()) {
            output->setName(inputs[0]->name());
            path = inputs[0]->fullPath();
        } else {
            // The name is taken before links are resolved, so the folder shows the name of the
            // path that was asked for, not that of a link's target.
            output->setName(lastPathComponent(path));
        }
        // The folder the user chose may lie behind symbolic links of their
        // own: it is read through its link-free path, resolved once here, so
        // that every path below it (the privileged helper's above all, which
        // follows no link) is link-free too. Its file ID lets a deletion check
        // later that the path still leads to this folder.
        if (std::string resolved = LinkFreeFolderPath(path); !resolved.empty()) {
            path = std::move(resolved);
            readStartFolder(path, *output);
        }
        auto task = FileScanConcurrentTask::createWithFullPath(context, path.data(), path.size(),
                                                               output, true, firmLinkRootNode_);
        outputs.push_back(output);
        // When no task could be made the output is still delivered, and the null entry below
        // excludes it from the check for vanished folders.
        if (task) {
            task->setRelProgressFactor(1.0L);
            tasks.push_back(task);
        }
        directoryTasks.push_back(task);
    } else {
        for (const Ref<Item>& input : inputs) {
            // A null input keeps its place, so the delegate can match outputs to inputs by index.
            if (!input) {
                outputs.push_back(nullptr);
                directoryTasks.push_back(nullptr);
                continue;
            }
            Ref<DirectoryItem> output = makeRef<DirectoryItem>();
            output->setName(input->name());
            output->setScanStartTime(scanStartTime);
            std::string path = input->fullPath();
            if (std::string resolved = LinkFreeFolderPath(path); !resolved.empty()) {
                path = std::move(resolved); // link-free, as for the topmost folder
                readStartFolder(path, *output);
            }
            FirmLinkNodeRef node;
            // The first volume that knows the path supplies the node. If none does, node stays
            // null.
            for (const auto& volume : parameters_.firmLinkedVolumes)
                if ((node = volume->childNodeWithPath(path)))
                    break;
            auto task = FileScanConcurrentTask::createWithFullPath(context, path.data(), path.size(),
                                                                   output, true, node);
            outputs.push_back(output);
            if (task) {
                task->setRelProgressFactor(relFactor);
                tasks.push_back(task);
            }
            directoryTasks.push_back(task);
        }
    }
    for (const auto& task : snapshotTasks) {
        task->setRelProgressFactor(relFactor / static_cast<long double>(snapshotTasks.size()));
        tasks.push_back(task);
    }

    // Blocks until the tasks have ended, whether they completed or were stopped. The code after it
    // relies on this when it reads their results without locks.
    dispatcher_->startTasks(std::move(tasks));
    // Set before the links are settled and the report is queued, so isFinished() can be true some
    // time before the delegate hears of it.
    isFinished_ = true;

    // One snapshots item for all snapshot paths.
    Ref<SpecialItem> snapshots;
    if (!snapshotTasks.empty()) {
        snapshots = snapshotTasks[0]->snapshotsGroup();
        // The first group becomes the common item and the later groups hand over their children.
        // With a single group this loop does nothing.
        for (size_t i = 1; i < snapshotTasks.size(); ++i) {
            const Ref<SpecialItem>& other = snapshotTasks[i]->snapshotsGroup();
            snapshots->makeChildItems();
            ItemArray children = other->releaseChildItems();
            snapshots->addChildItemsCapacity(snapshots->childCount() + children.size());
            for (Ref<Item>& child : children)
                snapshots->addObjectToChildItems(std::move(child));
            // A group whose size is known clears the error flag and adds its bytes. One whose size
            // could not be found leaves the total as it is.
            if (!other->isSizeError()) {
                snapshots->setSizeError(false);
                snapshots->setFixedSizeInBytes(snapshots->fixedSizeInBytes()
                                               + other->fixedSizeInBytes());
            }
        }
    } else if (noSnapshots) {
        // Snapshots were looked for and none exist. The empty item tells the delegate so, whereas
        // null means that nobody looked.
        snapshots = SnapshotGroupScanConcurrentTask::emptySnapshots();
    }
    // The boot snapshot's bytes are taken out of the group total: with a total of 10 GB and 4 GB
    // for the boot snapshot, 6 GB remain.
    if (snapshots && !parameters_.bootSnapshotName.empty()) {
        for (const Ref<Item>& child : snapshots->childItems()) {
            if (child->name() != parameters_.bootSnapshotName)
                continue;
            // Read before the size is zeroed, as the total must shrink by the old value.
            const uint64_t former = child->sizeInBytes();
            if (child->isSnapshot())
                static_cast<FileItem*>(child.get())->setSizeInBytes(0);
            // The sizes are unsigned, so subtracting more than the total would wrap round to a
            // huge number. In that case the total is left alone.
            if (former <= snapshots->fixedSizeInBytes())
                snapshots->setFixedSizeInBytes(snapshots->fixedSizeInBytes() - former);
            break;
        }
    }

    if (result() == kFileRequestResultNone) {
        // Every branch has ended and the tree is still this request's alone:
        // the link types are settled here, with the sizes and orders of the
        // folders above the links, rather than by the source on the main
        // thread once the tree arrives there.
        std::scoped_lock lock(hardLinksMutex_, clonesMutex_);
        // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
        // With 48 allowed tasks and 8 processors, 8 threads are used.
        const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        SettleLinkTablesOnOwnTree(*hardLinks_, *clones_,
                                  unsigned(std::min<uint64_t>(parameters_.maxConcurrentTaskCount, processors)));
    }

    // Folders that vanished leave an empty slot.
    if (result() == kFileRequestResultNone) {
        // After a successful scan, null in the outputs stands for a null input or a folder that no
        // longer exists. A stopped or failed scan skips this, since its outputs are not delivered.
        for (size_t i = 0; i < outputs.size() && i < directoryTasks.size(); ++i)
            if (directoryTasks[i] && directoryTasks[i]->notFound())
                outputs[i] = nullptr;
    }
    report(std::move(outputs), snapshots, now() - startTime_);
}

void FileScanRequest::report(std::vector<Ref<Item>> outputs, Ref<Item> snapshots, double elapsed)
{
    // Read once, so that the tests below agree even if a stop arrives while the report is being
    // prepared. Such a late stop does not hold back the report.
    const uint64_t code = result();
    if (code == kFileRequestResultStopped)
        return; // the user knows: nothing to tell
    const auto self = shared_from_this();
    if (code != kFileRequestResultNone) {
        // The delegate is read inside the closure, on the main thread where it is set. Clearing it
        // there before the closure runs silences the report.
        dispatch::Queue::main().async([self, code] {
            if (ScanRequestDelegate* delegate = self->delegate_)
                delegate->scanRequestDidFail(self.get(), code, nullptr);
        });
        return;
    }
    std::shared_ptr<const VolumeSpaceSummary> summary;
    // Called on the driver's thread, so that a slow summary does not hold up the main thread.
    if (parameters_.summaryRequest)
        summary = parameters_.summaryRequest();
    std::vector<Ref<DirectoryItem>> restricted;
    {
        std::lock_guard lock(restrictedDirectoriesMutex_);
        restricted = restrictedDirectories_;
    }
    dispatch::Queue::main().async([self, outputs = std::move(outputs),
                                   restricted = std::move(restricted), summary,
                                   snapshots = std::move(snapshots), elapsed] {
        self->adminHelperGateway_->releaseAdminInMainThread();
        if (ScanRequestDelegate* delegate = self->delegate_)
            delegate->scanRequestDidFinish(self.get(), outputs, restricted, self->hardLinks_,
                                           self->clones_, summary, snapshots, elapsed);
    });
}

// ----- Context (any branch) ----------------------------------------------------------------

ProgressCounterProtocol* FileScanRequest::progressCounter()
{
    return progressCounter_.get(); // set before the first task runs, never changed while they do
}

void FileScanRequest::atomicSaveActivityTime()
{
    lastNormalActivityTime_.store(now(), std::memory_order_relaxed);
}

// Lookup and creation happen under one lock, so two branches that meet the same key at the same
// moment share one record instead of making two.
std::shared_ptr<FileLinkTableRecord> FileScanRequest::atomicGetOrCreateHardLinkRecordForKey(
    const LinkKey& key, bool* outDidExist)
{
    std::lock_guard lock(hardLinksMutex_);
    return hardLinks_->getOrCreateEmptyRecordForKey(key, outDidExist);
}

// A null record is accepted and ignored.
void FileScanRequest::atomicDiscardEmptyHardLinkRecord(
    const std::shared_ptr<FileLinkTableRecord>& record, const LinkKey& key)
{
    std::lock_guard lock(hardLinksMutex_);
    if (record)
        hardLinks_->discardEmptyRecord(*record, key);
}

// The path comes in two pieces with explicit lengths, so callers need neither join them nor end
// them with a null character.
void FileScanRequest::atomicAddHardLinkItem(Item* item, const char* pathPart1,
                                            size_t pathPart1Length, const char* pathPart2,
                                            size_t pathPart2Length)
{
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->addItemWithPathParts(Ref<Item>(item), item->hardlinkKey(),
                                     std::string_view(pathPart1, pathPart1Length),
                                     std::string_view(pathPart2, pathPart2Length), nullptr);
}

// Takes the record along, for instance one obtained from atomicGetOrCreateHardLinkRecordForKey().
// An empty pointer is passed on as null, as the overload above does.
void FileScanRequest::atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                                            const std::shared_ptr<FileLinkTableRecord>& record)
{
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->addItem(Ref<Item>(item), item->hardlinkKey(), std::string_view(path, pathLength),
                        record.get());
}

void FileScanRequest::atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                         const char* pathPart2, size_t pathPart2Length)
{
    std::lock_guard lock(clonesMutex_);
    clones_->addItemWithPathParts(Ref<Item>(item), item->cloneKey(),
                                  std::string_view(pathPart1, pathPart1Length),
                                  std::string_view(pathPart2, pathPart2Length), nullptr);
}

// The tables are cleaned one after the other, with the first lock released before the second is
// taken. In between, another branch can see the hard links gone and the clones still present.
void FileScanRequest::atomicRemoveLinksInItems(const ItemArray& items)
{
    {
        std::lock_guard lock(hardLinksMutex_);
        hardLinks_->removeAllLinksInItems(items, true);
    }
    std::lock_guard lock(clonesMutex_);
    clones_->removeAllLinksInItems(items, true);
}

// A branch that gathers links in a table of its own can file them all here under one lock, instead
// of taking the lock for each item.
void FileScanRequest::atomicMergeHardLinks(FileHardLinkTable& table)
{
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->mergeWithTable(table);
}

void FileScanRequest::atomicMergeClones(FileCloneTable& table)
{
    std::lock_guard lock(clonesMutex_);
    clones_->mergeWithTable(table);
}

// The list stores a Ref made from the raw pointer. Duplicates are not filtered, so a folder added
// twice is reported twice.
void FileScanRequest::atomicAddRestrictedDirectory(DirectoryItem* directory)
{
    std::lock_guard lock(restrictedDirectoriesMutex_);
    restrictedDirectories_.emplace_back(directory);
}

// The first real code wins: if a task has reported a failure and the user then stops the scan, the
// failure stays and is reported. Passing "none" changes no result but still stops the work.
void FileScanRequest::atomicSetResultAndStop(uint64_t result)
{
    {
        std::lock_guard lock(resultMutex_);
        if (result_ == kFileRequestResultNone)
            result_ = result;
    }
    stopDispatchers();
}

void FileScanRequest::stopDispatchers()
{
    dispatcher_->stop();
    // The folders the helper reads are stopped there too; the stop messages
    // are sent outside the registry's lock.
    // A request filed after this walk finds the registry stopped and never
    // starts: no helper start follows a stop.
    std::vector<std::shared_ptr<FileProxyRequestProtocol>> requests;
    {
        std::lock_guard lock(restrictedRequestsMutex_);
        restrictedRequestsStopped_ = true;
        requests.reserve(restrictedRequests_.size());
        for (const auto& [id, request] : restrictedRequests_)
            requests.push_back(request);
    }
    // The copied shared pointers keep the requests alive even if they unregister meanwhile. Since
    // the lock is free, a request may also unregister from within stop() without blocking itself.
    for (const auto& request : requests)
        request->stop();
}

// Needs no lock, as the list is filled in the constructor and then just read. Both values must
// match: the same file ID with a newer change time gives None, so a changed folder is judged
// afresh.
UnreadReason FileScanRequest::knownUnreadReason(uint64_t fileID, int64_t changeTime) const
{
    for (const KnownUnreadFolder& folder : knownUnreadFolders_)
        if (folder.fileID == fileID && folder.changeTime == changeTime)
            return folder.reason;
    return UnreadReason::None;
}

// The first matching volume decides. outMount is written on a match alone, so callers must not
// read it after false. The volumes do not change during a scan, hence no lock.
bool FileScanRequest::atomicShouldEnterMountPointAtFolderPath(const char* folderPath,
                                                             const char* name,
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

// A count rather than a flag, because several branches can be busy together: after two locks and
// one unlock it stands at 1 and the request is still busy.
void FileScanRequest::atomicLockBusyProcessing()
{
    std::lock_guard lock(busyProcessingMutex_);
    ++busyProcessingCount_;
}

void FileScanRequest::atomicUnlockBusyProcessing()
{
    std::lock_guard lock(busyProcessingMutex_);
    // The count is unsigned. Without this test an unmatched unlock would wrap it round and the
    // request would look busy for good.
    if (busyProcessingCount_ > 0)
        --busyProcessingCount_;
}

// Null means the helper cannot be used for this scan, so callers have to test the result. The flag
// is written as false in each case.
std::shared_ptr<AdminHelperProtocol> FileScanRequest::acquireAdmin(bool* outWasCanceled)
{
    if (outWasCanceled)
        *outWasCanceled = false;
    return adminHelperGateway_->acquireAdminInTaskThread() ? adminHelperGateway_->helper() : nullptr;
}

bool FileScanRequest::isAdminRunning()
{
    return adminHelperGateway_->isRunning();
}

// Waits in steps of one second, so a helper that has gone away or a stopped scan is noticed within
// about that time. A stop also returns "none", so the caller must check isStopped() to tell it
// from completion.
uint64_t FileScanRequest::waitForAdminHelperCompletion(dispatch::Semaphore& semaphore)
{
    uint64_t result = kFileRequestResultNone;
    for (;;) {
        if (semaphore.wait(std::chrono::seconds(1)))
            break;
        if (!isAdminRunning()) {
            result = kFileRequestResultHelperUnavailable;
            break;
        }
        if (isStopped())
            break;
    }
    // Gives back the signal a successful wait took, so the semaphore can be waited on again. The
    // other two exits also leave a signal behind.
    semaphore.signal();
    return result;
}

// Registering first and asking atomicRestrictedRequestsStopped() afterwards leaves no gap: either
// the stop's walk finds the request in the map, or the request finds the flag raised. An entry
// with the same ID is replaced.
void FileScanRequest::atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request)
{
    std::lock_guard lock(restrictedRequestsMutex_);
    restrictedRequests_[request->requestID()] = request;
}

void FileScanRequest::atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request)
{
    std::lock_guard lock(restrictedRequestsMutex_);
    const auto found = restrictedRequests_.find(request->requestID());
    // Comparing the object as well as the ID protects a newer request filed under the same number
    // from being removed by the older one.
    if (found != restrictedRequests_.end() && found->second == request)
        restrictedRequests_.erase(found);
}

bool FileScanRequest::atomicRestrictedRequestsStopped(uint64_t)
{
    std::lock_guard lock(restrictedRequestsMutex_);
    return restrictedRequestsStopped_;
}

// A copy taken under the lock, in ascending order as the map keeps its keys. Requests may come and
// go afterwards, which is why progress() looks each ID up again when the reply arrives.
std::vector<uint64_t> FileScanRequest::restrictedRequestsIDs() const
{
    std::lock_guard lock(restrictedRequestsMutex_);
    std::vector<uint64_t> ids;
    ids.reserve(restrictedRequests_.size());
    for (const auto& [id, request] : restrictedRequests_)
        ids.push_back(id);
    return ids;
}

void FileScanRequest::atomicSaveRestrictedActivityTime(double time)
{
    double stored = lastRestrictedActivityTime_.load(std::memory_order_relaxed);
    // Moves the time forward and not back, even with replies out of order. If 10 is stored and 12
    // arrives while another thread writes 15, the exchange fails and reloads 15, and the loop ends
    // as 12 is not later. A weak exchange may also fail for no reason, and the loop simply
    // retries.
    while (time > stored
           && !lastRestrictedActivityTime_.compare_exchange_weak(stored, time, std::memory_order_relaxed)) {
    }
}

} // namespace qv
