/*
 * Keeps the last mount table in a shared State and reports how each new reading differs from it.
 * start() takes the baseline and sets up the watch; after that both the watch and checkNow() go
 * through State::check(), which reads, diffs, stores and calls the handler. There is no lock, so
 * start, stop, checkNow and mounts belong on the handler's queue.
 */
#include "platform/disks/MountMonitor.h"

#include "platform/core/Log.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/dispatch/Source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace qv {

// Shared so that an event handler already running can finish its check even if the user's handler
// destroys the monitor.
struct MountMonitor::State {
    Handler handler;
    dispatch::Queue queue;
    std::string explicitPath;
    std::string path;
    std::vector<MountEntry> mounts;
    int fileFd = -1;
    int epollFd = -1;
    dispatch::Source source;

    std::vector<MountChange> check()
    {
        auto now = readMountInfo(path);
        // After a failed read the old table stays, so the next good reading still reports
        // everything that changed since.
        if (!now) {
            QV_LOG("Cannot read the mount table %s: %s", path.c_str(), std::strerror(errno));
            return {};
        }
        auto changes = diffMounts(mounts, *now);
        // The new table is stored before the handler runs: mounts() then shows the new state, and
        // a nested checkNow() does not report the same changes again.
        mounts = std::move(*now);
        if (!changes.empty() && handler)
            handler(changes);
        return changes;
    }

    void drainEvents() const
    {
        epoll_event events[4];
        // A timeout of 0 makes each wait return at once; the loop ends when nothing is pending or
        // the wait fails.
        while (::epoll_wait(epollFd, events, 4, 0) > 0) {}
    }
};

MountMonitor::MountMonitor(Handler handler, dispatch::Queue queue, std::string mountInfoPath)
    : state_(std::make_shared<State>())
{
    state_->handler = std::move(handler);
    state_->queue = std::move(queue);
    state_->explicitPath = std::move(mountInfoPath);
}

MountMonitor::~MountMonitor() { stop(); }

bool MountMonitor::start()
{
    // Starting again first releases the source and descriptors of the earlier watch.
    stop();
    // The environment is read now, not when the monitor was made: tests set
    // it up after their objects exist.
    state_->path = state_->explicitPath.empty() ? DiskEnvironment::current().mountInfoPath : state_->explicitPath;
    auto mounts = readMountInfo(state_->path);
    if (!mounts) {
        QV_LOG("Cannot read the mount table %s: %s", state_->path.c_str(), std::strerror(errno));
        state_->mounts.clear();
        return false;
    }
    state_->mounts = std::move(*mounts);

    const int fileFd = ::open(state_->path.c_str(), O_RDONLY | O_CLOEXEC);
    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLPRI;
    if (fileFd < 0 || epollFd < 0 || ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fileFd, &event) != 0) {
        // Regular files cannot be watched; the table is still read.
        if (fileFd >= 0)
            ::close(fileFd);
        if (epollFd >= 0)
            ::close(epollFd);
        return true;
    }
    state_->fileFd = fileFd;
    state_->epollFd = epollFd;
    // The first poll of a freshly opened mountinfo reports a change: take it now.
    state_->drainEvents();

    state_->source = dispatch::Source::read(epollFd, state_->queue);
    // A strong reference would form a cycle: the State owns the source, the source its handler,
    // and the handler the State.
    std::weak_ptr<State> weak = state_;
    state_->source.setEventHandler([weak] {
        if (auto state = weak.lock()) {
            // Draining comes before reading, so a change that arrives during the read raises a new
            // event instead of being swallowed.
            state->drainEvents();
            state->check();
        }
    });
    // The descriptors are captured by value because stop() sets the State's fields to -1 right
    // after it cancels the source.
    state_->source.setCancelHandler([fileFd, epollFd] {
        ::close(epollFd);
        ::close(fileFd);
    });
    state_->source.resume();
    return true;
}

void MountMonitor::stop()
{
    // With a source, its cancel handler closes the descriptors; closing them here as well would
    // close them twice and could hit a number reused meanwhile.
    if (state_->source) {
        state_->source.cancel();
        state_->source = {};
    } else {
        if (state_->epollFd >= 0)
            ::close(state_->epollFd);
        if (state_->fileFd >= 0)
            ::close(state_->fileFd);
    }
    state_->fileFd = state_->epollFd = -1;
}

bool MountMonitor::isWatching() const { return bool(state_->source); }

const std::vector<MountEntry>& MountMonitor::mounts() const { return state_->mounts; }

std::vector<MountChange> MountMonitor::checkNow() { return state_->check(); }

} // namespace qv
