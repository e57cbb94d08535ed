// Connecting: to a host name (resolved on a global queue), to a socket
// address, to a Unix-domain path or to a resolved service, with the preferred
// family first and the other after a short delay.
#include "net/GCDAsyncSocket.h"

#include "platform/core/Assert.h"
#include "platform/dispatch/Blocking.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv {

namespace {

// The result is exactly sizeof(Address) bytes long, which is the length connectToAddress demands
// of each family.
template <typename Address>
std::vector<uint8_t> bytesOf(const Address& address)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&address);
    return std::vector<uint8_t>(p, p + sizeof(Address));
}

// Reads the family through memcpy, as the bytes of a vector need not be a sockaddr object. An
// address too short to hold the field gives AF_UNSPEC, which matches neither IP family.
sa_family_t familyOf(const std::vector<uint8_t>& address)
{
    sa_family_t family = AF_UNSPEC;
    if (address.size() >= sizeof(family))
        std::memcpy(&family, address.data(), sizeof(family));
    return family;
}

} // namespace

// Resolves a name to IPv4 and IPv6 socket addresses with the port filled in. It blocks, and it
// touches no socket state, which is what lets connectToHost call it away from the socket queue. An
// empty result means failure, with the reason in error if one was given.
std::vector<std::vector<uint8_t>> GCDAsyncSocket::lookupHost(const std::string& host, uint16_t port,
                                                             RequestError* error)
{
    std::vector<std::vector<uint8_t>> addresses;
    // These names skip the resolver, so they work without any name service and give both loopback
    // addresses.
    if (host == "localhost" || host == "loopback") {
        sockaddr_in a4{};
        a4.sin_family = AF_INET;
        a4.sin_port = htons(port);
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(port);
        a6.sin6_addr = in6addr_loopback;
        addresses.push_back(bytesOf(a4));
        addresses.push_back(bytesOf(a6));
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type and protocol gives one entry per address; without hints getaddrinfo
    // may repeat each address for stream, datagram and raw sockets.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    const int gaiCode = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    if (gaiCode != 0) {
        if (error)
            *error = gaiError(gaiCode);
        return {};
    }
    // The resolver's order is kept, and connectToHost relies on it when it takes the first address
    // of each family.
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in a;
            std::memcpy(&a, entry->ai_addr, sizeof(a));
            addresses.push_back(bytesOf(a));
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 a;
            std::memcpy(&a, entry->ai_addr, sizeof(a));
            if (a.sin6_port == 0)
                a.sin6_port = htons(port);
            addresses.push_back(bytesOf(a));
        }
    }
    ::freeaddrinfo(result);
    // The lookup itself succeeded but gave no usable IPv4 or IPv6 entry. Without an error set here
    // the caller would get an empty list and no reason.
    if (addresses.empty() && error)
        *error = gaiError(EAI_FAIL);
    return addresses;
}

namespace {

// Returns false so that a check can store its error and leave in a single statement. A null error
// pointer just drops the message.
bool failWith(RequestError* error, RequestError value)
{
    if (error)
        *error = std::move(value);
    return false;
}

} // namespace

// Checks common to IP and Unix-domain connects. They change nothing, so a refused call leaves the
// socket as it was.
bool GCDAsyncSocket::preConnectChecks(RequestError* error)
{
    if (!delegate_.lock())
        return failWith(error, badConfigError("Attempting to connect without a delegate. Set a delegate first."));
    if (!delegateQueue_)
        return failWith(error, badConfigError("Attempting to connect without a delegate queue. Set a delegate queue first."));
    if (flags_ & kSocketStarted)
        return failWith(error,
                        badConfigError("Attempting to connect while connected or accepting connections. Disconnect first."));
    return true;
}

