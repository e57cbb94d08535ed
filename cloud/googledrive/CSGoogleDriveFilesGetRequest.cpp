/*
 * Fetches the content of one Drive item over a single connection held in a slot.
 * startWithCredentials chooses the address and parameters from downloadable_, then hands the
 * connection to the slot with this object as its listener. The completion and failure callbacks
 * first take the connection back out of the slot and go on only if they got it, so one run leads
 * to at most one outcome, and none once the delegate is cleared.
 */
#include "cloud/googledrive/CSGoogleDriveFilesGetRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "platform/core/Assert.h"

namespace qv {

CSGoogleDriveFilesGetRequest::CSGoogleDriveFilesGetRequest(QString itemID, bool downloadable)
    : itemID_(std::move(itemID)), downloadable_(downloadable)
{
}

CSGoogleDriveFilesGetRequest::~CSGoogleDriveFilesGetRequest() = default;

bool CSGoogleDriveFilesGetRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    // The cast gives null both for missing credentials and for another kind, so one check covers
    // the two cases.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    QV_ASSERT(tokens, "Google Drive files get/export request requires access token credentials");
    QV_ASSERT(!connection_.isRunning(), "Google Drive files get/export request connection is already running");
    if (!tokens || connection_.isRunning())
        return false;
    QString path = QStringLiteral("/drive/v3/files/") + HttpPercentEscape(itemID_);
    HttpParams params;
    if (downloadable_) {
        params.insert(QStringLiteral("alt"), QStringLiteral("media"));
    } else {
        path += QStringLiteral("/export");
        params.insert(QStringLiteral("mimeType"), QStringLiteral("application/pdf"));
    }
    auto connection = std::make_unique<JsonConnection>(CSGoogleDriveApiUrl(path), params, kHttpMethodGet,
                                                       kHttpContentTypeNone, CSGoogleDriveBearer(tokens->accessToken()));
    // The completion callback hands out the raw bytes through responseData(), not the parsed JSON,
    // so they must be kept from the start.
    connection->setKeepsResponseData(true);
    connection_.start(std::move(connection), this);
    return true;
}

void CSGoogleDriveFilesGetRequest::connectionDidReceiveData(JsonConnection& connection)
{
    if (&connection == connection_.get() && delegate_)
        delegate_->filesGetRequestActivityDidHappen(*this);
}

void CSGoogleDriveFilesGetRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                     const QJsonValue& response)
{
    // Owning the connection here keeps it alive to the end of the callback: the status and the
    // bytes passed to the delegate are still read from it. Null means the slot gave nothing up,
    // and the report is dropped.
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (!finished || !delegate_)
        return;
    const int status = connection.httpStatusCode();
    if (status == 200) {
        delegate_->filesGetRequestDidComplete(*this, finished->responseData(),
                                              downloadable_ ? QString() : QStringLiteral("pdf"));
        return;
    }
    delegate_->filesGetRequestDidFail(*this, status, CSGoogleDriveErrorResponseData::dataWithJsonResponse(response),
                                      response);
}

void CSGoogleDriveFilesGetRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                              const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (finished && delegate_)
        delegate_->filesGetRequestDidFailWithConnectionError(*this, error);
}

} // namespace qv
