// The socket object: construction, reaching the socket queue, delegate
// delivery, configuration, state queries, address utilities and errors.
#include "net/GCDAsyncSocket.h"

#include "net/GCDAsyncSocketTLS.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv {

const char* const GCDAsyncSocketErrorDomain = "GCDAsyncSocketErrorDomain";

namespace {
// Marks socket queues: its value on a queue is the socket that owns it.
const char kIsOnSocketQueueOrTargetQueueKey = 0;
} // namespace

// Sockets are made here under shared ownership, because asyncOnSocketQueue and notifyDelegate call
// shared_from_this, which needs an owning shared_ptr.
std::shared_ptr<GCDAsyncSocket> GCDAsyncSocket::create(std::weak_ptr<GCDAsyncSocketDelegate> delegate,
                                                       dispatch::Queue delegateQueue, dispatch::Queue socketQueue,
                                                       dispatch::Clock& clock)
{
    return std::make_shared<GCDAsyncSocket>(Private{}, std::move(delegate), std::move(delegateQueue),
                                            std::move(socketQueue), clock);
}

GCDAsyncSocket::GCDAsyncSocket(Private, std::weak_ptr<GCDAsyncSocketDelegate> delegate,
                               dispatch::Queue delegateQueue, dispatch::Queue socketQueue, dispatch::Clock& clock)
    : delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)), clock_(clock), preBuffer_(4096)
{
    if (socketQueue) {
        // The socket's state has no lock of its own. It relies on the queue running one block at a
        // time, which a concurrent queue would not do.
        QV_ASSERT(socketQueue.isSerial(), "The given socketQueue parameter must not be a concurrent queue.");
        socketQueue_ = std::move(socketQueue);
    } else {
        socketQueue_ = dispatch::Queue::serial("GCDAsyncSocket");
    }
    // The mark holds this very socket, so onSocketQueue can tell its own queue from one marked by
    // another socket.
    socketQueue_.setSpecific(&kIsOnSocketQueueOrTargetQueueKey, this);
}

GCDAsyncSocket::~GCDAsyncSocket()
{
    auto close = [this] {
        // Set before closing, so that a delegate call made from here on passes a null socket.
        // Calling shared_from_this during destruction would throw.
        flags_ |= kDealloc;
        closeWithError(std::nullopt);
    };
    // The last reference may be dropped in a block on the socket queue itself, where a sync would
    // wait for the block that is issuing it.
    if (onSocketQueue())
        close();
    else
        socketQueue_.sync(close);
}

