/*
 * Carries out the helper's three long jobs: reading a folder tree, deleting a tree whose names are
 * known, and deleting a folder with whatever it holds. Each startOutResult first turns down what
 * it may not do, then hands the opened folder to one root task, runs that through the dispatcher
 * and writes the tree the task filled or flagged as the reply. While they run, the tasks call back
 * into the request for link records, removals, failures and the stop flag, so that state sits
 * behind mutexes or atomics. A run ends early through stop() or through a first result code from a
 * task; both stop the dispatcher, but only stop() marks the request itself stopped.
 */
#include "helper/AdminRequests.h"

#include "engine/admin/AdminHelperWire.h"
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "engine/items/DirectoryItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/deletion/DeletionEntryMeter.h"
#include "engine/deletion/FileModelDeletionConcurrentTask.h"
#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/deletion/FileScanDeletionConcurrentTask.h"
#include "engine/deletion/ScannedNamesStream.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/tasks/RelativeProgressCounter.h"
#include "helper/SafePath.h"
#include "platform/core/Log.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace qv {

namespace {

// The application's activity times come from the same monotonic clock.
double now()
{
    // Seconds since the steady clock's own epoch: a value means something only against another one
    // from the same clock, not as a time of day.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<ProgressCounterProtocol> makeProgressCounter(bool useAbsoluteProgress)
{
    // Both counters answer through the same protocol, so the client can poll the absolute and the
    // relative progress whichever one was chosen.
    if (useAbsoluteProgress)
        return std::make_shared<AbsoluteProgressCounter>(0);
    return std::make_shared<RelativeProgressCounter>();
}

// The folder a deletion task removed is unlinked even while a descriptor
// keeps it open.
bool isStillLinked(const DeletionDirectory& folder)
{
    struct stat status;
    // The descriptor stays valid after the folder's removal, so a successful fstat alone proves
    // nothing: the link count of 0 is what tells. A failed fstat counts as no longer linked.
    return fstat(folder.fd(), &status) == 0 && status.st_nlink > 0;
}

// The names tree a deletion request was sent, with what the scan knew of
// each name, read at once; null (logged) for data that does not read whole
// or names no folder at its root (`outRefusal` kAdminResultRefused), or that
// holds more than one request takes (kAdminResultTooLarge).
Ref<DirectoryItem> readNames(const AdminData& namesData, const char* what, const std::string& path,
                             uint64_t* outRefusal)
{
    // Stays as it is when the reader succeeds; otherwise it ends up only in the log, while the
    // client learns the reason from `outRefusal` alone.
    std::string error;
    Ref<DirectoryItem> tree;
    ItemStreamLimits limits;
    limits.maxItemCount = kAdminMaxNamedItems;
    limits.maxNameLength = NAME_MAX;
    bool tooLarge = false;
    // Missing and empty data are refused alike here. A caller for which missing names are allowed
    // has to ask that before it calls, as the scan deletion does.
    if (!namesData || namesData->empty()) {
        error = "no names";
    } else if (namesData->size() > kAdminMaxNamesBytes) {
        // The size is checked before the parser sees a single byte, so data over the bound costs
        // no memory for items.
        error = "names of " + std::to_string(namesData->size()) + " bytes";
        tooLarge = true;
    } else {
        // The reader gets `tooLarge` as well, so the refusal code can only be chosen once it has
        // returned.
        tree = ReadScannedNamesStream(namesData->data(), namesData->size(), limits, &error, &tooLarge);
    }
    *outRefusal = tree ? 0 : tooLarge ? kAdminResultTooLarge : kAdminResultRefused;
    if (!tree)
        QV_LOG("%s: names refused (%s): %s", what, error.c_str(), path.c_str());
    return tree;
}

// The helper is never a client of itself: no helper, and nobody cancelled.
std::shared_ptr<AdminHelperProtocol> noAdminHelper(bool* outWasCanceled)
{
    if (outWasCanceled)
        *outWasCanceled = false;
    return nullptr;
}

} // namespace

// ----- Common ---------------------------------------------------------------------------------------

AdminRequestBase::AdminRequestBase(std::string path, bool supportsPhysicalSize, bool useAbsoluteProgress,
                                   double relProgressFactor, uint64_t maxConcurrentTaskCount, uint64_t bufferSize)
    : path_(std::move(path)),
      supportsPhysicalSize_(supportsPhysicalSize),
      relProgressFactor_(relProgressFactor),
      // A client cannot make root start more branches than the helper allows.
      maxConcurrentTaskCount_(std::clamp<uint64_t>(maxConcurrentTaskCount, 1, kAdminMaxConcurrentTaskCount)),
      dispatcher_(std::make_unique<ConcurrentTaskDispatcher>(maxConcurrentTaskCount_, bufferSize)),
      progressCounter_(makeProgressCounter(useAbsoluteProgress)),
      lastActivityTime_(now())
{
}

// The derived request's members are already gone when this runs, so the end made here may touch
// only what the base owns; stop() keeps to the flag and the dispatcher.
AdminRequestBase::~AdminRequestBase()
{
    stop();
}

void AdminRequestBase::stop()
{
    // The flag is set before the dispatcher is stopped, so a task that ends because of the
    // dispatcher already finds isStopped() true. Nothing sets it back: a stopped request cannot be
    // run again.
    isStopped_ = true;
    dispatcher_->stop();
}

uint64_t AdminRequestBase::absProgressCount() const
{
    return progressCounter_->absoluteProgressCount();
}

double AdminRequestBase::relProgress() const
{
    return double(progressCounter_->relativeProgress());
}

void AdminRequestBase::saveActivityTime()
{
    // Relaxed order is enough, as the time stands alone and no other data is published through it;
    // a reader may at worst see a slightly older time.
    lastActivityTime_.store(now(), std::memory_order_relaxed);
}

void AdminRequestBase::setResultAndStopDispatcher(uint64_t result)
{
    {
        // The first code other than 0 stays: calls with 3 and then 5 leave 3. A call with 0
        // records nothing but still stops the dispatcher. The lock ends with this block, before
        // the dispatcher is stopped, so nothing that stop sets off can wait on it.
        std::lock_guard lock(resultMutex_);
        if (result_ == 0)
            result_ = result;
    }
    dispatcher_->stop();
}

uint64_t AdminRequestBase::result()
{
    // Tasks on any branch may be setting the code, so reading it takes the same lock. 0 means that
    // none was set.
    std::lock_guard lock(resultMutex_);
    return result_;
}

int AdminRequestBase::openFolder(const char* what, OpenedFolder& out) const
{
    const int error = openFolderNoFollow(path_, out.parent, out.name, out.folder);
    if (error != 0) {
        // Gone, not a folder, not a clean path or reached through a symbolic
        // link: nothing is touched.
        QV_LOG("%s: %d %s", what, error, path_.c_str());
    }
    return error;
}

uint64_t AdminRequestBase::resultForUnopenedFolder(int error)
{
    // Only ENOENT reads as "nothing left to do". Every other errno is a refusal, the EINVAL that
    // openFolderToDelete answers for "/" included.
    return error == ENOENT ? 0 : kAdminResultRefused;
}

AdminFolderLinkTable::AdminFolderLinkTable(std::unique_ptr<FileLinkTable> table) : table_(std::move(table)) {}

// Defined here, where FileLinkTable is complete: the header only declares it, and the unique_ptr
// needs the full type to delete the table.
AdminFolderLinkTable::~AdminFolderLinkTable() = default;

std::shared_ptr<FileLinkTableRecord> AdminFolderLinkTable::getOrCreateRecord(const LinkKey& key, bool* outDidExist)
{
    // The look-up and the creation happen under one lock, so two branches that arrive with the
    // same key cannot interleave between them.
    std::lock_guard lock(mutex_);
    return table_->getOrCreateEmptyRecordForKey(key, outDidExist);
}

void AdminFolderLinkTable::discardEmptyRecord(const std::shared_ptr<FileLinkTableRecord>& record, const LinkKey& key)
{
    // A null record means there is nothing to take back, so callers need not check for it.
    if (!record)
        return;
    std::lock_guard lock(mutex_);
    table_->discardEmptyRecord(*record, key);
}

void AdminFolderLinkTable::addFolder(Item* item, std::string_view pathPart1, std::string_view pathPart2)
{
    // Files are dropped without a word, so a task may pass whatever item it met and only folders
    // reach the table.
    if (!item || !item->isDirectory())
        return;
    // The lock is taken before the key is worked out, because that too goes through the shared
    // table.
    std::lock_guard lock(mutex_);
    const LinkKey key = table_->getLinkKeyFromItem(*item);
    // An empty second part takes the one-path form. The overloads that have a single path arrive
    // here as well, through the default argument.
    if (pathPart2.empty())
        table_->addItem(Ref<Item>(item), key, pathPart1, nullptr);
    else
        table_->addItemWithPathParts(Ref<Item>(item), key, pathPart1, pathPart2, nullptr);
}

// ----- Scan -----------------------------------------------------------------------------------------

AdminScanRequest::AdminScanRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize,
                                   bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                   uint64_t maxScannedItems, size_t maxTreeDepth)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount, FileScanConcurrentTask::kRecommendedAttributeBufferSize),
      firmLinks_(std::move(firmLinks)),
      attributeList_(FileScanConcurrentTask::makeAttributeList(supportsPhysicalSize)),
      hardLinks_(std::make_unique<FileHardLinkTable>()),
      maxScannedItems_(maxScannedItems),
      maxTreeDepth_(maxTreeDepth)
{
}

