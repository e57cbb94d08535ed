/*
 * Turns pages of folder listings into items of the builder's tree and feeds the folders found on
 * them back in as new listings. The first listing asks for the scanned folder; each page that
 * arrives may open its next page, then is handed on as a build step, which files the items and
 * returns a second step that starts one listing per new folder. The build steps and the finish
 * step share one BuildState, so an item can be matched with a folder met on an earlier page. The
 * finish step must run after every build step, since it moves children they filed.
 */
#include "cloud/onedrive/CSOneDriveScanRequest.h"

#include <QSet>

#include "cloud/links/CSHardLinksTableProtocol.h"
#include "cloud/onedrive/CSOneDriveAuthRequest.h"

namespace qv {

// Touched on the builder queue only.
struct CSOneDriveScanRequest::BuildState {
    std::shared_ptr<CSScanBuilderProtocol> builder;
    std::shared_ptr<CSScanProgress> progress;
    QString parentID;
    bool isTopmostDirectory = false;
    CSOneDriveItemBuilderCache itemBuilderCache;
    QString aboutRootID; // the drive root's identifier, once a root page named it
    // Every item built: a listing that names one again (a repeated or
    // overlapping page) adds no copy.
    QSet<QString> builtIDs;

    // The folder an item without one goes into.
    DirectoryItem& parentFor(const QString& parentItemID)
    {
        // A whole-drive scan has an empty parentID, so the root's own identifier doesn't match
        // here and its children go to a placeholder until the finish step.
        if (parentItemID.isEmpty() || (!parentID.isEmpty() && parentID == parentItemID))
            return builder->topmostDirectory();
        if (Ref<CloudDirectoryItem> known = itemBuilderCache.findItemForID(parentItemID))
            return *known;
        // The placeholder is cached under its identifier so that siblings share it and the
        // folder's own entry finds it. If file F names parent P before P is listed, F goes into a
        // nameless P, which is named and attached once P's entry arrives.
        Ref<CloudDirectoryItem> placeholder = builder->createDirectoryWithID(parentItemID);
        itemBuilderCache.addItem(placeholder, parentItemID);
        return *placeholder;
    }
};

CSOneDriveScanRequest::CSOneDriveScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                                             QString clientSecret, QString parentID, uint64_t parentTag,
                                             bool isTopmostDirectory, std::shared_ptr<CSScanBuilderProtocol> builder,
                                             dispatch::Queue builderQueue, uint64_t totalBytes,
                                             dispatch::Clock& clock)
    : CSFolderScanRequest({std::move(credentials), std::move(clientId), std::move(clientSecret), std::move(parentID),
                           parentTag, isTopmostDirectory, std::move(builder), std::move(builderQueue), totalBytes},
                          clock),
      buildState_(std::make_shared<BuildState>())
{
    // The constructor's parameters have been moved into the base and hide the accessors of the
    // same name, so the values are read back through this->.
    buildState_->builder = this->builder();
    buildState_->progress = progress();
    buildState_->parentID = this->parentID();
    buildState_->isTopmostDirectory = this->isTopmostDirectory();
}

CSOneDriveScanRequest::~CSOneDriveScanRequest()
{
    // Called here as well because, once the base destructor runs, virtual calls no longer reach
    // this class's overrides, attachListing among them.
    stop();
}

std::unique_ptr<CSPagedListingRequest> CSOneDriveScanRequest::makeFirstListing()
{
    // An empty link asks for the first page. For a whole drive parentID() is empty too, which
    // later marks the page as a root page.
    return std::make_unique<CSOneDriveFilesListRequest>(parentID(), parentTag(), QString(), clock());
}

void CSOneDriveScanRequest::attachListing(CSPagedListingRequest& listing, bool attached)
{
    // The cast relies on every listing this class creates being a CSOneDriveFilesListRequest.
    static_cast<CSOneDriveFilesListRequest&>(listing).setDelegate(attached ? this : nullptr);
}

std::function<void()> CSOneDriveScanRequest::makeFinishStep()
{
    // Captures the shared state rather than this, so the step itself needs nothing from the
    // request.
    return [state = buildState_] {
        // A whole drive files the root's children under the root's
        // placeholder; they belong directly under the topmost directory.
        if (!state->isTopmostDirectory || !state->parentID.isEmpty() || state->aboutRootID.isEmpty())
            return;
        // Without a placeholder for the root nothing was filed under it, and there is nothing to
        // move.
        if (Ref<CloudDirectoryItem> root = state->itemBuilderCache.findItemForID(state->aboutRootID))
            state->builder->topmostDirectory().importChildItemsFromDirectory(root.get());
    };
}

