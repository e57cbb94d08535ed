// Accepting: listening sockets on an interface and port or a Unix-domain
// path, and each accepted connection handed to the delegate as a socket.
#include "net/GCDAsyncSocket.h"

#include "platform/core/Assert.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv {

namespace {

// Linux reports no count of pending connections; a burst is taken up to this
// many per readiness event, the rest on the next one.
constexpr int kMaxAcceptsPerEvent = 1024;
// The kernel lowers this to its own somaxconn limit when that is smaller, so the queue of pending
// connections can be shorter than the number given here.
constexpr int kListenBacklog = 1024;

// Copies the struct byte for byte, so the vector's size is exactly sizeof(Address) and can serve
// directly as the address length for bind and connect. It suits only flat socket structs, since
// nothing behind a pointer would be copied.
template <typename Address>
std::vector<uint8_t> bytesOf(const Address& address)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&address);
    return std::vector<uint8_t>(p, p + sizeof(Address));
}

// Takes both host and port in host byte order and swaps them here. INADDR_LOOPBACK, 0x7f000001, is
// stored as the bytes 127, 0, 0, 1, and port 8080 (0x1f90) as 0x1f, 0x90.
std::vector<uint8_t> address4(in_addr_t host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host);
    return bytesOf(a);
}

// Unlike address4, the host is already in network byte order, as in6addr_any and in6addr_loopback
// are, so only the port is swapped. Flow info and scope id stay zero.
std::vector<uint8_t> address6(const in6_addr& host, uint16_t port)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = host;
    return bytesOf(a);
}

// Overwrites the port inside an address that is already built. There is no length check, so the
// vector must hold a complete IPv4 or IPv6 socket address; an empty one would be written out of
// bounds.
void setPort(std::vector<uint8_t>& address, uint16_t port)
{
    // sin_port and sin6_port share their offset.
    const uint16_t networkPort = htons(port);
    std::memcpy(address.data() + offsetof(sockaddr_in, sin_port), &networkPort, sizeof(networkPort));
}

} // namespace

// Turns an interface description into one address per family, ready to bind. An output left empty
// means the interface has no address of that family, or was not found at all if both are empty;
// the callers build their error messages on this. Either output pointer may be null.
void GCDAsyncSocket::getInterfaceAddress(std::vector<uint8_t>* interfaceAddr4, std::vector<uint8_t>* interfaceAddr6,
                                         const std::optional<std::string>& description, uint16_t port)
{
    std::string interface;
    if (description) {
        const auto colon = description->find(':');
        // Without a colon, find returns npos and substr takes the whole text. A description such
        // as ":8080" leaves the name empty, which selects the wildcard addresses below.
        interface = description->substr(0, colon);
        // An explicit port argument wins over one in the description. With port 0, "eth0:8080"
        // gives interface "eth0" and port 8080; with port 9000 the same text keeps 9000.
        if (port == 0 && colon != std::string::npos) {
            const std::string portText = description->substr(colon + 1);
            long value = 0;
            const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
            (void)end;
            // The value is parsed as a long so that the range can be checked before narrowing.
            // "eth0:70000" yields 0, not 70000 modulo 65536, and port 0 lets the system choose.
            port = (ec == std::errc() && value >= 1 && value <= 65535) ? uint16_t(value) : 0;
        }
    }

    std::vector<uint8_t> result4, result6;
    // No name means every interface, in both families.
    if (interface.empty()) {
        result4 = address4(INADDR_ANY, port);
        result6 = address6(in6addr_any, port);
    } else if (interface == "localhost" || interface == "loopback") {
        result4 = address4(INADDR_LOOPBACK, port);
        result6 = address6(in6addr_loopback, port);
    } else {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
                // getifaddrs may list an interface with no address, leaving this pointer null, so
                // it has to be tested before the family is read.
                if (!entry->ifa_addr)
                    continue;
                // The first match in each family wins, as the empty test shuts out later ones. An
                // interface with two IPv4 addresses is therefore used by name with the one listed
                // first, while the other can still be picked by its numeric address.
                if (entry->ifa_addr->sa_family == AF_INET && result4.empty()) {
                    sockaddr_in a;
                    std::memcpy(&a, entry->ifa_addr, sizeof(a));
                    if (interface == entry->ifa_name || interface == hostFromSockaddr4(&a)) {
                        a.sin_port = htons(port);
                        result4 = bytesOf(a);
                    }
                } else if (entry->ifa_addr->sa_family == AF_INET6 && result6.empty()) {
                    // The whole struct is copied and only the port changed, which keeps the scope
                    // id. A link-local address cannot be bound without it.
                    sockaddr_in6 a;
                    std::memcpy(&a, entry->ifa_addr, sizeof(a));
                    if (interface == entry->ifa_name || interface == hostFromSockaddr6(&a)) {
                        a.sin6_port = htons(port);
                        result6 = bytesOf(a);
                    }
                }
            }
            ::freeifaddrs(list);
        }
    }
    if (interfaceAddr4)
        *interfaceAddr4 = std::move(result4);
    if (interfaceAddr6)
        *interfaceAddr6 = std::move(result6);
}