void AdminScanRequest::atomicAddScannedItems(uint64_t count)
{
    // fetch_add answers the count before this batch, so adding `count` gives the total with it.
    // With a bound of 100, a batch of 10 after 90 makes 100 and passes; one more entry makes 101
    // and stops the scan. Several branches may find themselves past the bound, but the exchange
    // lets only the first of them set the result.
    if (scannedItems_.fetch_add(count) + count > maxScannedItems_ && !passedItemBound_.exchange(true))
        setResultAndStopDispatcher(kAdminResultTooLarge);
}

AdminScanRequest::~AdminScanRequest() = default;

// Several ways out send no tree, and `result` is what tells the client why, so a path that returns
// no data has to leave the right code there first.
AdminData AdminScanRequest::startOutResult(uint64_t& result)
{
    result = 0;
    // What the scan reads was there before this: the reply holds its names
    // to that, with the file IDs it read.
    const int64_t scanStartTime = fs::fileStampClockTick();
    OpenedFolder opened;
    if (const int error = openFolder("AdminScanError", opened)) {
        // Nothing has been started at this point, so the code comes from the errno of the walk and
        // not from the tasks.
        result = resultForUnopenedFolder(error);
        return std::nullopt;
    }
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    // The task gets a weak reference, so the request must already be owned by a shared_ptr when
    // this is called, and the task does not keep it alive.
    auto task = FileScanConcurrentTask::createWithFullPath(weak_from_this(), path_.data(), path_.size(), root, true,
                                                           firmLinks_);
    if (!task)
        return std::nullopt;
    // release() gives the descriptor away, so the task works on the very folder the safe walk
    // opened. `opened` keeps the parent, which a scan has no use for.
    task->adoptDirectoryDescriptor(opened.folder.release());
    task->setRelProgressFactor(relProgressFactor_);
    // The lines below read the result and the tree without any further wait, so they rely on this
    // call returning only when the tasks are done.
    dispatcher_->startTasks({task});
    // Asked through its own flag and before the result: if a task had set another code earlier,
    // that one stayed as the first, and result() would not tell that the tree is cut short.
    if (passedItemBound_) {
        QV_LOG("AdminScanError: %s holds more than %llu entries, more than one scan reads; answered without its tree",
               path_.c_str(), static_cast<unsigned long long>(maxScannedItems_));
        result = kAdminResultTooLarge;
        return std::nullopt;
    }
    // `result` alone names the parameter here, so the method needs `this->`. A code other than 0
    // does not hold the tree back; both go out together.
    result = this->result();
    // The folder may go between the walk and the scan; then no data is sent, with the code the
    // tasks left.
    if (task->notFound())
        return std::nullopt;
    // The client reads no deeper tree: it is told why, rather than sent a
    // stream it would drop.
    if (!treeNestsWithin(*root, maxTreeDepth_)) {
        QV_LOG("AdminScanError: %s holds folders nested more than %zu levels deep, deeper than one scan sends; "
               "answered without its tree",
               path_.c_str(), maxTreeDepth_);
        // Replaces whatever code the tasks left, since the missing tree has to be explained by its
        // depth.
        result = kAdminResultTooDeep;
        return std::nullopt;
    }
    // A stopped scan still answers with what it read. Its reply carries the
    // stream in the buffer it is written to: hundreds of megabytes are
    // written once.
    return writeItemStreamFullWithIdentities(*root, scanStartTime, adminwire::kScanReplyRoomAroundData);
}

