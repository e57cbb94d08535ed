#include "helper/AdminHelperService.h"

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/IpcConnection.h"
#include "helper/AdminHelper.h"
#include "platform/core/Log.h"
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

bool AdminHelperService::shouldAcceptNewConnection(const std::shared_ptr<IpcConnection>& connection)
{
    if (!options_.exitProcess)
        options_.exitProcess = exitNow;
    std::string error;
    const auto record = readClientRecord(options_.clientRecordPath, options_.trustedOwner, &error);
    if (!record) {
        refuse(error);
        return false;
    }
    ClientCheckOptions check;
    check.record = *record;
    check.executableOwner = options_.trustedOwner;
    if (!checkClient(connection->descriptor(), check, &error)) {
        refuse(error);
        return false;
    }
    // The subject polkit is asked about: the process that passed the check.
    const auto peer = peerCredentials(connection->descriptor());
    const auto startTime = peer ? processStartTime(peer->pid) : std::nullopt;
    if (!peer || !startTime) {
        refuse("The client process is gone");
        return false;
    }
    if (serving_.exchange(true)) {
        refuse("the helper already serves a client");
        return false;
    }

    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) {
        dispatch::Queue::global().async(std::move(work));
    });
    AuthorizationGate::Ask ask = options_.askPolkit;
    if (!ask)
        ask = [deadline = options_.consentDeadline](const PolkitSubject& subject, PolkitCheck& check,
                                                    std::string* detail) {
            return check.check(subject, deadline, detail);
        };
    auto gate = std::make_shared<AuthorizationGate>(std::make_shared<AdminHelperExport>(helper),
                                                    PolkitSubject{peer->pid, *startTime, peer->uid}, std::move(ask));
    gate->setConnection(connection);
    connection->setExportedObject(gate);
    const auto exitProcess = options_.exitProcess;
    std::weak_ptr<AuthorizationGate> weakGate = gate;
    // A client that goes while polkit asks withdraws the question first.
    connection->setInterruptionHandler([exitProcess, weakGate] {
        if (const auto gate = weakGate.lock())
            gate->cancel();
        QV_LOG("Client app interrupted the xpc connection, exiting");
        exitProcess(0);
    });
    connection->setInvalidationHandler([exitProcess, weakGate] {
        if (const auto gate = weakGate.lock())
            gate->cancel();
        QV_LOG("Client app invalidated the xpc connection, exiting");
        exitProcess(0);
    });
    connection->resume();
    return true;
}

int AdminHelperService::run(int listeningFd)
{
    if (!options_.exitProcess)
        options_.exitProcess = exitNow;
    const auto deadline = std::chrono::steady_clock::now() + options_.idleExit;
    for (;;) {
        if (!serving_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{listeningFd, POLLIN, 0};
            const int ready = left.count() > 0 ? poll(&waiting, 1, int(std::min<int64_t>(left.count(), INT32_MAX)))
                                               : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                QV_LOG("No authorised client arrived, exiting");
                options_.exitProcess(0);
                return 0;
            }
        }
        const int fd = accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS
                || errno == ENOMEM)
                continue;
            QV_LOG_ERROR("Helper cannot accept connections: %s", std::strerror(errno));
            return 1;
        }
        auto connection = IpcConnection::create(fd);
        if (!shouldAcceptNewConnection(connection))
            connection->invalidate();
    }
}

} // namespace qv
