#include "helper/AdminHelperService.h"

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteWriter.h"
#include "helper/AdminHelper.h"
#include "helper/ConsentedAdminHelper.h"
#include "helper/HelperConsent.h"
#include "platform/core/Log.h"
#include "platform/ipc/PeerWatch.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <cstring>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace qv {
namespace {

void exitNow(int status)
{
    closelog();
    _exit(status);
}

// Reads up to `length` bytes from `fd` into `bytes` (or reads them past,
// when `bytes` is null) until `deadline`, the end of the stream or an error.
// Answers how many arrived.
size_t readBefore(int fd, uint8_t* bytes, size_t length, std::chrono::steady_clock::time_point deadline)
{
    uint8_t scratch[16 * 1024];
    size_t have = 0;
    while (have < length) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, int(std::min<int64_t>(left, INT32_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const size_t wanted = bytes ? length - have : std::min(sizeof scratch, length - have);
        const ssize_t count = recv(fd, bytes ? bytes + have : scratch, wanted, MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
            break;
        have += size_t(count);
    }
    return have;
}

} // namespace

AdminHelperService& AdminHelperService::singleton()
{
    static AdminHelperService service;
    return service;
}

void AdminHelperService::configure(Options options)
{
    options_ = std::move(options);
    if (!options_.exitProcess)
        options_.exitProcess = exitNow;
}

void AdminHelperService::refuse(const std::string& reason)
{
    QV_LOG("Helper refused to authorize the connection: %s", reason.c_str());
}

void AdminHelperService::answerBusy(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kBusyCallWindow;
    uint8_t bytes[IpcFrameHeader::kSize];
    if (readBefore(fd, bytes, sizeof bytes, deadline) < sizeof bytes)
        return;
    IpcFrameHeader header;
    std::string error;
    if (!decodeIpcFrameHeader(bytes, header, &error) || header.kind != IpcMessageKind::Call
        || (header.operation != kAdminAuthorizeOperation && header.operation != kAdminConsentToDeletionOperation))
        return;
    // The whole call first (no more than a consent may carry, and not
    // kept): a client whose send still runs when the helper goes sees it
    // fail and may miss the answer.
    readBefore(fd, nullptr, std::min<size_t>(header.payloadLength, kAdminMaxConsentLength), deadline);
    MemoryByteWriter results;
    results.writeUInt32(uint32_t(AdminAuthorization::Busy));
    const auto reply = encodeIpcFrameHeader(IpcMessageKind::Reply, header.operation, header.serial,
                                            uint32_t(results.position()));
    if (!writeAll(fd, reply.data(), reply.size()) || !writeAll(fd, results.data().data(), results.position()))
        return;
    // Ended cleanly: the client reads the answer, then the end; bytes of its
    // left unread at the close would turn the end into a reset.
    shutdown(fd, SHUT_WR);
    readBefore(fd, nullptr, kAdminMaxConsentLength, std::chrono::steady_clock::now() + kBusyDrainWindow);
}

bool AdminHelperService::shouldAcceptNewConnection(const std::shared_ptr<IpcConnection>& connection)
{
    if (!options_.exitProcess)
        options_.exitProcess = exitNow;
    // Told before anything is checked: a busy helper has nothing to say
    // about the client, and its application must not take this for a
    // refusal of its own.
    if (serving_) {
        answerBusy(connection->descriptor());
        refuse("the helper already serves a client");
        return false;
    }
    if (options_.whileChecking)
        options_.whileChecking();
    std::string error;
    const auto record = readClientRecord(options_.clientRecordPath, options_.trustedOwner, &error);
    if (!record) {
        refuse(error);
        return false;
    }
    const auto peer = peerCredentials(connection->descriptor());
    if (!peer) {
        refuse("Cannot read the client's credentials");
        return false;
    }
    // Noted before the check, so that the process checked is the one watched
    // from here on; checked again at once, since it may have changed while
    // it was checked.
    std::shared_ptr<PeerWatch> watch = PeerWatch::start(*peer, options_.trustedOwner, &error);
    if (!watch) {
        refuse(error);
        return false;
    }
    ClientCheckOptions check;
    check.record = *record;
    check.executableOwner = options_.trustedOwner;
    if (!checkClientProcess(*peer, check, &error) || !watch->check(&error)) {
        refuse(error);
        return false;
    }
    if (!connection->watchWriters()) {
        refuse("Cannot tell who writes to the client's connection");
        return false;
    }
    serving_ = true;

    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) {
        dispatch::Queue::global().async(std::move(work));
    });
    auto consent = std::make_shared<HelperConsent>();
    helper->setCountedEntries([consent](const std::string& path) { return consent->countedAt(path); });
    AuthorizationGate::Ask ask = options_.askPolkit;
    if (!ask)
        ask = [deadline = options_.consentDeadline](const PolkitSubject& subject, const PolkitQuestion& question,
                                                    PolkitCheck& check, std::string* detail) {
            return check.check(subject, question, deadline, detail);
        };
    auto gate = std::make_shared<AuthorizationGate>(
        std::make_shared<AdminHelperExport>(std::make_shared<ConsentedAdminHelper>(helper, consent)), consent,
        PolkitSubject{peer->pid, watch->startTime(), peer->uid}, std::move(ask));
    gate->setConnection(connection);
    // A question's words look at the disk as the asking user may. Without
    // the peer's groups it looks with fewer rights, which tells less.
    const std::optional<std::vector<gid_t>> groups = peerGroups(connection->descriptor());
    if (!groups)
        QV_LOG("Cannot read the client's groups: its question looks without them");
    gate->setAskerRights({peer->uid, peer->gid, groups.value_or(std::vector<gid_t>{})});
    gate->setFirstQuestionHandler([this] { asked_ = true; });
    // The subject of the consent and of every operation stays the process
    // that passed the check, and only that process may write to the
    // connection.
    std::weak_ptr<IpcConnection> weakConnection = connection;
    gate->setPeerCheck([watch, weakConnection](std::string* reason) {
        const auto connection = weakConnection.lock();
        if (!connection)
            return false;
        if (const auto stranger = connection->strangerWriter()) {
            *reason = "The client process " + std::to_string(watch->peer().pid) + " shares its connection with "
                + (*stranger > 0 ? "process " + std::to_string(*stranger) : "a process the system does not name")
                + ", which wrote to it";
            return false;
        }
        return watch->check(reason);
    });
    connection->setExportedObject(gate);
    {
        std::lock_guard lock(servedMutex_);
        served_ = helper;
        servedConnection_ = connection;
    }
    std::weak_ptr<AuthorizationGate> weakGate = gate;
    // A client that goes while polkit asks withdraws the question first;
    // whatever ended the connection, the requests stop and put back what
    // they unlocked before the helper exits.
    const auto exitProcess = options_.exitProcess;
    connection->setInterruptionHandler([exitProcess, weakGate, helper] {
        if (const auto gate = weakGate.lock())
            gate->cancel();
        helper->stopAllRequestsAndWait();
        QV_LOG("Client app interrupted the xpc connection, exiting");
        exitProcess(0);
    });
    connection->setInvalidationHandler([exitProcess, weakGate, helper] {
        if (const auto gate = weakGate.lock())
            gate->cancel();
        helper->stopAllRequestsAndWait();
        QV_LOG("Client app invalidated the xpc connection, exiting");
        exitProcess(0);
    });
    // Without its reading thread the connection has ended, and its handler
    // has ended the helper.
    if (!connection->resume()) {
        refuse("the helper cannot read the client's connection");
        return false;
    }
    return true;
}