// Runs the checks for an IP connect and, when an interface is named, stores the local addresses
// that createSocket will bind to. Without an interface those members are not touched, and while
// they are empty the system picks the local address.
bool GCDAsyncSocket::preConnectWithInterface(const std::optional<std::string>& interface, RequestError* error)
{
    auto fail = [error](RequestError e) { return failWith(error, std::move(e)); };
    if (!preConnectChecks(error))
        return false;
    if ((config_ & kIPv4Disabled) && (config_ & kIPv6Disabled))
        return fail(badConfigError("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."));
    if (interface) {
        std::vector<uint8_t> interface4, interface6;
        // Port 0 lets the description supply the local port: "eth0:5000" makes the connection
        // leave from port 5000, while plain "eth0" leaves the choice to the system.
        getInterfaceAddress(&interface4, &interface6, interface, 0);
        if (interface4.empty() && interface6.empty())
            return fail(badParamError("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."));
        if ((config_ & kIPv4Disabled) && interface6.empty())
            return fail(badParamError("IPv4 has been disabled and specified interface doesn't support IPv6."));
        if ((config_ & kIPv6Disabled) && interface4.empty())
            return fail(badParamError("IPv6 has been disabled and specified interface doesn't support IPv4."));
        connectInterface4_ = std::move(interface4);
        connectInterface6_ = std::move(interface6);
    }
    // Cleared only once every check has passed, so a refused attempt does not discard queued
    // requests. Reads and writes queued after this point wait for didConnect.
    readQueue_.clear();
    writeQueue_.clear();
    return true;
}

// The Unix-domain counterpart of preConnectWithInterface. In spite of its name,
// connectInterfaceUN_ receives the address to connect to and not a local one.
bool GCDAsyncSocket::preConnectWithUrl(const std::string& path, RequestError* error)
{
    if (!preConnectChecks(error))
        return false;
    auto address = getInterfaceAddressFromUrl(path);
    if (address.empty())
        return failWith(error, badParamError("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."));
    connectInterfaceUN_ = std::move(address);
    readQueue_.clear();
    writeQueue_.clear();
    return true;
}

// A timeout of -1 means none, as startConnectTimeout ignores negative values.
bool GCDAsyncSocket::connectToHost(const std::string& host, uint16_t port, RequestError* error)
{
    return connectToHost(host, port, std::nullopt, -1, error);
}

bool GCDAsyncSocket::connectToHost(const std::string& host, uint16_t port, double timeout, RequestError* error)
{
    return connectToHost(host, port, std::nullopt, timeout, error);
}

