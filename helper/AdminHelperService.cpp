#include "helper/AdminHelperService.h"

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteWriter.h"
#include "helper/AdminHelper.h"
#include "helper/BusyAnswers.h"
#include "helper/ConsentedAdminHelper.h"
#include "helper/HelperEnd.h"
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

} // namespace

AdminHelperService::AdminHelperService()
    : end_(std::make_shared<HelperEnd>(exitNow))
{
}

AdminHelperService::~AdminHelperService() = default;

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
    end_->setExit(options_.exitProcess);
    end_->setWaitBound(options_.endWaitBound);
}

void AdminHelperService::refuse(const std::string& reason)
{
    QV_LOG("Helper refused to authorize the connection: %s", reason.c_str());
}

void AdminHelperService::answerBusy(int fd)
{
    BusyAnswers::answer(fd);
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

    auto helper = std::make_shared<AdminHelper>(
        [](std::function<void()> work) { dispatch::Queue::global().async(std::move(work)); },
        [removals = dispatch::Queue::serial("varnholt.removals", {dispatch::Priority::Default, true})](
            std::function<void()> work) { removals.async(std::move(work)); });
    AuthorizationGate::Ask ask = options_.askPolkit;
    if (!ask)
        ask = [deadline = options_.consentDeadline](const PolkitSubject& subject, const PolkitQuestion& question,
                                                    PolkitCheck& check, std::string* detail) {
            return check.check(subject, question, deadline, detail);
        };
    auto gate = exportedObject(helper, PolkitSubject{peer->pid, watch->startTime(), peer->uid}, std::move(ask));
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
    std::weak_ptr<AuthorizationGate> weakGate = gate;
    // A client that goes while polkit asks withdraws the question; whatever
    // ended the connection, the end stops the requests and waits until they
    // put back what they unlocked before the helper exits.
    end_->serve(helper, connection, [weakGate] {
        if (const auto gate = weakGate.lock())
            gate->cancel();
    });
    connection->setInterruptionHandler([end = std::weak_ptr<HelperEnd>(end_)] {
        if (const auto ending = end.lock())
            ending->begin(HelperEndCause::ClientWent);
    });
    connection->setInvalidationHandler([end = std::weak_ptr<HelperEnd>(end_)] {
        if (const auto ending = end.lock())
            ending->begin(HelperEndCause::ClientInvalidated);
    });
    // Without its reading thread the connection has ended, and its handler
    // has ended the helper.
    if (!connection->resume()) {
        refuse("the helper cannot read the client's connection");
        return false;
    }
    return true;
}

std::shared_ptr<AuthorizationGate> AdminHelperService::exportedObject(std::shared_ptr<AdminHelper> helper,
                                                                     PolkitSubject subject, AuthorizationGate::Ask ask)
{
    auto consent = std::make_shared<HelperConsent>();
    return std::make_shared<AuthorizationGate>(
        std::make_shared<AdminHelperExport>(std::make_shared<ConsentedAdminHelper>(std::move(helper), consent)),
        consent, subject, std::move(ask));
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
    int listening = listeningFd;
    int endRequests = options_.endRequests;
    BusyAnswers busy;
    for (;;) {
        if (end_->hasFinished())
            return end_->status();
        // Until a checked client asks for a consent, the idle time bounds
        // the helper, also while it holds a client that never asks. Then
        // polkit's deadline bounds the question, and the connection's end
        // the rest.
        int timeout = -1;
        const bool idleBound = !asked_ && !end_->hasBegun();
        if (idleBound) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = int(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
        }
        std::vector<pollfd> waiting = {{listening, POLLIN, 0},
                                       {endRequests, POLLIN, 0},
                                       {end_->finishedDescriptor(), POLLIN, 0}};
        // Without its descriptor the end's finish is looked for now and then.
        if (end_->hasBegun() && end_->finishedDescriptor() < 0 && (timeout < 0 || timeout > 100))
            timeout = 100;
        const int busyTimeout = busy.prepare(waiting);
        if (busyTimeout >= 0 && (timeout < 0 || busyTimeout < timeout))
            timeout = busyTimeout;
        const int ready = idleBound && timeout == 0 ? 0 : poll(waiting.data(), waiting.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        busy.advance(waiting, 3);
        // Asked meanwhile: the idle time bounds the helper no more.
        if (idleBound && !asked_ && std::chrono::steady_clock::now() >= deadline) {
            end_->begin(HelperEndCause::NoClientAsked);
            continue;
        }
        if (ready <= 0)
            continue;
        if (waiting[1].revents & POLLNVAL) {
            endRequests = -1;
        } else if (waiting[1].revents) {
            // Read, so that it wakes the loop no more (a signalfd's record
            // is larger than any the tests' pipes carry).
            char request[256];
            if (read(endRequests, request, sizeof request) <= 0)
                endRequests = -1;
            end_->begin(HelperEndCause::AskedToEnd);
        }
        if (!(waiting[0].revents & POLLIN) || listening < 0)
            continue;
        const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE
                || errno == ENOBUFS || errno == ENOMEM)
                continue;
            QV_LOG_ERROR("Helper cannot accept connections: %s", std::strerror(errno));
            // The process ends: a deletion under way for the client served
            // stops first.
            listening = -1;
            end_->begin(HelperEndCause::ListenerFailed);
            continue;
        }
        // While one client is served, and while the helper ends, every other
        // one is told so at once, beside the listener's work.
        if (serving_ || end_->hasBegun()) {
            busy.add(fd);
            refuse(end_->hasBegun() ? "the helper is ending" : "the helper already serves a client");
            continue;
        }
        auto connection = IpcConnection::create(fd);
        if (!shouldAcceptNewConnection(connection))
            connection->invalidate();
    }
}

} // namespace qv
