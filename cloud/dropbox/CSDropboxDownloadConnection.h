#pragma once
// One call of a Dropbox content endpoint: the arguments go as header-safe JSON
// in "Dropbox-API-Arg", the reply's body is the content (kept as bytes) and
// its metadata comes as JSON in the "Dropbox-API-Result" header.
//
// It keeps to the transport rules of JsonConnection: the process's network
// access manager, HTTPS with the system's CAs, plain HTTP only to loopback,
// the 60 s transfer time-out, and no cache. Redirects are not followed (the
// content endpoints answer directly), so the token never leaves the host it
// was given to: a redirect fails like any other status but 200.
//
// Main thread only. The delegate (not owned) hears activity while data comes
// in and exactly one ending per start, always from the event loop; it may
// destroy the connection inside its call. Nothing after stop().

#include "platform/core/RequestError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>

class QNetworkReply;

namespace qv {

class CSDropboxDownloadConnection;

class CSDropboxDownloadConnectionDelegate {
public:
    virtual ~CSDropboxDownloadConnectionDelegate() = default;
    // A 200 with a readable "Dropbox-API-Result": the parsed metadata and the body.
    virtual void connectionDidComplete(CSDropboxDownloadConnection& connection, const QJsonValue& response,
                                       const QByteArray& data) = 0;
    // Any other status (error: the body as JSON, else as text, else null), or
    // a 200 without readable metadata (error null, status 200).
    virtual void connectionDidFail(CSDropboxDownloadConnection& connection, const QJsonValue& error, int status,
                                   const QMap<QString, QString>& httpHeaders) = 0;
    virtual void connectionDidFailWithConnectionError(CSDropboxDownloadConnection& connection,
                                                      const RequestError& error) = 0;
    virtual void connectionActivityDidHappen(CSDropboxDownloadConnection& connection) = 0;
};

class CSDropboxDownloadConnection final : public QObject {
    Q_OBJECT
public:
    CSDropboxDownloadConnection() = default;
    ~CSDropboxDownloadConnection() override;

    void startWithURL(const QString& url, const QJsonValue& input, const QString& accessToken, const QString& rootID);
    void stop();
    bool isRunning() const { return running_; }

    CSDropboxDownloadConnectionDelegate* delegate() const { return delegate_; }
    void setDelegate(CSDropboxDownloadConnectionDelegate* delegate) { delegate_ = delegate; }

private:
    void finished(QNetworkReply* reply);
    void failLater(const RequestError& error);

    QNetworkReply* reply_ = nullptr;
    QByteArray responseData_;
    bool running_ = false;
    uint64_t run_ = 0; // numbers the runs, so a queued failure of an old run is dropped
    CSDropboxDownloadConnectionDelegate* delegate_ = nullptr;
};

} // namespace qv
