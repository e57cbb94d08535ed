#include "helper/AuthorizationGate.h"

#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"

namespace qv {
namespace {

const char* describe(AdminAuthorization result)
{
    switch (result) {
    case AdminAuthorization::Authorized:
        return "authorised";
    case AdminAuthorization::Refused:
        return "refused";
    case AdminAuthorization::Dismissed:
        return "password not given";
    case AdminAuthorization::NoAuthority:
        return "no polkit authority answered";
    }
    return "unknown";
}

} // namespace

AuthorizationGate::AuthorizationGate(std::shared_ptr<IpcExportedObject> inner, PolkitSubject subject, Ask ask)
    : inner_(std::move(inner)), subject_(subject), ask_(std::move(ask))
{
}

AuthorizationGate::~AuthorizationGate()
{
    cancel();
}

void AuthorizationGate::cancel()
{
    check_.cancel();
    std::thread asking;
    {
        std::lock_guard lock(mutex_);
        asking = std::move(asking_);
    }
    if (asking.joinable() && asking.get_id() != std::this_thread::get_id())
        asking.join();
    else if (asking.joinable())
        asking.detach();
}

uint32_t AuthorizationGate::maxArgumentsLength(uint32_t operation) const
{
    std::lock_guard lock(mutex_);
    if (authorized_)
        return inner_->maxArgumentsLength(operation);
    return 0;
}

bool AuthorizationGate::handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply)
{
    if (peerCheck_) {
        std::string reason;
        if (!peerCheck_(&reason)) {
            QV_LOG("Helper refused to authorize the connection: %s", reason.c_str());
            const auto connection = connection_.lock();
            if (connection)
                connection->invalidate();
            return connection != nullptr;
        }
    }
    std::unique_lock lock(mutex_);
    if (authorized_) {
        lock.unlock();
        return inner_->handleCall(operation, arguments, std::move(reply));
    }
    // Before the answer: the one authorisation call, once, awaiting a reply
    // and carrying nothing.
    if (operation != kAdminAuthorizeOperation || asked_ || !reply.expectsReply() || !arguments.isAtEnd())
        return false;
    asked_ = true;
    asking_ = std::thread([self = shared_from_this(), reply = std::move(reply)] {
        SetUpThreadSignalStack();
        std::string detail;
        const AdminAuthorization result = self->ask_(self->subject_, self->check_, &detail);
        self->answer(result, detail, reply);
    });
    return true;
}

void AuthorizationGate::answer(AdminAuthorization result, const std::string& detail, IpcReply reply)
{
    if (check_.wasCancelled()) {
        QV_LOG("The client went away while polkit was asked: %s", detail.c_str());
        return;
    }
    if (result == AdminAuthorization::Authorized) {
        QV_LOG("polkit authorised the client process %d for %s", int(subject_.pid), kVarnholtPolkitAction);
        std::lock_guard lock(mutex_);
        authorized_ = true;
    } else {
        QV_LOG("Helper refused to authorize the connection: polkit: %s (%s)", describe(result), detail.c_str());
    }
    MemoryByteWriter results;
    results.writeUInt32(uint32_t(result));
    reply.send(results);
    if (result != AdminAuthorization::Authorized)
        if (const auto connection = connection_.lock())
            connection->invalidate();
}

} // namespace qv
