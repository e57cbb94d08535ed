#include "cloud/dropbox/CSDropboxDownloadConnection.h"

#include "cloud/dropbox/DropboxApi.h"
#include "platform/core/Assert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qv {

namespace {

// A JSON object or array, nothing otherwise.
std::optional<QJsonValue> parseJson(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return std::nullopt;
}

} // namespace

CSDropboxDownloadConnection::~CSDropboxDownloadConnection() { stop(); }

void CSDropboxDownloadConnection::startWithURL(const QString& url, const QJsonValue& input,
                                               const QString& accessToken, const QString& rootID)
{
    QV_ASSERT(!connection_, "Dropbox download connection is already running");
    if (connection_)
        return;
    QMap<QByteArray, QByteArray> headers = DropboxPathRootHeaders(rootID);
    headers.insert("Dropbox-API-Arg", DropboxHeaderSafeJson(input));
    // A POST without a body, and so without a content type.
    connection_ = std::make_unique<JsonConnection>(url, HttpParams(), kHttpMethodPost, kHttpContentTypeNone,
                                                   DropboxBearerAuthorization(accessToken), headers);
    connection_->setKeepsResponseData(true);
    connection_->setDelegate(this);
    connection_->start();
}

void CSDropboxDownloadConnection::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSDropboxDownloadConnection::connectionDidReceiveData(JsonConnection& connection)
{
    if (&connection == connection_.get() && delegate_)
        delegate_->connectionActivityDidHappen(*this);
}

void CSDropboxDownloadConnection::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                    const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    const QMap<QString, QString> headers = connection.httpHeaders();
    const QByteArray data = connection.responseData();
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    auto* delegate = delegate_;
    if (!delegate)
        return;
    if (status != 200) {
        // The body as JSON, else as text (the connection's reading), none when empty.
        delegate->connectionDidFail(*this, data.isEmpty() ? QJsonValue(QJsonValue::Null) : response, status, headers);
        return;
    }
    std::optional<QJsonValue> metadata;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare(QLatin1String("Dropbox-API-Result"), Qt::CaseInsensitive) == 0)
            metadata = parseJson(it.value().toUtf8());
    if (!metadata) {
        delegate->connectionDidFail(*this, QJsonValue(QJsonValue::Null), status, headers);
        return;
    }
    delegate->connectionDidComplete(*this, *metadata, data);
}

void CSDropboxDownloadConnection::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                             const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (&connection != connection_.get())
        return;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (delegate_)
        delegate_->connectionDidFailWithConnectionError(*this, error);
}

} // namespace qv
