// Throughput of the socket layer over loopback TCP: one GCDAsyncSocket
// writing to another (reads of 64 KiB), beside a plain blocking copy between
// two threads with write/read of 64 KiB, and the same socket pair over TLS.
// Prints MB/s and the process's CPU seconds for each.
//   build/bench/bench_net_socket [plain MiB (1024)] [TLS MiB (256)]

#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace qv;
using SteadyClock = std::chrono::steady_clock;
// Moves a given number of bytes over loopback and prints the rate and CPU time, first with
// blocking calls on two threads, then through a pair of asynchronous sockets, without and with
// TLS. In the socket runs one class plays both ends: the accepting end chains reads, the
// connecting end keeps a few writes queued, and each completion callback starts the next step.
// Both ends get their callbacks on one serial queue, while the calling thread sleeps on the
// receiver's semaphore. Once it wakes, the delegates are detached before the sockets are closed.
constexpr uint64_t kReadLength = 64 * 1024;
constexpr uint64_t kWriteLength = 1024 * 1024;
// Each finished write queues one more, so up to 4 MiB is pending and the sender needn't wait for a
// callback between writes.
constexpr int kWritesInFlight = 4;

// User and system time of all the process's threads, so a figure covers both the sending and the
// receiving end.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// MB here means 10^6 bytes while the arguments are in MiB: 1024 MiB in 2 s prints as 537 MB/s.
void report(const char* name, uint64_t bytes, SteadyClock::time_point start, double cpuStart)
{
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::printf("%-28s %8.0f MB/s   %6.2f s wall   %6.2f s CPU\n", name, double(bytes) / seconds / 1e6, seconds,
                cpuSeconds() - cpuStart);
}

// Receives `total` bytes in 64 KiB length reads; sends them in 1 MiB writes.
class Endpoint : public GCDAsyncSocketDelegate {
public:
    Endpoint(uint64_t total, bool tls) : total_(total), tls_(tls) {}

    dispatch::Semaphore done{0};
    // Set on the delegate queue, so socketPair also touches it only there.
    std::shared_ptr<GCDAsyncSocket> accepted;

    void socketDidAcceptNewSocket(GCDAsyncSocket*, const std::shared_ptr<GCDAsyncSocket>& newSocket) override
    {
        accepted = newSocket;
        if (tls_) {
            TLSSettings settings;
            settings.isServer = true;
            settings.certificates = {test::testIdentity().certificate};
            settings.privateKey = test::testIdentity().key;
            newSocket->startTLS(settings);
        }
        // The read completes only once its full length has arrived, and -1 means no timeout, so
        // asking for more than remains would wait forever.
        newSocket->readDataToLength(std::min(kReadLength, total_ - received_), -1, 0);
    }
    void socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t) override
    {
        received_ += data.size();
        if (received_ >= total_)
            done.signal();
        else
            sock->readDataToLength(std::min(kReadLength, total_ - received_), -1, 0);
    }
    void socketDidConnectToHost(GCDAsyncSocket* sock, const std::string&, uint16_t) override
    {
        if (tls_) {
            TLSSettings settings;
            settings.manuallyEvaluateTrust = true; // our own self-signed server
            sock->startTLS(settings);
        }
        // The check on queued_ matters for small totals: 2 MiB queues two writes, not four.
        for (int i = 0; i < kWritesInFlight && queued_ < total_; ++i)
            queueWrite(sock);
    }
    void socketDidWriteDataWithTag(GCDAsyncSocket* sock, int64_t) override
    {
        if (queued_ < total_)
            queueWrite(sock);
    }
    // Called because the client asked to evaluate trust itself; the handshake waits for this
    // answer.
    bool socketDidReceiveTrust(GCDAsyncSocket*, const std::shared_ptr<const TLSTrust>&,
                               std::function<void(bool)> completionHandler) override
    {
        completionHandler(true);
        return true;
    }
    // A close without an error is ignored. With one the process exits, since done would never be
    // signalled and socketPair would wait forever. Only the sender queues writes, so a nonzero
    // queued_ tells the two ends apart.
    void socketDidDisconnect(GCDAsyncSocket*, const std::shared_ptr<const RequestError>& error) override
    {
        if (error) {
            std::fprintf(stderr, "%s disconnected after %llu of %llu bytes: %s (%lld) %s\n", queued_ ? "sender" : "receiver", (unsigned long long)(queued_ ? queued_ : received_), (unsigned long long)total_, error->domain.c_str(), (long long)error->code,
                         error->message.c_str());
            std::exit(1);
        }
    }

