#pragma once
// Varnholt's listener: accepts connections on the socket that systemd (or our
// activator) handed over, checks each client, asks polkit for the consents of
// the one client it serves (AuthorizationGate), and only then exports an
// AdminHelper to it, behind what those consents cover (ConsentedAdminHelper).
// A refused client is logged and closed and the helper keeps listening; a
// second client while one is served is told "busy" and closed, so that one
// application's exit cannot end another's work. When the served connection
// ends, however it ends, the process ends with status 0; so does a helper
// whose client has not asked for a consent within a short time after its
// start, and one asked to end by a signal. Whatever ends it first begins the
// one end (HelperEnd): the connection shut down, the requests stopped, and
// the process gone only once every lock they cleared is back; meanwhile new
// clients are told "busy".

#include "helper/AuthorizationGate.h"
#include "platform/ipc/ClientCheck.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

class AdminHelper;
class HelperEnd;
class IpcConnection;

class AdminHelperService {
public:
    struct Options {
        std::string clientRecordPath = "/etc/varnholt/client";
        // Owner that the record and the client's executable must have.
        uid_t trustedOwner = 0;
        // How the process ends (tests replace it).
        std::function<void(int status)> exitProcess;
        // Any local user may connect, and each connection starts the helper
        // as root: a helper that no checked client has asked for a consent
        // within this time after its start exits (status 0), also while it
        // holds a client that never asks.
        std::chrono::milliseconds idleExit{10000};
        // How long the administrator may take to answer polkit's dialog;
        // then the question is withdrawn and the client told the password
        // was not given.
        std::chrono::milliseconds consentDeadline{std::chrono::minutes(5)};
        // Asks polkit (tests replace it). Empty: PolkitCheck on the system bus.
        AuthorizationGate::Ask askPolkit;
        // Runs while a client is checked, after its accept and before its
        // connection is read (tests hold the check here). Empty: nothing.
        std::function<void()> whileChecking;
        // Readable once the helper is asked to end (the helper's signalfd of
        // SIGTERM, SIGINT and SIGHUP, which every thread blocks): run() then
        // ends as the client's going ends the helper. -1: none.
        int endRequests = -1;
        // How long the end waits for the work under way before it logs what
        // still lacks its flags (it waits on after that only for work that
        // holds a lock off: HelperEnd).
        std::chrono::milliseconds endWaitBound{5000};
    };

    static AdminHelperService& singleton();

    void configure(Options options);

    // Checks the client at the other end of `connection` and, when it passes,
    // exports a new AdminHelper and resumes the connection. false when
    // refused (the caller closes it); a client that comes while another is
    // served is answered "busy" first (answerBusy).
    bool shouldAcceptNewConnection(const std::shared_ptr<IpcConnection>& connection);

    // Accepts connections on `listeningFd` until the process ends. Answers 1
    // when the descriptor cannot accept at all, 0 after the idle exit or
    // when asked to end (Options::endRequests).
    int run(int listeningFd);

    // Tells the client at `fd` that another one is served (BusyAnswers),
    // and returns once it is done with.
    static void answerBusy(int fd);

    // What a checked client's connection exports: the consents' gate, and
    // behind it `helper` as far as the consents the gate is given cover.
    static std::shared_ptr<AuthorizationGate> exportedObject(std::shared_ptr<AdminHelper> helper,
                                                             PolkitSubject subject, AuthorizationGate::Ask ask);

    AdminHelperService();
    ~AdminHelperService();

private:
    void refuse(const std::string& reason);
    Options options_;
    // Begun once, by whatever ends the helper first.
    std::shared_ptr<HelperEnd> end_;
    std::atomic<bool> serving_{false};
    // The served client made its first consent call.
    std::atomic<bool> asked_{false};
};

} // namespace qv
