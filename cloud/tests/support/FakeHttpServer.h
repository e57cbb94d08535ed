#pragma once
// A scripted HTTP/1.1 server on loopback for the cloud tests, on QTcpServer in
// the test's own thread and event loop. Routes are matched by method and path
// (the query is not part of the match; a path ending in "/*" matches every
// path below it); each route answers with its scripted
// replies in order, repeating the last, or with a handler. Every request is
// recorded with its head and body. An unmatched request gets a 404.
//
//   FakeHttpServer server;
//   server.route("POST", "/oauth2/token", FakeHttpReply::json(200, R"({"access_token":"a"})"));
//   ... point the client at server.url("/") ...
//   server.requests()[0].formField("code")

#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace qv::test {

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QString path;
    QMap<QString, QString> query; // read with HttpQueryParamsFromString
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    quint16 localPort = 0;

    QByteArray header(const QByteArray& name) const; // first match, without case
    bool hasHeader(const QByteArray& name) const;
    // A field of a form body.
    QString formField(const QString& name) const;
};

struct FakeHttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool closeWithoutReply = false; // the connection drops before any byte of a reply

    static FakeHttpReply json(int status, const QByteArray& json);
    static FakeHttpReply text(int status, const QByteArray& text, const QByteArray& contentType = "text/plain");
    static FakeHttpReply redirect(int status, const QByteArray& location);
    static FakeHttpReply dropped();
    FakeHttpReply& withHeader(const QByteArray& name, const QByteArray& value);
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on the address (loopback by default) and port (0: any free one).
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    void close();
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QString()) const;

    void route(const QByteArray& method, const QString& path, QList<FakeHttpReply> replies);
    void route(const QByteArray& method, const QString& path, const FakeHttpReply& reply);
    void route(const QByteArray& method, const QString& path, Handler handler);

    const QList<FakeHttpRequest>& requests() const { return requests_; }
    // Hears of each request as it is recorded, before it is answered.
    std::function<void(const FakeHttpRequest&)> onRequest;
    QList<FakeHttpRequest> requestsTo(const QString& path) const;
    void clearRequests() { requests_.clear(); }

private:
    struct Route {
        QByteArray method;
        QString path;
        QList<FakeHttpReply> replies;
        Handler handler;
        int served = 0;
    };
    struct Connection {
        QByteArray buffer;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    FakeHttpReply replyFor(const FakeHttpRequest& request);

    QTcpServer* server_;
    QList<Route> routes_;
    QList<FakeHttpRequest> requests_;
    QMap<QTcpSocket*, Connection> connections_;
};

} // namespace qv::test
