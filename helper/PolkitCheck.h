#pragma once
// The helper's question to polkit: may this process act as administrator?
// One CheckAuthorization call on the system bus (DBUS_SYSTEM_BUS_ADDRESS when
// set) for one of our own actions, with the peer as a unix-process subject
// and user interaction allowed, so that polkit asks for the administrator's
// password when the action's policy says so. The helper's own message goes
// as the detail polkit.message, which polkit shows in its dialog instead of
// the action's (it takes it from a mechanism that runs as root). The answer may take as long as the user
// does: the check waits until polkit answers, the deadline passes, or
// cancel() is called (the client went away), and then withdraws the question.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace qv {

// Our actions, defined by share/polkit-1/actions/org.quorvanta.varnholt.policy:
// scanning as administrator (the password kept for a few minutes), and one
// deletion (the password each time).
inline constexpr const char* kVarnholtPolkitAction = "org.quorvanta.varnholt.act";
inline constexpr const char* kVarnholtPolkitDeleteAction = "org.quorvanta.varnholt.delete";

struct PolkitSubject {
    pid_t pid = 0;
    // In clock ticks after boot (/proc/PID/stat, field 22), as polkit reads it.
    uint64_t startTime = 0;
    uid_t uid = 0;
};

// What polkit is asked: the action, and the message its dialog shows (empty:
// the action's own).
struct PolkitQuestion {
    std::string action = kVarnholtPolkitAction;
    std::string message;
};

class PolkitCheck {
public:
    PolkitCheck();
    ~PolkitCheck();
    PolkitCheck(const PolkitCheck&) = delete;
    PolkitCheck& operator=(const PolkitCheck&) = delete;

    // Blocks until an answer. `detail` (may be null) says what polkit or the
    // bus answered, for the log. A cancelled check answers Dismissed.
    AdminAuthorization check(const PolkitSubject& subject, const PolkitQuestion& question,
                             std::chrono::milliseconds deadline, std::string* detail);
    // From any thread: ends a check under way (or the next one) at once.
    void cancel();
    bool wasCancelled() const { return cancelled_; }

private:
    int wakeFd_ = -1;
    std::atomic<bool> cancelled_{false};
};

} // namespace qv