std::shared_ptr<FileLinkTableRecord> AdminScanRequest::atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                                             bool* outDidExist)
{
    return hardLinks_.getOrCreateRecord(key, outDidExist);
}

void AdminScanRequest::atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                             const char* pathPart2, size_t pathPart2Length)
{
    // The parts come as pointers with lengths and are passed on as views, so they need not end in
    // a null character.
    hardLinks_.addFolder(item, std::string_view(pathPart1, pathPart1Length),
                         std::string_view(pathPart2, pathPart2Length));
}

void AdminScanRequest::atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                                             const std::shared_ptr<FileLinkTableRecord>&)
{
    // The record that the task already holds is not used: addFolder works out the key again and
    // enters the folder under the table's lock.
    hardLinks_.addFolder(item, std::string_view(path, pathLength));
}

uint64_t AdminScanRequest::waitForAdminHelperCompletion(dispatch::Semaphore&)
{
    return kAdminResultNothingDone; // never asked: the helper has no helper
}

std::shared_ptr<AdminHelperProtocol> AdminScanRequest::acquireAdmin(bool* outWasCanceled)
{
    return noAdminHelper(outWasCanceled);
}

// ----- Deletions ------------------------------------------------------------------------------------

int AdminDeletionRequestBase::openFolderToDelete(const char* what, OpenedFolder& out) const
{
    if (const int error = openFolder(what, out))
        return error;
    // Can only be asked after the walk, which fills in the name. The walk itself succeeds for "/",
    // so the error is made here, and the caller turns it into a refusal like any other.
    if (out.name.empty()) {
        QV_LOG("%s: %d %s", what, EINVAL, path_.c_str());
        return EINVAL;
    }
    return 0;
}

