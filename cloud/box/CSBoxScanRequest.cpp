/*
 * Scans a Box folder tree by listing folders page by page. A page that arrives is first checked
 * and its successor prepared, then a build step creates its items on the builder queue, and the
 * function this step returns starts a listing for each folder found. State shared between build
 * steps lives in its own object, apart from the request, and belongs to that queue once the scan
 * runs.
 */
#include "cloud/box/CSBoxScanRequest.h"

#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/links/CSHardLinksTableProtocol.h"

#include <QSet>

#include <vector>

namespace qv {

// Touched on the builder queue only: the folders the chunk being built found.
struct CSBoxScanRequest::BuildState {
    // Copies of what a build step needs, so that it doesn't have to reach into the request from
    // the builder queue.
    std::shared_ptr<CSScanBuilderProtocol> builder;
    std::shared_ptr<CSScanProgress> progress;
    QString accountID;
    // The two lists run in parallel: index i is the same folder in both, so they must be filled
    // and emptied together.
    std::vector<Ref<DirectoryItem>> levelDirs;
    std::vector<QString> levelDirIDs;
    // Every item built: a listing that names one again (a repeated or
    // overlapping page) adds no copy.
    QSet<QString> builtIDs;
};

CSBoxScanRequest::CSBoxScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString accountID,
                                   QString clientId, QString clientSecret, QString parentID, uint64_t parentTag,
                                   bool isTopmostDirectory, std::shared_ptr<CSScanBuilderProtocol> builder,
                                   dispatch::Queue builderQueue, uint64_t totalBytes, dispatch::Clock& clock)
    : CSFolderScanRequest({std::move(credentials), std::move(clientId), std::move(clientSecret), std::move(parentID),
                           parentTag, isTopmostDirectory, std::move(builder), std::move(builderQueue), totalBytes},
                          clock),
      accountID_(std::move(accountID)),
      buildState_(std::make_shared<BuildState>())
{
    // The parameters builder and accountID were moved from above, so the values are read back from
    // the base and the member. The this-> is needed because the parameter hides the method.
    buildState_->builder = this->builder();
    buildState_->progress = progress();
    buildState_->accountID = accountID_;
}

CSBoxScanRequest::~CSBoxScanRequest()
{
    // Stopping here and not in the base destructor matters because overrides of this class, such
    // as attachListing, can no longer be reached from there.
    stop();
}

std::unique_ptr<CSPagedListingRequest> CSBoxScanRequest::makeFirstListing()
{
    // No folder item: the chunk goes into the builder's topmost directory.
    return std::make_unique<CSBoxFolderItemsRequest>(Ref<DirectoryItem>(), parentID(), QString(), clock());
}

void CSBoxScanRequest::attachListing(CSPagedListingRequest& listing, bool attached)
{
    // The cast holds because every listing this class makes is a CSBoxFolderItemsRequest.
    static_cast<CSBoxFolderItemsRequest&>(listing).setDelegate(attached ? this : nullptr);
}

void CSBoxScanRequest::folderItemsRequestDidFailWithConnectionError(CSBoxFolderItemsRequest& request,
                                                                    const RequestError& error)
{
    listingDidFailWithConnectionError(request, error);
}

void CSBoxScanRequest::folderItemsRequestDidFailWithErrorData(CSBoxFolderItemsRequest& request,
                                                              const std::optional<CSBoxErrorResponseData>& errorData,
                                                              const QJsonValue& jsonError)
{
    // Null error data stands for a page that came with success but could not be read.
    listingDidFailWithErrorData(request, errorData ? &*errorData : nullptr, jsonError);
}

void CSBoxScanRequest::folderItemsRequestDidComplete(CSBoxFolderItemsRequest& request,
                                                     std::shared_ptr<const CSBoxFolderItemsResponseData> items,
                                                     const QString& nextMarker)
{
    // A listing the scan no longer runs may still deliver; its page is dropped before it can add
    // items.
    if (!isRunningListing(request))
        return;
    std::unique_ptr<CSPagedListingRequest> nextPage;
    const QString folder = request.directory() ? QString::fromStdString(request.directory()->name()) : request.dirID();
    // The next page keeps the folder item and identifier and changes only the marker. When
    // followPage answers false this page is not built.
    if (!followPage(request, request.dirID(), nextMarker, folder, [&] {
            return std::make_unique<CSBoxFolderItemsRequest>(request.directory(), request.dirID(), nextMarker, clock());
        }, nextPage))
        return;

    // On the builder queue only state, items and directory are used. The captured this is merely
    // handed on to the returned function, as the scan may be gone by the time the step runs.
    auto build = [this, state = buildState_, items = std::move(items), directory = request.directory()] {
        CSScanBuilderProtocol& builder = *state->builder;
        DirectoryItem& parent = directory ? *directory : builder.topmostDirectory();
        uint64_t bytes = 0;
        items->enumerateItemsWithAccountID(state->accountID, [&](const CSBoxScannedItem& entry) {
            // Skips entries without a name or identifier and those already known. If a page names
            // "7" twice, the first adds it to builtIDs and the second is passed over, so its size
            // counts once. Returning false goes on to the next entry.
            if (entry.name.isEmpty() || entry.itemID.isEmpty() || builder.hardLinks().itemForID(entry.itemID) ||
                state->builtIDs.contains(entry.itemID))
                return false;
            state->builtIDs.insert(entry.itemID);
            Ref<Item> item;
            if (entry.isFolder) {
                Ref<CloudDirectoryItem> folder = builder.createDirectoryWithID(entry.itemID);
                state->levelDirs.push_back(folder);
                state->levelDirIDs.push_back(entry.itemID);
                item = folder;
            } else {
                Ref<CloudFileItem> file = builder.createFileWithID(entry.itemID);
                builder.updateFileSizeInBytes(*file, entry.size);
                builder.updateFileModTime(*file, entry.modTime);
                // Only files add to the sum, and another owner's file adds 0: with 100 bytes of
                // one's own and 250 of someone else's, bytes grows by 100.
                bytes += entry.size;
                item = file;
            }
            builder.updateItemName(*item, entry.name);
            if (entry.isReadOnly)
                builder.updateItemIsReadOnly(*item, true);
            // Added last, so the parent receives an item that has its name, size and read-only
            // mark already.
            builder.addItemToDirectory(item, parent);
            return false;
        });
        // Progress moves once for the page, not per entry.
        state->progress->add(bytes);
        // Back on the main thread (only while the scan lives): list the folders found.
        return std::function<void()>([this, dirs = std::exchange(state->levelDirs, {}),
                                      ids = std::exchange(state->levelDirIDs, {})] {
            // Each folder starts at its first page, with an empty marker, and carries its item so
            // that its entries land inside it.
            for (size_t i = 0; i < dirs.size(); ++i)
                startListing(std::make_unique<CSBoxFolderItemsRequest>(dirs[i], ids[i], QString(), clock()));
        });
    };
    listingDidArrive(request, std::move(nextPage), std::move(build));
}

} // namespace qv
