#pragma once
// A OneDrive account, or one folder of it, scanned into an item tree: one
// listing per folder, pages chained by next links, each page built as a
// chunk on the builder queue (CSFolderScanRequest). An item finds its folder
// by its parent's identifier: the topmost directory for the scanned folder,
// else the folder met earlier, else a placeholder the folder's own entry
// fills in later. A package is a folder with the package flag.
//
// A whole-drive scan learns the root's identifier from the parent reference
// of any item of a root page (a file as well as a folder, so a root that
// holds only files keeps them); at the end the topmost directory takes over
// the children filed under the root's placeholder.

#include "cloud/onedrive/CSOneDriveFilesListRequest.h"
#include "cloud/onedrive/CSOneDriveItemBuilderCache.h"
#include "cloud/requests/CSFolderScanRequest.h"

namespace qv {

class CSOneDriveScanRequest final : public CSFolderScanRequest, private CSOneDriveFilesListRequestDelegate {
public:
    CSOneDriveScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                          QString clientSecret, QString parentID, uint64_t parentTag, bool isTopmostDirectory,
                          std::shared_ptr<CSScanBuilderProtocol> builder, dispatch::Queue builderQueue,
                          uint64_t totalBytes, dispatch::Clock& clock = dispatch::Clock::system());
    ~CSOneDriveScanRequest() override;

private:
    struct BuildState;

    const char* className() const override { return "CSOneDriveScanRequest"; }
    QString serviceName() const override { return QStringLiteral("OneDrive"); }
    CloudService service() const override { return CloudService::OneDrive; }
    std::unique_ptr<CSPagedListingRequest> makeFirstListing() override;
    void attachListing(CSPagedListingRequest& listing, bool attached) override;
    std::function<void()> makeFinishStep() override;

    void filesListRequestDidFailWithConnectionError(CSOneDriveFilesListRequest& request,
                                                    const RequestError& error) override;
    void filesListRequestDidFailWithErrorData(CSOneDriveFilesListRequest& request,
                                              const std::optional<CSOneDriveErrorResponseData>& errorData,
                                              const QJsonValue& jsonError) override;
    void filesListRequestDidComplete(CSOneDriveFilesListRequest& request,
                                     std::shared_ptr<const CSOneDriveFilesListResponseData> items,
                                     const QString& nextLink) override;
    void filesListRequestDidPause(CSOneDriveFilesListRequest& request) override { listingActivityDidHappen(request); }
    void filesListRequestDidRetry(CSOneDriveFilesListRequest& request) override { listingActivityDidHappen(request); }

    std::shared_ptr<BuildState> buildState_;
};

} // namespace qv