void AdminDeletionRequestBase::atomicAddDeletedBytes(uint64_t bytes)
{
    // Bytes that a task reports by itself join the total that removeMeasured feeds, without
    // counting an entry.
    std::lock_guard lock(removedMutex_);
    removed_.bytes += bytes;
}

AdminRemovedSoFar AdminDeletionRequestBase::removedSoFar() const
{
    std::lock_guard lock(removedMutex_);
    return removed_;
}

bool AdminDeletionRequestBase::isTheScannedFolder(const OpenedFolder& opened, const DirectoryItem& names)
{
    const ScannedIdentity identity = ScannedIdentityOf(names);
    fs::FileStat status;
    // A file ID of 0 means the names carry no identity for the root, so there is nothing to
    // compare and the folder passes. Otherwise the open descriptor is examined, not the path, so
    // the answer holds for the object the tasks will work on. A stat that fails counts as a
    // mismatch.
    if (identity.fileID == 0
        || (fs::statOpen(opened.folder.get(), &status) == 0 && MatchesScannedIdentity(status, identity)))
        return true;
    atomicAddFailure(DeletionFailureKind::ChangedSinceScan, path_, DeletionErrorReason(ESTALE));
    return false;
}

bool AdminDeletionRequestBase::isTheCountedEntry(const OpenedFolder& opened)
{
    fs::FileStat status;
    const std::optional<CountedEntry>& counted = consent_.counted;
    // Without a counted entry the folder passes unexamined. With one, a failed stat refuses just
    // as a mismatch does: what cannot be compared is not deleted.
    if (!counted || (fs::statOpen(opened.folder.get(), &status) == 0 && counted->matches(status)))
        return true;
    QV_LOG("Helper left %s alone: not the entry the administrator's question counted", path_.c_str());
    atomicAddFailure(DeletionFailureKind::ChangedSinceScan, path_, DeletionErrorReason(ESTALE));
    return false;
}

namespace {

std::function<void(const std::string& path)>& afterRemovalHook()
{
    // One hook for the whole process, built on first use. No lock guards it, which is why it has
    // to be set before any request runs.
    static std::function<void(const std::string& path)> hook;
    return hook;
}

} // namespace

