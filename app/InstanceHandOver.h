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
// a NUL byte. The server answers one byte once it has handled the arguments:
// 1 when it took them all, else a code its handler chose for the first it
// refused. An instance of an older build answers 1 at once, which still
// means taken.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace qv {

class InstanceHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFrameLength = 1 << 20;

    enum class Result { Listening, HandedOver, Refused, Failed };
    static constexpr uint8_t kReplyTaken = 1;
    // Handles handed-over arguments and answers kReplyTaken or a refusal code.
    using ArgumentsHandler = std::function<uint8_t(const QStringList& arguments)>;

    // `socketPath` empty: defaultSocketPath().
    explicit InstanceHandOver(QString socketPath = {}, QObject* parent = nullptr);
    ~InstanceHandOver() override;

    static QString defaultSocketPath();
    const QString& socketPath() const { return socketPath_; }

    // Hands the arguments to a running instance, else starts listening.
    // Refused: the instance answered refusalReply().
    Result start(const QStringList& arguments, int timeoutMs = 5000);
    uint8_t refusalReply() const { return refusalReply_; }
    // Without a handler every frame is answered kReplyTaken, after
    // argumentsReceived.
    void setArgumentsHandler(ArgumentsHandler handler) { handler_ = std::move(handler); }
    bool isListening() const { return server_ && server_->isListening(); }

    // How long a start waits for another start's lock before it goes on
    // without hand-over.
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    // Peers of another uid are refused (tests set another to see it).
    void setExpectedPeerUid(uid_t uid) { expectedUid_ = uid; }

    // Absolute paths for paths; URLs ("scheme:...") kept as they are.
    static QStringList normalisedArguments(const QStringList& arguments, const QString& workingDirectory);
    static bool isURL(const QString& argument);

    static QByteArray encodeFrame(const QStringList& arguments);
    // Consumes one whole frame from the front of the buffer; nullopt while
    // incomplete; `error` set for a frame too long.
    static std::optional<QStringList> decodeFrame(QByteArray& buffer, bool* error = nullptr);

signals:
    void argumentsReceived(const QStringList& arguments);
    void peerRefused();

private:
    enum class Delivery { Sent, Refused, NoServer, Failed };
    Delivery sendToRunningInstance(const QStringList& arguments, int timeoutMs);
    bool listen();
    void acceptConnection();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    uid_t expectedUid_;
    std::chrono::milliseconds lockWait_{3000};
    ArgumentsHandler handler_;
    uint8_t refusalReply_ = 0;
};

} // namespace qv
