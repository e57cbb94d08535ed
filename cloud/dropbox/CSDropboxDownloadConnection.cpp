#include "cloud/dropbox/CSDropboxDownloadConnection.h"

#include "cloud/CloudTexts.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/Assert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qv {

namespace {

constexpr const char* kConnectionErrorDomain = "JsonConnectionError";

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
    QV_ASSERT(!running_, "Dropbox download connection is already running");
    if (running_)
        return;
    running_ = true;
    ++run_;
    responseData_.clear();

    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.host().isEmpty()) {
        failLater({kConnectionErrorDomain, kJsonConnectionErrorBadRequest,
                   cloudText("JsonConnection", "JsonConnection_BadRequest").toStdString()});
        return;
    }
    if (!JsonConnectionAllowsUrl(target)) {
        failLater({kConnectionErrorDomain, kJsonConnectionErrorInsecureUrl,
                   cloudText("JsonConnection", "JsonConnection_InsecureUrl").toStdString()});
        return;
    }

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(JsonConnection::kTransferTimeoutMs);
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", DropboxBearerAuthorization(accessToken).toUtf8());
    request.setRawHeader("Dropbox-API-Arg", DropboxHeaderSafeJson(input));
    const auto pathRoot = DropboxPathRootHeaders(rootID);
    for (auto it = pathRoot.cbegin(); it != pathRoot.cend(); ++it)
        request.setRawHeader(it.key(), it.value());

    // No body, and so no content type made up for one.
    QNetworkReply* reply = JsonConnection::networkAccessManager().sendCustomRequest(request, "POST");
    reply_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != reply_)
            return;
        responseData_.clear(); // a new response starts a new body
        if (delegate_)
            delegate_->connectionActivityDidHappen(*this);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != reply_)
            return;
        responseData_ += reply->readAll();
        if (delegate_)
            delegate_->connectionActivityDidHappen(*this);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == reply_)
            finished(reply);
    });
}

void CSDropboxDownloadConnection::finished(QNetworkReply* reply)
{
    responseData_ += reply->readAll();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() || statusAttribute.toInt() <= 0) {
        const RequestError error{kConnectionErrorDomain, kJsonConnectionErrorTransport,
                                 reply->errorString().toStdString()};
        stop();
        if (auto* delegate = delegate_)
            delegate->connectionDidFailWithConnectionError(*this, error); // last: may destroy us
        return;
    }
    const int status = statusAttribute.toInt();
    QMap<QString, QString> headers;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    const bool hasResult = reply->hasRawHeader("Dropbox-API-Result");
    const QByteArray result = reply->rawHeader("Dropbox-API-Result");
    const QByteArray data = std::exchange(responseData_, {});
    stop();
    auto* delegate = delegate_;
    if (!delegate)
        return;
    if (status != 200) {
        QJsonValue error(QJsonValue::Null);
        if (const auto json = parseJson(data))
            error = *json;
        else if (!data.isEmpty())
            error = QString::fromUtf8(data);
        delegate->connectionDidFail(*this, error, status, headers);
        return;
    }
    const auto metadata = hasResult ? parseJson(result) : std::nullopt;
    if (!metadata) {
        delegate->connectionDidFail(*this, QJsonValue(QJsonValue::Null), status, headers);
        return;
    }
    delegate->connectionDidComplete(*this, *metadata, data);
}

void CSDropboxDownloadConnection::failLater(const RequestError& error)
{
    const uint64_t run = run_;
    QMetaObject::invokeMethod(
        this,
        [this, run, error] {
            if (!running_ || run != run_)
                return;
            stop();
            if (auto* delegate = delegate_)
                delegate->connectionDidFailWithConnectionError(*this, error);
        },
        Qt::QueuedConnection);
}

void CSDropboxDownloadConnection::stop()
{
    if (reply_) {
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    responseData_.clear();
    if (running_)
        ++run_;
    running_ = false;
}

} // namespace qv