void AdminDeletionRequestBase::setAfterRemovalHookForTesting(std::function<void(const std::string& path)> hook)
{
    afterRemovalHook() = std::move(hook);
}

// Every removal of the deletion tasks, of files and folders alike, comes through here. The answer
// is 0 when the entry is gone, or the errno that kept it; what is refused before the removal is
// reported here as well.
int AdminDeletionRequestBase::removeMeasured(const DeletionTarget& target, bool isDirectory,
                                             bool* inoutHasUnlockedParentDir)
{
    // A string cannot be built from a null pointer, so a target without a path is reported under
    // an empty one.
    const std::string path = target.path ? target.path : "";
    DeletionEntryMeter meter;
    // Has to come before the removal: afterwards the entry is no longer there to be measured. The
    // two checks below and the freed bytes all rest on this one reading.
    meter.measure(target, supportsPhysicalSize_);
    if (meter.isMountPoint()) {
        atomicAddFailure(DeletionFailureKind::MountPoint, path, "a mount point stays");
        // The errno tells the task that the entry stays, so its parent folder will not become
        // empty either.
        return EBUSY;
    }
    if (meter.isSubstitute(target, isDirectory)) {
        // Another object took the entry's place.
        atomicAddFailure(DeletionFailureKind::ChangedSinceScan, path, DeletionErrorReason(ESTALE));
        return ESTALE;
    }
    int error = RemoveDeletionTarget(target, isDirectory, inoutHasUnlockedParentDir);
    if (error == 0) {
        // freedFiles_ lives as long as the request, so the meter can weigh this removal against
        // earlier ones. It is asked before the lock is taken, which then covers just the two
        // additions.
        const uint64_t freed = meter.freedBytes(freedFiles_);
        std::lock_guard lock(removedMutex_);
        ++removed_.entries;
        removed_.bytes += freed;
    }
    // Runs after an attempt that failed as well, but not for the entries turned away above, which
    // never reached the removal.
    if (afterRemovalHook())
        afterRemovalHook()(path);
    // Gone before its removal (removed or moved away meanwhile): done, and
    // nothing freed by this request.
    if (error == ENOENT)
        error = 0;
    // A folder that keeps something has that entry's own report.
    if (error == 0 || error == ENOTEMPTY)
        return error;
    // A lock root would not lift (one that is all that keeps a user out) is
    // filed at what carries it, as root sees it: the client may not be able
    // to read the flags there.
    std::string locked;
    // The errno gives a first kind, which is then refined for this path; for a lock, `locked`
    // receives the path that carries it. If "/srv/a/b" stays because "/srv/a" is locked, the
    // failure is filed at "/srv/a" and its text names the folder; if the entry itself is locked,
    // the two paths are equal and the shorter text is used.
    const DeletionFailureKind kind = DeletionFailureKindOfRefusal(DeletionFailureKindOfError(error, false), path, &locked);
    if (kind == DeletionFailureKind::Locked)
        atomicAddFailure(kind, locked,
                         locked == path ? std::string("locked (immutable or append-only), and it stays locked")
                                        : "its folder " + locked + " is locked (immutable or append-only), and it stays locked");
    else
        atomicAddFailure(kind, path, DeletionErrorReason(error));
    // The caller gets the plain errno, whatever kind or path the failure was filed under.
    return error;
}

void AdminDeletionRequestBase::atomicAddFailure(DeletionFailureKind kind, const std::string& path,
                                                const std::string& reason)
{
    // The client knows the request's folder: the path below it travels.
    std::string below;
    // With the request's folder "/srv/a", "/srv/a/b/c" becomes "b/c". "/srv/ab" fails the test for
    // the slash, and like the folder itself or a path outside it travels as an empty string. The
    // size is compared first, which keeps the index within the path.
    if (path.size() > path_.size() && path.compare(0, path_.size(), path_) == 0 && path[path_.size()] == '/')
        below = path.substr(path_.size() + 1);
    std::lock_guard lock(failuresMutex_);
    // Past the bound a failure is neither kept nor logged, so a folder full of entries that stay
    // cannot flood the log or the reply. The first ones are those that remain.
    if (failures_.size() >= kAdminMaxDeletionFailures)
        return;
    QV_LOG("AdminDeletionError: %s: %s", path.c_str(), reason.c_str());
    failures_.push_back({uint32_t(kind), std::move(below), reason});
}