// Starts the lookup and returns. True means only that the attempt has begun; its outcome arrives
// later through lookupDidSucceed or lookupDidFail on the socket queue.
bool GCDAsyncSocket::connectToHost(const std::string& host, uint16_t port, const std::optional<std::string>& interface,
                                   double timeout, RequestError* error)
{
    bool result = false;
    RequestError err;
    runOnSocketQueue([&] {
        if (host.empty()) {
            err = badParamError("Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
            return;
        }
        if (!preConnectWithInterface(interface, &err))
            return;
        // Set before the lookup starts, so a second connect or accept call made meanwhile is
        // refused by the checks.
        flags_ |= kSocketStarted;
        connectHost_ = host;

        // A ticket for this attempt. endConnectTimeout advances stateIndex_, so an answer carrying
        // an old number is recognised as stale and dropped.
        const int aStateIndex = stateIndex_;
        std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
        // getaddrinfo can block for a long time, so it runs on a global queue and leaves the
        // socket queue free for the timeout. The weak reference means that a slow lookup does not
        // keep a released socket alive.
        dispatch::Queue::global().async([weakSelf, host, port, aStateIndex] {
            RequestError lookupError;
            std::vector<std::vector<uint8_t>> addresses;
            {
                dispatch::BlockingScope blocking;
                addresses = lookupHost(host, port, &lookupError);
            }
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (addresses.empty()) {
                self->socketQueue_.async([self, aStateIndex, lookupError] { self->lookupDidFail(aStateIndex, lookupError); });
                return;
            }
            std::vector<uint8_t> address4, address6;
            // Keeps the first address of each family. For a reply of IPv6 A, IPv4 B, IPv4 C it
            // takes B and A; C is never tried.
            for (const auto& address : addresses) {
                if (address4.empty() && familyOf(address) == AF_INET)
                    address4 = address;
                else if (address6.empty() && familyOf(address) == AF_INET6)
                    address6 = address;
            }
            self->socketQueue_.async([self, aStateIndex, address4, address6] {
                self->lookupDidSucceed(aStateIndex, address4, address6);
            });
        });
        // The timer covers the lookup as well as the connect. The lookup's answer has to come back
        // through the socket queue, which this block still occupies, so the timer is in place
        // before the answer is handled.
        startConnectTimeout(timeout);
        result = true;
    });
    if (!result && error)
        *error = err;
    return result;
}

// Continues connectToHost on the socket queue. Either address may be empty, but not both; the
// caller sends an empty lookup to lookupDidFail instead.
void GCDAsyncSocket::lookupDidSucceed(int aStateIndex, std::vector<uint8_t> address4, std::vector<uint8_t> address6)
{
    QV_ASSERT(!address4.empty() || !address6.empty(), "Expected at least one valid address");
    if (aStateIndex != stateIndex_)
        return; // the attempt was cancelled or timed out
    const bool isIPv4Disabled = config_ & kIPv4Disabled;
    const bool isIPv6Disabled = config_ & kIPv6Disabled;
    // With one family disabled, the lookup must have found an address of the other. Past these two
    // checks at least one address is left to try, even after the disabled one is cleared.
    if (isIPv4Disabled && address6.empty()) {
        closeWithError(otherError("IPv4 has been disabled and DNS lookup found no IPv6 address."));
        return;
    }
    if (isIPv6Disabled && address4.empty()) {
        closeWithError(otherError("IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    // A disabled family's address is not tried.
    if (isIPv4Disabled)
        address4.clear();
    if (isIPv6Disabled)
        address6.clear();
    RequestError err;
    if (!connectWithAddress4(address4, address6, &err))
        closeWithError(err);
}

// Ends the timeout first, which also makes the attempt stale, and then closes with the resolver's
// error.
void GCDAsyncSocket::lookupDidFail(int aStateIndex, const RequestError& error)
{
    if (aStateIndex != stateIndex_)
        return;
    endConnectTimeout();
    closeWithError(error);
}

bool GCDAsyncSocket::connectToAddress(const std::vector<uint8_t>& address, RequestError* error)
{
    return connectToAddress(address, std::nullopt, -1, error);
}

bool GCDAsyncSocket::connectToAddress(const std::vector<uint8_t>& address, double timeout, RequestError* error)
{
    return connectToAddress(address, std::nullopt, timeout, error);
}

// Connects to a ready-made socket address without a lookup. Only one family is involved, so no
// alternate attempt is scheduled.
bool GCDAsyncSocket::connectToAddress(const std::vector<uint8_t>& address, const std::optional<std::string>& interface,
                                      double timeout, RequestError* error)
{
    bool result = false;
    RequestError err;
    runOnSocketQueue([&] {
        std::vector<uint8_t> address4, address6;
        // The size must match the family exactly. A 16-byte vector marked AF_INET6 is refused
        // here, since connect would otherwise get a truncated address.
        if (familyOf(address) == AF_INET6 && address.size() == sizeof(sockaddr_in6))
            address6 = address;
        else if (familyOf(address) == AF_INET && address.size() == sizeof(sockaddr_in))
            address4 = address;
        else {
            err = badParamError("A valid IPv4 or IPv6 address was not given");
            return;
        }
        // Tested before preConnectWithInterface, so a disabled family is reported before the
        // queues are cleared or local addresses stored.
        if (!address4.empty() && (config_ & kIPv4Disabled)) {
            err = badParamError("IPv4 has been disabled and an IPv4 address was passed.");
            return;
        }
        if (!address6.empty() && (config_ & kIPv6Disabled)) {
            err = badParamError("IPv6 has been disabled and an IPv6 address was passed.");
            return;
        }
        if (!preConnectWithInterface(interface, &err))
            return;
        if (!connectWithAddress4(address4, address6, &err))
            return;
        flags_ |= kSocketStarted;
        startConnectTimeout(timeout);
        result = true;
    });
    if (!result && error)
        *error = err;
    return result;
}

// Connects to a Unix-domain path. The timer is started after connectWithAddressUN, which is in
// time because that method posts its result to the socket queue instead of acting on it at once.
bool GCDAsyncSocket::connectToUrl(const std::string& path, double timeout, RequestError* error)
{
    bool result = false;
    RequestError err;
    runOnSocketQueue([&] {
        if (path.empty()) {
            err = badParamError("Invalid unix domain socket url.");
            return;
        }
        if (!preConnectWithUrl(path, &err))
            return;
        flags_ |= kSocketStarted;
        if (!connectWithAddressUN(connectInterfaceUN_, &err)) {
            closeWithError(err);
            return;
        }
        startConnectTimeout(timeout);
        result = true;
    });
    if (!result && error)
        *error = err;
    return result;
}

// Goes through the addresses until one attempt can be started. True does not mean connected, so
// later addresses are used only when an earlier one is turned down at once, for example because
// its family is disabled. With several refusals the last error is reported, and an empty list
// gives the initial one.
bool GCDAsyncSocket::connectToNetService(const std::vector<std::vector<uint8_t>>& addresses, RequestError* error)
{
    RequestError lastError = badParamError("A valid IPv4 or IPv6 address was not given");
    for (const auto& address : addresses)
        if (connectToAddress(address, &lastError))
            return true;
    if (error)
        *error = lastError;
    return false;
}

// Makes a non-blocking socket, bound to a local address if one was given. The caller owns the
// descriptor; on failure the result is -1 and nothing stays open.
int GCDAsyncSocket::createSocket(int family, const std::vector<uint8_t>& connectInterface, RequestError* error)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        if (error)
            *error = errorWithErrno(errno, "Error in socket() function");
        return -1;
    }
    if (!connectInterface.empty()) {
        // Only a fixed local port can clash with an old connection in TIME_WAIT, so address reuse
        // is not needed when the system picks the port. The option's result is not checked, as
        // bind reports a port that cannot be had.
        if (portFromAddress(connectInterface) > 0) {
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(connectInterface.data()), socklen_t(connectInterface.size()))
            != 0) {
            // Saved before close, which may change errno.
            const int err = errno;
            ::close(fd);
            if (error)
                *error = errorWithErrno(err, "Error in bind() function");
            return -1;
        }
    }
    return fd;
}

// Makes a socket for each address given, starts the preferred one now and the other after
// alternateAddressDelay_. One failed socket is tolerated as long as the other was made; false
// means that neither was, and no attempt is running.
bool GCDAsyncSocket::connectWithAddress4(const std::vector<uint8_t>& address4, const std::vector<uint8_t>& address6,
                                         RequestError* error)
{
    QV_ASSERT(onSocketQueue(), "Must be dispatched on socketQueue");
    if (!address4.empty())
        socket4FD_ = createSocket(AF_INET, connectInterface4_, error);
    if (!address6.empty())
        socket6FD_ = createSocket(AF_INET6, connectInterface6_, error);
    if (socket4FD_ == -1 && socket6FD_ == -1)
        return false;

    // IPv4 goes first unless IPv6 is preferred and has a socket, or there is no IPv4 socket. If
    // IPv6 is preferred but its socket could not be made, IPv4 is used at once.
    const bool useIPv6 = ((config_ & kPreferIPv6) && socket6FD_ != -1) || socket4FD_ == -1;
    const int socketFD = useIPv6 ? socket6FD_ : socket4FD_;
    const auto& address = useIPv6 ? address6 : address4;
    const auto& alternateAddress = useIPv6 ? address4 : address6;
    const int alternateSocketFD = useIPv6 ? socket4FD_ : socket6FD_;

    // Read before connectSocket, which can finish on the spot and advance stateIndex_ through
    // didConnect. The delayed attempt then carries the old number and is dropped.
    const int aStateIndex = stateIndex_;
    connectSocket(socketFD, address, aStateIndex);
    // The delay always runs in full: a preferred attempt that fails early does not bring the
    // alternate forward. An alternate whose socket could not be made is still scheduled, and
    // connectSocket ignores its -1.
    if (!alternateAddress.empty()) {
        std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
        socketQueue_.after(
            dispatch::fromSeconds(alternateAddressDelay_),
            [weakSelf, alternateSocketFD, alternateAddress, aStateIndex] {
                if (auto self = weakSelf.lock())
                    self->connectSocket(alternateSocketFD, alternateAddress, aStateIndex);
            },
            clock_);
    }
    return true;
}

// One attempt: a non-blocking connect watched by a write source, so an
// attempt that is given up on (time-out, close) ends with its descriptor
// instead of keeping a thread in a blocking connect.
void GCDAsyncSocket::connectSocket(int socketFD, const std::vector<uint8_t>& address, int aStateIndex)
{
    // The descriptor is compared with the members as well as the index, because the system hands
    // out closed descriptor numbers again and this one might by now belong to something else.
    if (aStateIndex != stateIndex_ || socketFD == -1 || (socketFD != socket4FD_ && socketFD != socket6FD_))
        return; // stale, or the socket was not made or is already closed
    if (flags_ & kConnected) {
        closeSocket(socketFD);
        return;
    }
    if (::connect(socketFD, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size())) == 0) {
        connectAttemptEnded(socketFD, 0, aStateIndex);
        return;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect that needs time. Anything else is
    // final and counts as a failed attempt.
    if (errno != EINPROGRESS) {
        connectAttemptEnded(socketFD, errno, aStateIndex);
        return;
    }
    // The descriptor becomes writable when the connect has ended, whether it succeeded or failed,
    // so the handler has to ask for the outcome.
    auto source = dispatch::Source::write(socketFD, socketQueue_);
    std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
    source.setEventHandler([weakSelf, socketFD, aStateIndex] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (aStateIndex != self->stateIndex_ || (socketFD != self->socket4FD_ && socketFD != self->socket6FD_))
            return;
        dispatch::Source& mine = socketFD == self->socket4FD_ ? self->connect4Source_ : self->connect6Source_;
        mine.cancel(); // one answer per attempt
        mine = {};
        int err = 0;
        socklen_t length = sizeof(err);
        // SO_ERROR holds the result of the connect: 0 for success, otherwise a code such as
        // ECONNREFUSED. If the query itself fails, its own errno is used, so the attempt is not
        // mistaken for a success.
        if (::getsockopt(socketFD, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
            err = errno;
        self->connectAttemptEnded(socketFD, err, aStateIndex);
    });
    (socketFD == socket4FD_ ? connect4Source_ : connect6Source_) = source;
    source.resume();
}

// Decides between the two attempts. The first success wins and closes the other socket; a failure
// is reported only when no socket is left. If IPv6 is refused while IPv4 is pending, nothing is
// reported yet, and should IPv4 fail too, its error is the one passed on.
void GCDAsyncSocket::connectAttemptEnded(int socketFD, int err, int aStateIndex)
{
    if (flags_ & kConnected) {
        closeSocket(socketFD);
        return;
    }
    if (err == 0) {
        // The loser must be closed before didConnect, which looks at socket4FD_ first. If IPv6 won
        // with the IPv4 socket still open, the host and port would be read from the wrong socket.
        closeUnusedSocket(socketFD);
        didConnect(aStateIndex);
        return;
    }
    closeSocket(socketFD);
    if (socket4FD_ == -1 && socket6FD_ == -1)
        didNotConnect(aStateIndex, errorWithErrno(err, "Error in connect() function"));
}

// Closes one of the two IP sockets during the connect phase and marks its slot with -1. A
// descriptor that matches neither slot is left alone.
void GCDAsyncSocket::closeSocket(int socketFD)
{
    // An unused slot also holds -1, so without this test -1 would match it and be passed to close.
    if (socketFD == -1)
        return;
    if (socketFD == socket4FD_) {
        // The source is cancelled before the descriptor is closed, so that it does not go on
        // watching a number the system may give to another file.
        if (connect4Source_)
            connect4Source_.cancel();
        connect4Source_ = {};
        ::close(socketFD);
        socket4FD_ = -1;
    } else if (socketFD == socket6FD_) {
        if (connect6Source_)
            connect6Source_.cancel();
        connect6Source_ = {};
        ::close(socketFD);
        socket6FD_ = -1;
    }
}

// Closes the family that did not win. With the IPv6 socket in use the first branch closes IPv4,
// with the IPv4 one the second closes IPv6; a slot that is already -1 is ignored by closeSocket.
void GCDAsyncSocket::closeUnusedSocket(int usedSocketFD)
{
    if (usedSocketFD != socket4FD_)
        closeSocket(socket4FD_);
    else if (usedSocketFD != socket6FD_)
        closeSocket(socket6FD_);
}

// False means only that no socket could be made. A refused connect still returns true, and its
// error arrives through didNotConnect.
bool GCDAsyncSocket::connectWithAddressUN(const std::vector<uint8_t>& address, RequestError* error)
{
    socketUN_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketUN_ == -1) {
        if (error)
            *error = errorWithErrno(errno, "Error in socket() function");
        return false;
    }
    const int aStateIndex = stateIndex_;
    // A Unix-domain connect completes or fails at once (EAGAIN: the
    // listener's queue is full).
    const int rc = ::connect(socketUN_, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size()));
    const int err = rc == 0 ? 0 : errno;
    std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
    // Posted even though the result is already known, so that connectToUrl can start its timer
    // first and didConnect then finds a timer to cancel.
    socketQueue_.async([weakSelf, err, aStateIndex] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (err == 0)
            self->didConnect(aStateIndex);
        else
            self->didNotConnect(aStateIndex, errorWithErrno(err, "Error in connect() function"));
    });
    return true;
}

