/*
 * Delivers descriptor and timer events as handler blocks on a queue. An event marks the source
 * pending, scheduleLocked posts at most one delivery, and deliver runs the handler unlocked, then
 * arms the descriptor and schedules again if more came in. Cancelling first stops new events and
 * then, once no delivery is left, closes the descriptor and posts the cancel handler. Handles
 * share a SourceOwner whose end cancels the source, while queued deliveries keep the SourceImpl
 * itself alive. The methods ending in Locked expect the caller to hold the mutex.
 */
#include "platform/dispatch/Source.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/dispatch/detail/EventThread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qv::dispatch {
namespace detail {

struct SourceImpl final : FdWatcher, std::enable_shared_from_this<SourceImpl> {
    enum class Kind { Read, Write, Timer };

    SourceImpl(Kind kind, Queue queue, Clock* clock) : kind(kind), queue(std::move(queue)), clock(clock) {}
    ~SourceImpl() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    void fdReady(uint32_t events) override;
    void timerFired(uint64_t generation);
    void deliver();
    void resume();
    void suspend();
    void cancel();
    void setTimer(Duration start, Duration interval);

    // Timers do not get here, as armLocked turns them away first.
    uint32_t epollEvents() const { return kind == Kind::Read ? EPOLLIN : EPOLLOUT; }
    void scheduleLocked();
    void armLocked();
    void finishCancelLocked();
    uint64_t readableBytes() const;

    const Kind kind;
    const Queue queue;
    Clock* const clock;

    std::mutex mutex;
    int fd = -1;              // our duplicate of the watched descriptor
    uint64_t watchID = 0;
    Block eventHandler;
    Block cancelHandler;
    int suspendCount = 1;
    bool cancelled = false;
    bool unwatched = false;   // no event thread or clock can reach us any more
    bool cancelDone = false;
    bool armed = false;       // the descriptor waits for its next event
    bool pending = false;     // an event not yet delivered
    bool scheduled = false;   // a delivery is queued or running
    uint64_t lastData = 0;
    uint64_t fires = 0;
    uint64_t timerID = 0;
    // Raised by each setTimer, so that a firing from an earlier setting can be told apart and
    // ignored.
    uint64_t timerGeneration = 0;
    TimePoint deadline;
    Duration interval = Forever;
};

// Keeps the source alive for its users; the last one gone cancels it.
struct SourceOwner {
    std::shared_ptr<SourceImpl> impl;
    ~SourceOwner() { impl->cancel(); }
};

void SourceImpl::scheduleLocked()
{
    // A pending event that cannot go out now stays marked; resume or the end of the running
    // delivery calls this again.
    if (cancelled || suspendCount > 0 || !pending || scheduled)
        return;
    scheduled = true;
    queue.async([self = shared_from_this()] { self->deliver(); });
}

void SourceImpl::armLocked()
{
    // Not armed while a delivery is scheduled: a descriptor that is still ready would only report
    // again before the handler had dealt with it. A negative descriptor means the duplication
    // failed.
    if (kind == Kind::Timer || armed || scheduled || cancelled || suspendCount > 0 || fd < 0)
        return;
    // The first arming registers the descriptor, later ones reuse that registration. After a
    // failure armed stays false, so a later call tries again.
    if (watchID == 0) {
        watchID = EventThread::instance().watch(fd, epollEvents(), shared_from_this());
        if (watchID == 0) {
            QV_LOG_ERROR("Cannot watch descriptor %d on queue %s: %s", fd, queue.label().c_str(),
                         std::strerror(errno));
            return;
        }
    } else if (!EventThread::instance().rearm(watchID, fd, epollEvents())) {
        QV_LOG_ERROR("Cannot re-arm descriptor %d: %s", fd, std::strerror(errno));
        return;
    }
    armed = true;
}

void SourceImpl::fdReady(uint32_t)
{
    std::lock_guard lock(mutex);
    // This event has used up the arming; deliver or resume arms the descriptor anew.
    armed = false;
    if (cancelled)
        return;
    pending = true;
    scheduleLocked();
}

void SourceImpl::timerFired(uint64_t generation)
{
    std::lock_guard lock(mutex);
    // setTimer may have replaced this timer just as it fired; the old generation gives it away.
    if (cancelled || generation != timerGeneration)
        return;
    timerID = 0;
    ++fires;
    pending = true;
    if (interval != Forever) {
        // A late firing counts the periods it missed and keeps the phase.
        const TimePoint now = clock->now();
        // With a deadline of 10 s, an interval of 5 s and a firing handled at 22 s, the deadline
        // moves to 15, 20 and then 25. Starting from none, fires ends at 3, and the next firing is
        // due at 25 s, not 27. The test against max() ends the loop when the deadline can move no
        // further.
        deadline = deadlineAfter(deadline, interval);
        while (deadline <= now && deadline != TimePoint::max()) {
            ++fires;
            deadline = deadlineAfter(deadline, interval);
        }
        // Weak, so a timer waiting in the clock does not keep the source alive.
        std::weak_ptr<SourceImpl> weak = shared_from_this();
        timerID = clock->addTimer(deadline, [weak, generation] {
            if (auto self = weak.lock())
                self->timerFired(generation);
        });
    }
    // If a delivery is already scheduled or the source is suspended, this does nothing, and fires
    // keeps adding up for the next handler.
    scheduleLocked();
}

uint64_t SourceImpl::readableBytes() const
{
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) != 0)
        return 1; // a listening socket or a descriptor without a count: something is there
    return uint64_t(available);
}

