/*
 * Encodes a consent question as wire arguments, sends it over the helper connection and blocks
 * until an answer, a cancel or the connection's end. The reply handler and cancel() wake run()
 * through a shared state guarded by its mutex. Answer and cancel flag are never reset, so each
 * question needs its own request; a cancel made before run() still counts.
 */
#include "engine/admin/AdminAuthorizationRequest.h"

#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/IpcConnection.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"

#include <chrono>

namespace qv {

AdminConsentQuestion AdminConsentQuestion::scan(const std::string& folder)
{
    AdminConsentQuestion question;
    question.operation = kAdminAuthorizeOperation;
    question.folder = folder;
    // Without a folder the arguments stay empty, and run() sends the operation with no argument
    // bytes.
    if (!folder.empty()) {
        MemoryByteWriter arguments;
        adminwire::writePath(arguments, folder);
        question.arguments = arguments.takeData();
    }
    return question;
}

AdminConsentQuestion AdminConsentQuestion::deletion(const std::vector<AdminDeletionItem>& items)
{
    AdminConsentQuestion question;
    question.operation = kAdminConsentToDeletionOperation;
    MemoryByteWriter arguments;
    adminwire::writeDeletionItems(arguments, items);
    question.arguments = arguments.takeData();
    return question;
}

AdminAuthorizationRequest::AdminAuthorizationRequest(std::shared_ptr<IpcConnection> connection,
                                                     AdminConsentQuestion question, bool endsConnectionOnCancel)
    : connection_(std::move(connection)), question_(std::move(question)), endsConnectionOnCancel_(endsConnectionOnCancel)
{
}

void AdminAuthorizationRequest::cancel()
{
    cancelled_ = true;
    {
        // run() tests the flag while holding this mutex and gives it up only by waiting. Taking it
        // after setting the flag means the notification cannot fall between that test and the
        // wait.
        std::lock_guard lock(state_->mutex);
        state_->changed.notify_all();
    }
    if (endsConnectionOnCancel_)
        connection_->invalidate();
}

AdminAuthorizationOutcome AdminAuthorizationRequest::run()
{
    // The reply handler may outlive this request, for instance after a cancel that leaves the
    // connection running; a late answer then finds no state and is dropped.
    const std::weak_ptr<State> weak = state_;
    MemoryByteWriter arguments;
    if (!question_.arguments.empty())
        arguments.writeBytes(question_.arguments.data(), question_.arguments.size());
    const bool sent = connection_->sendCall(question_.operation, arguments, [weak](MemoryByteReader& results) {
        uint32_t value = 0;
        // The range check comes before the cast, so a short or unknown reply never becomes an
        // answer.
        if (!results.readUInt32(value) || value > kAdminAuthorizationLast)
            return false;
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->answer = AdminAuthorization(value);
            state->changed.notify_all();
        }
        return true;
    });
    // A call the helper answered before it read all of it (a busy helper
    // does, then goes) fails to send, and its answer counts all the same:
    // only an end with no answer is one.
    const bool mayBeAnswered = sent || connection_->writingEnded();
    std::unique_lock lock(state_->mutex);
    // The connection's end is not signalled here: it is looked at in slices.
    while (mayBeAnswered && !state_->answer && !cancelled_ && connection_->isValid())
        state_->changed.wait_for(lock, std::chrono::milliseconds(100));
    // A cancel wins even over an answer that has already arrived, so Authorized followed by
    // cancel() yields Cancelled.
    if (cancelled_)
        return AdminAuthorizationOutcome::Cancelled;
    // The answer is looked at before the connection's state: one that arrived just before the
    // connection ended still counts.
    if (!state_->answer)
        return AdminAuthorizationOutcome::ConnectionEnded;
    switch (*state_->answer) {
    case AdminAuthorization::Authorized:
        return AdminAuthorizationOutcome::Authorized;
    case AdminAuthorization::Refused:
        return AdminAuthorizationOutcome::Refused;
    case AdminAuthorization::Dismissed:
        return AdminAuthorizationOutcome::Dismissed;
    case AdminAuthorization::NoAuthority:
        return AdminAuthorizationOutcome::NoAuthority;
    case AdminAuthorization::Busy:
        return AdminAuthorizationOutcome::Busy;
    }
    return AdminAuthorizationOutcome::ConnectionEnded;
}

} // namespace qv