private:
    void queueWrite(GCDAsyncSocket* sock)
    {
        const uint64_t length = std::min(kWriteLength, total_ - queued_);
        // Full writes share one constant buffer, even while several are in flight; only a shorter
        // last piece is copied. A total of 2.5 MiB gives two shared writes and a copy of 512 KiB.
        if (length == kWriteLength)
            sock->writeData(chunk_, -1, 0);
        else
            sock->writeData(ByteBuffer(chunk_->begin(), chunk_->begin() + long(length)), -1, 0);
        // Counts bytes handed to the socket, not bytes sent, so the callers' checks stop queueing
        // at exactly total_.
        queued_ += length;
    }

    const uint64_t total_;
    const bool tls_;
    uint64_t received_ = 0;
    uint64_t queued_ = 0;
    std::shared_ptr<const ByteBuffer> chunk_ = std::make_shared<const ByteBuffer>(kWriteLength, uint8_t(0x5a));
};

void socketPair(const char* name, uint64_t total, bool tls)
{
    auto queue = dispatch::Queue::serial("bench delegate");
    auto receiver = std::make_shared<Endpoint>(total, tls);
    auto sender = std::make_shared<Endpoint>(total, tls);
    auto listener = GCDAsyncSocket::create(receiver, queue);
    auto client = GCDAsyncSocket::create(sender, queue);
    RequestError error;
    // Port 0 lets the system choose a free port, which localPort() then gives to the client.
    if (!listener->acceptOnInterface("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "accept: %s\n", error.message.c_str());
        std::exit(1);
    }
    // The clock starts before connecting, so the connection and any TLS handshake are in the
    // figure.
    const auto start = SteadyClock::now();
    const double cpuStart = cpuSeconds();
    client->connectToHost("127.0.0.1", listener->localPort(), &error);
    receiver->done.wait();
    report(name, total, start, cpuStart);
    // Detached first, so that closing the client can't reach socketDidDisconnect as an error and
    // end the program after a good run.
    client->synchronouslySetDelegate({});
    listener->synchronouslySetDelegate({});
    queue.sync([&] {
        if (receiver->accepted)
            receiver->accepted->synchronouslySetDelegate({});
    });
    client->disconnect();
    queue.sync([&] { receiver->accepted.reset(); });
}

void blockingCopy(uint64_t total)
{
    test::PlainListener listener(AF_INET);
    const auto start = SteadyClock::now();
    const double cpuStart = cpuSeconds();
    std::thread writer([&] {
        const int fd = test::connectBlocking("127.0.0.1", listener.port);
        std::vector<char> buffer(kReadLength, 0x5a);
        uint64_t sent = 0;
        while (sent < total) {
            // write may take fewer bytes than offered, so the loop counts what it returns.
            const ssize_t n = ::write(fd, buffer.data(), std::min<uint64_t>(buffer.size(), total - sent));
            if (n <= 0)
                break;
            sent += uint64_t(n);
        }
        ::close(fd);
    });
    const int fd = listener.acceptOne();
    std::vector<char> buffer(kReadLength);
    uint64_t received = 0;
    while (received < total) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        received += uint64_t(n);
    }
    // The thread uses total and listener by reference, so it has to end before this function
    // returns.
    writer.join();
    ::close(fd);
    // Reports the bytes received, so a copy that broke off early still gets the rate of what it
    // moved.
    report("blocking copy (2 threads)", received, start, cpuStart);
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t plainMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const uint64_t tlsMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    std::printf("loopback TCP, %llu MiB plain, %llu MiB TLS, 64 KiB reads\n", (unsigned long long)plainMiB,
                (unsigned long long)tlsMiB);
    // Same byte count as the plain socket pair below, so the two lines compare directly.
    blockingCopy(plainMiB << 20);
    socketPair("GCDAsyncSocket pair", plainMiB << 20, false);
    socketPair("GCDAsyncSocket pair, TLS", tlsMiB << 20, true);
    return 0;
}
