/*
 * Removes one item from the user's Drive in one or two calls. The first call removes a parent, a
 * permission or the file itself; where it was the user's access that had to go, a second call
 * reads the file to see whether it is still reachable. Both calls use the same connection slot and
 * come back to the same callbacks, with checkingAccess_ telling which of them was answered. Each
 * run that is not stopped or dropped ends in one report to the delegate: complete, kept, server
 * error or connection error.
 */
#include "cloud/googledrive/CSGoogleDriveFilesDeleteRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveFilesDeleteRequest";

// An ID as one path segment: it cannot add segments or a query.
QString pathSegment(const QString& id)
{
    return HttpPercentEscape(id);
}

} // namespace

CSGoogleDriveFilesDeleteRequest::CSGoogleDriveFilesDeleteRequest(uint64_t requestTag, QString itemID,
                                                                 QString parentID, bool multiParent,
                                                                 bool sharedWithMe, QString permissionID)
    : itemID_(std::move(itemID)),
      sharedWithMe_(sharedWithMe),
      permissionID_(std::move(permissionID)),
      parentID_(std::move(parentID)),
      multiParent_(multiParent),
      requestTag_(requestTag)
{
}

CSGoogleDriveFilesDeleteRequest::~CSGoogleDriveFilesDeleteRequest() = default;

// The parent case is tested first and so wins over sharing. For item A, parent P and permission U
// the forms are files/A with removeParents=P, files/A/permissions/U, and plain files/A.
QString CSGoogleDriveFilesDeleteRequest::requestUrl() const
{
    QString url = CSGoogleDriveApiUrl(QStringLiteral("/drive/v3/files/") + pathSegment(itemID_));
    if (removesParent()) {
        HttpParams params;
        params.insert(QStringLiteral("removeParents"), parentID_);
        return HttpUrlStringWithQueryParams(url, params);
    }
    if (sharedWithMe_)
        url += QStringLiteral("/permissions/") + pathSegment(permissionID_);
    return url;
}

uint64_t CSGoogleDriveFilesDeleteRequest::requestMethod() const
{
    // Must follow the same condition as requestUrl(): Drive takes removeParents as an update of
    // the file, while DELETE on the file's own address deletes the file for good.
    return removesParent() ? kHttpMethodPatch : kHttpMethodDelete;
}

void CSGoogleDriveFilesDeleteRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    QV_ASSERT(!connection_.isRunning(), "Google Drive files/delete request connection is already running");
    if (connection_.isRunning())
        return;
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    // Kept in a member because the access check sends a second call with the same token.
    // Credentials of another kind give an empty token, and the call is still sent.
    accessToken_ = tokens ? tokens->accessToken() : QString();
    // A connection that dropped during an access check leaves this set, so a new start has to
    // clear it or the reply to the delete would be read as the check's.
    checkingAccess_ = false;
    // The user's own permission is known from the last summary; without it
    // there is nothing to remove, and the check says whether the item stays.
    if (removesAccess() && permissionID_.isEmpty()) {
        keptReasonKey_ = QStringLiteral("CSGoogleDriveFilesDeleteRequest_NoPermissionID");
        startAccessCheck();
        return;
    }
    connection_.start(std::make_unique<JsonConnection>(requestUrl(), HttpParams(), requestMethod(),
                                                       kHttpContentTypeNone, CSGoogleDriveBearer(accessToken_)),
                      this);
}

// Reads the file while asking for its ID only, as the status is all that matters. keptReasonKey_
// must be set beforehand, since it names the text reported if the item is still there.
void CSGoogleDriveFilesDeleteRequest::startAccessCheck()
{
    checkingAccess_ = true;
    HttpParams params;
    params.insert(QStringLiteral("fields"), QStringLiteral("id"));
    connection_.start(std::make_unique<JsonConnection>(
                          HttpUrlStringWithQueryParams(
                              CSGoogleDriveApiUrl(QStringLiteral("/drive/v3/files/") + pathSegment(itemID_)), params),
                          HttpParams(), kHttpMethodGet, kHttpContentTypeNone, CSGoogleDriveBearer(accessToken_)),
                      this);
}

// A 404 means the item is gone for this user and counts as deleted; a 200 means it is still
// reachable and is reported as kept. Anything else, such as 401 or 500, leaves the question open
// and is reported as a failure, and a new start then begins with the removal again. The caller has
// already made sure that delegate_ is set.
void CSGoogleDriveFilesDeleteRequest::accessCheckDidComplete(int status, const QJsonValue& response, double waitTime)
{
    checkingAccess_ = false;
    if (status == 404) {
        delegate_->filesDeleteRequestDidComplete(*this);
    } else if (status == 200) {
        delegate_->filesDeleteRequestDidKeepItem(*this, CSGoogleDriveText(kTable, keptReasonKey_.toUtf8().constData()));
    } else {
        delegate_->filesDeleteRequestDidFailWithErrorData(
            *this, CSGoogleDriveErrorResponseData::dataWithJsonResponse(response), waitTime);
    }
}

void CSGoogleDriveFilesDeleteRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                        const QJsonValue& response)
{
    // The local owns the connection until the method returns, which keeps the status and headers
    // readable below and frees the slot for the access check. A stale connection gives null and is
    // ignored.
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (!finished || !delegate_)
        return;
    const int status = connection.httpStatusCode();
    const double waitTime = double(HttpRetryAfterFromHeaders(connection.httpHeaders()));
    if (checkingAccess_) {
        accessCheckDidComplete(status, response, waitTime);
        return;
    }
    // The user's permission names a direct grant only: access through a
    // group, the domain or a link stays after its removal (204) or answers
    // 404. Only files.get tells whether the item is gone for the user.
    if (removesAccess() && (status == 200 || status == 204 || status == 404)) {
        keptReasonKey_ = QStringLiteral("CSGoogleDriveFilesDeleteRequest_StillShared");
        startAccessCheck();
        return;
    }
    // Here a 404 is a failure, not a success: for an item of the user's own or a removed parent it
    // goes out with its error data, and the delegate decides what it means.
    if (status == 200 || status == 204)
        delegate_->filesDeleteRequestDidComplete(*this);
    else
        delegate_->filesDeleteRequestDidFailWithErrorData(
            *this, CSGoogleDriveErrorResponseData::dataWithJsonResponse(response), waitTime);
}

void CSGoogleDriveFilesDeleteRequest::connectionDidFailWithError(JsonConnection& connection,
                                                                 const RequestError& error,
                                                                 const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    // Serves the removal and the access check alike, so a connection dropped during the check is
    // reported as a connection error even though the removal may already have taken effect.
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (finished && delegate_)
        delegate_->filesDeleteRequestDidFailWithConnectionError(
            *this, CSGoogleDriveConnectionError(kCSGoogleDriveFilesDeleteRequestErrorDomain, kTable,
                                                "CSGoogleDriveFilesDeleteRequest_ConnectionError", error));
}

} // namespace qv
