#include "app/InstanceHandOver.h"

#include "app/InstanceHandOverFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/Log.h"

namespace qv {

namespace {

bool peerUid(qintptr descriptor, uid_t& uid)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    uid = credentials.uid;
    return true;
}

} // namespace

InstanceHandOver::InstanceHandOver(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)),
      expectedUid_(geteuid())
{
}

InstanceHandOver::~InstanceHandOver()
{
    if (server_)
        server_->close();
}

QString InstanceHandOver::defaultSocketPath()
{
    return InstanceHandOverDefaultSocketPath();
}

bool InstanceHandOver::isURL(const QString& argument)
{
    // A scheme of letters, digits, "+", "-" or "." before ":", and not a
    // path that merely contains a colon.
    if (argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('.')))
        return false;
    const int colon = argument.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; ++i) {
        const QChar c = argument.at(i);
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return argument.at(0).isLetter();
}

QStringList InstanceHandOver::normalisedArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList result;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (isURL(argument)) {
            // file:// URLs are paths.
            const QUrl url(argument);
            if (url.isLocalFile())
                result << QDir::cleanPath(url.toLocalFile());
            else
                result << argument;
            continue;
        }
        result << QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
    }
    return result;
}

QByteArray InstanceHandOver::encodeFrame(const QStringList& arguments)
{
    QByteArray body;
    for (const QString& argument : arguments) {
        body += argument.toUtf8();
        body += '\0';
    }
    QByteArray frame;
    const quint32 length = quint32(body.size());
    frame.append(char((length >> 24) & 0xff));
    frame.append(char((length >> 16) & 0xff));
    frame.append(char((length >> 8) & 0xff));
    frame.append(char(length & 0xff));
    return frame + body;
}

std::optional<QStringList> InstanceHandOver::decodeFrame(QByteArray& buffer, bool* error)
{
    if (error)
        *error = false;
    if (buffer.size() < 4)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData());
    const quint32 length = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
    if (length > quint32(kMaxFrameLength)) {
        if (error)
            *error = true;
        return std::nullopt;
    }
    if (quint32(buffer.size()) < 4 + length)
        return std::nullopt;
    const QByteArray body = buffer.mid(4, int(length));
    buffer.remove(0, int(4 + length));
    QStringList arguments;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\0', start);
        if (end < 0)
            end = body.size();
        arguments << QString::fromUtf8(body.mid(start, end - start));
        start = end + 1;
    }
    return arguments;
}

InstanceHandOver::Result InstanceHandOver::start(const QStringList& arguments, int timeoutMs)
{
    // Only in a folder of this user's alone: elsewhere another user could
    // plant the lock or a socket, and this start goes on without hand-over.
    QString why;
    if (!InstanceHandOverIsPrivateFolder(QFileInfo(socketPath_).path(), &why)
        || !InstanceHandOverFitsSocketAddress(socketPath_)) {
        QV_LOG_ERROR("No hand-over: %s", qPrintable(why.isEmpty() ? socketPath_ + QStringLiteral(" is too long") : why));
        return Result::Failed;
    }
    const InstanceHandOverLock lock(socketPath_ + QStringLiteral(".lock"), lockWait_);
    if (!lock.isHeld()) {
        QV_LOG_ERROR("No hand-over: %s", qPrintable(lock.error()));
        return Result::Failed;
    }
    switch (sendToRunningInstance(arguments, timeoutMs)) {
    case Delivery::Sent:
        return Result::HandedOver;
    case Delivery::Refused:
        return Result::Refused;
    case Delivery::NoServer:
        return listen() ? Result::Listening : Result::Failed;
    case Delivery::Failed:
        break;
    }
    // Something answers but took nothing: leave its socket alone.
    return Result::Failed;
}

InstanceHandOver::Delivery InstanceHandOver::sendToRunningInstance(const QStringList& arguments, int timeoutMs)
{
    if (!QFileInfo::exists(socketPath_))
        return Delivery::NoServer;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // Nobody accepts: the socket of an instance that died.
    if (!socket.waitForConnected(timeoutMs))
        return Delivery::NoServer;
    uid_t uid = 0;
    // The socket's owner must be this user: never hand paths to another.
    if (!peerUid(socket.socketDescriptor(), uid) || uid != expectedUid_) {
        QV_LOG_ERROR("Refusing to hand over to a server of uid %u", unsigned(uid));
        return Delivery::Failed;
    }
    socket.write(encodeFrame(arguments));
    if (!socket.waitForBytesWritten(timeoutMs) || !socket.waitForReadyRead(timeoutMs))
        return Delivery::Failed;
    const QByteArray reply = socket.read(1);
    if (reply.size() != 1)
        return Delivery::Failed;
    if (uint8_t(reply[0]) == kReplyTaken)
        return Delivery::Sent;
    refusalReply_ = uint8_t(reply[0]);
    return Delivery::Refused;
}

bool InstanceHandOver::listen()
{
    // Whatever answers no longer is a stale socket of an instance that died.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        QV_LOG_ERROR("Cannot listen on %s: %s", qPrintable(socketPath_), qPrintable(server_->errorString()));
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceHandOver::acceptConnection);
    return true;
}

void InstanceHandOver::acceptConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        uid_t uid = 0;
        if (!peerUid(socket->socketDescriptor(), uid) || uid != expectedUid_) {
            QV_LOG_ERROR("Refused a hand-over from uid %u", unsigned(uid));
            socket->abort();
            socket->deleteLater();
            emit peerRefused();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            bool error = false;
            std::optional<QStringList> arguments = decodeFrame(*buffer, &error);
            if (error) {
                socket->abort();
                return;
            }
            if (!arguments)
                return;
            // The answer waits until the arguments were handled, so that a
            // refused one is not reported as taken.
            const QPointer<QLocalSocket> alive(socket);
            emit argumentsReceived(*arguments);
            const uint8_t reply = handler_ ? handler_(*arguments) : kReplyTaken;
            if (!alive)
                return;
            socket->write(QByteArray(1, char(reply)));
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

} // namespace qv
