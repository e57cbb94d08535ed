/*
 * Limits how many background calls are on the connection at once and keeps the others here in
 * order of arrival. A call is sent directly when a turn is free, or else waits until a reply frees
 * one; each reply sends at most one waiting call. The count, the waiting list and the sending
 * share one mutex, so starts and stops can't pass each other. A send that fails ends the
 * connection, since its reply would never come.
 */
#include "engine/admin/BackgroundCallQueue.h"

#include "engine/streams/MemoryByteReader.h"
#include "platform/core/Log.h"

namespace qv {

// The queue has to be owned by a shared_ptr, because sendLocked calls weak_from_this.
std::shared_ptr<BackgroundCallQueue> BackgroundCallQueue::create(std::shared_ptr<IpcConnection> connection)
{
    return std::shared_ptr<BackgroundCallQueue>(new BackgroundCallQueue(std::move(connection)));
}

void BackgroundCallQueue::sendOrEnd(IpcConnection& connection, AdminOperation operation,
                                    const MemoryByteWriter& arguments, IpcConnection::ReplyHandler reply)
{
    if (!trySend(connection, operation, arguments, std::move(reply)))
        connection.invalidate();
}

bool BackgroundCallQueue::trySend(IpcConnection& connection, AdminOperation operation,
                                  const MemoryByteWriter& arguments, IpcConnection::ReplyHandler reply)
{
    if (connection.sendCall(uint32_t(operation), arguments, std::move(reply)))
        return true;
    // Logged only while the connection is still valid; once it has ended, a failed send is
    // expected.
    if (connection.isValid())
        QV_LOG_ERROR("Helper call %u could not be sent (%llu bytes of arguments)", unsigned(operation),
                     static_cast<unsigned long long>(arguments.position()));
    return false;
}

void BackgroundCallQueue::call(AdminOperation operation, uint64_t requestID, MemoryByteWriter arguments,
                               IpcConnection::ReplyHandler reply)
{
    bool sent = true;
    {
        std::lock_guard lock(mutex_);
        WaitingCall call{operation, requestID, std::move(arguments), std::move(reply), std::nullopt};
        // A call also waits when others already do, even with a turn free, so that it can't
        // overtake them.
        if (underWay_ >= IpcConnection::kBackgroundCallsLimit || !waiting_.empty()) {
            waiting_.push_back(std::move(call));
            return;
        }
        // Counted before the send and under the lock: a quick reply on another thread waits in
        // turnFreed until this turn is on the books.
        ++underWay_;
        sent = sendLocked(call);
    }
    if (!sent)
        connection_->invalidate();
}

void BackgroundCallQueue::stop(AdminOperation startOperation, AdminOperation stopOperation, uint64_t requestID)
{
    bool sent = true;
    {
        // Under the lock that sends the starts, so that none goes out
        // between this look and the stop.
        std::lock_guard lock(mutex_);
        for (WaitingCall& call : waiting_)
            if (call.operation == startOperation && call.requestID == requestID) {
                // The waiting start isn't removed, as its caller still expects a reply. It goes
                // out in its turn with the stop right behind it.
                call.stop = stopOperation;
                return;
            }
        // No such start is waiting, so the stop goes out now. It takes no turn and is never held
        // back by the limit.
        sent = sendStopLocked(stopOperation, requestID);
    }
    if (!sent)
        connection_->invalidate();
}

// The caller holds mutex_ and has already counted the turn. The handler is moved out of the call,
// so a call can be sent only once.
bool BackgroundCallQueue::sendLocked(WaitingCall& call)
{
    // The reply frees the turn once its caller has it. Held weakly: the
    // connection keeps its pending handlers, and the queue the connection.
    const std::weak_ptr<BackgroundCallQueue> weak = weak_from_this();
    IpcConnection::ReplyHandler reply = [weak, reply = std::move(call.reply)](MemoryByteReader& results) {
        const bool read = !reply || reply(results);
        if (const auto self = weak.lock())
            self->turnFreed();
        return read;
    };
    if (!trySend(*connection_, call.operation, call.arguments, std::move(reply)))
        return false;
    // The start must go first, so that the stop finds a request to end.
    return !call.stop || sendStopLocked(*call.stop, call.requestID);
}

bool BackgroundCallQueue::sendStopLocked(AdminOperation stopOperation, uint64_t requestID)
{
    MemoryByteWriter arguments;
    arguments.writeUInt64(requestID);
    return trySend(*connection_, stopOperation, arguments);
}

void BackgroundCallQueue::turnFreed()
{
    bool sent = true;
    {
        std::lock_guard lock(mutex_);
        // Keeps the unsigned count from wrapping below zero.
        if (underWay_ > 0)
            --underWay_;
        if (waiting_.empty() || underWay_ >= IpcConnection::kBackgroundCallsLimit)
            return;
        WaitingCall next = std::move(waiting_.front());
        waiting_.pop_front();
        ++underWay_;
        sent = sendLocked(next);
    }
    // On the connection's own thread: returns at once, and the connection
    // ends as this handler returns.
    if (!sent)
        connection_->invalidate();
}

size_t BackgroundCallQueue::underWay() const
{
    std::lock_guard lock(mutex_);
    return underWay_;
}

size_t BackgroundCallQueue::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

} // namespace qv