// Builds the socket address for a Unix-domain path. An empty vector means the path cannot be used:
// it is empty, holds a NUL byte, or leaves no room for the terminator in sun_path.
std::vector<uint8_t> GCDAsyncSocket::getInterfaceAddressFromUrl(const std::string& path)
{
    sockaddr_un a{};
    // A path that does not fit is refused: cut short it would name another file.
    if (path.empty() || path.size() >= sizeof(a.sun_path) || path.find('\0') != std::string::npos)
        return {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    auto bytes = bytesOf(a);
    // Trims the address to the family field, the path and its terminating NUL, which is already
    // there because the struct was zeroed. For "/tmp/s" on Linux that is 2 + 6 + 1 = 9 bytes.
    bytes.resize(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return bytes;
}

// Checks made before any state changes, so a refused call leaves the socket as it was. Must run on
// the socket queue, as the callers do, because it reads flags_ and config_. The Unix-domain path
// passes false for checkFamilies, since the IP family switches do not concern it.
bool GCDAsyncSocket::preAcceptChecks(RequestError* error, bool checkFamilies)
{
    auto fail = [error](const char* message) {
        if (error)
            *error = badConfigError(message);
        return false;
    };
    // The delegate is held weakly, so one that was set but has since been destroyed counts as
    // missing here.
    if (!delegate_.lock())
        return fail("Attempting to accept without a delegate. Set a delegate first.");
    if (!delegateQueue_)
        return fail("Attempting to accept without a delegate queue. Set a delegate queue first.");
    if (checkFamilies && (config_ & kIPv4Disabled) && (config_ & kIPv6Disabled))
        return fail("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
    if (flags_ & kSocketStarted)
        return fail("Attempting to accept while connected or accepting connections. Disconnect first.");
    return true;
}

// Creates, binds and listens in one go. On success the caller owns the descriptor; on failure the
// result is -1, nothing stays open, and error, if given, names the step that failed.
int GCDAsyncSocket::createListeningSocket(int domain, const std::vector<uint8_t>& address, RequestError* error)
{
    const int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        if (error)
            *error = errorWithErrno(errno, "Error in socket() function");
        return -1;
    }
    auto fail = [&](const char* reason) {
        // errno is saved first because close may overwrite it, and the caller would then be told
        // the wrong cause.
        const int err = errno;
        ::close(fd);
        if (error)
            *error = errorWithErrno(err, reason);
        return -1;
    };
    // The listener must not block: the accept loop runs until accept4 finds nothing left, and a
    // blocking call there would hold up the socket queue.
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) == -1)
        return fail("Error enabling non-blocking IO on socket (fcntl)");
    const int on = 1;
    // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
    // It has to be set before bind to have an effect.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == -1)
        return fail("Error enabling address reuse (setsockopt)");
    // Without this the IPv6 wildcard also claims the IPv4 port just bound.
    if (domain == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) == -1)
        return fail("Error enabling IPv6 only (setsockopt)");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size())) == -1)
        return fail("Error in bind() function");
    if (::listen(fd, kListenBacklog) == -1)
        return fail("Error in listen() function");
    return fd;
}

// Watches a listening descriptor and takes over its ownership: from here on it is closed by the
// cancel handler, so callers must cancel the source and not close the descriptor themselves.
dispatch::Source GCDAsyncSocket::makeAcceptSource(int fd)
{
    auto source = dispatch::Source::read(fd, socketQueue_);
    // A weak reference, because the socket stores this source; a strong one would form a cycle and
    // keep the socket alive for good.
    std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
    source.setEventHandler([weakSelf, fd] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // One event may stand for several waiting connections, so they are taken until accept
        // fails or the limit is reached. The limit keeps a steady stream of clients from occupying
        // the socket queue.
        for (int i = 0; i < kMaxAcceptsPerEvent; ++i)
            if (!self->doAccept(fd))
                break;
    });
    source.setCancelHandler([fd] { ::close(fd); });
    source.resume();
    return source;
}

bool GCDAsyncSocket::acceptOnPort(uint16_t port, RequestError* error) { return acceptOnInterface(std::nullopt, port, error); }

