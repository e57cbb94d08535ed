#pragma once
// One HTTP exchange of the cloud layer: a request with a query, form,
// multipart, JSON or text body, an optional Authorization header and custom
// headers; the reply body parsed as JSON (an object or an array), else kept as
// text. Any HTTP status completes; only transport failures fail. Status codes
// and service errors are the caller's to interpret.
//
// Safety rules of the connection: HTTPS is checked against the system's CAs;
// plain HTTP goes only to loopback hosts (the fake services of the tests);
// redirects are followed here (at most kMaxRedirects), never from HTTPS to
// HTTP, and the Authorization header goes only to the origin it was given
// for. Tokens never reach a log line: requestDescription() redacts the
// Authorization header and never shows a body.
//
// A reply may be at most maximumBytes() long (kMaxJsonBytes, or
// kMaxDownloadBytes for a connection that keeps its bytes, a download): a
// larger Content-Length fails before the body, and a body that grows past it
// fails as the bytes arrive, with code 5; what arrived is freed, not handed on.
// That failure's reason is kJsonConnectionReplyTooLargeReason, which the
// requests' own errors keep when they wrap it, so that the requests treat it
// as an answer of the service they cannot use (a service error), not as a
// lost connection: retrying would only fetch the same reply again.
//
// Main thread only. The delegate (not owned; its owner clears it or destroys
// the connection first) hears exactly one call per run, always from the event
// loop, never from inside start(); after stop() it hears nothing.

#include "cloud/http/HttpHelpers.h"
#include "platform/core/RequestError.h"

#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace qv {

class JsonConnection;

class JsonConnectionDelegate {
public:
    virtual ~JsonConnectionDelegate() = default;
    // The reply: a JSON object or array, else the body as a string, or a null
    // value when the body is not UTF-8 text.
    virtual void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) = 0;
    virtual void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                            const QByteArray& rawResponseData) = 0;
    // A response head or a piece of the body arrived (downloads show it as
    // activity). The connection must not be destroyed inside this call.
    virtual void connectionDidReceiveData(JsonConnection&) {}
};

// Failures of the connection itself, in the domain "JsonConnectionError".
enum JsonConnectionErrorCode : int64_t {
    kJsonConnectionErrorTransport = 1,       // no reply: refused, reset, time-out, TLS failure
    kJsonConnectionErrorInsecureUrl = 2,     // plain HTTP off loopback, or a redirect from HTTPS to HTTP
    kJsonConnectionErrorTooManyRedirects = 3,
    kJsonConnectionErrorBadRequest = 4,      // no request could be made (bad URL or method)
    kJsonConnectionErrorTooLarge = 5,        // the reply passed the connection's maximum
};

inline constexpr const char* kJsonConnectionReplyTooLargeReason = "reply above the connection's byte limit";

// True for the connection's too-large failure, also once a request has
// wrapped it in an error of its own (the reason is kept).
bool JsonConnectionReplyWasTooLarge(const RequestError& error);

class JsonConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr int kTransferTimeoutMs = 60000;
    // Far above a listing page of any service (docs/CLOUD.md).
    static constexpr qint64 kMaxJsonBytes = 64ll * 1024 * 1024;
    // A download is held in memory whole: the preview's limit.
    static constexpr qint64 kMaxDownloadBytes = 256ll * 1024 * 1024;

    JsonConnection(QString url, HttpParams params, uint64_t httpMethod, uint64_t httpContentType,
                   QString httpAuthorization = {}, QMap<QByteArray, QByteArray> customHeaders = {});
    ~JsonConnection() override;

    void start();
    void stop();
    bool isRunning() const { return running_; }

    int httpStatusCode() const { return httpStatusCode_; }
    const QMap<QString, QString>& httpHeaders() const { return httpHeaders_; }
    // "URL: ...\nHeaders:\n..." of the running request for log lines, with the
    // Authorization value redacted; a null string when nothing runs.
    QString requestDescription() const;

    // Keeps the reply's body as it came, for callers that want its bytes (a
    // download) rather than its JSON; responseData() answers it from the
    // completion call on, until the next start().
    void setKeepsResponseData(bool keeps) { keepsResponseData_ = keeps; }
    // The most bytes a reply may have; 0 (the default) takes the kind's own.
    qint64 maximumBytes() const
    {
        return maximumBytes_ > 0 ? maximumBytes_ : keepsResponseData_ ? kMaxDownloadBytes : kMaxJsonBytes;
    }
    void setMaximumBytes(qint64 bytes) { maximumBytes_ = bytes; }
    const QByteArray& responseData() const { return keptResponseData_; }
    // Bytes of the current response's body received so far (a download's
    // progress); 0 before the body and after the run.
    qint64 receivedBytes() const { return responseData_.size(); }

    const QString& url() const { return url_; }
    const HttpParams& params() const { return params_; }
    JsonConnectionDelegate* delegate() const { return delegate_; }
    void setDelegate(JsonConnectionDelegate* delegate) { delegate_ = delegate; }

    // The request start() would send (tests, and callers that want to log it).
    HttpRequest makeRequest() const;

    // The process's one network access manager (main thread).
    static QNetworkAccessManager& networkAccessManager();

private:
    void send(const HttpRequest& request);
    void replyFinished(QNetworkReply* reply);
    void dropReply();
    void failLater(int64_t code, const QString& message);
    void finishWithError(const RequestError& error);
    bool followRedirect(QNetworkReply* reply);
    // Fails the run with code 5 when the reply is known or found to be too large.
    bool failIfTooLarge(QNetworkReply* reply);

    QString url_;
    HttpParams params_;
    uint64_t httpContentType_;
    uint64_t httpMethod_;
    QString httpAuthorization_;
    QMap<QByteArray, QByteArray> customHeaders_;
    JsonConnectionDelegate* delegate_ = nullptr;

    bool running_ = false;
    uint64_t run_ = 0; // numbers the runs, so queued events of an old run are dropped
    QNetworkReply* reply_ = nullptr;
    HttpRequest current_; // the request on the wire (after redirects)
    QUrl origin_;         // where the Authorization header may go
    int redirects_ = 0;
    QByteArray responseData_;
    bool keepsResponseData_ = false;
    qint64 maximumBytes_ = 0;
    QByteArray keptResponseData_;
    int httpStatusCode_ = 0;
    QMap<QString, QString> httpHeaders_;
};

// True when a request to this URL may be sent: HTTPS anywhere, plain HTTP only
// to a loopback host.
bool JsonConnectionAllowsUrl(const QUrl& url);

} // namespace qv
