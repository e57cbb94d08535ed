/*
 * Takes connections, gathers each socket's bytes until a whole request is in, records it and sends
 * back one reply. accept() ties a socket's signals to readFrom(), which parses the request and
 * asks replyFor() for the answer of the first route that matches, so the order in which routes are
 * added counts. Bytes of unfinished requests wait in connections_, keyed by socket. It all runs on
 * the server's event loop: a test that blocks without spinning that loop gets no answer.
 */
#include "cloud/tests/support/FakeHttpServer.h"

#include "cloud/http/HttpHelpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace qv::test {

namespace {

// Heads larger than this are not something the clients under test send.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// A missing header and one sent with an empty value both give an empty result; hasHeader() tells
// them apart.
QByteArray FakeHttpRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

bool FakeHttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString FakeHttpRequest::formField(const QString& name) const
{
    return HttpQueryParamsFromString(QString::fromUtf8(body)).value(name);
}

FakeHttpReply FakeHttpReply::json(int status, const QByteArray& json)
{
    return text(status, json, "application/json");
}

FakeHttpReply FakeHttpReply::text(int status, const QByteArray& text, const QByteArray& contentType)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.body = text;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeHttpReply FakeHttpReply::redirect(int status, const QByteArray& location)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    return reply;
}

FakeHttpReply FakeHttpReply::dropped()
{
    FakeHttpReply reply;
    reply.closeWithoutReply = true;
    return reply;
}

// Appends without replacing, so a name given twice is sent twice.
FakeHttpReply& FakeHttpReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
}

FakeHttpServer::~FakeHttpServer()
{
    close();
}

bool FakeHttpServer::listen(quint16 port, const QHostAddress& address)
{
    return server_->listen(address, port);
}

void FakeHttpServer::close()
{
    server_->close();
    // keys() is a copy, so the map may change meanwhile. The signals are cut before abort(), which
    // would otherwise emit disconnected and run the lambda from accept() on the same socket.
    for (QTcpSocket* socket : connections_.keys()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    connections_.clear();
}

quint16 FakeHttpServer::port() const
{
    return server_->serverPort();
}

QString FakeHttpServer::url(const QString& path) const
{
    // The port is 0 until listen() has succeeded. The path goes in last, so an escape such as
    // "%20" in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, QList<FakeHttpReply> replies)
{
    routes_.append(Route{method, path, std::move(replies), {}, 0});
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, const FakeHttpReply& reply)
{
    route(method, path, QList<FakeHttpReply>{reply});
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    routes_.append(Route{method, path, {}, std::move(handler), 0});
}

QList<FakeHttpRequest> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<FakeHttpRequest> result;
    for (const auto& request : requests_)
        if (request.path == path)
            result.append(request);
    return result;
}

void FakeHttpServer::accept()
{
    // One newConnection signal can stand for several waiting sockets, hence the loop.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connections_.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.remove(socket);
            // The socket is still emitting its signal here, so its deletion waits for the event
            // loop.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::readFrom(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    QByteArray& buffer = it->buffer;
    // A request can arrive in pieces. Each call adds what has come and parses again from the start
    // until head and body are complete.
    buffer += socket->readAll();

    // One request per connection: every reply closes it.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHeadBytes)
            socket->abort();
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    FakeHttpRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Without the header this is 0 and the body is empty. With a 100-byte head, its 4-byte blank
    // line and a length of 20, the request is complete at 124 bytes.
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    // The host only makes the target a full URL for parsing. The path comes out decoded ("/a%20b"
    // matches a route "/a b"), while the query stays encoded so that "%26" in a value is not read
    // as a separator.
    const QUrl target = QUrl::fromEncoded("http://fake" + request.target);
    request.path = target.path();
    request.query = HttpQueryParamsFromString(target.query(QUrl::FullyEncoded));
    request.localPort = socket->localPort();
    buffer.clear();
    // Recorded before the reply is chosen, so dropped and unmatched requests are listed too.
    requests_.append(request);
    if (onRequest)
        onRequest(request);

    const FakeHttpReply reply = replyFor(request);
    if (reply.closeWithoutReply) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    bool announcesLength = false; // a reply may announce a length of its own (a huge one)
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        announcesLength = announcesLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (!announcesLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Unlike abort(), this lets the written bytes go out before the connection closes.
    socket->disconnectFromHost();
}

FakeHttpReply FakeHttpServer::replyFor(const FakeHttpRequest& request)
{
    for (Route& route : routes_) {
        // A path ending in "/*" takes every path below it.
        const bool pathMatches =
            route.path == request.path ||
            (route.path.endsWith(QLatin1String("/*")) && request.path.startsWith(route.path.chopped(1)));
        if ((route.method != "*" && route.method != request.method) || !pathMatches)
            continue;
        if (route.handler)
            return route.handler(request);
        // A route without replies ends the search with the 404; later routes are not tried.
        if (route.replies.isEmpty())
            break;
        // With two replies the index runs 0, 1, 1 and so on.
        const int index = std::min<int>(route.served++, int(route.replies.size()) - 1);
        return route.replies[index];
    }
    return FakeHttpReply::text(404, "no route");
}

} // namespace qv::test