void SourceImpl::deliver()
{
    std::unique_lock lock(mutex);
    // The state may have changed while the delivery waited in the queue. On a suspend, pending
    // stays set; on a cancel, the closing steps were left to this delivery.
    if (cancelled || suspendCount > 0) {
        scheduled = false;
        if (cancelled)
            finishCancelLocked();
        return; // a resume schedules the pending event again
    }
    // Cleared before the handler runs, so an event arriving meanwhile sets it again and gets a
    // delivery of its own.
    pending = false;
    switch (kind) {
    case Kind::Read: lastData = readableBytes(); break;
    case Kind::Write: lastData = 1; break;
    case Kind::Timer:
        lastData = fires;
        fires = 0;
        break;
    }
    // A copy, because the handler may replace itself or cancel the source, which clears the
    // member. It runs unlocked so that it can call data(), suspend() or cancel(), which take this
    // non-recursive mutex.
    Block handler = eventHandler;
    lock.unlock();
    if (handler)
        handler();
    // Destroyed before locking: its captures may hold the last handle to a source, whose cancel
    // needs the mutex.
    handler = nullptr;
    lock.lock();
    // Has to come before armLocked and scheduleLocked, which both refuse while it is set.
    scheduled = false;
    if (cancelled) {
        finishCancelLocked();
        return;
    }
    armLocked();
    scheduleLocked();
}

void SourceImpl::resume()
{
    std::lock_guard lock(mutex);
    QV_ASSERT(suspendCount > 0, "Unbalanced resume of a dispatch source");
    // Two suspends need two resumes: from 2 the count falls to 1 and nothing starts, from 1 it
    // falls to 0 and delivery begins.
    if (suspendCount <= 0 || --suspendCount > 0)
        return;
    armLocked();
    scheduleLocked();
}

void SourceImpl::suspend()
{
    std::lock_guard lock(mutex);
    // A handler already running is not stopped; a delivery still in the queue sees the count and
    // backs out.
    ++suspendCount;
}

void SourceImpl::setTimer(Duration start, Duration newInterval)
{
    uint64_t oldTimer;
    {
        std::lock_guard lock(mutex);
        if (cancelled || kind != Kind::Timer)
            return;
        oldTimer = timerID;
        const uint64_t generation = ++timerGeneration;
        // An interval of zero or less becomes one-shot; with it, the catch-up loop in timerFired
        // would never get past the present time.
        interval = newInterval <= Duration::zero() ? Forever : newInterval;
        // Firings of the old setting that were not delivered are dropped.
        fires = 0;
        pending = false;
        deadline = deadlineAfter(clock->now(), start);
        std::weak_ptr<SourceImpl> weak = shared_from_this();
        timerID = clock->addTimer(deadline, [weak, generation] {
            if (auto self = weak.lock())
                self->timerFired(generation);
        });
    }
    // Removed after unlocking, since timerFired takes the same mutex. If the old timer fires
    // before this, its generation no longer matches.
    if (oldTimer)
        clock->removeTimer(oldTimer);
}

