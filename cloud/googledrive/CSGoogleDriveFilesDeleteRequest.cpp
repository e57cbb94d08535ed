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

CSGoogleDriveFilesDeleteRequest::~CSGoogleDriveFilesDeleteRequest() { stop(); }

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
    return removesParent() ? kHttpMethodPatch : kHttpMethodDelete;
}

void CSGoogleDriveFilesDeleteRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    QV_ASSERT(!connection_, "Google Drive files/delete request connection is already running");
    if (connection_)
        return;
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    const QString accessToken = tokens ? tokens->accessToken() : QString();
    connection_ = std::make_unique<JsonConnection>(requestUrl(), HttpParams(), requestMethod(), kHttpContentTypeNone,
                                                   CSGoogleDriveBearer(accessToken));
    connection_->setDelegate(this);
    connection_->start();
}

void CSGoogleDriveFilesDeleteRequest::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSGoogleDriveFilesDeleteRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                        const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    const double waitTime = double(HttpRetryAfterFromHeaders(connection.httpHeaders()));
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (!delegate_)
        return;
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
    if (&connection != connection_.get())
        return;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (delegate_)
        delegate_->filesDeleteRequestDidFailWithConnectionError(
            *this, {kCSGoogleDriveFilesDeleteRequestErrorDomain, 1,
                    CSGoogleDriveText(kTable, "CSGoogleDriveFilesDeleteRequest_ConnectionError",
                                      {QString::fromStdString(error.message)})
                        .toStdString(),
                    error.failureReason});
}

} // namespace qv
