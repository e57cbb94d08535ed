#pragma once
// A unit of work that a ConcurrentTaskDispatcher runs: one folder of a scan,
// one folder of a deletion. Its work produces the tasks that continue it.

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class ConcurrentTaskProtocol;
using ConcurrentTaskRef = std::shared_ptr<ConcurrentTaskProtocol>;

class ConcurrentTaskProtocol {
public:
    virtual ~ConcurrentTaskProtocol() = default;

    // Called exactly once, on a dispatcher thread. `buffer` is the branch's
    // scratch buffer (null when the dispatcher's buffer size is 0), reused by
    // every task of the branch and not cleared between them. Returns the child
    // tasks, empty when there are none; null entries are ignored.
    virtual std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) = 0;

    // One diagnostic line about the task (its path) to the system log.
    virtual void outputLog() const = 0;
};

} // namespace qv
