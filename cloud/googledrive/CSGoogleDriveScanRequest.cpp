/*
 * Scans a whole Drive or one folder: listings run on the main thread, and their pages become a
 * tree of items on the builder queue. Each page goes over as a chunk; its return brings the IDs of
 * folders that need listings of their own, which start the next round. The scan ends when no
 * listing, chunk or about request is outstanding, after a last pass over the tree. A refused token
 * pauses the listings until a new one arrives. stop() raises a generation number, by which results
 * still on their way are recognised and dropped.
 */
#include "cloud/googledrive/CSGoogleDriveScanRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveItemBuilderCache.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/http/JsonValues.h"
#include "cloud/links/CSHardLinksTableProtocol.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CSScanBuilderProtocol.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <algorithm>

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveScanRequest";

} // namespace

// What the builder queue works on. Set up on the main thread before the
// first chunk; from then on touched only on the builder queue, except the
// counted bytes (atomic) and the fixed values.
struct CSGoogleDriveScanRequest::BuildState {
    std::shared_ptr<CSScanBuilderProtocol> builder;
    CSGoogleDriveItemBuilderCache cache;
    // Holds items without a parent in a topmost scan; made when the first such item comes.
    Ref<CloudDirectoryItem> orphanedDir;
    QString parentID;
    uint64_t parentTag = 0;
    bool isTopmostDirectory = false;
    bool insideTrash = false;
    // Raised on the builder queue and read by progressCounter(). Relaxed order is enough, as no
    // other data is read on the strength of this number.
    std::atomic<uint64_t> countedBytes{0};

    bool isWholeDrive() const { return parentID.isEmpty(); }
    void buildItem(const CSGoogleDriveItemInfo& info);
    DirectoryItem* directoryForParentID(const CSGoogleDriveItemInfo& info, const QString& parentID);
    void finish(const QString& aboutRootID);
};

// Builds one copy of the item per parent and puts each copy into its directory. Pages come in no
// fixed order, so a child may precede its folder; the cache joins the two. Folders that need
// listing are noted in the cache and collected when the chunk ends.
void CSGoogleDriveScanRequest::BuildState::buildItem(const CSGoogleDriveItemInfo& info)
{
    CSScanBuilderProtocol& b = *builder;
    // Built from an earlier page with all its parents.
    if (!info.itemID.isEmpty() && b.hardLinks().itemForID(info.itemID))
        return;
    // Such an item was built from an earlier entry, which noted its ID below. The check stands
    // before the loop, so it does not hold back the further copies of the same entry.
    if (info.sharedWithMe && cache.sharedItemExistsForID(info.itemID))
        return;
    // Storage of other services has no need of an ID; everything else is looked up by it later.
    if (info.name.isEmpty() || (!info.isServiceItem && info.itemID.isEmpty()))
        return;

    // Parents [A, B] give two copies. An empty list still gives one, for which value(0) yields an
    // empty parent ID.
    const qsizetype copies = std::max<qsizetype>(1, info.parentIDs.size());
    for (qsizetype i = 0; i < copies; ++i) {
        const QString parentID = info.parentIDs.value(i);
        Ref<Item> copy;
        if (info.isFolder) {
            Ref<CloudDirectoryItem> folder;
            if (i == 0 && !info.isServiceItem) {
                // The folder may already exist as a placeholder made for a child that came first.
                // Taking it over keeps the children it has gathered.
                folder = Ref<CloudDirectoryItem>(cache.findItemForID(info.itemID));
                if (!folder) {
                    folder = b.createDirectoryWithID(info.itemID);
                    cache.addItem(folder, info.itemID);
                }
                // A whole-drive listing returns every owned item already;
                // only shared folders and the folders of a folder scan need
                // listings of their own.
                if (parentTag != kCloudItemTagTrash && (info.sharedWithMe || !isWholeDrive()) &&
                    (!info.trashed || insideTrash))
                    cache.addLevelDirID(info.itemID, info.sharedWithMe);
            } else {
                // Copies after the first are separate directories outside the cache, so children
                // found by this ID go to the first copy.
                folder = b.createDirectoryWithID(info.itemID);
            }
            copy = folder;
        } else {
            Ref<CloudFileItem> file = info.isServiceItem ? b.createFileWithTag(kCloudItemTagOtherServiceStorage)
                                                         : b.createFileWithID(info.itemID);
            b.updateFileSizeInBytes(*file, info.size);
            b.updateFileDownloadable(*file, info.downloadable);
            b.updateFileModTime(*file, info.modTime);
            // A file in several folders counts once.
            if (i == 0)
                countedBytes.fetch_add(info.size, std::memory_order_relaxed);
            copy = file;
        }
        if (copies > 1) {
            // The link table is also what the check at the top of this method asks, so the same
            // item in a later page is not built again.
            b.updateItemIsHardLink(*copy, true);
            b.hardLinks().addItem(copy, info.itemID);
        }
        // A placeholder was made with nothing but its ID and gets its name and flags here.
        b.updateItemName(*copy, info.name);
        if (info.readOnly)
            b.updateItemIsReadOnly(*copy, true);
        if (info.trashed) {
            b.updateItemIsTrashed(*copy, true);
            // Kept for finish(), which moves trashed items once the whole tree is known.
            cache.addTrashedItem(copy);
        }
        if (info.sharedWithMe) {
            b.updateItemSharedWithMe(*copy, true);
            cache.addSharedItemForID(info.itemID);
        }
        // A folder taken from the cache may have its place already and keeps it. With no directory
        // to go to, the item stays outside the tree.
        if (!b.parentDirectoryOfItem(*copy))
            if (DirectoryItem* directory = directoryForParentID(info, parentID))
                b.addItemToDirectory(copy, *directory);
    }
}

