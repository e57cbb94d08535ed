#pragma once
// The application's side of the helper's turns: a background call (a scan, a
// deletion request, a removal: isBackgroundOperation) goes out while fewer
// than IpcConnection::kBackgroundCallsLimit of them await their replies, and
// waits here otherwise, in order, until a reply frees a turn. So the helper
// never holds its reading for this client, and a Stop or a progress poll
// reaches it at once however many folders the application asks it to read.
// A turn is freed when its reply arrives, after the helper freed its own as
// the reply was written: the helper never sees more calls under way than
// here.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"
#include "engine/streams/MemoryByteWriter.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class BackgroundCallQueue : public std::enable_shared_from_this<BackgroundCallQueue> {
public:
    static std::shared_ptr<BackgroundCallQueue> create(std::shared_ptr<IpcConnection> connection);

    // Sends the call now or once a turn is free. `requestID` names the
    // request it starts (0 for a removal), so that its stop can follow it.
    void call(AdminOperation operation, uint64_t requestID, MemoryByteWriter arguments,
              IpcConnection::ReplyHandler reply);
    // Sends a request's stop now, unless that request's start still waits
    // here: the stop then goes right after it, so that the helper, which
    // files a request as its start arrives, loses none.
    void stop(AdminOperation startOperation, AdminOperation stopOperation, uint64_t requestID);

    size_t underWay() const;
    size_t waiting() const;

    // A call that cannot go out would leave its caller waiting for a reply
    // that never comes while the helper still counts as running: the
    // connection ends instead, which every waiter notices.
    static void sendOrEnd(IpcConnection& connection, AdminOperation operation, const MemoryByteWriter& arguments,
                          IpcConnection::ReplyHandler reply = {});

private:
    explicit BackgroundCallQueue(std::shared_ptr<IpcConnection> connection) : connection_(std::move(connection)) {}

    struct WaitingCall {
        AdminOperation operation;
        uint64_t requestID;
        MemoryByteWriter arguments;
        IpcConnection::ReplyHandler reply;
        // The stop that follows it out, once asked for.
        std::optional<AdminOperation> stop;
    };
    // Under mutex_, so that a start and its stop leave in the order asked:
    // sends `call` (and its stop) on a turn already counted. false when the
    // connection must end (its caller ends it once the lock is let go: the
    // end waits for reply handlers, which take the lock).
    bool sendLocked(WaitingCall& call);
    bool sendStopLocked(AdminOperation stopOperation, uint64_t requestID);
    static bool trySend(IpcConnection& connection, AdminOperation operation, const MemoryByteWriter& arguments,
                        IpcConnection::ReplyHandler reply = {});
    void turnFreed();

    const std::shared_ptr<IpcConnection> connection_;
    mutable std::mutex mutex_;
    size_t underWay_ = 0;
    std::deque<WaitingCall> waiting_;
};

} // namespace qv