// Wraps a descriptor that is already connected. Returns null, with the reason in error when that
// is given, if the peer can't be read or is neither IPv4 nor IPv6; the descriptor has then not
// been stored in the socket and stays the caller's to close.
std::shared_ptr<GCDAsyncSocket> GCDAsyncSocket::socketFromConnectedSocketFD(
    int socketFD, std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue delegateQueue,
    dispatch::Queue socketQueue, RequestError* error, dispatch::Clock& clock)
{
    auto socket = create(std::move(delegate), std::move(delegateQueue), std::move(socketQueue), clock);
    bool ok = false;
    // The block runs to its end before this call returns, which is why it may capture the locals
    // by reference.
    socket->runOnSocketQueue([&] {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        // This doubles as the test that the descriptor is connected, since getpeername fails on a
        // socket without a peer. It also yields the family that decides which member takes the
        // descriptor.
        if (::getpeername(socketFD, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (error)
                *error = otherError("Attempt to create socket from socket FD failed. getpeername() failed");
            return;
        }
        if (address.ss_family == AF_INET)
            socket->socket4FD_ = socketFD;
        else if (address.ss_family == AF_INET6)
            socket->socket6FD_ = socketFD;
        else {
            if (error)
                *error = otherError("Attempt to create socket from socket FD failed. socket FD is neither IPv4 nor IPv6");
            return;
        }
        // The started flag goes in before didConnect, so the socket no longer counts as
        // disconnected while the connection is being set up.
        socket->flags_ = kSocketStarted;
        socket->didConnect(socket->stateIndex_);
        ok = true;
    });
    return ok ? socket : nullptr;
}

// --- The socket queue ------------------------------------------------------

bool GCDAsyncSocket::onSocketQueue() const
{
    // The second test covers queues marked through markSocketQueueTargetQueue: code running there
    // counts as being on the socket queue although that queue is not the current one.
    return socketQueue_.isCurrent() || dispatch::Queue::getSpecific(&kIsOnSocketQueueOrTargetQueueKey) == this;
}

// Runs the block in place when already on the queue, as a sync from there would deadlock. Either
// way the block has finished on return, so callers can hand results out through references.
void GCDAsyncSocket::runOnSocketQueue(const std::function<void()>& block) const
{
    if (onSocketQueue())
        block();
    else
        socketQueue_.sync(block);
}

// On the queue the block runs at once, before the caller's next statement. From elsewhere the call
// returns first, and the captured self keeps the socket alive until the block has run. A getter
// called afterwards from the same thread still sees the change, because its sync queues up behind
// this block.
void GCDAsyncSocket::asyncOnSocketQueue(std::function<void()> block)
{
    if (onSocketQueue())
        block();
    else
        socketQueue_.async([self = shared_from_this(), block = std::move(block)] { block(); });
}

template <typename T>
T GCDAsyncSocket::readOnQueue(const std::function<T()>& getter) const
{
    // T has to be default constructible, since the value is created here and assigned inside the
    // block.
    T result{};
    runOnSocketQueue([&] { result = getter(); });
    return result;
}

void GCDAsyncSocket::performBlock(const std::function<void()>& block) { runOnSocketQueue(block); }

// Needed when the socket queue targets another queue and code on that queue calls the socket.
// Without the mark runOnSocketQueue would sync onto a queue that can't proceed until the caller's
// block ends.
void GCDAsyncSocket::markSocketQueueTargetQueue(const dispatch::Queue& queue)
{
    queue.setSpecific(&kIsOnSocketQueueOrTargetQueueKey, this);
}

void GCDAsyncSocket::unmarkSocketQueueTargetQueue(const dispatch::Queue& queue)
{
    // A null mark equals no socket, so onSocketQueue stops accepting this queue.
    queue.setSpecific(&kIsOnSocketQueueOrTargetQueueKey, nullptr);
}

// --- Delegate ----------------------------------------------------------------

void GCDAsyncSocket::notifyDelegate(std::function<void(GCDAsyncSocketDelegate&, GCDAsyncSocket*)> call)
{
    QV_ASSERT(onSocketQueue(), "Must be dispatched on socketQueue");
    // The strong reference travels with the queued block, so the delegate can't vanish between
    // this check and the call. If either the delegate or its queue is missing, the call is dropped
    // silently.
    auto delegate = delegate_.lock();
    if (!delegate || !delegateQueue_)
        return;
    // A socket being destroyed can no longer be handed out.
    std::shared_ptr<GCDAsyncSocket> self = (flags_ & kDealloc) ? nullptr : shared_from_this();
    // The call runs later, when the socket's state may have moved on, so it should carry the
    // values it reports. If self turns out to be the last reference, the socket is destroyed on
    // the delegate queue and its destructor syncs back to the socket queue.
    delegateQueue_.async([delegate = std::move(delegate), self = std::move(self), call = std::move(call)] {
        call(*delegate, self.get());
    });
}

dispatch::Source GCDAsyncSocket::makeTimer(double seconds, void (GCDAsyncSocket::*handler)())
{
    auto timer = dispatch::Source::timer(socketQueue_, clock_);
    // A weak reference keeps a pending timer from prolonging the socket's life. Once locked, it
    // holds the socket until the handler returns, and the handler runs on the socket queue, so it
    // may touch state directly.
    timer.setEventHandler([weakSelf = weak_from_this(), handler] {
        if (auto self = weakSelf.lock())
            (self.get()->*handler)();
    });
    timer.setTimer(dispatch::fromSeconds(seconds));
    timer.resume();
    return timer;
}

std::shared_ptr<GCDAsyncSocketDelegate> GCDAsyncSocket::delegate() const
{
    return readOnQueue<std::shared_ptr<GCDAsyncSocketDelegate>>([this] { return delegate_.lock(); });
}

dispatch::Queue GCDAsyncSocket::delegateQueue() const
{
    return readOnQueue<dispatch::Queue>([this] { return delegateQueue_; });
}

// The outer optionals say what to change, not what to set: nullopt leaves a member alone, while an
// engaged but empty weak pointer or queue clears it.
void GCDAsyncSocket::setDelegateImpl(std::optional<std::weak_ptr<GCDAsyncSocketDelegate>> delegate,
                                     std::optional<dispatch::Queue> queue, bool synchronously)
{
    const bool changeDelegate = delegate.has_value();
    const bool changeQueue = queue.has_value();
    // Both members change within one block, so notifyDelegate can't pair a new delegate with the
    // old queue.
    auto change = [this, changeDelegate, changeQueue, newDelegate = delegate.value_or(std::weak_ptr<GCDAsyncSocketDelegate>()),
                   newQueue = queue.value_or(dispatch::Queue())] {
        if (changeDelegate)
            delegate_ = newDelegate;
        if (changeQueue)
            delegateQueue_ = newQueue;
    };
    // The synchronous form returns once the change is in force, so later notifications use the new
    // values. Delegate calls already queued before it still reach the old delegate.
    if (synchronously)
        runOnSocketQueue(change);
    else
        asyncOnSocketQueue(change);
}

void GCDAsyncSocket::setDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate)
{
    setDelegateImpl(std::move(delegate), std::nullopt, false);
}