// Listens on up to two sockets, one per family, and succeeds only if each family that is enabled
// and present on the interface could be bound. The block writes to locals by reference that are
// read right after it, so runOnSocketQueue has to finish the block before returning.
bool GCDAsyncSocket::acceptOnInterface(const std::optional<std::string>& interface, uint16_t port, RequestError* error)
{
    bool result = false;
    RequestError err;
    runOnSocketQueue([&] {
        if (!preAcceptChecks(&err, true))
            return;
        readQueue_.clear();
        writeQueue_.clear();

        std::vector<uint8_t> interface4, interface6;
        getInterfaceAddress(&interface4, &interface6, interface, port);
        if (interface4.empty() && interface6.empty()) {
            err = badParamError("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
            return;
        }
        if ((config_ & kIPv4Disabled) && interface6.empty()) {
            err = badParamError("IPv4 has been disabled and specified interface doesn't support IPv6.");
            return;
        }
        if ((config_ & kIPv6Disabled) && interface4.empty()) {
            err = badParamError("IPv6 has been disabled and specified interface doesn't support IPv4.");
            return;
        }
        // A family is skipped without an error when it is disabled or the interface lacks it; the
        // checks above have made sure that at least one of the two remains.
        const bool enableIPv4 = !(config_ & kIPv4Disabled) && !interface4.empty();
        const bool enableIPv6 = !(config_ & kIPv6Disabled) && !interface6.empty();

        if (enableIPv4) {
            socket4FD_ = createListeningSocket(AF_INET, interface4, &err);
            if (socket4FD_ == -1)
                return;
        }
        if (enableIPv6) {
            // With port 0 each bind would get a port of its own. If the system gives IPv4 port
            // 49152, the IPv6 address is changed to 49152 as well, and the call fails if that port
            // is taken there.
            if (enableIPv4 && portFromAddress(interface6) == 0) {
                // Both families on the port the system chose for IPv4.
                sockaddr_in bound{};
                socklen_t length = sizeof(bound);
                ::getsockname(socket4FD_, reinterpret_cast<sockaddr*>(&bound), &length);
                setPort(interface6, ntohs(bound.sin_port));
            }
            socket6FD_ = createListeningSocket(AF_INET6, interface6, &err);
            if (socket6FD_ == -1) {
                // No source owns the IPv4 listener yet, so it is closed by hand. This is why the
                // sources are made only after both sockets exist.
                if (socket4FD_ != -1) {
                    ::close(socket4FD_);
                    socket4FD_ = -1;
                }
                return;
            }
        }
        if (enableIPv4)
            accept4Source_ = makeAcceptSource(socket4FD_);
        if (enableIPv6)
            accept6Source_ = makeAcceptSource(socket6FD_);
        flags_ |= kSocketStarted;
        result = true;
    });
    if (!result && error)
        *error = err;
    return result;
}

// Listens on a filesystem path. The steps match acceptOnInterface, but there is a single socket,
// and the path is kept in socketUrl_.
bool GCDAsyncSocket::acceptOnUrl(const std::string& path, RequestError* error)
{
    bool result = false;
    RequestError err;
    runOnSocketQueue([&] {
        if (!preAcceptChecks(&err, false))
            return;
        readQueue_.clear();
        writeQueue_.clear();

        const auto address = getInterfaceAddressFromUrl(path);
        if (address.empty()) {
            err = badParamError("Invalid unix domain url. Specify a valid file url that does not exist (e.g. \"file:///tmp/socket\")");
            return;
        }
        // bind fails when the path already exists, so an entry left by an earlier run is removed
        // first. lstat looks at the entry itself, so a symbolic link, even a dangling one, is
        // found, and unlink removes the link and not its target.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && ::unlink(path.c_str()) != 0) {
            err = otherError("Could not remove previous unix domain socket at given url.");
            return;
        }
        socketUN_ = createListeningSocket(AF_UNIX, address, &err);
        if (socketUN_ == -1)
            return;
        socketUrl_ = path;
        acceptUNSource_ = makeAcceptSource(socketUN_);
        flags_ |= kSocketStarted;
        result = true;
    });
    if (!result && error)
        *error = err;
    return result;
}

