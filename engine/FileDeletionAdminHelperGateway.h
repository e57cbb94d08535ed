#pragma once
// Stands between a deletion's tasks and the privileged helper, whose
// connection lives on the main thread. The first acquisition of a deletion
// asks the main thread to connect (and, if need be, install) the helper and
// counts the deletion in as one of its users; later acquisitions give the same
// answer without asking again. The report of the deletion gives the
// reference back on the main thread.
//
// This base class is the gateway of a deletion that has no helper to ask:
// every acquisition answers "unavailable" (no proxy, not cancelled), which
// ends the deletion with result 4 at the first entry that only the helper
// could delete. The helper link supplies the gateway that connects.

#include <memory>

namespace qv {

class AdminHelperProtocol;

class FileDeletionAdminHelperGateway {
public:
    virtual ~FileDeletionAdminHelperGateway() = default;

    // From a task thread; may block while the main thread connects. The
    // helper's proxy, or null: then `*outWasCanceled` tells whether the user
    // refused the administrator rights (not an error: the entries keep their
    // local error) or the helper is unavailable.
    virtual std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled)
    {
        if (outWasCanceled)
            *outWasCanceled = false;
        return nullptr;
    }
    // On the main thread, once, when the deletion reports.
    virtual void releaseAdminInMainThread() {}
    // The helper acquired by this deletion still runs.
    virtual bool isRunning() { return false; }
    // The acquired helper's proxy (for progress polls), or null.
    virtual std::shared_ptr<AdminHelperProtocol> helper() { return nullptr; }
};

} // namespace qv