void GCDAsyncSocket::synchronouslySetDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate)
{
    setDelegateImpl(std::move(delegate), std::nullopt, true);
}

void GCDAsyncSocket::setDelegateQueue(dispatch::Queue queue) { setDelegateImpl(std::nullopt, std::move(queue), false); }

void GCDAsyncSocket::synchronouslySetDelegateQueue(dispatch::Queue queue)
{
    setDelegateImpl(std::nullopt, std::move(queue), true);
}

void GCDAsyncSocket::setDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue queue)
{
    setDelegateImpl(std::move(delegate), std::move(queue), false);
}

void GCDAsyncSocket::synchronouslySetDelegate(std::weak_ptr<GCDAsyncSocketDelegate> delegate, dispatch::Queue queue)
{
    setDelegateImpl(std::move(delegate), std::move(queue), true);
}

// --- Configuration -----------------------------------------------------------

bool GCDAsyncSocket::configFlag(uint16_t flag) const
{
    return readOnQueue<bool>([this, flag] { return (config_ & flag) != 0; });
}

void GCDAsyncSocket::setConfigFlag(uint16_t flag, bool on)
{
    asyncOnSocketQueue([this, flag, on] {
        // Clearing leaves the other bits alone: 0b101 without 0b001 becomes 0b100. The complement
        // is computed as an int, hence the cast back to 16 bits.
        if (on)
            config_ |= flag;
        else
            config_ &= uint16_t(~flag);
    });
}

// The stored bits name the exceptions, so these accessors invert them. With no bit set, both
// families are enabled, IPv4 is preferred and a closed read stream disconnects.
bool GCDAsyncSocket::isIPv4Enabled() const { return !configFlag(kIPv4Disabled); }
void GCDAsyncSocket::setIPv4Enabled(bool flag) { setConfigFlag(kIPv4Disabled, !flag); }
bool GCDAsyncSocket::isIPv6Enabled() const { return !configFlag(kIPv6Disabled); }
void GCDAsyncSocket::setIPv6Enabled(bool flag) { setConfigFlag(kIPv6Disabled, !flag); }
bool GCDAsyncSocket::isIPv4PreferredOverIPv6() const { return !configFlag(kPreferIPv6); }
void GCDAsyncSocket::setIPv4PreferredOverIPv6(bool flag) { setConfigFlag(kPreferIPv6, !flag); }
bool GCDAsyncSocket::autoDisconnectOnClosedReadStream() const { return !configFlag(kAllowHalfDuplexConnection); }
void GCDAsyncSocket::setAutoDisconnectOnClosedReadStream(bool flag) { setConfigFlag(kAllowHalfDuplexConnection, !flag); }

