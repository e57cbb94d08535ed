/*
 * Runs one HTTP exchange from request to delegate call. start() checks the request and hands it to
 * send(), whose reply signals gather the body in responseData_. replyFinished() then either goes
 * round again through followRedirect() and send(), or parses the body and completes. Failures
 * found before sending are queued by failLater(), so the delegate is not called from inside
 * start(). Each ending calls stop() first and the delegate last, because the delegate may destroy
 * the connection or start it again.
 */
#include "cloud/http/JsonConnection.h"

#include "cloud/CloudTexts.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/core/WebAddress.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace qv {

namespace {

constexpr const char* kErrorDomain = "JsonConnectionError";

QString text(const char* key)
{
    return cloudText("JsonConnection", key);
}

// Compares scheme, host and port, with a missing port counted as the scheme's default: an https
// URL without a port matches the same host with port 443, but not with 8443.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(a.scheme() == "https" ? 443 : 80) ==
                                                                        b.port(b.scheme() == "https" ? 443 : 80);
}

// Only an object or an array counts as JSON here. A bare 42 comes back as the string "42", and an
// empty body as an empty string.
QJsonValue parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return document.object();
        if (document.isArray())
            return document.array();
    }
    // Stateless makes a sequence cut off at the end of the data an error instead of waiting for
    // more input. hasError() means something only after the conversion to QString has run.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString string = decoder(data);
    if (decoder.hasError())
        return QJsonValue(QJsonValue::Null);
    return string;
}

} // namespace

// The reason text identifies the failure after a request has wrapped it in its own domain and
// code; domain and code identify the connection's own error.
bool JsonConnectionReplyWasTooLarge(const RequestError& error)
{
    return error.failureReason == kJsonConnectionReplyTooLargeReason ||
           (error.domain == kErrorDomain && error.code == kJsonConnectionErrorTooLarge);
}

// Asked for the first URL in start() and again for every redirect target.
bool JsonConnectionAllowsUrl(const QUrl& url)
{
    return url.isValid() && IsSecureOrLoopbackWebAddress(url.scheme().toStdString(), url.host().toStdString());
}

JsonConnection::JsonConnection(QString url, HttpParams params, uint64_t httpMethod, uint64_t httpContentType,
                               QString httpAuthorization, QMap<QByteArray, QByteArray> customHeaders)
    : url_(std::move(url)),
      params_(std::move(params)),
      httpContentType_(httpContentType),
      httpMethod_(httpMethod),
      httpAuthorization_(std::move(httpAuthorization)),
      customHeaders_(std::move(customHeaders))
{
}

// The reply belongs to the network access manager, not to this object, so it has to be
// disconnected and aborted here. The delegate is not told.
JsonConnection::~JsonConnection()
{
    stop();
}

QNetworkAccessManager& JsonConnection::networkAccessManager()
{
    // Owned by the application object, so it goes before Qt does; made again
    // should a test program make a second application object.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Qt must not follow redirects itself: followRedirect() has to see each 3xx reply to check
        // its target and decide about the Authorization header.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

HttpRequest JsonConnection::makeRequest() const
{
    HttpRequest request = httpMethod_ == kHttpMethodGet
                              ? HttpMakeRequestFromUrlAndQueryParams(url_, params_, httpMethod_, httpAuthorization_)
                              : HttpMakeBodifulRequestFromUrlAndQueryParams(url_, params_, httpMethod_,
                                                                            httpContentType_, httpAuthorization_);
    // Custom headers come last, so one of them replaces a header of the same name that the builder
    // has set.
    for (auto it = customHeaders_.cbegin(); it != customHeaders_.cend(); ++it)
        request.setHeader(it.key(), it.value());
    return request;
}

void JsonConnection::start()
{
    QV_ASSERT(!running_, "JSON connection already running");
    if (running_)
        return;
    // Set before the checks below, because the failure queued by failLater() is delivered only
    // while the run still counts as running.
    running_ = true;
    ++run_;
    redirects_ = 0;
    responseData_.clear();
    keptResponseData_.clear();

    // The method codes run without a gap from 1 (GET) to 5 (PATCH), so 0 or 6 ends here.
    if (httpMethod_ < kHttpMethodGet || httpMethod_ > kHttpMethodPatch) {
        QV_ASSERT(false, "Unsupported http method %lu", (unsigned long)httpMethod_);
        QV_LOG_ERROR("Failed to create http request");
        failLater(kJsonConnectionErrorBadRequest, text("JsonConnection_BadRequest"));
        return;
    }
    const HttpRequest request = makeRequest();
    // A relative URL or one without a host can still be valid to QUrl, hence the separate host
    // test.
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        QV_LOG_ERROR("Failed to create http request");
        failLater(kJsonConnectionErrorBadRequest, text("JsonConnection_BadRequest"));
        return;
    }
    if (!JsonConnectionAllowsUrl(request.url)) {
        failLater(kJsonConnectionErrorInsecureUrl, text("JsonConnection_InsecureUrl"));
        return;
    }
    // Stays fixed for the whole run: redirects are compared with this URL, not with the previous
    // hop.
    origin_ = request.url;
    send(request);
}