// Common end of a successful IP or Unix-domain connect: marks the socket connected, tells the
// delegate, then sets up the sources and starts waiting requests. Expects the losing IP socket to
// be closed already.
void GCDAsyncSocket::didConnect(int aStateIndex)
{
    if (aStateIndex != stateIndex_)
        return;
    flags_ |= kConnected;
    // Stops the timer and advances stateIndex_, so a second result for the same attempt stops at
    // the check above.
    endConnectTimeout();

    // For a Unix-domain socket both IP slots are -1 and these values go unused, as the branches
    // below test socketUN_.
    const std::string host = socket4FD_ != -1 ? connectedHost4() : connectedHost6();
    const uint16_t port = socket4FD_ != -1 ? connectedPort4() : connectedPort6();
    std::string url;
    if (socketUN_ != -1) {
        sockaddr_un a{};
        socklen_t length = sizeof(a);
        // If the peer's path cannot be read, url stays empty and the delegate is still told of the
        // connection.
        if (::getpeername(socketUN_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            url = urlFromSockaddrUN(&a);
    }
    if (socketUN_ == -1 && !host.empty())
        notifyDelegate([host, port](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) { d.socketDidConnectToHost(s, host, port); });
    else if (socketUN_ != -1)
        notifyDelegate([url](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) { d.socketDidConnectToUrl(s, url); });

    const int socketFD = connectedFD();
    // Adds O_NONBLOCK to the flags already set instead of replacing them.
    if (::fcntl(socketFD, F_SETFL, ::fcntl(socketFD, F_GETFL) | O_NONBLOCK) == -1) {
        closeWithError(otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    // The sources take over the descriptor here and close it when both are cancelled. The delegate
    // was notified first, so no incoming data is handled before the connection has been announced.
    setupReadAndWriteSourcesForNewlyConnectedSocket(socketFD);
    // Reads and writes queued while connecting start now.
    maybeDequeueRead();
    maybeDequeueWrite();
}

// The index test drops a failure that arrives after the attempt has timed out or been replaced.
void GCDAsyncSocket::didNotConnect(int aStateIndex, const RequestError& error)
{
    if (aStateIndex != stateIndex_)
        return;
    closeWithError(error);
}

// Any negative timeout means to wait without limit, and no timer is made. A timeout of 0 does
// create one.
void GCDAsyncSocket::startConnectTimeout(double timeout)
{
    if (timeout < 0)
        return;
    connectTimer_ = makeTimer(timeout, &GCDAsyncSocket::doConnectTimeout);
}

// Ends the connect phase, whatever its outcome. It can be called without a timer, and it still
// advances stateIndex_ then.
void GCDAsyncSocket::endConnectTimeout()
{
    if (connectTimer_) {
        connectTimer_.cancel();
        connectTimer_ = {};
    }
    // Results of the attempt still on their way are dropped from now on.
    ++stateIndex_;
    // Cleared so that a later connect that names no interface is not bound to this one's local
    // address. connectInterfaceUN_ needs no clearing, as preConnectWithUrl replaces it before each
    // use.
    connectInterface4_.clear();
    connectInterface6_.clear();
}

// The index is advanced before closing, so a lookup or connect result that arrives after the
// timeout is treated as stale and cannot revive the attempt.
void GCDAsyncSocket::doConnectTimeout()
{
    endConnectTimeout();
    closeWithError(connectTimeoutError());
}

} // namespace qv
