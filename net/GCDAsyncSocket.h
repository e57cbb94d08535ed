#pragma once
// An event-driven TCP or Unix-domain stream socket on dispatch queues.
//
// All of a socket's state lives on its private serial socket queue; it never
// blocks on the network. Accepting, connecting, reads, writes and the TLS
// upgrade are queued and driven by read, write and timer sources on that
// queue, and the owner hears of them through a delegate whose calls run on a
// queue the owner chooses (the main queue for the sign-in redirect listener).
//
// Ownership: sockets live in shared pointers (create()). Blocks queued on the
// socket queue and on the delegate queue hold the socket; the sources' and
// timers' handlers hold it weakly and do nothing once it is gone. The delegate
// is held weakly and kept alive only for the length of each call.
//
// Public methods may be called from any thread. Getters, the synchronous
// setters, performBlock, disconnect, the accept and connect starters and
// destruction wait for the socket queue (inline when called on it); queueing
// calls and the other setters return at once.

#include "net/GCDAsyncPackets.h"
#include "net/GCDAsyncSocketDelegate.h"
#include "net/GCDAsyncSocketPreBuffer.h"
#include "net/TLSSettings.h"
#include "platform/core/RequestError.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Source.h"

#include <openssl/types.h>

#include <netinet/in.h>
#include <sys/un.h>

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

extern const char* const GCDAsyncSocketErrorDomain; // "GCDAsyncSocketErrorDomain"

enum GCDAsyncSocketError : int64_t {
    GCDAsyncSocketNoError = 0,
    GCDAsyncSocketBadConfigError = 1,
    GCDAsyncSocketBadParamError = 2,
    GCDAsyncSocketConnectTimeoutError = 3,
    GCDAsyncSocketReadTimeoutError = 4,
    GCDAsyncSocketWriteTimeoutError = 5,
    GCDAsyncSocketReadMaxedOutError = 6,
    GCDAsyncSocketClosedError = 7,
    GCDAsyncSocketOtherError = 8,
};

// TLS statuses in the numbers the socket's errors of domain
// "kCFStreamErrorDomainSSL" carry.
enum TLSStatus : int32_t {
    TLSStatusSuccess = 0,
    TLSStatusProtocol = -9800,       // any other failure of the TLS layer
    TLSStatusWouldBlock = -9803,
    TLSStatusClosedGraceful = -9805,
    TLSStatusClosedAbort = -9806,
    TLSStatusPeerBadCert = -9825,
    TLSStatusPeerAuthCompleted = -9841,
};

class GCDAsyncSocket final : public std::enable_shared_from_this<GCDAsyncSocket> {
    struct Private {};

public:
    // A socket queue must be serial; without one a private queue labelled
    // "GCDAsyncSocket" is made. Time-outs and the alternate-address delay run
    // on `clock` (tests step a ManualClock); it must outlive the socket.
    static std::shared_ptr<GCDAsyncSocket> create(std::weak_ptr<GCDAsyncSocketDelegate> delegate = {},
                                                  dispatch::Queue delegateQueue = {},
                                                  dispatch::Queue socketQueue = {},
                                                  dispatch::Clock& clock = dispatch::Clock::system());
    // Adopts a connected IPv4 or IPv6 descriptor (taken over on success).
    static std::shared_ptr<GCDAsyncSocket> socketFromConnectedSocketFD(
        int socketFD, std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue delegateQueue,
        dispatch::Queue socketQueue, RequestError* error, dispatch::Clock& clock = dispatch::Clock::system());

    GCDAsyncSocket(Private, std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue delegateQueue,
                   dispatch::Queue socketQueue, dispatch::Clock& clock);
    ~GCDAsyncSocket();
    GCDAsyncSocket(const GCDAsyncSocket&) = delete;
    GCDAsyncSocket& operator=(const GCDAsyncSocket&) = delete;

    // The OpenSSL connection and its state (net/GCDAsyncSocketTLS.h).
    struct TLSState;

