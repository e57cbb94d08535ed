#pragma once
// Event sources: a handler block runs on a queue each time a descriptor
// becomes readable or writable, or a timer fires.
//
// - A source is created suspended: set the handlers, then resume(). Suspends
//   and resumes nest; the source delivers while the count is 0.
// - Events coalesce: while a handler is queued or running no second one is
//   queued for the same source; a descriptor that stays ready fires again
//   after the handler returns (level triggered).
// - data() inside the event handler: for a read source the bytes readable
//   (0 at end of stream; 1 on a listening socket with connections pending),
//   for a write source 1, for a timer the number of firings since the last
//   handler.
// - cancel() stops delivery: no event handler starts afterwards, and the
//   cancel handler runs once on the queue after any running event handler
//   (also while suspended). Close the descriptor in the cancel handler, not
//   before: the source watches its own duplicate of it until then.
// - Descriptors are those epoll can watch: sockets, pipes, eventfds, epoll
//   sets, terminals. Regular files cannot be watched (the source logs an
//   error and never fires).
// - Copies of a Source refer to the same source; dropping the last copy
//   cancels it. Handlers must not hold the source strongly (a cycle); hold
//   its owner weakly as the socket layer does.

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <cstdint>
#include <memory>

namespace qv::dispatch {

namespace detail {
struct SourceImpl;
struct SourceOwner;
}

class Source {
public:
    Source() = default; // a null handle

    static Source read(int fd, const Queue& queue);
    static Source write(int fd, const Queue& queue);
    // A timer that first fires `start` from now, then every `interval`;
    // an interval of Forever makes it one-shot. setTimer re-arms it.
    static Source timer(const Queue& queue, Clock& clock = Clock::system());
    void setTimer(Duration start, Duration interval = Forever) const;

    void setEventHandler(Block handler) const;
    void setCancelHandler(Block handler) const;
    void resume() const;
    void suspend() const;
    void cancel() const;
    bool isCancelled() const;
    uint64_t data() const;

    explicit operator bool() const { return owner_ != nullptr; }

private:
    static Source make(std::shared_ptr<detail::SourceImpl> impl);
    static Source fdSource(int kind, int fd, const Queue& queue);
    detail::SourceImpl* impl() const;

    std::shared_ptr<detail::SourceOwner> owner_;
};

} // namespace qv::dispatch
