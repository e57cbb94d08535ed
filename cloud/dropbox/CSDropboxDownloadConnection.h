#pragma once
// One call of a Dropbox content endpoint: the arguments go as header-safe JSON
// in "Dropbox-API-Arg", the reply's body is the content (kept as bytes) and
// its metadata comes as JSON in the "Dropbox-API-Result" header. It runs on a
// JsonConnection, so the transport rules are that connection's (HTTPS or
// loopback HTTP, redirects by hand with the token only to its origin, the
// transfer time-out, no body logged).
//
// Main thread only. The delegate (not owned) hears activity while data comes
// in and exactly one ending per start, always from the event loop; it may
// destroy the connection inside an ending, never inside an activity call.
// Nothing after stop().

#include "cloud/requests/CSJsonEndpointRequest.h"
#include "platform/core/RequestError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <memory>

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

class CSDropboxDownloadConnection final : private CSJsonEndpointRequest {
public:
    CSDropboxDownloadConnection() { setKeepsRawData(true); }
    ~CSDropboxDownloadConnection() override;
    CSDropboxDownloadConnection(const CSDropboxDownloadConnection&) = delete;
    CSDropboxDownloadConnection& operator=(const CSDropboxDownloadConnection&) = delete;

    void startWithURL(const QString& url, const QJsonValue& input, const QString& accessToken, const QString& rootID);
    void stop();
    bool isRunning() const { return isConnectionRunning(); }
    using CSJsonEndpointRequest::receivedBytes;

    CSDropboxDownloadConnectionDelegate* delegate() const { return delegate_; }
    void setDelegate(CSDropboxDownloadConnectionDelegate* delegate) { delegate_ = delegate; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;
    void endpointActivityDidHappen() override;

    CSDropboxDownloadConnectionDelegate* delegate_ = nullptr;
};

} // namespace qv