void CSOneDriveScanRequest::filesListRequestDidFailWithConnectionError(CSOneDriveFilesListRequest& request,
                                                                       const RequestError& error)
{
    listingDidFailWithConnectionError(request, error);
}

void CSOneDriveScanRequest::filesListRequestDidFailWithErrorData(
    CSOneDriveFilesListRequest& request, const std::optional<CSOneDriveErrorResponseData>& errorData,
    const QJsonValue& jsonError)
{
    // The pointer refers into errorData and is valid only as long as that reference; null means
    // the reply held no parsed error.
    listingDidFailWithErrorData(request, errorData ? &*errorData : nullptr, jsonError);
}

void CSOneDriveScanRequest::filesListRequestDidComplete(CSOneDriveFilesListRequest& request,
                                                        std::shared_ptr<const CSOneDriveFilesListResponseData> items,
                                                        const QString& nextLink)
{
    // A report from a listing that is no longer running is dropped before it can add items or open
    // pages.
    if (!isRunningListing(request))
        return;
    std::unique_ptr<CSPagedListingRequest> nextPage;
    const QString folder = request.dirID().isEmpty() ? parentID() : request.dirID();
    // The next page keeps the same dirID, so later pages of the root still count as root pages. On
    // false, nothing of this page is built.
    if (!followPage(request, request.dirID(), nextLink, folder, [&] {
            return std::make_unique<CSOneDriveFilesListRequest>(request.dirID(), parentTag(), nextLink, clock());
        }, nextPage))
        return;

    const bool isRootChunk = request.dirID().isEmpty();
    // The step holds its own references to the page and the state, so the data outlives the
    // listing that delivered it.
    auto build = [this, state = buildState_, items = std::move(items), isRootChunk] {
        CSScanBuilderProtocol& builder = *state->builder;
        uint64_t bytes = 0;
        items->enumerateItemsWithBlock([&](const CSOneDriveScannedItem& entry) {
            // An entry skipped here adds no bytes and no folder to list, so a folder repeated on
            // an overlapping page is not listed twice on that account.
            if (entry.name.isEmpty() || entry.itemID.isEmpty() || builder.hardLinks().itemForID(entry.itemID) ||
                state->builtIDs.contains(entry.itemID))
                return false;
            state->builtIDs.insert(entry.itemID);
            // Any item of a root page names the root, a file as well as a folder.
            if (state->aboutRootID.isEmpty() && isRootChunk && state->isTopmostDirectory)
                state->aboutRootID = entry.parentID;
            Ref<Item> item;
            if (entry.isFolder) {
                // A hit is a placeholder made earlier for a child; reusing it keeps the children
                // already filed in it.
                Ref<CloudDirectoryItem> folder = state->itemBuilderCache.findItemForID(entry.itemID);
                if (!folder) {
                    folder = builder.createDirectoryWithID(entry.itemID);
                    state->itemBuilderCache.addItem(folder, entry.itemID);
                }
                state->itemBuilderCache.addLevelDirID(entry.itemID);
                builder.updateDirPackage(*folder, entry.isPackage);
                item = folder;
            } else {
                Ref<CloudFileItem> file = builder.createFileWithID(entry.itemID);
                builder.updateFileSizeInBytes(*file, entry.size);
                builder.updateFileModTime(*file, entry.modTime);
                bytes += entry.size;
                item = file;
            }
            builder.updateItemName(*item, entry.name);
            if (entry.isReadOnly)
                builder.updateItemIsReadOnly(*item, true);
            // An item that already has a parent stays where it is.
            if (!builder.parentDirectoryOfItem(*item))
                builder.addItemToDirectory(item, state->parentFor(entry.parentID));
            return false;
        });
        // Only file sizes count: a page with a folder and files of 100 and 50 bytes adds 150.
        state->progress->add(bytes);
        // The identifiers are taken out of the cache now, while the build step runs, so the
        // returned step reads only its own copy and the next page starts with an empty list.
        return std::function<void()>([this, ids = state->itemBuilderCache.resetLevelDirIDs().value_or(QStringList())] {
            for (const QString& id : ids)
                startListing(std::make_unique<CSOneDriveFilesListRequest>(id, parentTag(), QString(), clock()));
        });
    };
    listingDidArrive(request, std::move(nextPage), std::move(build));
}

} // namespace qv
