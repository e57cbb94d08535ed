#pragma once
// The helper's question to polkit: may this process act as administrator?
// One CheckAuthorization call on the system bus (DBUS_SYSTEM_BUS_ADDRESS when
// set) for our own action, with the peer as a unix-process subject and user
// interaction allowed, so that polkit asks for the administrator's password
// when the action's policy says so. The answer may take as long as the user
// does: the check waits until polkit answers, the deadline passes, or
// cancel() is called (the client went away), and then withdraws the question.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace qv {

// Our action, defined by share/polkit-1/actions/org.quorvanta.varnholt.policy.
inline constexpr const char* kVarnholtPolkitAction = "org.quorvanta.varnholt.act";

struct PolkitSubject {
    pid_t pid = 0;
    // In clock ticks after boot (/proc/PID/stat, field 22), as polkit reads it.
    uint64_t startTime = 0;
    uid_t uid = 0;
};

class PolkitCheck {
public:
    PolkitCheck();
    ~PolkitCheck();
    PolkitCheck(const PolkitCheck&) = delete;
    PolkitCheck& operator=(const PolkitCheck&) = delete;

    // Blocks until an answer. `detail` (may be null) says what polkit or the
    // bus answered, for the log. A cancelled check answers Dismissed.
    AdminAuthorization check(const PolkitSubject& subject, std::chrono::milliseconds deadline, std::string* detail);
    // From any thread: ends a check under way (or the next one) at once.
    void cancel();
    bool wasCancelled() const { return cancelled_; }

private:
    int wakeFd_ = -1;
    std::atomic<bool> cancelled_{false};
};

} // namespace qv