    // Configuration
    std::shared_ptr<GCDAsyncSocketDelegate> delegate() const;
    dispatch::Queue delegateQueue() const;
    void setDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate);
    void synchronouslySetDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate);
    void setDelegateQueue(dispatch::Queue queue);
    void synchronouslySetDelegateQueue(dispatch::Queue queue);
    void setDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue queue);
    void synchronouslySetDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue queue);
    bool isIPv4Enabled() const;
    void setIPv4Enabled(bool flag);
    bool isIPv6Enabled() const;
    void setIPv6Enabled(bool flag);
    bool isIPv4PreferredOverIPv6() const;
    void setIPv4PreferredOverIPv6(bool flag);
    double alternateAddressDelay() const;
    void setAlternateAddressDelay(double delay);
    std::any userData() const;
    void setUserData(std::any userData);
    bool autoDisconnectOnClosedReadStream() const;
    void setAutoDisconnectOnClosedReadStream(bool flag);

    // Accepting. A description is an interface name, a numeric address,
    // "localhost" or "loopback", optionally followed by ":" and a port.
    bool acceptOnPort(uint16_t port, RequestError* error = nullptr);
    bool acceptOnInterface(const std::optional<std::string>& interface, uint16_t port, RequestError* error = nullptr);
    bool acceptOnUrl(const std::string& path, RequestError* error = nullptr);

    // Connecting. A negative time-out means none.
    bool connectToHost(const std::string& host, uint16_t port, RequestError* error = nullptr);
    bool connectToHost(const std::string& host, uint16_t port, double timeout, RequestError* error);
    bool connectToHost(const std::string& host, uint16_t port, const std::optional<std::string>& interface,
                       double timeout, RequestError* error);
    bool connectToAddress(const std::vector<uint8_t>& address, RequestError* error = nullptr);
    bool connectToAddress(const std::vector<uint8_t>& address, double timeout, RequestError* error);
    bool connectToAddress(const std::vector<uint8_t>& address, const std::optional<std::string>& interface,
                          double timeout, RequestError* error);
    bool connectToUrl(const std::string& path, double timeout, RequestError* error = nullptr);
    // A service's resolved addresses, tried in order until one starts.
    bool connectToNetService(const std::vector<std::vector<uint8_t>>& addresses, RequestError* error = nullptr);
    static std::vector<std::vector<uint8_t>> lookupHost(const std::string& host, uint16_t port, RequestError* error);

    // Reading. A buffer given is filled from `offset` on and must not be
    // changed by others while the read is queued.
    void readDataWithTimeout(double timeout, int64_t tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<ByteBuffer> buffer, uint64_t offset, int64_t tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<ByteBuffer> buffer, uint64_t offset,
                             uint64_t maxLength, int64_t tag);
    void readDataToLength(uint64_t length, double timeout, int64_t tag);
    void readDataToLength(uint64_t length, double timeout, std::shared_ptr<ByteBuffer> buffer, uint64_t offset,
                          int64_t tag);
    void readDataToData(const ByteBuffer& data, double timeout, int64_t tag);
    void readDataToData(const ByteBuffer& data, double timeout, uint64_t maxLength, int64_t tag);
    void readDataToData(const ByteBuffer& data, double timeout, std::shared_ptr<ByteBuffer> buffer,
                        uint64_t offset, int64_t tag);
    void readDataToData(const ByteBuffer& data, double timeout, std::shared_ptr<ByteBuffer> buffer,
                        uint64_t offset, uint64_t maxLength, int64_t tag);
    // bytesDone / total, 1 for a read of whatever is available, NaN without a read.
    float progressOfReadReturningTag(int64_t* tag, uint64_t* done, uint64_t* total) const;

    // Writing. The data is sent as it is (not copied). A write is done once
    // every byte has gone to the descriptor, over TLS once OpenSSL holds none
    // of its records.
    void writeData(std::shared_ptr<const ByteBuffer> data, double timeout, int64_t tag);
    void writeData(ByteBuffer data, double timeout, int64_t tag);
    float progressOfWriteReturningTag(int64_t* tag, uint64_t* done, uint64_t* total) const;

    // TLS, queued behind the reads and writes queued before it.
    void startTLS(TLSSettings settings = {});

    // Disconnecting. disconnect closes at once and drops what is queued; the
    // others refuse new work and close once the queued reads and/or writes are
    // done, over TLS only after close_notify and every record have left
    // (under the last write's time-out).
    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();

    // State.
    bool isDisconnected() const;
    bool isConnected() const;
    std::string connectedHost() const;
    uint16_t connectedPort() const;
    std::string connectedUrl() const;
    std::string localHost() const;
    uint16_t localPort() const;
    std::vector<uint8_t> connectedAddress() const;
    std::vector<uint8_t> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    bool isSecure() const;

    // On the socket queue only (elsewhere: -1 and null).
    int socketFD() const;
    int socket4FD() const;
    int socket6FD() const;
    SSL* sslContext() const;
    // The same, one family, without going through the queue (for the socket queue).
    std::string connectedHost4() const;
    std::string connectedHost6() const;
    uint16_t connectedPort4() const;
    uint16_t connectedPort6() const;
    std::string localHost4() const;
    std::string localHost6() const;
    uint16_t localPort4() const;
    uint16_t localPort6() const;

    // Runs a block with exclusive access to the socket.
    void performBlock(const std::function<void()>& block);
    void markSocketQueueTargetQueue(const dispatch::Queue& queue);
    void unmarkSocketQueueTargetQueue(const dispatch::Queue& queue);
    const dispatch::Queue& socketQueue() const { return socketQueue_; }

    // Address utilities (struct sockaddr bytes).
    static std::string hostFromSockaddr4(const struct sockaddr_in* address);
    static std::string hostFromSockaddr6(const struct sockaddr_in6* address);
    static uint16_t portFromSockaddr4(const struct sockaddr_in* address);
    static uint16_t portFromSockaddr6(const struct sockaddr_in6* address);
    static std::string urlFromSockaddrUN(const struct sockaddr_un* address);
    static bool getHost(std::string* host, uint16_t* port, int* family, const std::vector<uint8_t>& address);
    static std::string hostFromAddress(const std::vector<uint8_t>& address);
    static uint16_t portFromAddress(const std::vector<uint8_t>& address);
    static bool isIPv4Address(const std::vector<uint8_t>& address);
    static bool isIPv6Address(const std::vector<uint8_t>& address);
    static const ByteBuffer& CRLFData();
    static const ByteBuffer& CRData();
    static const ByteBuffer& LFData();
    static const ByteBuffer& ZeroData();

    // Errors of the socket's domain and of the system.
    static RequestError badConfigError(const std::string& message);
    static RequestError badParamError(const std::string& message);
    static RequestError otherError(const std::string& message);
    static RequestError connectTimeoutError();
    static RequestError readTimeoutError();
    static RequestError writeTimeoutError();
    static RequestError readMaxedOutError();
    static RequestError connectionClosedError();
    static RequestError errorWithErrno(int err, const std::string& reason);
    static RequestError gaiError(int gaiCode);
    static RequestError sslError(int32_t status, const std::string& reason = {});

    // Resolves a description (or, for the interface, port 0 and its own
    // port part) into IPv4 and IPv6 socket addresses; empty when not found.
    static void getInterfaceAddress(std::vector<uint8_t>* address4, std::vector<uint8_t>* address6,
                                    const std::optional<std::string>& description, uint16_t port);
    // A Unix-domain address for the path; empty when the path is empty or
    // longer than the system allows.
    static std::vector<uint8_t> getInterfaceAddressFromUrl(const std::string& path);

