#pragma once
// The one JSON exchange of a Dropbox request: it runs the request's
// JsonConnection and hands back, once, the reply (status, headers, parsed
// body) or the connection's failure. The owner may destroy the exchange, and
// itself, inside either call: nothing of the exchange is touched after it.
// Main thread only.

#include "cloud/http/JsonConnection.h"

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

struct DropboxJsonReply {
    int status = 0;
    QMap<QString, QString> headers;
    QJsonValue json;
};

class DropboxJsonExchange final : private JsonConnectionDelegate {
public:
    using Completion = std::function<void(const DropboxJsonReply& reply)>;
    using Failure = std::function<void(const RequestError& error, const QByteArray& rawResponseData)>;

    DropboxJsonExchange() = default;
    ~DropboxJsonExchange() override { stop(); }
    DropboxJsonExchange(const DropboxJsonExchange&) = delete;
    DropboxJsonExchange& operator=(const DropboxJsonExchange&) = delete;

    // Starting while one runs is a programming error.
    void start(std::unique_ptr<JsonConnection> connection, Completion completion, Failure failure);
    // Nothing is handed back afterwards.
    void stop();
    bool isRunning() const { return static_cast<bool>(connection_); }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;

    std::unique_ptr<JsonConnection> connection_;
    Completion completion_;
    Failure failure_;
};

} // namespace qv