void SourceImpl::cancel()
{
    uint64_t watch, timer;
    {
        std::lock_guard lock(mutex);
        // Later calls return here, so the watch and the timer are removed once.
        if (cancelled)
            return;
        cancelled = true;
        eventHandler = nullptr;
        watch = watchID;
        timer = timerID;
        timerID = 0;
    }
    // Outside the lock: unwatch waits for a delivery in progress on the event
    // thread, which takes the lock.
    if (timer)
        clock->removeTimer(timer);
    if (watch)
        EventThread::instance().unwatch(watch, fd);
    std::lock_guard lock(mutex);
    unwatched = true;
    // With a delivery queued or running, deliver does the finishing instead, which puts the cancel
    // handler after the event handler.
    if (!scheduled)
        finishCancelLocked();
}

// Runs once nothing can deliver any more: our descriptor copy is closed only
// now, so its number cannot be reused under the event thread.
void SourceImpl::finishCancelLocked()
{
    // Both cancel and deliver come here. A delivery that ends while cancel is still unwatching
    // finds unwatched false and leaves the work to cancel; cancelDone keeps it from being done
    // twice.
    if (!unwatched || cancelDone)
        return;
    cancelDone = true;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // Posted rather than called, because the mutex is held here and the handler belongs on the
    // source's queue.
    if (Block handler = std::move(cancelHandler)) {
        cancelHandler = nullptr;
        queue.async(std::move(handler));
    }
}

} // namespace detail

Source Source::make(std::shared_ptr<detail::SourceImpl> impl)
{
    Source source;
    // The owner is counted apart from the SourceImpl, which deliveries also hold. Its count
    // therefore covers only the users' handles, and reaching zero means that nobody can use the
    // source any more.
    source.owner_ = std::make_shared<detail::SourceOwner>();
    source.owner_->impl = std::move(impl);
    return source;
}

Source Source::fdSource(int kind, int fd, const Queue& queue)
{
    auto impl = std::make_shared<detail::SourceImpl>(detail::SourceImpl::Kind(kind), queue, &Clock::system());
    // A failed duplication still yields a source: its descriptor stays negative, so it never arms,
    // but handlers can be set and cancel works.
    impl->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (impl->fd < 0)
        QV_LOG_ERROR("Cannot watch descriptor %d: %s", fd, std::strerror(errno));
    return make(std::move(impl));
}

Source Source::read(int fd, const Queue& queue) { return fdSource(int(detail::SourceImpl::Kind::Read), fd, queue); }

Source Source::write(int fd, const Queue& queue) { return fdSource(int(detail::SourceImpl::Kind::Write), fd, queue); }

Source Source::timer(const Queue& queue, Clock& clock)
{
    return make(std::make_shared<detail::SourceImpl>(detail::SourceImpl::Kind::Timer, queue, &clock));
}

detail::SourceImpl* Source::impl() const
{
    QV_ASSERT(owner_, "Using a null dispatch source");
    return owner_ ? owner_->impl.get() : nullptr;
}

void Source::setTimer(Duration start, Duration interval) const
{
    if (auto* s = impl())
        s->setTimer(start, interval);
}

void Source::setEventHandler(Block handler) const
{
    if (auto* s = impl()) {
        std::lock_guard lock(s->mutex);
        // After a cancel a new event handler is ignored, as none may start any more.
        if (!s->cancelled)
            s->eventHandler = std::move(handler);
    }
}

void Source::setCancelHandler(Block handler) const
{
    if (auto* s = impl()) {
        std::lock_guard lock(s->mutex);
        // Accepted even after cancel() as long as the finishing step has not run, for instance
        // while an event handler is still busy.
        if (!s->cancelDone)
            s->cancelHandler = std::move(handler);
    }
}

void Source::resume() const
{
    if (auto* s = impl())
        s->resume();
}

void Source::suspend() const
{
    if (auto* s = impl())
        s->suspend();
}

void Source::cancel() const
{
    if (auto* s = impl())
        s->cancel();
}

bool Source::isCancelled() const
{
    auto* s = impl();
    // A null handle counts as cancelled.
    if (!s)
        return true;
    std::lock_guard lock(s->mutex);
    return s->cancelled;
}

uint64_t Source::data() const
{
    auto* s = impl();
    if (!s)
        return 0;
    std::lock_guard lock(s->mutex);
    // Written only by deliver before it calls the handler, so the value holds still while the
    // handler runs.
    return s->lastData;
}

} // namespace qv::dispatch
