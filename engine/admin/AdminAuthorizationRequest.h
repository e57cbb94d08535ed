#pragma once
// The application's half of the helper's consent check: one of the two
// consent calls (the scan authorisation, or the consent to one deletion that
// names its items), first on a fresh helper connection or later on a running
// one, and the wait for polkit's answer, which may take as long as the
// administrator takes to type a password. The wait ends with the answer,
// with the connection's end (the helper refused this process before asking
// polkit), or with cancel() from any thread (the user stopped what needed
// the helper), which also ends the connection so the helper withdraws its
// question.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class IpcConnection;

enum class AdminAuthorizationOutcome {
    Authorized,
    Refused,
    Dismissed,
    NoAuthority,
    // The helper closed the connection without an answer: its client check
    // refused this process (the reason is in the system log).
    ConnectionEnded,
    // The connection ended without an answer, and the helper installed is
    // one its activator refuses to run (checkRootExecutable): no helper ran,
    // so none refused anything. AdminController tells it apart from
    // ConnectionEnded.
    HelperNotStarted,
    Cancelled,
    // The helper serves another session's application: nothing was asked.
    Busy,
};

// What is asked: the operation and its arguments as they go on the wire.
struct AdminConsentQuestion {
    uint32_t operation = kAdminAuthorizeOperation;
    std::vector<uint8_t> arguments;
    // The scan's folder, for the user's words when the answer is no.
    std::string folder;

    // The scan authorisation, naming the folder to scan (none: nothing named).
    static AdminConsentQuestion scan(const std::string& folder);
    // The consent to one deletion of `items`.
    static AdminConsentQuestion deletion(const std::vector<AdminDeletionItem>& items);
    bool isDeletion() const { return operation == kAdminConsentToDeletionOperation; }
};

class AdminAuthorizationRequest {
public:
    // `connection` must be resumed. `endsConnectionOnCancel`: a connection
    // that serves nothing else yet (its first call) ends with a cancel, so
    // that the helper withdraws polkit's question; a running one is left to
    // its users (the answer is then not waited for).
    explicit AdminAuthorizationRequest(std::shared_ptr<IpcConnection> connection,
                                       AdminConsentQuestion question = AdminConsentQuestion::scan({}),
                                       bool endsConnectionOnCancel = true);

    AdminAuthorizationOutcome run();
    // Ends the wait and the connection (the helper then withdraws polkit's
    // question).
    void cancel();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<AdminAuthorization> answer;
    };
    std::shared_ptr<IpcConnection> connection_;
    AdminConsentQuestion question_;
    const bool endsConnectionOnCancel_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::atomic<bool> cancelled_{false};
};

} // namespace qv
