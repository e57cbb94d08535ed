#pragma once
// One running application per user: the first instance listens on a local
// socket in a folder of the user's alone (InstanceHandOverFolder.h); a later
// launch hands its paths and URLs over in one frame and exits. The socket is the user's alone (mode 0600 through the
// server's user-access option) and every peer's uid is checked with
// SO_PEERCRED; a stale socket left by a dead instance is replaced, and a lock
// file makes "connect, else listen" one step, so two launches at once end
// with one server.
//
// Frame: 4-byte big-endian length, then the arguments in UTF-8, each ended by
// a NUL byte; at most window::kMaxHandedOverArguments arguments and
// window::kMaxHandedOverBytes bytes (a launch with more is refused before it
// sends, and so is such a frame when it comes). The server answers one byte
// once it has handled the arguments: 1 when it took them all, else a code its
// handler chose for the first it refused (window::PathRefusal). While it
// cannot handle them yet (it is still starting, before its event loop turns,
// or its main thread waits for the administrator's consent), it sends
// kReplyWorking every second meanwhile. A launch waits as long as the
// instance sends something; after a silence it says the instance is busy and
// ends, never opening a window of its own. A frame whose sender has gone by
// the time it can be handled is dropped.

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>

#include "window/PathRefusal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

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
    ~InstanceHandOver() override;

    static QString defaultSocketPath();
    const QString& socketPath() const { return socketPath_; }

    // Hands the arguments to a running instance, else starts listening.
    // Refused: the instance answered refusalReply(). `silenceMs`: how long
    // the instance may stay silent before the launch gives up (Busy).
    Result start(const QStringList& arguments, int silenceMs = 5000);
    uint8_t refusalReply() const { return refusalReply_; }
    // Without a handler every frame is answered kReplyTaken, after
    // argumentsReceived.
    void setArgumentsHandler(ArgumentsHandler handler) { handler_ = std::move(handler); }
    bool isListening() const;
    // Frames that come while this holds wait (the sender hears kReplyWorking)
    // and are handled once it no longer does.
    void setDeferWhile(std::function<bool()> busy) { deferWhile_ = std::move(busy); }

    // How long a start waits for another start's lock before it goes on
    // without hand-over.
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
    void peerRefused();

private:
    Result exchange(QLocalSocket& socket, const QStringList& arguments, int silenceMs);
    bool listen();
    void acceptConnection();
    void adopt(QLocalSocket* socket);
    // From listening until the event loop first turns: a thread accepts the
    // launches that come and tells each that its frame waits, then hands
    // them over to the loop.
    void answerWhileStarting();
    void takeOverStartingConnections();
    void stopAnsweringWhileStarting();
    // Handles the frame now, or once deferWhile_ no longer holds.
    void deliver(QLocalSocket* socket, const QStringList& arguments);
    void handle(QLocalSocket* socket, const QStringList& arguments);
    static bool senderHasGone(QLocalSocket* socket);

    QString socketPath_;
    // The listening socket: the starting thread's until the event loop turns,
    // then server_'s.
    int listening_ = -1;
    QLocalServer* server_ = nullptr;
    uid_t expectedUid_;
    std::chrono::milliseconds lockWait_{3000};
    ArgumentsHandler handler_;
    std::function<bool()> deferWhile_;
    uint8_t refusalReply_ = 0;
    int pendingConnections_ = 0;
    std::thread starting_;
    // Wakes the starting thread to end it.
    int stopStarting_ = -1;
    // What the starting thread accepted, read once it has ended.
    std::vector<int> startingConnections_;
};

} // namespace qv
