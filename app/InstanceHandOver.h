#pragma once
// One running application per user: the first instance listens on a local
// socket in a folder of the user's alone (InstanceHandOverFolder.h); a later
// launch hands its paths and URLs over in one frame and exits. The socket is
// bound with mode 0600 under a sibling name and renamed into place, in a
// folder nobody else may enter, and every peer's uid is checked with
// SO_PEERCRED; a stale socket left by a dead instance is replaced, and a lock
// file makes "connect, else listen" one step, so two launches at once end
// with one server. An instance that ends removes its socket, and only its
// own: never one that another instance put in its place.
//
// Frame: 4-byte big-endian length, then the arguments in UTF-8, each ended by
// a NUL byte; at most window::kMaxHandedOverArguments arguments and
// window::kMaxHandedOverBytes bytes (a launch with more is refused before it
// sends, and so is such a frame when it comes). The server answers one byte
// once it has handled the arguments: 1 when it took them all, else a code its
// handler chose for the first it refused (window::PathRefusal). While it
// cannot handle them yet (it is still starting, before its event loop turns,
// it has no handler yet, it handles its own arguments or an earlier frame, or
// its main thread waits for the administrator's consent), it sends
// kReplyWorking every second meanwhile. A launch waits as long as the
// instance sends something; after a silence it says the instance is busy and
// ends, never opening a window of its own. A frame whose sender has gone by
// the time it can be handled is dropped.
//
// The instance handles its own arguments (those its start() was given) first,
// then the frames one at a time in the order they came: the window ends on
// the folder asked for last, also when a launch comes while the instance
// starts or while a handler turns the event loop.

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "window/PathRefusal.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace qv {

class InstanceHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFrameLength = window::kMaxHandedOverBytes;
    // Sent while the arguments wait to be handled; never a final answer.
    static constexpr uint8_t kReplyWorking = 0;
    static constexpr int kHeartbeatMs = 1000;
    // How long a connection may take to send its whole frame, and how many
    // may wait at once: a stalled or flooding peer costs the instance nothing.
    static constexpr int kFrameDeadlineMs = 5000;
    static constexpr int kMaxPendingConnections = 8;

    // Busy: the instance took the frame and then fell silent.
    enum class Result { Listening, HandedOver, Refused, Busy, Failed };
    static constexpr uint8_t kReplyTaken = 1;
    // Handles handed-over arguments and answers kReplyTaken or a refusal code.
    using ArgumentsHandler = std::function<uint8_t(const QStringList& arguments)>;

    // `socketPath` empty: defaultSocketPath().
    explicit InstanceHandOver(QString socketPath = {}, QObject* parent = nullptr);
    // Removes the socket when it is still the one this instance bound.
    ~InstanceHandOver() override;

    static QString defaultSocketPath();
    const QString& socketPath() const { return socketPath_; }

    // Hands the arguments to a running instance, else starts listening.
    // Refused: the instance answered refusalReply(). `silenceMs`: how long
    // the instance may stay silent before the launch gives up (Busy).
    // Listening: the arguments are this instance's own, handled through the
    // handler once the event loop turns and a handler is set, ahead of every
    // frame (ownArgumentsHandled tells the answer).
    Result start(const QStringList& arguments, int silenceMs = 5000);
    uint8_t refusalReply() const { return refusalReply_; }
    // Until one is set, the instance's own arguments and every frame wait
    // (their senders hear kReplyWorking); argumentsReceived comes just
    // before the handler is called with a frame.
    void setArgumentsHandler(ArgumentsHandler handler);
    bool isListening() const { return listening_ >= 0; }
    // Frames that come while this holds wait (the sender hears kReplyWorking)
    // and are handled once it no longer does.
    void setDeferWhile(std::function<bool()> busy) { deferWhile_ = std::move(busy); }

    // How long a start waits for another start's lock before it goes on
    // without hand-over; also how long an ending instance waits for it
    // before it removes its socket (else the socket stays for the next start
    // to replace).
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    // Peers of another uid are refused (tests set another to see it).
    void setExpectedPeerUid(uid_t uid) { expectedUid_ = uid; }

    // Absolute paths for paths; URLs ("scheme:...") kept as they are.
    static QStringList normalisedArguments(const QStringList& arguments, const QString& workingDirectory);
    static bool isURL(const QString& argument);

    // TooMany or TooLong when the arguments exceed one frame's bounds, else None.
    static window::PathRefusal boundsRefusal(const QStringList& arguments);
    static QByteArray encodeFrame(const QStringList& arguments);
    // Consumes one whole frame from the front of the buffer; nullopt while
    // incomplete or when the frame is beyond the bounds (`refusal` then says
    // which, as soon as the length or the arguments show it).
    static std::optional<QStringList> decodeFrame(QByteArray& buffer, window::PathRefusal* refusal = nullptr);

signals:
    void argumentsReceived(const QStringList& arguments);
    // The handler's answer to the instance's own arguments.
    void ownArgumentsHandled(uint8_t reply);
    void peerRefused();

private:
    // Arguments waiting their turn: a launch's frame, or (no socket) the
    // instance's own.
    struct Waiting {
        QPointer<QLocalSocket> socket;
        QStringList arguments;
        bool own = false;
    };

    Result exchange(QLocalSocket& socket, const QStringList& arguments, int silenceMs);
    bool listen();
    void acceptConnections();
    void adopt(QLocalSocket* socket);
    void readFrame(QLocalSocket* socket, QByteArray& buffer, QTimer* deadline);
    // From listening until the event loop first turns: a thread accepts the
    // launches that come and tells each that its frame waits, then hands
    // them over to the loop.
    void answerWhileStarting();
    void takeOverStartingConnections();
    void stopAnsweringWhileStarting();
    // Queues the frame behind those that came before it.
    void deliver(QLocalSocket* socket, const QStringList& arguments);
    // Handles what waits, in order, one at a time: not while a handler runs
    // (it may turn the loop), nor while deferWhile_ holds.
    void serve();
    bool canServe() const;
    void tellWaitingToWait();
    void handle(const Waiting& waiting);
    static bool senderHasGone(QLocalSocket* socket);
    void removeOwnSocket();

    QString socketPath_;
    // The listening socket: the starting thread's until the event loop turns,
    // then the loop's (notifier_).
    int listening_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // The socket file this instance bound, as it was once renamed into place.
    std::optional<std::pair<dev_t, ino_t>> boundFile_;
    uid_t expectedUid_;
    std::chrono::milliseconds lockWait_{3000};
    ArgumentsHandler handler_;
    std::function<bool()> deferWhile_;
    uint8_t refusalReply_ = 0;
    int pendingConnections_ = 0;
    std::deque<Waiting> waiting_;
    // The frame being handled, told to wait too while its handler turns the loop.
    QPointer<QLocalSocket> handled_;
    bool handling_ = false;
    QTimer heartbeat_;
    std::thread starting_;
    // Wakes the starting thread to end it.
    int stopStarting_ = -1;
    // What the starting thread accepted, read once it has ended.
    std::vector<int> startingConnections_;
};

} // namespace qv
