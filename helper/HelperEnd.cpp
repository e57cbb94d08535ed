#include "helper/HelperEnd.h"

#include "engine/admin/IpcConnection.h"
#include "helper/AdminHelper.h"
#include "platform/core/Log.h"
#include "platform/fs/ClearedLock.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace qv {
namespace {

const char* causeLine(HelperEndCause cause)
{
    switch (cause) {
    case HelperEndCause::ClientWent:
        return "Client app interrupted the xpc connection, exiting";
    case HelperEndCause::ClientInvalidated:
        return "Client app invalidated the xpc connection, exiting";
    case HelperEndCause::NoClientAsked:
        return "No authorised client arrived, exiting";
    case HelperEndCause::AskedToEnd:
        return "Helper was asked to end, exiting";
    case HelperEndCause::ListenerFailed:
        return "Helper cannot listen any more, exiting";
    }
    return "Helper ends";
}

const char* tasks(size_t count)
{
    return count == 1 ? "task" : "tasks";
}

} // namespace

HelperEnd::HelperEnd(std::function<void(int)> exit)
    : exit_(std::move(exit)), finished_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void HelperEnd::setExit(std::function<void(int)> exit)
{
    std::lock_guard lock(mutex_);
    exit_ = std::move(exit);
}

void HelperEnd::setWaitBound(std::chrono::milliseconds bound)
{
    std::lock_guard lock(mutex_);
    bound_ = bound;
}

HelperEnd::~HelperEnd()
{
    if (thread_.joinable())
        thread_.join();
    if (finished_ >= 0)
        close(finished_);
}

void HelperEnd::serve(std::shared_ptr<AdminHelper> helper, std::shared_ptr<IpcConnection> connection,
                      std::function<void()> withdrawQuestion)
{
    {
        std::lock_guard lock(mutex_);
        if (!begun_) {
            helper_ = std::move(helper);
            connection_ = std::move(connection);
            withdrawQuestion_ = std::move(withdrawQuestion);
            return;
        }
    }
    // Too late to be served: nothing of it begins.
    if (helper)
        helper->refuseNewWork();
    if (connection)
        connection->shutDown();
}

void HelperEnd::begin(HelperEndCause cause)
{
    std::shared_ptr<AdminHelper> helper;
    std::shared_ptr<IpcConnection> connection;
    std::function<void()> withdrawQuestion;
    {
        std::lock_guard lock(mutex_);
        if (begun_)
            return;
        begun_ = true;
        cause_ = cause;
        helper = helper_;
        connection = connection_;
        withdrawQuestion = withdrawQuestion_;
    }
    // The gate closes before the connection is shut down: removals the
    // connection's thread still dispatches from what it had read find it
    // closed, and none begins once the end has. The question is withdrawn
    // only after the shutdown, which frees its answer should that wait for
    // room a client that reads nothing never makes.
    if (helper)
        helper->refuseNewWork();
    if (connection)
        connection->shutDown();
    if (withdrawQuestion)
        withdrawQuestion();
    if (helper)
        helper->stopRequests();
    try {
        std::lock_guard lock(mutex_);
        thread_ = std::thread([this] { finish(); });
    } catch (const std::system_error& error) {
        QV_LOG("Helper cannot start a thread for its end: %s", error.what());
        finish();
    }
}

bool HelperEnd::hasBegun() const
{
    std::lock_guard lock(mutex_);
    return begun_;
}

bool HelperEnd::hasFinished() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

int HelperEnd::status() const
{
    std::lock_guard lock(mutex_);
    return cause_ == HelperEndCause::ListenerFailed ? 1 : 0;
}

void HelperEnd::finish()
{
    std::shared_ptr<AdminHelper> helper;
    HelperEndCause cause;
    std::chrono::milliseconds bound;
    std::function<void(int)> exit;
    {
        std::lock_guard lock(mutex_);
        helper = helper_;
        cause = cause_;
        bound = bound_;
        exit = exit_;
    }
    const size_t working = helper ? helper->workUnderWay() : 0;
    // The work the process exits without: none holds a lock it cleared off.
    size_t left = 0;
    if (helper && !helper->waitForWork(bound)) {
        // From here on no lock is lifted, so what the end waits for can only
        // shrink: work that holds a lock off. Work held elsewhere (a scan in
        // a file system that stopped answering) holds nothing to put back.
        fs::stopClearingLocks();
        const size_t stuck = helper->workUnderWay();
        std::string objects;
        for (const std::string& path : fs::pathsWithClearedFlags())
            objects += (objects.empty() ? "" : ", ") + path;
        if (objects.empty()) {
            QV_LOG("Helper ends with %zu %s still under way; none holds a lock it cleared off: it exits without "
                   "them",
                   stuck, tasks(stuck));
            left = stuck;
        } else {
            QV_LOG("Helper ends with %zu %s still under way; folders that may lack the flags it cleared: %s; "
                   "it puts them back and exits once they are back",
                   stuck, tasks(stuck), objects.c_str());
            fs::waitUntilNoLockIsCleared();
        }
    }
    // Only what it stopped is said stopped, and no flag it cleared is left
    // off (it may have cleared none).
    if (const size_t stopped = working - std::min(left, working))
        QV_LOG("Helper stopped %zu %s under way; no flag it cleared is left off", stopped, tasks(stopped));
    QV_LOG("%s", causeLine(cause));
    exit(status());
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    const uint64_t one = 1;
    if (finished_ >= 0 && write(finished_, &one, sizeof one) < 0) {
        // Nothing waits on it then but hasFinished().
    }
}

} // namespace qv
