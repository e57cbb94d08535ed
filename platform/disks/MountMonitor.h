#pragma once
// Follows the mount table as volumes mount, unmount, move and remount. The
// kernel flags /proc/self/mountinfo with POLLPRI whenever the table of the
// process's mount namespace changes; the monitor then reads it again, diffs
// it against the last reading and hands the changes to its handler on the
// given queue (the main queue by default).
//
// The file is watched through an epoll descriptor of our own (registered for
// EPOLLPRI), which the dispatch layer's read source can wait on: mountinfo
// itself is always readable and would fire without pause.

#include "platform/disks/MountChanges.h"
#include "platform/dispatch/Queue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class MountMonitor {
public:
    using Handler = std::function<void(const std::vector<MountChange>& changes)>;

    // An empty path means the environment's mountinfo at start().
    explicit MountMonitor(Handler handler, dispatch::Queue queue = dispatch::Queue::main(),
                          std::string mountInfoPath = {});
    ~MountMonitor();
    MountMonitor(const MountMonitor&) = delete;
    MountMonitor& operator=(const MountMonitor&) = delete;

    // Reads the table and starts watching it. False when the table cannot be
    // read; `mounts()` is empty then. Watching a file that does not signal
    // changes (a fixture) works, only checkNow() finds its changes.
    bool start();
    void stop();
    bool isWatching() const;

    // The table as last read.
    const std::vector<MountEntry>& mounts() const;
    // Reads the table now (on the calling thread, which must be the
    // handler's queue) and hands any changes to the handler; returns them.
    std::vector<MountChange> checkNow();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace qv