std::vector<AdminDeletionFailure> AdminDeletionRequestBase::failures() const
{
    std::lock_guard lock(failuresMutex_);
    return failures_;
}

int AdminDeletionRequestBase::deleteDirectoryAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir, bool)
{
    return removeMeasured(target, true, inoutHasUnlockedParentDir);
}

int AdminDeletionRequestBase::deleteFileAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir, bool)
{
    return removeMeasured(target, false, inoutHasUnlockedParentDir);
}

uint64_t AdminDeletionRequestBase::waitForAdminHelperCompletion(dispatch::Semaphore&)
{
    return kAdminResultNothingDone; // never asked: the helper has no helper
}

std::shared_ptr<AdminHelperProtocol> AdminDeletionRequestBase::acquireAdmin(bool* outWasCanceled)
{
    return noAdminHelper(outWasCanceled);
}

// ----- Model deletion -------------------------------------------------------------------------------

AdminModelDeletionRequest::AdminModelDeletionRequest(std::string path, const AdminData& namesData,
                                                     bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                     double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : AdminDeletionRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                               maxConcurrentTaskCount, 0)
{
    // Done in the body and not in the initializer list: names_ is declared before namesRefusal_,
    // whose default of 0 would then be written after this call and wipe out the refusal code.
    names_ = readNames(namesData, "AdminModelDeletionError", path_, &namesRefusal_);
}

AdminModelDeletionRequest::~AdminModelDeletionRequest() = default;

AdminData AdminModelDeletionRequest::startOutResult(uint64_t& result)
{
    result = 0;
    // Asked before the folder is even opened, so a request whose consent has ended leaves no trace
    // on the disk.
    if (!consentStands()) {
        result = kAdminResultRefused;
        return std::nullopt;
    }
    // readNames sets a code exactly when it returns no tree, so namesRefusal_ is never 0 here.
    if (!names_) {
        result = namesRefusal_;
        return std::nullopt;
    }
    OpenedFolder opened;
    if (const int error = openFolderToDelete("AdminModelDeletionError", opened)) {
        result = resultForUnopenedFolder(error);
        return std::nullopt;
    }
    // Each check files its own failure, and the second is skipped when the first fails, so the
    // client gets one report for the folder and not two.
    if (!isTheScannedFolder(opened, *names_) || !isTheCountedEntry(opened)) {
        result = kAdminResultRefused;
        return std::nullopt;
    }
    // The folder removed at the end is the one the path names, whatever the
    // client called the root of its tree.
    names_->setName(opened.name);
    // shared_from_this() comes from the deletion base and answers a pointer to that, hence the
    // cast. The parent's descriptor goes along because the folder itself is removed at the end, by
    // its name in that parent.
    auto task = FileModelDeletionConcurrentTask::createWithDirectory(
        std::static_pointer_cast<AdminModelDeletionRequest>(shared_from_this()), path_.data(), path_.size(), names_,
        DeletionDirectory::adopt(opened.folder.release()), DeletionDirectory::adopt(opened.parent.release()));
    task->setRelProgressFactor(relProgressFactor_);
    dispatcher_->startTasks({task});
    result = this->result();
    // A stopped deletion still tells what went.
    return writeItemStreamOnlyIsDeletedFlags(*names_);
}

// ----- Scan deletion --------------------------------------------------------------------------------

AdminScanDeletionRequest::AdminScanDeletionRequest(std::string path, FirmLinkNodeRef firmLinks,
                                                   const AdminData& namesData, bool supportsPhysicalSize,
                                                   bool useAbsoluteProgress, double relProgressFactor,
                                                   uint64_t maxConcurrentTaskCount)
    : AdminDeletionRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                               maxConcurrentTaskCount, FileScanDeletionConcurrentTask::kRecommendedAttributeBufferSize),
      firmLinks_(std::move(firmLinks)),
      attributeList_(FileScanDeletionConcurrentTask::makeAttributeList(supportsPhysicalSize)),
      hardLinks_(std::make_unique<FileHardLinkTable>()),
      clones_(std::make_unique<FileCloneTable>())
{
    // No data at all is allowed here: names_ stays null and the refusal 0. Data that was sent has
    // to read whole, and is read in the body for the same reason as in the model deletion.
    if (namesData)
        names_ = readNames(namesData, "AdminScanDeletionError", path_, &namesRefusal_);
}