private:
    enum Flags : uint32_t {
        kSocketStarted = 1 << 0,
        kConnected = 1 << 1,
        kForbidReadsWrites = 1 << 2,
        kReadsPaused = 1 << 3,
        kWritesPaused = 1 << 4,
        kDisconnectAfterReads = 1 << 5,
        kDisconnectAfterWrites = 1 << 6,
        kSocketCanAcceptBytes = 1 << 7,
        kReadSourceSuspended = 1 << 8,
        kWriteSourceSuspended = 1 << 9,
        kQueuedTLS = 1 << 10,
        kStartingReadTLS = 1 << 11,
        kStartingWriteTLS = 1 << 12,
        kSocketSecure = 1 << 13,
        kSocketHasReadEOF = 1 << 14,
        kReadStreamClosed = 1 << 15,
        kDealloc = 1 << 16,
        kClosingAfterWrites = 1 << 17, // close_notify sent, draining what OpenSSL holds
    };
    enum Config : uint16_t {
        kIPv4Disabled = 1 << 0,
        kIPv6Disabled = 1 << 1,
        kPreferIPv6 = 1 << 2,
        kAllowHalfDuplexConnection = 1 << 3,
    };
    bool onSocketQueue() const;
    void runOnSocketQueue(const std::function<void()>& block) const; // inline or sync
    void asyncOnSocketQueue(std::function<void()> block);             // inline or async
    template <typename T>
    T readOnQueue(const std::function<T()>& getter) const;

    // Delegate delivery: calls `call` on the delegate queue with the delegate.
    void notifyDelegate(std::function<void(GCDAsyncSocketDelegate&, GCDAsyncSocket*)> call);
    // A one-shot timer on the socket queue and the socket's clock that runs
    // `handler` while the socket exists.
    dispatch::Source makeTimer(double seconds, void (GCDAsyncSocket::*handler)());
    void setDelegateImpl(std::optional<std::weak_ptr<GCDAsyncSocketDelegate>> delegate,
                         std::optional<dispatch::Queue> queue, bool synchronously);
    void setConfigFlag(uint16_t flag, bool on);
    bool configFlag(uint16_t flag) const;

    // Accepting
    bool preAcceptChecks(RequestError* error, bool checkFamilies);
    int createListeningSocket(int domain, const std::vector<uint8_t>& address, RequestError* error);
    dispatch::Source makeAcceptSource(int fd);
    bool doAccept(int parentFD);
    void setupReadAndWriteSourcesForNewlyConnectedSocket(int socketFD);

    // Connecting
    bool preConnectChecks(RequestError* error);
    bool preConnectWithInterface(const std::optional<std::string>& interface, RequestError* error);
    bool preConnectWithUrl(const std::string& path, RequestError* error);
    void lookupDidSucceed(int aStateIndex, std::vector<uint8_t> address4, std::vector<uint8_t> address6);
    void lookupDidFail(int aStateIndex, const RequestError& error);
    bool connectWithAddress4(const std::vector<uint8_t>& address4, const std::vector<uint8_t>& address6,
                             RequestError* error);
    bool connectWithAddressUN(const std::vector<uint8_t>& address, RequestError* error);
    int createSocket(int family, const std::vector<uint8_t>& connectInterface, RequestError* error);
    void connectSocket(int socketFD, const std::vector<uint8_t>& address, int aStateIndex);
    void connectAttemptEnded(int socketFD, int err, int aStateIndex);
    void closeSocket(int socketFD);
    void closeUnusedSocket(int usedSocketFD);
    void didConnect(int aStateIndex);
    void didNotConnect(int aStateIndex, const RequestError& error);
    void startConnectTimeout(double timeout);
    void endConnectTimeout();
    void doConnectTimeout();

    // Reading
    void queueRead(std::shared_ptr<GCDAsyncReadPacket> packet);
    void maybeDequeueRead();
    void doReadData();
    void doReadEOF();
    void completeCurrentRead();
    void endCurrentRead();
    void setupReadTimerWithTimeout(double timeout);
    void doReadTimeout();
    void doReadTimeoutWithExtension(double extension);
    void suspendReadSource();
    void resumeReadSource();
    void flushSSLBuffers();

    // Writing and closing
    void maybeDequeueWrite();
    void doWriteData();
    void completeCurrentWrite();
    void endCurrentWrite();
    void setupWriteTimerWithTimeout(double timeout);
    void doWriteTimeout();
    void doWriteTimeoutWithExtension(double extension);
    void suspendWriteSource();
    void resumeWriteSource();
    void maybeClose();
    void closeAfterWrites();
    void closeWithError(std::optional<RequestError> error);
    void disconnectAfter(uint32_t flags);

    // TLS
    void maybeStartTLS();
    void ssl_startTLS();
    void ssl_continueSSLHandshake();
    void ssl_shouldTrustPeer(bool shouldTrust, int aStateIndex);
    int32_t sslRead(uint8_t* buffer, size_t length, size_t* processed);
    int32_t sslWrite(const uint8_t* buffer, size_t length, size_t* processed);
    int32_t sslStatusOf(int sslResult, int ret);
    bool sslFeedFromSocket();
    bool sslFlushToSocket();
    uint64_t sslBufferedReadSize() const;
    bool sslHasPendingOutput() const;
    bool sslReceivedCloseNotify() const;
    bool sslShutdownAndFlush();
    void sslClose();

    int connectedFD() const;

    uint32_t flags_ = 0;
    uint16_t config_ = 0;
    std::weak_ptr<GCDAsyncSocketDelegate> delegate_;
    dispatch::Queue delegateQueue_;
    int socket4FD_ = -1;
    int socket6FD_ = -1;
    int socketUN_ = -1;
    std::string socketUrl_;
    std::string connectHost_; // what connectToHost was given: a client's default peer name
    int stateIndex_ = 0;
    std::vector<uint8_t> connectInterface4_;
    std::vector<uint8_t> connectInterface6_;
    std::vector<uint8_t> connectInterfaceUN_;
    dispatch::Queue socketQueue_;
    dispatch::Clock& clock_;
    dispatch::Source accept4Source_;
    dispatch::Source accept6Source_;
    dispatch::Source acceptUNSource_;
    dispatch::Source connectTimer_;
    dispatch::Source connect4Source_;
    dispatch::Source connect6Source_;
    dispatch::Source readSource_;
    dispatch::Source writeSource_;
    dispatch::Source readTimer_;
    dispatch::Source writeTimer_;
    std::deque<std::shared_ptr<GCDAsyncPacket>> readQueue_;
    std::deque<std::shared_ptr<GCDAsyncPacket>> writeQueue_;
    std::shared_ptr<GCDAsyncPacket> currentRead_;
    std::shared_ptr<GCDAsyncPacket> currentWrite_;
    uint64_t socketFDBytesAvailable_ = 0;
    GCDAsyncSocketPreBuffer preBuffer_;
    std::unique_ptr<TLSState> tls_;
    std::unique_ptr<GCDAsyncSocketPreBuffer> sslPreBuffer_;
    uint64_t sslWriteCachedLength_ = 0;
    double lastWriteTimeout_ = -1; // bounds the drain before a close after writes
    int32_t sslErrCode_ = 0;
    int32_t lastSSLHandshakeError_ = 0;
    std::any userData_;
    double alternateAddressDelay_ = 0.3;
};

} // namespace qv