double GCDAsyncSocket::alternateAddressDelay() const
{
    return readOnQueue<double>([this] { return alternateAddressDelay_; });
}

void GCDAsyncSocket::setAlternateAddressDelay(double delay)
{
    asyncOnSocketQueue([this, delay] { alternateAddressDelay_ = delay; });
}

std::any GCDAsyncSocket::userData() const
{
    return readOnQueue<std::any>([this] { return userData_; });
}

void GCDAsyncSocket::setUserData(std::any userData)
{
    asyncOnSocketQueue([this, userData = std::move(userData)] { userData_ = userData; });
}

// --- State -------------------------------------------------------------------

bool GCDAsyncSocket::isDisconnected() const
{
    // Not the opposite of isConnected: a socket that has started but has not yet connected answers
    // false to both.
    return readOnQueue<bool>([this] { return (flags_ & kSocketStarted) == 0; });
}

bool GCDAsyncSocket::isConnected() const
{
    return readOnQueue<bool>([this] { return (flags_ & kConnected) != 0; });
}

bool GCDAsyncSocket::isIPv4() const
{
    return readOnQueue<bool>([this] { return socket4FD_ != -1; });
}

bool GCDAsyncSocket::isIPv6() const
{
    return readOnQueue<bool>([this] { return socket6FD_ != -1; });
}

bool GCDAsyncSocket::isSecure() const
{
    return readOnQueue<bool>([this] { return (flags_ & kSocketSecure) != 0; });
}

int GCDAsyncSocket::socketFD() const
{
    // Off the queue the descriptor could be closed, and its number reused, before the caller got
    // to use it. Callers therefore have to ask from within performBlock.
    if (!onSocketQueue())
        return -1;
    return socket4FD_ != -1 ? socket4FD_ : socket6FD_;
}

int GCDAsyncSocket::socket4FD() const { return onSocketQueue() ? socket4FD_ : -1; }
int GCDAsyncSocket::socket6FD() const { return onSocketQueue() ? socket6FD_ : -1; }

// Reads the members without changing queue, so the caller must already be on the socket queue. The
// order is IPv4, IPv6, then the Unix domain socket, whose member is returned as it stands.
int GCDAsyncSocket::connectedFD() const
{
    if (socket4FD_ != -1)
        return socket4FD_;
    if (socket6FD_ != -1)
        return socket6FD_;
    return socketUN_;
}

namespace {

template <typename Address>
bool peerAddress(int fd, Address* address, bool local)
{
    if (fd == -1)
        return false;
    socklen_t length = sizeof(Address);
    // Zeroing first means that a reply shorter than Address leaves zeros behind it. For a Unix
    // peer without a name the path is then empty rather than leftover stack bytes.
    std::memset(address, 0, sizeof(Address));
    const int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(address), &length)
                         : ::getpeername(fd, reinterpret_cast<sockaddr*>(address), &length);
    return rc == 0;
}

// An empty vector stands for no descriptor or a failed lookup. getHost turns it away by its size,
// which is how the accessors below arrive at an empty host and port 0.
template <typename Address>
std::vector<uint8_t> addressOf(int fd, bool local)
{
    Address a;
    if (!peerAddress(fd, &a, local))
        return {};
    const auto* p = reinterpret_cast<const uint8_t*>(&a);
    return std::vector<uint8_t>(p, p + sizeof(a));
}

} // namespace

// One family's peer or local address, as text and port (none and 0 without one).
std::string GCDAsyncSocket::connectedHost4() const { return hostFromAddress(addressOf<sockaddr_in>(socket4FD_, false)); }
// None of these family accessors changes to the socket queue. connectedHost, localPort and the
// like call them from inside readOnQueue.
std::string GCDAsyncSocket::connectedHost6() const { return hostFromAddress(addressOf<sockaddr_in6>(socket6FD_, false)); }
uint16_t GCDAsyncSocket::connectedPort4() const { return portFromAddress(addressOf<sockaddr_in>(socket4FD_, false)); }
uint16_t GCDAsyncSocket::connectedPort6() const { return portFromAddress(addressOf<sockaddr_in6>(socket6FD_, false)); }
std::string GCDAsyncSocket::localHost4() const { return hostFromAddress(addressOf<sockaddr_in>(socket4FD_, true)); }
std::string GCDAsyncSocket::localHost6() const { return hostFromAddress(addressOf<sockaddr_in6>(socket6FD_, true)); }
uint16_t GCDAsyncSocket::localPort4() const { return portFromAddress(addressOf<sockaddr_in>(socket4FD_, true)); }
uint16_t GCDAsyncSocket::localPort6() const { return portFromAddress(addressOf<sockaddr_in6>(socket6FD_, true)); }

