#pragma once
// Varnholt's listener: accepts connections on the socket that systemd (or our
// activator) handed over, checks each client, asks polkit for the consent of
// the one client it serves (AuthorizationGate), and only then exports an
// AdminHelper to it. A refused client is logged and closed and the
// helper keeps listening; a second client while one is served is refused, so
// that one application's exit cannot end another's work. When the served
// connection ends, the process exits with status 0; so does a helper that
// no authorised client reached within a short time after its start.

#include "helper/AuthorizationGate.h"
#include "platform/ipc/ClientCheck.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv {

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
        // as root: a helper that serves no authorised client within this
        // time after its start exits (status 0).
        std::chrono::milliseconds idleExit{10000};
        // How long the administrator may take to answer polkit's dialog;
        // then the question is withdrawn and the client told the password
        // was not given.
        std::chrono::milliseconds consentDeadline{std::chrono::minutes(5)};
        // Asks polkit (tests replace it). Empty: PolkitCheck on the system bus.
        AuthorizationGate::Ask askPolkit;
    };

    static AdminHelperService& singleton();

    void configure(Options options);

    // Checks the client at the other end of `connection` and, when it passes,
    // exports a new AdminHelper and resumes the connection. false when
    // refused (the caller closes it).
    bool shouldAcceptNewConnection(const std::shared_ptr<IpcConnection>& connection);

    // Accepts connections on `listeningFd` until the process ends. Answers 1
    // when the descriptor cannot accept at all, 0 after the idle exit.
    int run(int listeningFd);

private:
    void refuse(const std::string& reason);

    Options options_;
    std::atomic<bool> serving_{false};
};

} // namespace qv