void AdminHelperService::stopServedRequests()
{
    std::shared_ptr<AdminHelper> served;
    std::shared_ptr<IpcConnection> connection;
    {
        std::lock_guard lock(servedMutex_);
        served = served_.lock();
        connection = servedConnection_.lock();
    }
    if (connection)
        connection->shutDown();
    if (served)
        served->stopAllRequestsAndWait();
}

int AdminHelperService::run(int listeningFd)
{
    if (!options_.exitProcess)
        options_.exitProcess = exitNow;
    const auto deadline = std::chrono::steady_clock::now() + options_.idleExit;
    // The service manager set the flag before its first client connected
    // (the activator's socket, PassCredentials=yes in the systemd unit), so
    // even bytes written before the check ends name their writer. Set again
    // for connections still to come, should a socket arrive without it; a
    // connection already waiting keeps what it had, and watchWriters() sets
    // it on each accepted socket once more.
    passWriterCredentials(listeningFd);
    int endRequests = options_.endRequests;
    for (;;) {
        // Until a checked client asks for a consent, the idle time bounds
        // the helper, also while it holds a client that never asks. Then
        // polkit's deadline bounds the question, and the connection's end
        // the rest.
        int timeout = -1;
        if (!asked_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = int(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
        }
        pollfd waiting[2] = {{listeningFd, POLLIN, 0}, {endRequests, POLLIN, 0}};
        const int ready = timeout == 0 ? 0 : poll(waiting, endRequests >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (asked_)
                continue;
            stopServedRequests();
            QV_LOG("No authorised client arrived, exiting");
            options_.exitProcess(0);
            return 0;
        }
        if (ready > 0 && (waiting[1].revents & POLLNVAL)) {
            endRequests = -1;
        } else if (ready > 0 && waiting[1].revents) {
            stopServedRequests();
            QV_LOG("Helper was asked to end, exiting");
            options_.exitProcess(0);
            return 0;
        }
        if (ready > 0 && !waiting[0].revents)
            continue;
        const int fd = accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS
                || errno == ENOMEM)
                continue;
            QV_LOG_ERROR("Helper cannot accept connections: %s", std::strerror(errno));
            // The process ends on return: a deletion under way for the
            // client served stops first.
            stopServedRequests();
            return 1;
        }
        auto connection = IpcConnection::create(fd);
        if (!shouldAcceptNewConnection(connection))
            connection->invalidate();
    }
}

} // namespace qv