// Serves the first request and every redirect. reply_ is overwritten, so an earlier reply must
// have been dropped before the call.
void JsonConnection::send(const HttpRequest& request)
{
    current_ = request;
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Limits a stall, not the whole transfer: Qt aborts after 60 seconds without any bytes moving.
    networkRequest.setTransferTimeout(kTransferTimeoutMs);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    QNetworkReply* reply = networkAccessManager().sendCustomRequest(networkRequest, request.method, request.body);
    reply_ = reply;
    // The head is known here, so an announced length above the limit fails before the body is
    // gathered. Each handler ignores a reply that is no longer the current one.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != reply_)
            return;
        responseData_.clear(); // a new response starts a new body
        // When this returns true the delegate may already have deleted the connection, so no
        // member may be touched afterwards.
        if (failIfTooLarge(reply))
            return;
        if (delegate_)
            delegate_->connectionDidReceiveData(*this);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != reply_)
            return;
        responseData_ += reply->readAll();
        if (failIfTooLarge(reply))
            return;
        if (delegate_)
            delegate_->connectionDidReceiveData(*this);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == reply_)
            replyFinished(reply);
    });
}

// Returns false when the reply is to be delivered as an ordinary answer, which includes a redirect
// status without a Location. True means the reply is dealt with, by a new request or by a failure,
// and the caller must return at once since this object may be gone.
bool JsonConnection::followRedirect(QNetworkReply* reply)
{
    static const int kRedirectStatuses[] = {301, 302, 303, 307, 308};
    if (std::find(std::begin(kRedirectStatuses), std::end(kRedirectStatuses), httpStatusCode_) ==
        std::end(kRedirectStatuses))
        return false;
    const QByteArray location = reply->rawHeader("Location");
    if (location.isEmpty())
        return false;

    // A relative Location is resolved against the hop that sent it: from /x/y, "z" leads to /x/z.
    const QUrl target = current_.url.resolved(QUrl::fromEncoded(location));
    dropReply();
    // With a maximum of 5, the fifth redirect is still followed; the sixth raises the count to 6
    // and fails.
    if (++redirects_ > kMaxRedirects) {
        finishWithError({kErrorDomain, kJsonConnectionErrorTooManyRedirects,
                         text("JsonConnection_TooManyRedirects").toStdString()});
        return true;
    }
    // Needed besides JsonConnectionAllowsUrl(), which would accept a step from HTTPS to plain HTTP
    // on a loopback host.
    const bool downgrade = current_.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                           target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (downgrade || !JsonConnectionAllowsUrl(target)) {
        finishWithError({kErrorDomain, kJsonConnectionErrorInsecureUrl,
                         text("JsonConnection_InsecureUrl").toStdString()});
        return true;
    }

    HttpRequest next = current_;
    next.url = target;
    // 303, and 301/302 after anything but GET, continue as a GET without a
    // body, as browsers do; 307 and 308 repeat the request as it was.
    if (httpStatusCode_ == 303 || ((httpStatusCode_ == 301 || httpStatusCode_ == 302) && next.method != "GET")) {
        next.method = "GET";
        next.body.clear();
        next.hasBody = false;
        next.removeHeader("Content-Type");
        next.removeHeader("Content-Length");
    }
    // On a chain from A to B and back to A, the header is removed for B and set again for A. The
    // copy in current_ has lost it by then, so it is restored from httpAuthorization_.
    if (!sameOrigin(target, origin_))
        next.removeHeader("Authorization");
    else if (!httpAuthorization_.isEmpty())
        next.setHeader("Authorization", httpAuthorization_.toUtf8());
    responseData_.clear();
    send(next);
    return true;
}

