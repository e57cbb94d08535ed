#include "app/InstanceHandOver.h"

#include "app/InstanceHandOverFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/core/Log.h"
#include "platform/ipc/UnixSocket.h"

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
    heartbeat_.setInterval(kHeartbeatMs);
    connect(&heartbeat_, &QTimer::timeout, this, [this] {
        tellWaitingToWait();
        serve();
    });
}

InstanceHandOver::~InstanceHandOver()
{
    stopAnsweringWhileStarting();
    for (const int fd : startingConnections_)
        ::close(fd);
    // Before the descriptor closes: while it listens, no start takes the
    // socket for a dead instance's and puts its own in its place.
    removeOwnSocket();
    delete notifier_;
    if (listening_ >= 0)
        ::close(listening_);
}

void InstanceHandOver::removeOwnSocket()
{
    if (!boundFile_)
        return;
    // Starts replace a socket only under the lock: held, the file at the
    // path stays what this check finds. Not held, the socket is left for the
    // next start to replace.
    const InstanceHandOverLock lock(socketPath_ + QStringLiteral(".lock"), lockWait_);
    if (!lock.isHeld()) {
        QV_LOG_ERROR("Left the hand-over socket in place: %s", qPrintable(lock.error()));
        return;
    }
    const QByteArray path = QFile::encodeName(socketPath_);
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode)
        && std::make_pair(status.st_dev, status.st_ino) == *boundFile_)
        ::unlink(path.constData());
    boundFile_.reset();
}

void InstanceHandOver::setArgumentsHandler(ArgumentsHandler handler)
{
    handler_ = std::move(handler);
    // The instance's own arguments waited for it.
    QMetaObject::invokeMethod(this, &InstanceHandOver::serve, Qt::QueuedConnection);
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

window::PathRefusal InstanceHandOver::boundsRefusal(const QStringList& arguments)
{
    if (arguments.size() > window::kMaxHandedOverArguments)
        return window::PathRefusal::TooMany;
    qsizetype bytes = 0;
    for (const QString& argument : arguments)
        bytes += argument.toUtf8().size() + 1;
    return bytes > kMaxFrameLength ? window::PathRefusal::TooLong : window::PathRefusal::None;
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

std::optional<QStringList> InstanceHandOver::decodeFrame(QByteArray& buffer, window::PathRefusal* refusal)
{
    if (refusal)
        *refusal = window::PathRefusal::None;
    if (buffer.size() < 4)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData());
    const quint32 length = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
    if (length > quint32(kMaxFrameLength)) {
        if (refusal)
            *refusal = window::PathRefusal::TooLong;
        return std::nullopt;
    }
    // Counted before anything is made of them: a frame of empty arguments
    // costs no more than its bytes.
    const char* arrived = buffer.constData() + 4;
    const auto arguments =
        std::count(arrived, arrived + std::min<qsizetype>(buffer.size() - 4, qsizetype(length)), '\0');
    if (arguments > window::kMaxHandedOverArguments) {
        if (refusal)
            *refusal = window::PathRefusal::TooMany;
        return std::nullopt;
    }
    if (quint32(buffer.size()) < 4 + length)
        return std::nullopt;
    const QByteArray body = buffer.mid(4, int(length));
    buffer.remove(0, int(4 + length));
    QStringList list;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\0', start);
        if (end < 0)
            end = body.size();
        list << QString::fromUtf8(body.mid(start, end - start));
        start = end + 1;
    }
    return list;
}

InstanceHandOver::Result InstanceHandOver::start(const QStringList& arguments, int silenceMs)
{
    // Only in a folder of this user's alone: elsewhere another user could
    // plant the lock or a socket, and this start goes on without hand-over.
    QString why;
    if (!InstanceHandOverIsPrivateFolder(QFileInfo(socketPath_).path(), &why)
        || !InstanceHandOverFitsSocketAddress(socketPath_)) {
        QV_LOG_ERROR("No hand-over: %s", qPrintable(why.isEmpty() ? socketPath_ + QStringLiteral(" is too long") : why));
        return Result::Failed;
    }
    QLocalSocket socket;
    {
        // "Connect, else listen" is one step; once connected, the lock goes,
        // so that other launches need not wait for this one's answer.
        const InstanceHandOverLock lock(socketPath_ + QStringLiteral(".lock"), lockWait_);
        if (!lock.isHeld()) {
            QV_LOG_ERROR("No hand-over: %s", qPrintable(lock.error()));
            return Result::Failed;
        }
        if (QFileInfo::exists(socketPath_))
            socket.connectToServer(socketPath_);
        // Nobody accepts: no socket, or the socket of an instance that died.
        if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(silenceMs)) {
            if (!listen())
                return Result::Failed;
            if (!arguments.isEmpty())
                waiting_.push_back({{}, arguments, true});
            return Result::Listening;
        }
    }
    uid_t uid = 0;
    // The socket's owner must be this user: never hand paths to another.
    // Something answers but is not ours: leave its socket alone.
    if (!peerUid(socket.socketDescriptor(), uid) || uid != expectedUid_) {
        QV_LOG_ERROR("Refusing to hand over to a server of uid %u", unsigned(uid));
        return Result::Failed;
    }
    return exchange(socket, arguments, silenceMs);
}

