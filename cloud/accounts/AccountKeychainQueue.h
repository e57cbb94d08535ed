#pragma once
// Keychain calls off the main thread. The Secret Service may take its time or
// never answer (a locked collection waiting for a prompt nobody sees), and a
// call blocks its thread until it does: the calls run one at a time, in the
// order submitted, on a thread of their own, and each completion runs on the
// main thread afterwards. Callers bound their wait on the main thread's
// clock and show the wait meanwhile; nothing on the main thread blocks,
// except the bounded wait at quit.

#include "cloud/accounts/AccountKeychain.h"
#include "platform/dispatch/Time.h"

#include <functional>

namespace qv {

class AccountKeychainQueue {
public:
    // `work` runs on the keychain thread with the keychain in use when it
    // was submitted (accountKeychain()); `completion` then runs on the main
    // thread.
    static void submit(std::function<void(const AccountKeychain&)> work, std::function<void()> completion);
    // At quit: waits up to `bound` for the submitted calls, then runs the
    // completions of those that ended (so that, for instance, a renamed item
    // is recorded in the settings). False when calls were still running.
    static bool finishPendingCalls(dispatch::Duration bound);
    // Calls submitted and not yet completed on the main thread.
    static size_t pendingCount();
};

} // namespace qv
