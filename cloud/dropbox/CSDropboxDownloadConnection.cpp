/*
 * Sends a content call through the JSON endpoint base and turns what comes back into one of the
 * delegate's endings. A reply is complete when its status is 200 and its result header parses; any
 * other reply goes to connectionDidFail, and a failure without a reply to
 * connectionDidFailWithConnectionError. The delegate is looked up at each event, so clearing it
 * silences the connection without stopping the transfer.
 */
#include "cloud/dropbox/CSDropboxDownloadConnection.h"

#include "cloud/dropbox/DropboxApi.h"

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
    QMap<QByteArray, QByteArray> headers = DropboxPathRootHeaders(rootID);
    headers.insert("Dropbox-API-Arg", DropboxHeaderSafeJson(input));
    // A POST without a body, and so without a content type.
    startConnection("Dropbox download connection is already running", url, HttpParams(), kHttpMethodPost,
                    kHttpContentTypeNone, accessToken, headers);
}

void CSDropboxDownloadConnection::stop()
{
    stopConnection();
}

void CSDropboxDownloadConnection::endpointActivityDidHappen()
{
    if (delegate_)
        delegate_->connectionActivityDidHappen(*this);
}

void CSDropboxDownloadConnection::endpointDidReply(const Reply& reply)
{
    // The delegate may destroy this connection inside an ending, so each path below makes one
    // delegate call and touches no member after it.
    auto* delegate = delegate_;
    if (!delegate)
        return;
    if (reply.status != 200) {
        // The body as JSON, else as text (the connection's reading), none when empty.
        delegate->connectionDidFail(*this, reply.rawData.isEmpty() ? QJsonValue(QJsonValue::Null) : reply.response,
                                    reply.status, reply.headers);
        return;
    }
    std::optional<QJsonValue> metadata;
    // The map's own lookup minds case but HTTP header names do not, hence the walk over all the
    // keys. Should two keys differ only in case, the last in the map's order decides, even when
    // its value does not parse.
    for (auto it = reply.headers.cbegin(); it != reply.headers.cend(); ++it)
        if (it.key().compare(QLatin1String("Dropbox-API-Result"), Qt::CaseInsensitive) == 0)
            metadata = parseJson(it.value().toUtf8());
    if (!metadata) {
        delegate->connectionDidFail(*this, QJsonValue(QJsonValue::Null), reply.status, reply.headers);
        return;
    }
    delegate->connectionDidComplete(*this, *metadata, reply.rawData);
}

void CSDropboxDownloadConnection::endpointDidFail(const RequestError& error, const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (delegate_)
        delegate_->connectionDidFailWithConnectionError(*this, error);
}

} // namespace qv