std::string GCDAsyncSocket::connectedHost() const
{
    // IPv4 decides whenever it has a descriptor, even if its lookup then fails; IPv6 is asked only
    // when there is none.
    return readOnQueue<std::string>([this] { return socket4FD_ != -1 ? connectedHost4() : connectedHost6(); });
}

uint16_t GCDAsyncSocket::connectedPort() const
{
    return readOnQueue<uint16_t>([this] { return socket4FD_ != -1 ? connectedPort4() : connectedPort6(); });
}

std::string GCDAsyncSocket::connectedUrl() const
{
    return readOnQueue<std::string>([this]() -> std::string {
        sockaddr_un a;
        return peerAddress(socketUN_, &a, false) ? urlFromSockaddrUN(&a) : std::string();
    });
}

std::string GCDAsyncSocket::localHost() const
{
    return readOnQueue<std::string>([this] { return socket4FD_ != -1 ? localHost4() : localHost6(); });
}

uint16_t GCDAsyncSocket::localPort() const
{
    return readOnQueue<uint16_t>([this] { return socket4FD_ != -1 ? localPort4() : localPort6(); });
}

namespace {

// The IPv6 address when both families have a descriptor.
std::vector<uint8_t> addressBytes(int fd4, int fd6, bool local)
{
    auto address6 = addressOf<sockaddr_in6>(fd6, local);
    // An IPv6 descriptor whose lookup fails also falls back to IPv4. With both connected, the
    // address comes from IPv6 while connectedHost reports IPv4.
    return address6.empty() ? addressOf<sockaddr_in>(fd4, local) : address6;
}

} // namespace

std::vector<uint8_t> GCDAsyncSocket::connectedAddress() const
{
    return readOnQueue<std::vector<uint8_t>>([this] { return addressBytes(socket4FD_, socket6FD_, false); });
}

std::vector<uint8_t> GCDAsyncSocket::localAddress() const
{
    return readOnQueue<std::vector<uint8_t>>([this] { return addressBytes(socket4FD_, socket6FD_, true); });
}

namespace {

// Tag, bytes done and total of the packet in progress; NaN without one.
float progressOf(const GCDAsyncPacket* packet, int64_t* tag, uint64_t* done, uint64_t* total)
{
    // These defaults are what a null packet or a TLS marker reports: tag 0, no bytes and NaN,
    // since neither cast below matches.
    int64_t packetTag = 0;
    uint64_t bytesDone = 0, length = 0;
    float result = NAN;
    if (auto* read = dynamic_cast<const GCDAsyncReadPacket*>(packet)) {
        packetTag = read->tag;
        bytesDone = read->bytesDone;
        length = read->readLength;
        // An exact read of 1000 bytes with 250 done gives 0.25. Terminator reads created with
        // length 0 also take the branch that avoids dividing by zero.
        result = length > 0 ? float(bytesDone) / float(length) : 1.0f; // whatever is available: 1
    } else if (auto* write = dynamic_cast<const GCDAsyncWritePacket*>(packet)) {
        packetTag = write->tag;
        bytesDone = write->bytesDone;
        length = write->buffer->size();
        result = float(bytesDone) / float(length);
    }
    if (tag)
        *tag = packetTag;
    if (done)
        *done = bytesDone;
    if (total)
        *total = length;
    return result;
}

} // namespace