InstanceHandOver::Result InstanceHandOver::exchange(QLocalSocket& socket, const QStringList& arguments, int silenceMs)
{
    socket.write(encodeFrame(arguments));
    // A running instance never makes a second one: from here on, whatever
    // goes wrong ends this launch.
    if (!socket.waitForBytesWritten(silenceMs))
        return Result::Busy;
    for (;;) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(silenceMs))
            return Result::Busy;
        const QByteArray reply = socket.readAll();
        for (const char byte : reply) {
            if (uint8_t(byte) == kReplyWorking)
                continue;
            if (uint8_t(byte) == kReplyTaken)
                return Result::HandedOver;
            refusalReply_ = uint8_t(byte);
            return Result::Refused;
        }
    }
}

bool InstanceHandOver::listen()
{
    // Whatever answers no longer is a stale socket of an instance that died.
    QFile::remove(socketPath_);
    std::string error;
    // The user's alone.
    const QByteArray path = QFile::encodeName(socketPath_);
    listening_ = listenOnUnixSocket(path.toStdString(), 0600, &error);
    if (listening_ < 0) {
        QV_LOG_ERROR("Cannot listen on %s: %s", qPrintable(socketPath_), error.c_str());
        return false;
    }
    // Under the start's lock: what lies at the path is the socket just bound.
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0)
        boundFile_ = std::make_pair(status.st_dev, status.st_ino);
    // A launch that gives up between the wake-up and the accept leaves
    // nothing to accept: neither the starting thread nor the loop may block.
    ::fcntl(listening_, F_SETFL, ::fcntl(listening_, F_GETFL) | O_NONBLOCK);
    answerWhileStarting();
    return true;
}

void InstanceHandOver::answerWhileStarting()
{
    // Whenever the event loop first turns, which may be long after a start
    // that builds the whole window.
    QTimer::singleShot(0, this, &InstanceHandOver::takeOverStartingConnections);
    stopStarting_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopStarting_ < 0)
        return;
    starting_ = std::thread([listening = listening_, stop = stopStarting_, expected = expectedUid_,
                             &accepted = startingConnections_] {
        using Clock = std::chrono::steady_clock;
        const auto working = [](int fd) { ::send(fd, &kReplyWorking, 1, MSG_NOSIGNAL | MSG_DONTWAIT); };
        // Only peers of this user hear anything; the loop refuses the others.
        std::vector<bool> ours;
        auto heartbeat = Clock::now() + std::chrono::milliseconds(kHeartbeatMs);
        for (;;) {
            if (Clock::now() >= heartbeat) {
                for (size_t i = 0; i < accepted.size(); ++i)
                    if (ours[i])
                        working(accepted[i]);
                heartbeat = Clock::now() + std::chrono::milliseconds(kHeartbeatMs);
            }
            // Beyond the bound, later launches wait in the backlog.
            pollfd waiting[2] = {{stop, POLLIN, 0}, {listening, POLLIN, 0}};
            const nfds_t count = accepted.size() < size_t(kMaxPendingConnections) ? 2 : 1;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(heartbeat - Clock::now());
            if (::poll(waiting, count, int(std::max<int64_t>(left.count(), 0)) + 1) < 0 && errno != EINTR)
                return;
            if (waiting[0].revents)
                return;
            if (count < 2 || !(waiting[1].revents & POLLIN))
                continue;
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            uid_t uid = 0;
            accepted.push_back(fd);
            ours.push_back(peerUid(fd, uid) && uid == expected);
            if (ours.back())
                working(fd);
        }
    });
}

void InstanceHandOver::stopAnsweringWhileStarting()
{
    if (stopStarting_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopStarting_, &one, sizeof one);
    if (starting_.joinable())
        starting_.join();
    ::close(stopStarting_);
    stopStarting_ = -1;
}

void InstanceHandOver::takeOverStartingConnections()
{
    if (notifier_ || listening_ < 0)
        return;
    stopAnsweringWhileStarting();
    // In the order they were accepted, each with what it sent meanwhile:
    // their frames queue in that order, behind the instance's own arguments.
    // Nothing is handled until all are read (serve() waits for the notifier).
    const std::vector<int> accepted = std::exchange(startingConnections_, {});
    for (const int fd : accepted) {
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        adopt(socket);
        if (socket->state() == QLocalSocket::ConnectedState)
            socket->waitForReadyRead(0);
    }
    notifier_ = new QSocketNotifier(qintptr(listening_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceHandOver::acceptConnections);
    acceptConnections();
    serve();
}

void InstanceHandOver::acceptConnections()
{
    for (;;) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        adopt(socket);
    }
}

