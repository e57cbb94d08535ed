#pragma once
// The shape every one-endpoint request of a service shares: one JsonConnection
// at a time, made with the Bearer token, whose callbacks count only when they
// come from the current connection, which is dropped before the request hears
// of the outcome. Subclasses turn the outcome into their delegate's calls.
//
// Main thread only. The subclass's handlers are called last, so their
// delegate may destroy the request.

#include "cloud/http/HttpHelpers.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <memory>

namespace qv {

// "Bearer <token>", or no header at all without a token.
QString CSBearerAuthorization(const QString& accessToken);

class CSJsonEndpointRequest : private JsonConnectionDelegate {
public:
    ~CSJsonEndpointRequest() override;
    CSJsonEndpointRequest(const CSJsonEndpointRequest&) = delete;
    CSJsonEndpointRequest& operator=(const CSJsonEndpointRequest&) = delete;

    bool isConnectionRunning() const { return static_cast<bool>(connection_); }
    // Bytes of the running reply's body so far (a download's progress).
    uint64_t receivedBytes() const { return connection_ ? uint64_t(connection_->receivedBytes()) : 0; }

protected:
    CSJsonEndpointRequest() = default;

    // GET sends the parameters as the query; other methods send no body. A
    // running connection is a programming error (`alreadyRunning` says whose).
    void startConnection(const char* alreadyRunning, const QString& url, const HttpParams& params, uint64_t method,
                         const QString& accessToken);
    // The same with a body of the given kind (HttpContentType) and headers of
    // the service's own (services that take a JSON body or send arguments in
    // headers).
    void startConnection(const char* alreadyRunning, const QString& url, const HttpParams& params, uint64_t method,
                         uint64_t contentType, const QString& accessToken,
                         const QMap<QByteArray, QByteArray>& customHeaders);
    // No handler is called afterwards.
    void stopConnection();
    // Downloads want the body's bytes in Reply::rawData; others only its JSON.
    void setKeepsRawData(bool keeps) { keepsRawData_ = keeps; }

    struct Reply {
        int status = 0;
        QMap<QString, QString> headers;
        QJsonValue response;  // the parsed reply (JsonConnection's rules)
        QByteArray rawData;   // the body as received, when kept
    };
    virtual void endpointDidReply(const Reply& reply) = 0;
    virtual void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) = 0;
    virtual void endpointActivityDidHappen() {}

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;
    void connectionDidReceiveData(JsonConnection& connection) override;

    std::unique_ptr<JsonConnection> connection_;
    bool keepsRawData_ = false;
};

} // namespace qv
