/*
 * Declares the page request and the delegate that hears its outcome. A request is fixed to one
 * folder and one marker, so following a listing means making a new request with the marker just
 * delivered. The folder item and identifier travel with the request, which lets the delegate tell
 * from the request alone where the entries belong.
 */
#pragma once
// One page of a Box folder: "/2.0/folders/<id>/items" (folder "0" for the
// root), up to 1000 entries after the marker, waiting out rate limits
// (CSPagedListingRequest).

#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/box/CSBoxFolderItemsResponseData.h"
#include "cloud/requests/CSPagedListingRequest.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/Ref.h"

#include <memory>
#include <optional>

namespace qv {

class CSBoxFolderItemsRequest;

// Receives the events of a page request. The request passes itself along, so one delegate can
// serve several listings at once.
class CSBoxFolderItemsRequestDelegate {
public:
    virtual ~CSBoxFolderItemsRequestDelegate() = default;
    virtual void folderItemsRequestDidFailWithConnectionError(CSBoxFolderItemsRequest& request,
                                                              const RequestError& error) = 0;
    // No error data for a 200 reply that could not be read.
    virtual void folderItemsRequestDidFailWithErrorData(CSBoxFolderItemsRequest& request,
                                                        const std::optional<CSBoxErrorResponseData>& errorData,
                                                        const QJsonValue& jsonError) = 0;
    // items is never null here, as an unreadable page goes to the error callback. An empty
    // nextMarker means the reply named no further page.
    virtual void folderItemsRequestDidComplete(CSBoxFolderItemsRequest& request,
                                               std::shared_ptr<const CSBoxFolderItemsResponseData> items,
                                               const QString& nextMarker) = 0;
    // Pause and retry are passed on from the paging base and are not outcomes of the page.
    virtual void folderItemsRequestDidPause(CSBoxFolderItemsRequest& request) = 0;
    virtual void folderItemsRequestDidRetry(CSBoxFolderItemsRequest& request) = 0;
};

class CSBoxFolderItemsRequest final : public CSPagedListingRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    // directory: the item the listed entries go into (may be null).
    CSBoxFolderItemsRequest(Ref<DirectoryItem> directory, QString dirID, QString marker,
                            dispatch::Clock& clock = dispatch::Clock::system());

    // Null for the listing a scan starts with; the scan then puts the entries into the builder's
    // topmost directory.
    const Ref<DirectoryItem>& directory() const { return directory_; }
    const QString& dirID() const { return dirID_; }
    const QString& marker() const { return marker_; }
    uint64_t parentTag() const { return 0; } // Box never tags its listings
    CSBoxFolderItemsRequestDelegate* delegate() const { return delegate_; }
    // The pointer is not owned. A delegate that goes away before the request must set null here
    // first.
    void setDelegate(CSBoxFolderItemsRequestDelegate* delegate) { delegate_ = delegate; }

private:
    const char* alreadyRunningText() const override { return "Box files list request connection is already running"; }
    QString pageUrl() const override;
    HttpParams pageParams() const override;
    void logRateLimitWait(double seconds) const override;
    void pageDidArrive(const Reply& reply) override;
    void pageDidFailWithStatus(const Reply& reply) override;
    void pageDidFailWithConnectionError(const RequestError& error, const QByteArray& rawResponseData) override;
    void pageDidPause() override;
    void pageDidRetry() override;

    Ref<DirectoryItem> directory_;
    // Unescaped; empty means the root folder.
    QString dirID_;
    // Where this page starts; empty for the first page of the folder.
    QString marker_;
    CSBoxFolderItemsRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