AdminScanDeletionRequest::~AdminScanDeletionRequest() = default;

AdminData AdminScanDeletionRequest::startOutResult(uint64_t& result)
{
    result = 0;
    if (!consentStands()) {
        result = kAdminResultRefused;
        return std::nullopt;
    }
    // The code is asked and not names_, since a null tree is valid here when no names were sent.
    if (namesRefusal_ != 0) {
        result = namesRefusal_;
        return std::nullopt;
    }
    OpenedFolder opened;
    if (const int error = openFolderToDelete("AdminScanDeletionError", opened)) {
        result = resultForUnopenedFolder(error);
        return std::nullopt;
    }
    // The scanned identity can only be compared when names were sent; the entry that the consent
    // counted is checked either way.
    if ((names_ && !isTheScannedFolder(opened, *names_)) || !isTheCountedEntry(opened)) {
        result = kAdminResultRefused;
        return std::nullopt;
    }
    // The root task removes the folder by its root item's name; the reply's
    // root has an empty name, as the scan's.
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setName(opened.name);
    // Kept beside the task's own reference: it tells afterwards whether the
    // folder is still there.
    const DeletionDirectoryRef folder = DeletionDirectory::adopt(opened.folder.release());
    auto task = FileScanDeletionConcurrentTask::createWithDirectory(
        std::static_pointer_cast<AdminScanDeletionRequest>(shared_from_this()), path_.data(), path_.size(), root,
        folder, DeletionDirectory::adopt(opened.parent.release()), true, firmLinks_);
    // A name the scan knew keeps its kind and identity, or it stays, here as
    // in the application's own rescan; what the scan did not know goes.
    if (names_) {
        names_->setName(opened.name);
        // Has to be set before the tasks start, or they would delete without comparing. The scan's
        // start time is read from the names tree itself.
        task->setScannedModel(names_, ScanStartTimeOfHolder(*names_));
    }
    task->setRelProgressFactor(relProgressFactor_);
    dispatcher_->startTasks({task});
    // Read only after the tasks have run; the code goes out with the survivors or with no data,
    // whichever follows.
    result = this->result();
    // A stop ends the tasks before the folder's own turn: the folder is then
    // still there, with what was not reached yet left out of the reply.
    const bool survived = task->hasSurvived() || (dispatcher_->isStopped() && isStillLinked(*folder));
    if (!survived)
        return std::nullopt;
    root->setName("");
    root->setRestricted(true, true);
    return writeItemStreamFull(*root);
}

std::shared_ptr<FileLinkTableRecord> AdminScanDeletionRequest::atomicGetOrCreateHardLinkRecordForKey(
    const LinkKey& key, bool* outDidExist)
{
    return hardLinks_.getOrCreateRecord(key, outDidExist);
}

void AdminScanDeletionRequest::atomicDiscardEmptyHardLinkRecord(const std::shared_ptr<FileLinkTableRecord>& record,
                                                                const LinkKey& key)
{
    hardLinks_.discardEmptyRecord(record, key);
}

void AdminScanDeletionRequest::atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                                     const char* pathPart2, size_t pathPart2Length)
{
    hardLinks_.addFolder(item, std::string_view(pathPart1, pathPart1Length),
                         std::string_view(pathPart2, pathPart2Length));
}

void AdminScanDeletionRequest::atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                                                     const std::shared_ptr<FileLinkTableRecord>&)
{
    // As in the scan, the record at hand is ignored and the folder is entered under a key worked
    // out anew.
    hardLinks_.addFolder(item, std::string_view(path, pathLength));
}

void AdminScanDeletionRequest::atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                                  const char* pathPart2, size_t pathPart2Length)
{
    // The clone table has the same filter as the link table: addFolder lets only folders through,
    // so a cloned file leaves no entry here.
    clones_.addFolder(item, std::string_view(pathPart1, pathPart1Length),
                      std::string_view(pathPart2, pathPart2Length));
}

void AdminScanDeletionRequest::atomicAddCloneItem(Item* item, const char* path, size_t pathLength,
                                                  const std::shared_ptr<FileLinkTableRecord>&)
{
    clones_.addFolder(item, std::string_view(path, pathLength));
}

} // namespace qv