void InstanceHandOver::adopt(QLocalSocket* socket)
{
    uid_t uid = 0;
    if (!peerUid(socket->socketDescriptor(), uid) || uid != expectedUid_) {
        QV_LOG_ERROR("Refused a hand-over from uid %u", unsigned(uid));
        socket->abort();
        socket->deleteLater();
        emit peerRefused();
        return;
    }
    if (pendingConnections_ >= kMaxPendingConnections) {
        QV_LOG_ERROR("Refused a hand-over: %d are waiting already", pendingConnections_);
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++pendingConnections_;
    connect(socket, &QObject::destroyed, this, [this] { --pendingConnections_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never finishes its frame is let go.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        QV_LOG_ERROR("Dropped a hand-over whose frame did not come in time");
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(kFrameDeadlineMs);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this,
            [this, socket, buffer, deadline] { readFrame(socket, *buffer, deadline); });
}

void InstanceHandOver::readFrame(QLocalSocket* socket, QByteArray& buffer, QTimer* deadline)
{
    buffer.append(socket->readAll());
    window::PathRefusal refusal = window::PathRefusal::None;
    std::optional<QStringList> arguments = decodeFrame(buffer, &refusal);
    if (!arguments && refusal == window::PathRefusal::None)
        return;
    deadline->stop();
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (!arguments) {
        // Beyond the bounds: told, and nothing of it is handled. The sender
        // may still be writing the rest of its frame; closing now would fail
        // its write, and its side would drop the answer with the connection.
        // So what it still sends is read and dropped until it closes, within
        // the frame's deadline.
        QV_LOG_ERROR("Refused a hand-over beyond its bounds");
        socket->write(QByteArray(1, char(refusal)));
        socket->flush();
        const auto dropWhatCame = [socket] { socket->skip(socket->bytesAvailable()); };
        connect(socket, &QLocalSocket::readyRead, socket, dropWhatCame);
        dropWhatCame();
        deadline->start(kFrameDeadlineMs);
        return;
    }
    deliver(socket, *arguments);
}

void InstanceHandOver::deliver(QLocalSocket* socket, const QStringList& arguments)
{
    waiting_.push_back({socket, arguments, false});
    serve();
    // Still waiting: its sender hears so now, and every second until its turn.
    if (!waiting_.empty() && waiting_.back().socket == socket) {
        socket->write(QByteArray(1, char(kReplyWorking)));
        socket->flush();
    }
}

bool InstanceHandOver::canServe() const
{
    // Every launch, like the instance's own arguments, waits for the handler
    // that opens it: answered "taken" before, it would be opened by nobody.
    if (handling_ || waiting_.empty() || !handler_)
        return false;
    return !deferWhile_ || !deferWhile_();
}

void InstanceHandOver::serve()
{
    // Not before the loop has taken over what the starting thread accepted.
    if (!notifier_ && listening_ >= 0)
        return;
    while (canServe()) {
        const Waiting next = waiting_.front();
        waiting_.pop_front();
        handling_ = true;
        handle(next);
        handling_ = false;
    }
    if (waiting_.empty())
        heartbeat_.stop();
    else if (!heartbeat_.isActive())
        heartbeat_.start();
}

void InstanceHandOver::tellWaitingToWait()
{
    const auto tell = [](QLocalSocket* socket) {
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            return;
        socket->write(QByteArray(1, char(kReplyWorking)));
        socket->flush();
    };
    tell(handled_);
    for (const Waiting& each : waiting_)
        tell(each.socket);
}

bool InstanceHandOver::senderHasGone(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return true;
    pollfd descriptor{int(socket->socketDescriptor()), POLLRDHUP, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void InstanceHandOver::handle(const Waiting& waiting)
{
    if (waiting.own) {
        const uint8_t reply = handler_(waiting.arguments);
        emit ownArgumentsHandled(reply);
        return;
    }
    QLocalSocket* socket = waiting.socket;
    // The launch gave up waiting and told its user so: nothing is opened
    // behind its back.
    if (!socket || senderHasGone(socket)) {
        QV_LOG_ERROR("Dropped a hand-over whose sender has gone");
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    // The answer waits until the arguments were handled, so that a refused
    // one is not reported as taken.
    handled_ = socket;
    emit argumentsReceived(waiting.arguments);
    const uint8_t reply = handler_(waiting.arguments);
    handled_ = nullptr;
    if (!waiting.socket)
        return;
    socket->write(QByteArray(1, char(reply)));
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace qv