// Finds where a copy belongs. A parent ID leads to the topmost directory, a known folder or a new
// placeholder. Without one, service storage goes to the topmost directory and other items go to
// the shared folder, if this scan has one; otherwise the result is null.
DirectoryItem* CSGoogleDriveScanRequest::BuildState::directoryForParentID(const CSGoogleDriveItemInfo& info,
                                                                          const QString& parentID)
{
    CSScanBuilderProtocol& b = *builder;
    DirectoryItem& topmost = b.topmostDirectory();
    if (!parentID.isEmpty()) {
        // The parameter hides the member of the same name, hence this->. In a whole-drive scan the
        // member is empty and cannot match, so children of the Drive root gather in a placeholder
        // with the root's ID, which finish() empties into the topmost directory.
        if (parentID == this->parentID)
            return &topmost;
        if (CloudDirectoryItem* known = cache.findItemForID(parentID))
            return known;
        // The folder has not come yet: its place is held until it does.
        Ref<CloudDirectoryItem> placeholder = b.createDirectoryWithID(parentID);
        // Entered at once, so that further children of this folder find the same placeholder and
        // the folder's own entry later takes it over.
        cache.addItem(placeholder, parentID);
        return placeholder.get();
    }
    if (info.isServiceItem)
        return &topmost;
    if (isTopmostDirectory) {
        if (!orphanedDir) {
            orphanedDir = b.createDirectoryWithTag(kCloudItemTagSharedWithMe);
            b.updateItemName(*orphanedDir, CSGoogleDriveText("CSGoogleDrive", "CSGoogleDrive_SharedWithMe"));
            b.updateItemIsReadOnly(*orphanedDir, true);
            b.addItemToDirectory(orphanedDir, topmost);
        }
        return orphanedDir.get();
    }
    if (topmost.tag() == kCloudItemTagSharedWithMe)
        return &topmost;
    return nullptr;
}