float GCDAsyncSocket::progressOfReadReturningTag(int64_t* tag, uint64_t* done, uint64_t* total) const
{
    float result = NAN;
    // The packet is looked up and read in one block on the queue, so it can't be replaced halfway.
    // Each of the three out pointers may be null.
    runOnSocketQueue([&] { result = progressOf(currentRead_.get(), tag, done, total); });
    return result;
}

float GCDAsyncSocket::progressOfWriteReturningTag(int64_t* tag, uint64_t* done, uint64_t* total) const
{
    float result = NAN;
    runOnSocketQueue([&] { result = progressOf(currentWrite_.get(), tag, done, total); });
    return result;
}

// --- Address utilities -------------------------------------------------------

std::string GCDAsyncSocket::hostFromSockaddr4(const sockaddr_in* address)
{
    // INET_ADDRSTRLEN already counts the closing null, so the longest dotted address fits.
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
        return {};
    return text;
}

std::string GCDAsyncSocket::hostFromSockaddr6(const sockaddr_in6* address)
{
    char text[INET6_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text)))
        return {};
    return text;
}

// Ports are stored in network byte order: the bytes 0x01 0xBB mean 443 whatever the host's own
// order.
uint16_t GCDAsyncSocket::portFromSockaddr4(const sockaddr_in* address) { return ntohs(address->sin_port); }
uint16_t GCDAsyncSocket::portFromSockaddr6(const sockaddr_in6* address) { return ntohs(address->sin6_port); }

std::string GCDAsyncSocket::urlFromSockaddrUN(const sockaddr_un* address)
{
    // A path that fills sun_path has no closing null, so the length is bounded by the array.
    return std::string(address->sun_path, strnlen(address->sun_path, sizeof(address->sun_path)));
}

// Splits a raw socket address into its parts. Each out pointer may be null, and on false none of
// them has been written, so callers keep the defaults they set beforehand.
bool GCDAsyncSocket::getHost(std::string* host, uint16_t* port, int* family, const std::vector<uint8_t>& address)
{
    // Linux addresses carry no length byte: the family is the first field.
    if (address.size() >= sizeof(sockaddr_in)) {
        sa_family_t addressFamily;
        // Copied rather than cast, because a byte vector is not a sockaddr object and reading it
        // as one would break the aliasing rules.
        std::memcpy(&addressFamily, address.data(), sizeof(addressFamily));
        if (addressFamily == AF_INET) {
            sockaddr_in a;
            std::memcpy(&a, address.data(), sizeof(a));
            if (host) *host = hostFromSockaddr4(&a);
            if (port) *port = portFromSockaddr4(&a);
            if (family) *family = AF_INET;
            return true;
        }
        // The outer check only guarantees the smaller IPv4 size. An IPv6 address cut to 16 bytes
        // passes that one but is refused here instead of being read past its end.
        if (addressFamily == AF_INET6 && address.size() >= sizeof(sockaddr_in6)) {
            sockaddr_in6 a;
            std::memcpy(&a, address.data(), sizeof(a));
            if (host) *host = hostFromSockaddr6(&a);
            if (port) *port = portFromSockaddr6(&a);
            if (family) *family = AF_INET6;
            return true;
        }
    }
    return false;
}

std::string GCDAsyncSocket::hostFromAddress(const std::vector<uint8_t>& address)
{
    std::string host;
    return getHost(&host, nullptr, nullptr, address) ? host : std::string();
}

uint16_t GCDAsyncSocket::portFromAddress(const std::vector<uint8_t>& address)
{
    uint16_t port = 0;
    return getHost(nullptr, &port, nullptr, address) ? port : 0;
}

bool GCDAsyncSocket::isIPv4Address(const std::vector<uint8_t>& address)
{
    int family = 0;
    // The family counts only if the whole address was accepted, so a truncated one belongs to
    // neither family.
    return getHost(nullptr, nullptr, &family, address) && family == AF_INET;
}

bool GCDAsyncSocket::isIPv6Address(const std::vector<uint8_t>& address)
{
    int family = 0;
    return getHost(nullptr, nullptr, &family, address) && family == AF_INET6;
}