// Takes one connection from the listener and passes it on. Returns false when accept4 yields
// nothing, which ends the caller's loop, and true when a connection was taken, even if it was
// closed again for want of a delegate queue.
bool GCDAsyncSocket::doAccept(int parentFD)
{
    int family;
    sockaddr_storage address{};
    socklen_t length;
    // The descriptor tells the family, and the family sets how much room accept4 is offered for
    // the peer address. Anything that is not one of the two IP listeners is treated as the
    // Unix-domain one.
    if (parentFD == socket4FD_) {
        family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (parentFD == socket6FD_) {
        family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        family = AF_UNIX;
        length = sizeof(sockaddr_un);
    }
    const int childFD = ::accept4(parentFD, reinterpret_cast<sockaddr*>(&address), &length,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (childFD == -1)
        return false;

    auto delegate = delegate_.lock();
    if (!delegateQueue_) {
        // Nobody to hand it to: closing it tells the peer at once.
        ::close(childFD);
        return true;
    }
    // accept4 has updated length to the real size of the peer address, so only that much is
    // copied. A Unix-domain client that never bound a path yields little more than the family
    // field.
    std::vector<uint8_t> peer(reinterpret_cast<uint8_t*>(&address), reinterpret_cast<uint8_t*>(&address) + length);
    dispatch::Queue delegateQueue = delegateQueue_;
    // The rest runs on the delegate queue because the delegate is asked for a queue before the new
    // socket can be created. The strong reference to self keeps the listener alive until its
    // delegate calls are done.
    delegateQueue_.async([self = shared_from_this(), delegate, delegateQueue, peer, family, childFD] {
        dispatch::Queue childQueue;
        if (delegate)
            childQueue = delegate->newSocketQueueForConnectionFromAddress(peer, self.get());
        auto acceptedSocket = create(delegate, delegateQueue, childQueue, self->clock_);
        if (family == AF_INET)
            acceptedSocket->socket4FD_ = childFD;
        else if (family == AF_INET6)
            acceptedSocket->socket6FD_ = childFD;
        else
            acceptedSocket->socketUN_ = childFD;
        // Nobody else has seen the new socket yet, so its descriptor and flags can be set here
        // without going through its own queue.
        acceptedSocket->flags_ = kSocketStarted | kConnected;
        // Queued before the delegate learns of the socket, so the sources are set up ahead of any
        // work the delegate's callback puts on that queue.
        acceptedSocket->socketQueue_.async([acceptedSocket, childFD] {
            acceptedSocket->setupReadAndWriteSourcesForNewlyConnectedSocket(childFD);
        });
        if (delegate)
            delegate->socketDidAcceptNewSocket(self.get(), acceptedSocket);
    });
    return true;
}

// Shared by accepted and newly connected sockets: creates the read and write sources for an open,
// non-blocking descriptor and hands them its ownership. Must run on the socket's own queue.
void GCDAsyncSocket::setupReadAndWriteSourcesForNewlyConnectedSocket(int socketFD)
{
    readSource_ = dispatch::Source::read(socketFD, socketQueue_);
    writeSource_ = dispatch::Source::write(socketFD, socketQueue_);
    std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
    readSource_.setEventHandler([weakSelf, socketFD] {
        auto self = weakSelf.lock();
        if (!self || !self->readSource_)
            return;
        self->socketFDBytesAvailable_ = self->readSource_.data();
        if (self->socketFDBytesAvailable_ > 0) {
            self->doReadData();
            return;
        }
        // No bytes: the end of the stream, or an event that a read made since
        // has already answered (the count is taken when the handler runs) and
        // bytes may have come in after the count.
        char probe;
        // Peeking leaves the byte in the stream for doReadData. A result of 0 is the end of the
        // stream, a positive one means data arrived after the count, and EAGAIN means there is
        // nothing to do.
        const ssize_t peeked = ::recv(socketFD, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) {
            int available = 0;
            // If the count cannot be had, 1 is used, since the peek has proved that at least one
            // byte is there.
            self->socketFDBytesAvailable_ = ::ioctl(socketFD, FIONREAD, &available) == 0 && available > 0
                ? uint64_t(available)
                : 1;
            self->doReadData();
        } else if (peeked == 0 || errno != EAGAIN) {
            self->doReadEOF();
        }
    });
    writeSource_.setEventHandler([weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Records that the descriptor can take bytes before doWriteData runs.
        self->flags_ |= kSocketCanAcceptBytes;
        self->doWriteData();
    });
    // The descriptor closes once, after both sources are gone.
    auto remaining = std::make_shared<std::atomic<int>>(2);
    // Both sources watch the same descriptor, so whichever cancel handler runs last closes it. The
    // first sees 2 and leaves it open, the second sees 1 and closes. Closing earlier would let the
    // system reuse the number while the other source still watched it.
    auto cancelHandler = [remaining, socketFD] {
        if (remaining->fetch_sub(1) == 1)
            ::close(socketFD);
    };
    readSource_.setCancelHandler(cancelHandler);
    writeSource_.setCancelHandler(cancelHandler);

    socketFDBytesAvailable_ = 0;
    flags_ &= ~kReadSourceSuspended;
    readSource_.resume();
    // Only the read source is started. A fresh connection is taken to be writable, so a first
    // write need not wait for an event, and the flag records that the write source is still
    // suspended.
    flags_ |= kSocketCanAcceptBytes | kWriteSourceSuspended;
}

} // namespace qv