// Completes the tree after the last chunk. The order matters: the root's children move in first,
// then trashed items find their place, and links, sizes and sorting follow when nothing moves any
// more.
void CSGoogleDriveScanRequest::BuildState::finish(const QString& aboutRootID)
{
    CSScanBuilderProtocol& b = *builder;
    DirectoryItem& topmost = b.topmostDirectory();
    // The root is unknown to the cache when no listed item named it as a parent or was the root
    // itself; then there is nothing to import.
    if (isWholeDrive() && !aboutRootID.isEmpty())
        if (CloudDirectoryItem* root = cache.findItemForID(aboutRootID); root && root != &topmost)
            topmost.importChildItemsFromDirectory(root);

    Ref<CloudDirectoryItem> newTrash;
    DirectoryItem* trash = nullptr;
    if (isTopmostDirectory) {
        // A topmost scan gets a trash directory even when nothing is trashed. It joins the tree
        // after the moves below.
        newTrash = b.createDirectoryWithTag(kCloudItemTagTrash);
        b.updateItemName(*newTrash, CSGoogleDriveText("CSGoogleDrive", "CSGoogleDrive_Trash"));
        b.updateItemIsReadOnly(*newTrash, true);
        trash = newTrash.get();
    } else if (topmost.tag() == kCloudItemTagTrash) {
        trash = &topmost;
    }
    if (!insideTrash) {
        // A trashed item inside a trashed folder stays where it is; the
        // outermost trashed item moves.
        for (const Ref<Item>& item : cache.trashedItems()) {
            // The test reads the parent's trashed flag. For a trashed folder F holding a trashed
            // file a, F moves and a stays in F, whichever of the two comes first in the list.
            DirectoryItem* parent = b.parentDirectoryOfItem(*item);
            if (parent && b.isItemTrashed(*parent))
                continue;
            if (parent == trash)
                continue;
            // The list's reference keeps the item alive between leaving its old directory and
            // entering the trash. Where the scan has no trash directory, the item simply leaves
            // the tree.
            b.removeItem(*item);
            if (trash)
                b.addItemToDirectory(item, *trash);
        }
    }
    // Needs a loop of its own: clearing flags during the moves would make a trashed parent look
    // ordinary and pull its trashed children out of it.
    for (const Ref<Item>& item : cache.trashedItems())
        b.updateItemIsTrashed(*item, false);
    if (newTrash)
        b.addItemToDirectory(newTrash, topmost);

    b.hardLinks().pruneForTopmostDirectory(&topmost);
    // Sizes come before sorting, which orders by them.
    b.calculateSizeInBytesRecursively();
    b.sortChildItemsBySizeRecursively();
}

