#pragma once
// The application's half of the helper's consent check: the first call on a
// fresh helper connection, and the wait for polkit's answer, which may take
// as long as the administrator takes to type a password. The wait ends with
// the answer, with the connection's end (the helper refused this process
// before asking polkit), or with cancel() from any thread (the user stopped
// what needed the helper), which also ends the connection so the helper
// withdraws its question.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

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
    Cancelled,
};

class AdminAuthorizationRequest {
public:
    // `connection` must be resumed.
    explicit AdminAuthorizationRequest(std::shared_ptr<IpcConnection> connection);

    AdminAuthorizationOutcome run();
    void cancel();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<AdminAuthorization> answer;
    };
    std::shared_ptr<IpcConnection> connection_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::atomic<bool> cancelled_{false};
};

} // namespace qv
