#pragma once
// A Box account, or one folder of it, scanned into an item tree: one listing
// per folder ("/2.0/folders/<id>/items", 1000 entries a page, chained by
// markers), each page built as a chunk on the builder queue under the folder
// item its listing was made for (CSFolderScanRequest). Entries of other
// owners count 0 bytes; entries the user may not delete are read-only.

#include "cloud/box/CSBoxFolderItemsRequest.h"
#include "cloud/requests/CSFolderScanRequest.h"

namespace qv {

class CSBoxScanRequest final : public CSFolderScanRequest, private CSBoxFolderItemsRequestDelegate {
public:
    // accountID: the account's user identifier (tells its entries from others').
    CSBoxScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString accountID, QString clientId,
                     QString clientSecret, QString parentID, uint64_t parentTag, bool isTopmostDirectory,
                     std::shared_ptr<CSScanBuilderProtocol> builder, dispatch::Queue builderQueue,
                     uint64_t totalBytes, dispatch::Clock& clock = dispatch::Clock::system());
    ~CSBoxScanRequest() override;

    const QString& accountID() const { return accountID_; }

private:
    struct BuildState;

    const char* className() const override { return "CSBoxScanRequest"; }
    QString serviceName() const override { return QStringLiteral("Box"); }
    CloudService service() const override { return CloudService::Box; }
    std::unique_ptr<CSPagedListingRequest> makeFirstListing() override;
    void attachListing(CSPagedListingRequest& listing, bool attached) override;

    void folderItemsRequestDidFailWithConnectionError(CSBoxFolderItemsRequest& request,
                                                      const RequestError& error) override;
    void folderItemsRequestDidFailWithErrorData(CSBoxFolderItemsRequest& request,
                                                const std::optional<CSBoxErrorResponseData>& errorData,
                                                const QJsonValue& jsonError) override;
    void folderItemsRequestDidComplete(CSBoxFolderItemsRequest& request,
                                       std::shared_ptr<const CSBoxFolderItemsResponseData> items,
                                       const QString& nextMarker) override;
    void folderItemsRequestDidPause(CSBoxFolderItemsRequest& request) override { listingActivityDidHappen(request); }
    void folderItemsRequestDidRetry(CSBoxFolderItemsRequest& request) override { listingActivityDidHappen(request); }

    QString accountID_;
    std::shared_ptr<BuildState> buildState_;
};

} // namespace qv
