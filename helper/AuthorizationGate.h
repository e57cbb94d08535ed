#pragma once
// What a checked client's connection reaches first: only the authorisation
// call. Its arrival starts the question to polkit on a thread of its own; the
// answer is the call's reply. Once authorised, every call goes on to the
// helper's exported object; any other answer ends the connection. Before
// that, a call of any other operation ends it too, and no frame but the
// (empty) authorisation call may carry a byte.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"
#include "helper/PolkitCheck.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv {

class AuthorizationGate final : public IpcExportedObject, public std::enable_shared_from_this<AuthorizationGate> {
public:
    // Asks polkit about `subject`; tests and the helper pass PolkitCheck's.
    using Ask = std::function<AdminAuthorization(const PolkitSubject& subject, PolkitCheck& check, std::string* detail)>;

    AuthorizationGate(std::shared_ptr<IpcExportedObject> inner, PolkitSubject subject, Ask ask);
    ~AuthorizationGate() override;

    // The connection the answer ends when it is not a consent.
    void setConnection(std::weak_ptr<IpcConnection> connection) { connection_ = std::move(connection); }

    // Asked at the start of every call, the consent call and each operation
    // after it: false ends the connection, with the reason logged.
    void setPeerCheck(std::function<bool(std::string* reason)> check) { peerCheck_ = std::move(check); }

    bool handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply) override;
    uint32_t maxArgumentsLength(uint32_t operation) const override;

    // The client went away: withdraws a question under way and waits for its
    // thread.
    void cancel();

private:
    void answer(AdminAuthorization result, const std::string& detail, IpcReply reply);

    std::shared_ptr<IpcExportedObject> inner_;
    const PolkitSubject subject_;
    Ask ask_;
    std::weak_ptr<IpcConnection> connection_;
    std::function<bool(std::string* reason)> peerCheck_;
    PolkitCheck check_;

    mutable std::mutex mutex_;
    bool asked_ = false;
    bool authorized_ = false;
    std::thread asking_;
};

} // namespace qv
