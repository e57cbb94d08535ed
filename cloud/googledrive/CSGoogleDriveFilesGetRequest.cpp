#include "cloud/googledrive/CSGoogleDriveFilesGetRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "platform/core/Assert.h"

namespace qv {

CSGoogleDriveFilesGetRequest::CSGoogleDriveFilesGetRequest(QString itemID, bool downloadable)
    : itemID_(std::move(itemID)), downloadable_(downloadable)
{
}

CSGoogleDriveFilesGetRequest::~CSGoogleDriveFilesGetRequest() { stop(); }

bool CSGoogleDriveFilesGetRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    QV_ASSERT(tokens, "Google Drive files get/export request requires access token credentials");
    QV_ASSERT(!connection_, "Google Drive files get/export request connection is already running");
    if (!tokens || connection_)
        return false;
    QString path = QStringLiteral("/drive/v3/files/") + HttpPercentEscape(itemID_);
    HttpParams params;
    if (downloadable_) {
        params.insert(QStringLiteral("alt"), QStringLiteral("media"));
    } else {
        path += QStringLiteral("/export");
        params.insert(QStringLiteral("mimeType"), QStringLiteral("application/pdf"));
    }
    connection_ = std::make_unique<JsonConnection>(CSGoogleDriveApiUrl(path), params, kHttpMethodGet,
                                                   kHttpContentTypeNone, CSGoogleDriveBearer(tokens->accessToken()));
    connection_->setKeepsResponseData(true);
    connection_->setDelegate(this);
    connection_->start();
    return true;
}

void CSGoogleDriveFilesGetRequest::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSGoogleDriveFilesGetRequest::connectionDidReceiveData(JsonConnection& connection)
{
    if (&connection == connection_.get() && delegate_)
        delegate_->filesGetRequestActivityDidHappen(*this);
}

void CSGoogleDriveFilesGetRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                     const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (!delegate_)
        return;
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
    if (&connection != connection_.get())
        return;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (delegate_)
        delegate_->filesGetRequestDidFailWithConnectionError(*this, error);
}

} // namespace qv
