#pragma once
// Stands between a deletion's tasks and the privileged helper, whose
// connection lives on the main thread. The first acquisition after the
// deletion set the items of a question asks the main thread to connect (and,
// if need be, install) the helper, has the administrator consent to deleting
// those items by name (their count, size and paths), and counts the deletion
// in as one of its users; later acquisitions give the same answer without
// asking again, so one question shows the administrator prompt at most once
// however many folders need the helper. A deletion whose items need more than
// one question sets the next question's items once the work under the
// previous consent is done (the helper keeps one deletion consent at a time)
// and stays counted in once. A refused or dismissed consent is the user's
// choice (the items stay, reported); a helper whose client check refused this
// application is told apart from one that could not be reached. The report
// of the deletion gives the reference back on the main thread.
//
// A gateway made without a controller belongs to a deletion that has no
// helper to ask: every acquisition answers "unavailable" (no proxy, not
// cancelled), which ends the deletion with result 4 at the first entry that
// only the helper could delete.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class AdminController;
class AdminHelperProtocol;

class FileDeletionAdminHelperGateway {
public:
    FileDeletionAdminHelperGateway() = default;
    explicit FileDeletionAdminHelperGateway(AdminController& controller) : controller_(&controller) {}
    virtual ~FileDeletionAdminHelperGateway() = default;
    FileDeletionAdminHelperGateway(const FileDeletionAdminHelperGateway&) = delete;
    FileDeletionAdminHelperGateway& operator=(const FileDeletionAdminHelperGateway&) = delete;

    // What the next question's consent names: collected items by their
    // link-free paths (the paths the deletion's requests to the helper start
    // from) and the sizes the scan counted. Set while no task of the deletion
    // uses the helper; the next acquisition asks the administrator anew.
    void setDeletionItems(std::vector<AdminDeletionItem> items);
    // The items of the current question.
    std::vector<AdminDeletionItem> deletionItems();

    // From a task thread; blocks while the main thread connects (which may
    // show the administrator prompt). The helper's proxy, or null: then
    // `*outWasCanceled` (may be null) tells whether the user refused the
    // administrator rights (not an error: the entries keep their local error)
    // or the helper is unavailable.
    virtual std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled);
    // The last acquisition had no helper because the helper refused this
    // application (its client check ended the new link before any answer):
    // it was reached, and said no.
    virtual bool helperRefusedThisApplication() const { return refusedApplication_; }
    // On the main thread, once, when the deletion reports: a deletion that
    // counted itself in as a user of the helper counts itself out.
    virtual void releaseAdminInMainThread();
    // From any thread, when the deletion stops: a first acquisition still
    // waiting for the administrator's consent ends, as if refused, and no
    // question is put to the administrator from then on (one whose
    // acquisition was already on its way to the main thread included): each
    // answers as refused.
    virtual void cancelAcquisition();
    // The helper link is up.
    virtual bool isRunning();
    // The helper's proxy (for progress polls and stops), or null.
    virtual std::shared_ptr<AdminHelperProtocol> helper();

protected:
    // The first acquisition's work, on the main thread: counts this deletion
    // in with the controller; false when no connection resulted.
    virtual bool acquireAdminInMainThread(bool* outWasCanceled);

private:
    AdminController* controller_ = nullptr;
    std::mutex generalControlMutex_;
    std::vector<AdminDeletionItem> items_;
    bool didAcquireAdmin_ = false;   // the current question was asked
    bool lastAcquired_ = false;      // and answered yes
    bool hasAcquiredAdmin_ = false;  // the deletion is counted in (once)
    bool wasCanceled_ = false;
    std::atomic<bool> refusedApplication_{false};
    std::atomic<bool> acquiring_{false};
    std::atomic<bool> withdrawn_{false}; // the deletion stopped: nothing more is asked
};

} // namespace qv
