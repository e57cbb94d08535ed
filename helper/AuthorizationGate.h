#pragma once
// What a checked client's connection reaches first: only a consent call,
// the scan authorisation (16) or the consent to one deletion (17). Its
// arrival starts the question to polkit on a thread of its own; the answer is
// the call's reply. Once the first answer is a yes, every call goes on to the
// helper's exported object (which lets through only what the consents given
// cover, ConsentedAdminHelper); any other first answer ends the connection,
// and every call that follows it is refused at once. A question the helper
// cannot start a thread for ends the connection unasked.
// Before that yes, a call of any other operation ends it too, and no frame
// may carry more than a consent call's bound. Either consent may be asked
// again later, one question at a time; a later no leaves the connection (and
// ends the deletion consent it replaces).

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"
#include "helper/AskerRights.h"
#include "helper/PolkitCheck.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv {

class HelperConsent;

class AuthorizationGate final : public IpcExportedObject, public std::enable_shared_from_this<AuthorizationGate> {
public:
    // Asks polkit about `subject`; tests and the helper pass PolkitCheck's.
    using Ask = std::function<AdminAuthorization(const PolkitSubject& subject, const PolkitQuestion& question,
                                                 PolkitCheck& check, std::string* detail)>;

    // `consent` is what the answers are kept in, shared with the exported
    // object that `inner` serves.
    AuthorizationGate(std::shared_ptr<IpcExportedObject> inner, std::shared_ptr<HelperConsent> consent,
                      PolkitSubject subject, Ask ask);
    ~AuthorizationGate() override;

    // The connection the answer ends when it is not a consent.
    void setConnection(std::weak_ptr<IpcConnection> connection) { connection_ = std::move(connection); }
    // Looks at the peer again before each consent call and each operation: a
    // false answer (with its reason, logged) ends the connection.
    void setPeerCheck(std::function<bool(std::string* reason)> check);
    // The asking user's rights: a deletion question's words look at the
    // disk with them (HelperConsent::countEntries). Without them the words
    // look at nothing.
    void setAskerRights(AskerRights rights) { asker_ = std::move(rights); }
    // Runs once, on the connection's thread, when the first consent call
    // arrives: from then on polkit's deadline bounds the wait, not the
    // helper's idle time.
    void setFirstQuestionHandler(std::function<void()> handler);

    bool handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply) override;
    uint32_t maxArgumentsLength(uint32_t operation) const override;
    // As the operations' own; a consent's answer is one small reply at a
    // time and takes no turn.
    bool isBackgroundCall(uint32_t operation) const override;

    // The client went away: withdraws a question under way and waits for its
    // thread.
    void cancel();

private:
    struct Question;
    // Reads a consent call's arguments into what polkit is asked; false when
    // they do not read (the connection ends).
    bool readQuestion(uint32_t operation, MemoryByteReader& arguments, Question& question) const;
    void answer(const Question& question, AdminAuthorization result, const std::string& detail, IpcReply reply);

    std::shared_ptr<IpcExportedObject> inner_;
    std::shared_ptr<HelperConsent> consent_;
    const PolkitSubject subject_;
    Ask ask_;
    std::weak_ptr<IpcConnection> connection_;
    std::function<bool(std::string* reason)> peerCheck_;
    std::function<void()> firstQuestion_;
    std::optional<AskerRights> asker_;
    PolkitCheck check_;

    mutable std::mutex mutex_;
    bool asked_ = false;
    bool asking_ = false;
    bool authorized_ = false;
    // A first answer other than yes was given: the connection only waits
    // for its end.
    bool refusedFirst_ = false;
    std::thread askingThread_;
};

} // namespace qv