const ByteBuffer& GCDAsyncSocket::CRLFData()
{
    // Built once on first use, with initialisation that is thread-safe in C++, so the returned
    // reference stays valid while the program runs.
    static const ByteBuffer data{'\r', '\n'};
    return data;
}
const ByteBuffer& GCDAsyncSocket::CRData()
{
    static const ByteBuffer data{'\r'};
    return data;
}
const ByteBuffer& GCDAsyncSocket::LFData()
{
    static const ByteBuffer data{'\n'};
    return data;
}
const ByteBuffer& GCDAsyncSocket::ZeroData()
{
    // The braces make this a vector holding one zero byte; with parentheses it would be an empty
    // vector.
    static const ByteBuffer data{0};
    return data;
}

// --- Errors ------------------------------------------------------------------

namespace {

RequestError socketError(GCDAsyncSocketError code, std::string message)
{
    return RequestError{GCDAsyncSocketErrorDomain, code, std::move(message), {}};
}

// The localised text of a key of table "GCDAsyncSocket", else the default.
std::string socketText(std::string_view key, const char* defaultText)
{
    // Falls through to the default both when no provider is installed and when the provider has no
    // text for the key.
    if (auto provider = textProvider())
        if (auto text = provider->text("GCDAsyncSocket", key))
            return *text;
    return defaultText;
}

} // namespace

// The message is used as given, without the table lookup the timeout errors go through, so any
// translation is up to the caller.
RequestError GCDAsyncSocket::badConfigError(const std::string& message)
{
    return socketError(GCDAsyncSocketBadConfigError, message);
}

RequestError GCDAsyncSocket::badParamError(const std::string& message)
{
    return socketError(GCDAsyncSocketBadParamError, message);
}

RequestError GCDAsyncSocket::otherError(const std::string& message)
{
    return socketError(GCDAsyncSocketOtherError, message);
}

RequestError GCDAsyncSocket::connectTimeoutError()
{
    return socketError(GCDAsyncSocketConnectTimeoutError,
                       socketText("GCDAsyncSocketConnectTimeoutError", "Attempt to connect to host timed out"));
}

RequestError GCDAsyncSocket::readTimeoutError()
{
    return socketError(GCDAsyncSocketReadTimeoutError,
                       socketText("GCDAsyncSocketReadTimeoutError", "Read operation timed out"));
}

RequestError GCDAsyncSocket::writeTimeoutError()
{
    return socketError(GCDAsyncSocketWriteTimeoutError,
                       socketText("GCDAsyncSocketWriteTimeoutError", "Write operation timed out"));
}

RequestError GCDAsyncSocket::readMaxedOutError()
{
    return socketError(GCDAsyncSocketReadMaxedOutError,
                       socketText("GCDAsyncSocketReadMaxedOutError", "Read operation reached set maximum length"));
}

RequestError GCDAsyncSocket::connectionClosedError()
{
    return socketError(GCDAsyncSocketClosedError, socketText("GCDAsyncSocketClosedError", "Socket closed by remote peer"));
}

// The code is passed in rather than read from errno here, so callers must save it before another
// call overwrites it.
RequestError GCDAsyncSocket::errorWithErrno(int err, const std::string& reason)
{
    return RequestError{"NSPOSIXErrorDomain", err, std::strerror(err), reason};
}

// Resolver codes are numbered separately from errno values, so they get their own domain and their
// own text function.
RequestError GCDAsyncSocket::gaiError(int gaiCode)
{
    return RequestError{"kCFStreamErrorDomainNetDB", gaiCode, ::gai_strerror(gaiCode), {}};
}

RequestError GCDAsyncSocket::sslError(int32_t status, const std::string& reason)
{
    const char* text = "TLS failure";
    switch (status) {
    case TLSStatusWouldBlock: text = "TLS operation would block"; break;
    case TLSStatusClosedGraceful: text = "TLS connection closed by the peer"; break;
    case TLSStatusClosedAbort: text = "TLS connection closed abortively"; break;
    case TLSStatusPeerBadCert: text = "The peer's certificate was not trusted"; break;
    // An unlisted status keeps the general text, but its number still reaches the caller in the
    // error's code.
    default: break;
    }
    return RequestError{"kCFStreamErrorDomainSSL", status, text, reason};
}

} // namespace qv