CSGoogleDriveScanRequest::CSGoogleDriveScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials,
                                                   QString clientId, QString clientSecret, QString parentID,
                                                   uint64_t parentTag, bool isTopmostDirectory, bool insideTrash,
                                                   std::shared_ptr<CSScanBuilderProtocol> builder,
                                                   dispatch::Queue builderQueue, uint64_t totalBytes,
                                                   dispatch::Clock& clock)
    : credentials_(std::move(credentials)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      parentID_(std::move(parentID)),
      parentTag_(parentTag),
      insideTrash_(insideTrash),
      itemBuilderQueue_(std::move(builderQueue)),
      build_(std::make_shared<BuildState>()),
      isTopmostDirectory_(isTopmostDirectory),
      progressCounter_(std::make_unique<AbsoluteProgressCounter>(totalBytes)),
      clock_(clock)
{
    // The builder's side gets its own copies of these values, so work on the builder queue does
    // not have to reach into the request.
    build_->builder = std::move(builder);
    build_->parentID = parentID_;
    build_->parentTag = parentTag_;
    build_->isTopmostDirectory = isTopmostDirectory_;
    build_->insideTrash = insideTrash_;
    if (credentials_) {
        currAccessToken_ = credentials_->accessToken();
        currRefreshToken_ = credentials_->refreshToken();
    }
}

// Chunks still queued share ownership of the build state and finish on it; their weak pointer to
// the request then leads nowhere.
CSGoogleDriveScanRequest::~CSGoogleDriveScanRequest() { stop(); }

const AbsoluteProgressCounter* CSGoogleDriveScanRequest::progressCounter() const
{
    // Brings the counter up to the bytes built so far: with 500 counted and 300 shown it adds 200.
    // The comparison keeps the unsigned difference from wrapping and the counter from running
    // backwards.
    const uint64_t counted = build_->countedBytes.load(std::memory_order_relaxed);
    const uint64_t shown = progressCounter_->absoluteProgressCount();
    if (counted > shown)
        progressCounter_->atomicallyUpdateAbsoluteProgressWithIncrement(counted - shown);
    return progressCounter_.get();
}

// Replaces the counter object, so a pointer taken from progressCounter() before this call must not
// be used afterwards.
void CSGoogleDriveScanRequest::setTotalBytes(uint64_t totalBytes)
{
    // The new counter catches up with the bytes counted so far on its first read.
    progressCounter_ = std::make_unique<AbsoluteProgressCounter>(totalBytes);
}

void CSGoogleDriveScanRequest::start()
{
    const bool busy = !filesListRequests_.empty() || !filesListRequestsQueue_.empty() ||
                      itemBuilderPendingRequestCount_ > 0 || running_;
    QV_ASSERT(!busy, "Google Drive scan request's files list request is already running");
    if (busy)
        return;
    running_ = true;
    finishing_ = false;
    paused_ = false;
    ++generation_;
    // An empty list of folders asks for the whole drive, where a folder scan names its one folder.
    buildFilesListRequest(parentID_.isEmpty() ? QStringList() : QStringList{parentID_}, QString());
    runPendingFilesListRequest();
    feedFilesListRequestFromQueue();
    // Only the whole drive has a root to import and other services' storage.
    if (parentID_.isEmpty() && parentTag_ == kCloudItemTagNone)
        startAboutRequest();
    else
        hasAbout_ = true;
}

// Ends the scan without telling the delegate. Requests lose their delegate before they are
// stopped, so stopping them calls nothing back here.
void CSGoogleDriveScanRequest::stop()
{
    // Chunks on the builder queue cannot be recalled. Their results carry the old number and are
    // dropped on arrival, which is why the pending count can go straight to zero below.
    ++generation_;
    running_ = false;
    for (std::vector<ListingRef>* list : {&filesListRequests_, &filesListRequestsQueue_}) {
        for (ListingRef& request : *list) {
            request->setDelegate(nullptr);
            request->stop();
        }
        list->clear();
    }
    filesListPendingDirIDs_.reset();
    filesListPendingPageToken_.clear();
    itemBuilderPendingRequestCount_ = 0;
    CSGoogleDriveDropRequest(aboutRequest_);
    CSGoogleDriveDropRequest(refreshTokenRequest_);
}

// ---- listings

void CSGoogleDriveScanRequest::buildFilesListRequest(const QStringList& dirIDs, const QString& pageToken)
{
    if (dirIDs.size() > kMaxDirIDsPerListing) {
        // Each piece fits the limit, so the recursion goes one level deep. With twice the limit
        // plus one ID there are three pieces: the first two are sent on as their successor
        // arrives, and the last stays pending.
        for (qsizetype first = 0; first < dirIDs.size(); first += kMaxDirIDsPerListing)
            buildFilesListRequest(dirIDs.mid(first, kMaxDirIDsPerListing), pageToken);
        return;
    }
    // Folders found together share one listing (up to the limit); a listing
    // with a page token stands alone.
    const bool merges = !dirIDs.isEmpty() && filesListPendingDirIDs_ && !filesListPendingDirIDs_->isEmpty() &&
                        pageToken.isEmpty() && filesListPendingPageToken_.isEmpty() &&
                        filesListPendingDirIDs_->size() + dirIDs.size() <= kMaxDirIDsPerListing;
    // There is a single pending place, so a waiting listing that cannot be merged must leave
    // before the new one takes it.
    if (!merges)
        runPendingFilesListRequest();
    // No value means that nothing waits, while an empty list is a waiting listing of the whole
    // drive. The two must not be confused.
    if (!filesListPendingDirIDs_)
        filesListPendingDirIDs_ = QStringList();
    filesListPendingDirIDs_->append(dirIDs);
    filesListPendingPageToken_ = pageToken;
}

void CSGoogleDriveScanRequest::runPendingFilesListRequest()
{
    // The exchanges below empty the pending place in the same step that builds the request, so the
    // next folders start a fresh listing.
    if (!filesListPendingDirIDs_)
        return;
    auto request = std::make_unique<CSGoogleDriveFilesListRequest>(
        *std::exchange(filesListPendingDirIDs_, std::nullopt), parentTag_, isTopmostDirectory_,
        std::exchange(filesListPendingPageToken_, QString()), clock_);
    // While paused, or with all places taken, the request waits in the queue until
    // feedFilesListRequestFromQueue() starts it.
    if (!paused_ && filesListRequests_.size() < kMaxRunningListings) {
        filesListRequests_.push_back(std::move(request));
        startListing(*filesListRequests_.back());
    } else {
        filesListRequestsQueue_.push_back(std::move(request));
    }
}

void CSGoogleDriveScanRequest::feedFilesListRequestFromQueue()
{
    // While paused the token is known to be refused: the queue waits for the
    // new one.
    while (!paused_ && !filesListRequestsQueue_.empty() && filesListRequests_.size() < kMaxRunningListings) {
        // Taken from the back, so the newest listing runs first. The tree does not depend on this
        // order, since placeholders stand in for folders not seen yet.
        filesListRequests_.push_back(std::move(filesListRequestsQueue_.back()));
        filesListRequestsQueue_.pop_back();
        startListing(*filesListRequests_.back());
    }
}

// A set delegate also marks a listing as started; resumeListings() relies on that to tell paused
// ones apart.
void CSGoogleDriveScanRequest::startListing(CSGoogleDriveFilesListRequest& request)
{
    request.setDelegate(this);
    request.startWithAccessToken(currAccessToken_);
}

// Paused listings stay in the running list and keep their places there. A second call while paused
// changes nothing more, so failures arriving close together may both come through here.
void CSGoogleDriveScanRequest::pauseListings()
{
    for (ListingRef& request : filesListRequests_) {
        request->setDelegate(nullptr);
        request->stop();
    }
    paused_ = true;
}

void CSGoogleDriveScanRequest::resumeListings()
{
    paused_ = false;
    for (ListingRef& request : filesListRequests_) {
        // Still has its delegate, so it was not paused and must not be started twice.
        if (request->delegate())
            continue;
        startListing(*request);
    }
    feedFilesListRequestFromQueue();
}

// Gives one string per queued listing, such as "a,b" for a listing of two folders. Running and
// pending listings are not included.
QStringList CSGoogleDriveScanRequest::queuedListingDirIDs() const
{
    QStringList queued;
    for (const ListingRef& request : filesListRequestsQueue_)
        queued.append(request->dirIDs().join(QLatin1Char(',')));
    return queued;
}

// Compares addresses, so a callback from a request no longer in the list finds nothing and is
// ignored by the callers.
std::optional<size_t> CSGoogleDriveScanRequest::runningIndexOf(const CSGoogleDriveFilesListRequest& request) const
{
    for (size_t i = 0; i < filesListRequests_.size(); ++i)
        if (filesListRequests_[i].get() == &request)
            return i;
    return std::nullopt;
}

// Takes the finished listing off the running list, prepares its next page and hands the items to
// the builder. No check for the end is needed here, because the chunk counts as pending and its
// return makes that check.
void CSGoogleDriveScanRequest::filesListRequestDidComplete(
    CSGoogleDriveFilesListRequest& request, std::shared_ptr<const CSGoogleDriveFilesListResponseData> items,
    const QString& nextPageToken)
{
    const std::optional<size_t> index = runningIndexOf(request);
    if (!index || !running_)
        return;
    // The request is the caller: it goes when this call ends.
    ListingRef finished = std::move(filesListRequests_[*index]);
    filesListRequests_.erase(filesListRequests_.begin() + std::ptrdiff_t(*index));
    finished->setDelegate(nullptr);
    reportActivity();
    // The delegate may have stopped the scan during the activity report.
    if (!running_)
        return;
    // The next page is asked for with the same folder IDs, so all pages of a listing share this
    // key. It is empty for the whole drive.
    const QString listingKey = finished->dirIDs().join(QLatin1Char('\n'));
    if (!nextPageToken.isEmpty()) {
        const CSListingMarkers::Step step = markers_.follow(listingKey, nextPageToken);
        if (step != CSListingMarkers::Step::Follow) {
            // A refused page token ends the scan before this page reaches the builder. The message
            // names the folders, or "/" for the whole drive.
            const QString folder =
                finished->dirIDs().isEmpty() ? QStringLiteral("/") : finished->dirIDs().join(QStringLiteral(", "));
            failWithError(CSListingMarkers::error("CSGoogleDriveScanRequest", QStringLiteral("Google Drive"), folder,
                                                  step),
                          kCSErrorTypeService);
            return;
        }
        // Waits as pending until runPendingFilesListRequest() below; its page token keeps folders
        // found meanwhile from being merged into it.
        buildFilesListRequest(finished->dirIDs(), nextPageToken);
    } else {
        markers_.finish(listingKey);
    }
    handChunkToBuilder(std::move(items));
    runPendingFilesListRequest();
    feedFilesListRequestFromQueue();
}

void CSGoogleDriveScanRequest::filesListRequestDidFailWithConnectionError(CSGoogleDriveFilesListRequest& request,
                                                                          const RequestError& error)
{
    const std::optional<size_t> index = runningIndexOf(request);
    if (!index || !running_)
        return;
    // Held to the end of this call, because stop() inside failWithError() clears the list while
    // the request is still calling.
    ListingRef finished = std::move(filesListRequests_[*index]);
    filesListRequests_.erase(filesListRequests_.begin() + std::ptrdiff_t(*index));
    finished->setDelegate(nullptr);
    reportActivity();
    if (running_)
        failWithError(error, CSErrorTypeForConnectionFailure(error));
}

void CSGoogleDriveScanRequest::filesListRequestDidFailWithErrorData(
    CSGoogleDriveFilesListRequest& request, const std::optional<CSGoogleDriveErrorResponseData>& errorData,
    const QJsonValue& response)
{
    if (!runningIndexOf(request) || !running_)
        return;
    // The failed request stays in the running list, paused with the rest, so
    // a refreshed token starts it again.
    pauseListings();
    reportActivity();
    if (running_)
        handleErrorData(errorData, response, lastRefreshedTokenForFiles_, &request);
}

// ---- the builder queue

void CSGoogleDriveScanRequest::handChunkToBuilder(std::shared_ptr<const CSGoogleDriveItemEnumerator> chunk)
{
    // Counted on the main thread before the work is queued, so finishIfDone() cannot see a gap
    // between a finished listing and its chunk.
    ++itemBuilderPendingRequestCount_;
    std::shared_ptr<BuildState> state = build_;
    // The request must be owned by a shared_ptr: without one the weak pointer is empty, no chunk
    // reports back and the scan does not end.
    std::weak_ptr<CSGoogleDriveScanRequest> weakSelf = weak_from_this();
    const uint64_t generation = generation_;
    itemBuilderQueue_.async([state, chunk = std::move(chunk), weakSelf, generation] {
        chunk->enumerateItemsWithBlock([&](const CSGoogleDriveItemInfo& info) {
            state->buildItem(info);
            return false;
        });
        QStringList levelDirIDs;
        QStringList sharedLevelDirIDs;
        // Collected here because the cache belongs to the builder queue; the main thread gets
        // copies of the lists.
        state->cache.resetLevelDirIDs(&levelDirIDs, &sharedLevelDirIDs);
        dispatch::Queue::main().async([weakSelf, generation, levelDirIDs, sharedLevelDirIDs] {
            // Locked on the main queue rather than the builder queue, so this work cannot make the
            // builder queue the one to destroy the request.
            const std::shared_ptr<CSGoogleDriveScanRequest> self = weakSelf.lock();
            if (self && self->generation_ == generation)
                self->chunkDidReturn(levelDirIDs, sharedLevelDirIDs);
        });
    });
}

void CSGoogleDriveScanRequest::chunkDidReturn(const QStringList& levelDirIDs, const QStringList& sharedLevelDirIDs)
{
    if (!running_)
        return;
    if (itemBuilderPendingRequestCount_ > 0)
        --itemBuilderPendingRequestCount_;
    // The check is essential: an empty list would ask for a listing of the whole drive.
    if (!levelDirIDs.isEmpty())
        buildFilesListRequest(levelDirIDs, QString());
    for (const QString& dirID : sharedLevelDirIDs) {
        // Sends off what is pending before each shared folder, so that these are not merged:
        // shared folders s1 and s2 become two listings.
        runPendingFilesListRequest();
        buildFilesListRequest({dirID}, QString());
    }
    runPendingFilesListRequest();
    feedFilesListRequestFromQueue();
    // Comes after the new listings are in place; earlier, the lists could look empty and the scan
    // would end with folders unread.
    finishIfDone();
}

// Called whenever something outstanding ends, and passes when nothing is running, queued, pending
// or being built and the about data is settled.
void CSGoogleDriveScanRequest::finishIfDone()
{
    if (!running_ || finishing_ || itemBuilderPendingRequestCount_ > 0 || !hasAbout_ || !filesListRequests_.empty() ||
        !filesListRequestsQueue_.empty() || filesListPendingDirIDs_)
        return;
    // Keeps a later call from queuing the last pass a second time while this one is on its way.
    finishing_ = true;
    std::shared_ptr<BuildState> state = build_;
    std::weak_ptr<CSGoogleDriveScanRequest> weakSelf = weak_from_this();
    const uint64_t generation = generation_;
    itemBuilderQueue_.async([state, rootID = aboutRootID_, weakSelf, generation] {
        state->finish(rootID);
        dispatch::Queue::main().async([weakSelf, generation] {
            const std::shared_ptr<CSGoogleDriveScanRequest> self = weakSelf.lock();
            if (!self || self->generation_ != generation || !self->running_)
                return;
            // Cleared before the delegate is told, so that the delegate can start the request
            // again from its callback.
            self->running_ = false;
            if (CSScanRequestDelegate* delegate = self->delegate_)
                delegate->scanRequestDidComplete(*self);
        });
    });
}

// ---- about

void CSGoogleDriveScanRequest::startAboutRequest()
{
    // Replaces a request that may still be out, as happens after a token refresh.
    CSGoogleDriveDropRequest(aboutRequest_);
    aboutRequest_ = std::make_unique<CSGoogleDriveAboutRequest>(currAccessToken_);
    aboutRequest_->setDelegate(this);
    aboutRequest_->start();
}

void CSGoogleDriveScanRequest::aboutRequestDidComplete(CSGoogleDriveAboutRequest& request,
                                                       const CSGoogleDriveAboutResponseData& data)
{
    if (&request != aboutRequest_.get() || !running_)
        return;
    std::unique_ptr<CSGoogleDriveAboutRequest> finished = std::move(aboutRequest_);
    finished->setDelegate(nullptr);
    hasAbout_ = true;
    aboutRootID_ = data.rootFolderID;
    // Storage of other services travels to the builder like a page of files. The chunk counts as
    // pending, so the call below returns at once and the chunk's return tries again. Without such
    // data that call may well end the scan, if the listings were done first.
    if (data.quotaBytesByService)
        handChunkToBuilder(data.quotaBytesByService);
    finishIfDone();
}

void CSGoogleDriveScanRequest::aboutRequestDidFailWithErrorData(
    CSGoogleDriveAboutRequest& request, const std::optional<CSGoogleDriveErrorResponseData>& errorData,
    const QJsonValue& response)
{
    if (&request != aboutRequest_.get() || !running_)
        return;
    std::unique_ptr<CSGoogleDriveAboutRequest> finished = std::move(aboutRequest_);
    finished->setDelegate(nullptr);
    // hasAbout_ stays false, which holds the scan open and makes a refreshed token start the about
    // request again.
    handleErrorData(errorData, response, lastRefreshedTokenForAbout_, nullptr);
}

void CSGoogleDriveScanRequest::aboutRequestDidFailWithConnectionError(CSGoogleDriveAboutRequest& request,
                                                                      const RequestError& error)
{
    if (&request != aboutRequest_.get() || !running_)
        return;
    std::unique_ptr<CSGoogleDriveAboutRequest> finished = std::move(aboutRequest_);
    finished->setDelegate(nullptr);
    failWithError(error, CSErrorTypeForConnectionFailure(error));
}

// ---- tokens and failures

void CSGoogleDriveScanRequest::handleErrorData(const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                               const QJsonValue& response,
                                               std::optional<dispatch::TimePoint>& lastRefresh,
                                               const void* connection)
{
    if (errorData && errorData->isAuthError()) {
        const dispatch::TimePoint now = clock_.now();
        // Listings and the about request each keep their own time. When both are refused over one
        // expired token, the second failure is still within its allowance and joins the refresh
        // under way. If a refresh is not allowed yet, the error ends the scan as an authorization
        // failure.
        if (CSGoogleDriveMayRefreshToken(lastRefresh, now)) {
            QV_LOG("Google Drive scan request has detected invalid access token, will try to refresh");
            lastRefresh = now;
            // Needed when the about request was the one refused: the listings use the same token
            // and must wait for the new one too.
            pauseListings();
            if (!refreshTokenRequest_)
                startRefreshTokenRequest();
            return;
        }
    }
    // Without an error object the failure counts as a service error, since nothing tells more
    // about its cause.
    const uint64_t errorType = !errorData                            ? kCSErrorTypeService
                               : errorData->isAuthError()            ? kCSErrorTypeAuthorization
                               : errorData->isInternalServerError() ? kCSErrorTypeInternalServer
                                                                     : kCSErrorTypeService;
    failWithError({kCSGoogleDriveScanRequestErrorDomain, 2,
                   CSGoogleDriveText(kTable, "CSGoogleDriveScanRequest_ServerError",
                                     {QString::asprintf("%p", connection), JsonDescribeValue(response)})
                       .toStdString()},
                  errorType);
}

void CSGoogleDriveScanRequest::startRefreshTokenRequest()
{
    refreshTokenRequest_ =
        CSGoogleDriveAuthRequest::makeRefreshTokenRequest(currRefreshToken_, clientId_, clientSecret_);
    refreshTokenRequest_->setDelegate(this);
    refreshTokenRequest_->start();
}

void CSGoogleDriveScanRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request,
                                                             const QString& accessToken, uint64_t tokenType,
                                                             double expiresIn, const QString& refreshToken,
                                                             const QString& scope)
{
    (void)tokenType;
    (void)expiresIn;
    (void)scope;
    if (&request != refreshTokenRequest_.get() || !running_)
        return;
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    reportActivity();
    if (!running_)
        return;
    currAccessToken_ = accessToken;
    // A reply may leave the refresh token out; the one in use then stays valid for the next
    // refresh.
    if (!refreshToken.isEmpty())
        currRefreshToken_ = refreshToken;
    if (CSScanRequestDelegate* delegate = delegate_) {
        delegate->scanRequestDidReauthorize(*this, std::make_shared<CSAccessTokenCredentials>(accessToken,
                                                                                              refreshToken));
        if (!running_)
            return;
    }
    // Comes after the new token is stored, because startListing() reads it from there.
    resumeListings();
    // An about request still out carries the old token and is replaced by one with the new.
    if (!hasAbout_)
        startAboutRequest();
}

void CSGoogleDriveScanRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request,
                                                                  const RequestError& error,
                                                                  const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || !running_)
        return;
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    // The OAuth error code decides whether the user's authorization is at fault; a failure without
    // such a code is treated as a connection problem.
    failWithError(error, CSIsAuthorizationErrorCode(oa2ErrorCode) ? kCSErrorTypeAuthorization
                                                                  : kCSErrorTypeConnection);
}

void CSGoogleDriveScanRequest::failWithError(const RequestError& error, uint64_t errorType)
{
    // Stops first, so the delegate finds the request idle and may start it again. Callers must
    // leave the scan's state alone after this returns.
    stop();
    if (CSScanRequestDelegate* delegate = delegate_)
        delegate->scanRequestDidFail(*this, error, errorType);
}

// The delegate may call stop() from here, so callers with more to do check running_ afterwards.
void CSGoogleDriveScanRequest::reportActivity()
{
    if (CSScanRequestDelegate* delegate = delegate_)
        delegate->scanRequestActivityDidHappen(*this);
}

} // namespace qv