// The limit itself is allowed: with a maximum of 100, a body of 100 bytes passes and 101 fails.
// Without a Content-Length only the count of received bytes decides. Redirect replies are measured
// too, as this runs before followRedirect().
bool JsonConnection::failIfTooLarge(QNetworkReply* reply)
{
    const qint64 maximum = maximumBytes();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool tooLarge = qint64(responseData_.size()) > maximum ||
                          (announced.isValid() && announced.toLongLong() > maximum);
    if (!tooLarge)
        return false;
    // The bytes go at once; none of them reaches the caller.
    responseData_ = QByteArray();
    stop();
    if (JsonConnectionDelegate* delegate = delegate_)
        delegate->connectionDidFailWithError(
            *this,
            {kErrorDomain, kJsonConnectionErrorTooLarge,
             formatWithObjects(text("JsonConnection_TooLarge"), {QString::number(maximum)}).toStdString(),
             kJsonConnectionReplyTooLargeReason},
            {}); // last: may delete us
    return true;
}

void JsonConnection::replyFinished(QNetworkReply* reply)
{
    // Takes whatever readyRead has not yet delivered, then measures the full body once more.
    responseData_ += reply->readAll();
    if (failIfTooLarge(reply))
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status means the server answered, so a 404 or 500 completes although Qt reports it as a
    // reply error.
    if (status.isValid() && status.toInt() > 0) {
        // Status and headers are stored before followRedirect(), which reads the status. After a
        // chain of redirects they are those of the last response.
        httpStatusCode_ = status.toInt();
        httpHeaders_.clear();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            httpHeaders_.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        if (followRedirect(reply))
            return;
        // Moved out first, because stop() clears responseData_.
        const QByteArray data = std::exchange(responseData_, {});
        stop();
        if (keepsResponseData_)
            keptResponseData_ = data;
        if (JsonConnectionDelegate* delegate = delegate_)
            delegate->connectionDidCompleteWithResponse(*this, parseReply(data)); // last: may delete us
        return;
    }
    finishWithError({kErrorDomain, kJsonConnectionErrorTransport, reply->errorString().toStdString()});
}

// The bytes received so far go to the delegate as raw data, so they are taken before stop() would
// discard them.
void JsonConnection::finishWithError(const RequestError& error)
{
    const QByteArray data = std::exchange(responseData_, {});
    stop();
    if (JsonConnectionDelegate* delegate = delegate_)
        delegate->connectionDidFailWithError(*this, error, data); // last: may delete us
}

// The run number ties the queued failure to its run. If start() makes run 1, stop() moves it to 2
// and a new start() to 3, so the waiting failure of run 1 is dropped although the connection is
// running again.
void JsonConnection::failLater(int64_t code, const QString& message)
{
    const uint64_t run = run_;
    const RequestError error{kErrorDomain, code, message.toStdString()};
    QMetaObject::invokeMethod(
        this,
        [this, run, error] {
            if (running_ && run == run_)
                finishWithError(error);
        },
        Qt::QueuedConnection);
}

void JsonConnection::dropReply()
{
    if (!reply_)
        return;
    QNetworkReply* reply = std::exchange(reply_, nullptr);
    // Disconnected before abort(), which emits finished at once and would otherwise lead back into
    // this object.
    reply->disconnect(this);
    // A reply that has failed finishes by itself (its end is on its way from
    // Qt's network thread); aborting it would set a second error.
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    // Deletion has to be deferred, since this often runs inside one of the reply's own signals.
    reply->deleteLater();
}

// May be called at any time, also when nothing runs. The kept body, status and headers stay
// readable afterwards.
void JsonConnection::stop()
{
    dropReply();
    responseData_.clear();
    // Makes a failure still queued by failLater() out of date.
    if (running_)
        ++run_;
    running_ = false;
}

QString JsonConnection::requestDescription() const
{
    // A run whose failure is only queued has no reply, and so nothing to describe.
    if (!running_ || !reply_)
        return {};
    QString headers;
    for (const auto& [name, value] : current_.headers) {
        // Compared without case because header names keep the spelling they were given.
        const bool secret = name.compare("Authorization", Qt::CaseInsensitive) == 0;
        headers += QString::fromLatin1(name) + QLatin1String(": ") +
                   (secret ? QStringLiteral("<redacted>") : QString::fromUtf8(value)) + QLatin1Char('\n');
    }
    return QStringLiteral("URL: %1\nHeaders:\n%2").arg(current_.url.toString(), headers);
}

} // namespace qv
