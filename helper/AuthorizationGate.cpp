#include "helper/AuthorizationGate.h"

#include "engine/admin/AdminHelperWire.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "helper/HelperConsent.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/dispatch/Queue.h"

#include <system_error>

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
    case AdminAuthorization::Busy:
        return "busy";
    }
    return "unknown";
}

bool isConsentCall(uint32_t operation)
{
    return operation == kAdminAuthorizeOperation || operation == kAdminConsentToDeletionOperation;
}

} // namespace

struct AuthorizationGate::Question {
    PolkitQuestion polkit;
    // For a deletion consent: what it names, and what its words counted of
    // each item.
    std::optional<std::vector<AdminDeletionItem>> deletion;
    std::vector<CountedEntry> counted;
    // For a scan consent that names a folder: the folder.
    std::optional<std::string> scanFolder;
};

AuthorizationGate::AuthorizationGate(std::shared_ptr<IpcExportedObject> inner, std::shared_ptr<HelperConsent> consent,
                                     PolkitSubject subject, Ask ask)
    : inner_(std::move(inner)), consent_(std::move(consent)), subject_(subject), ask_(std::move(ask))
{
}

AuthorizationGate::~AuthorizationGate()
{
    cancel();
}

void AuthorizationGate::setPeerCheck(std::function<bool(std::string* reason)> check)
{
    peerCheck_ = std::move(check);
}

void AuthorizationGate::setFirstQuestionHandler(std::function<void()> handler)
{
    firstQuestion_ = std::move(handler);
}

void AuthorizationGate::cancel()
{
    check_.cancel();
    std::thread asking;
    {
        std::lock_guard lock(mutex_);
        asking = std::move(askingThread_);
    }
    if (asking.joinable() && asking.get_id() != std::this_thread::get_id())
        asking.join();
    else if (asking.joinable())
        asking.detach();
}

uint32_t AuthorizationGate::maxArgumentsLength(uint32_t operation) const
{
    // A consent call: a folder, or the deletion's items within their bound.
    if (operation == kAdminAuthorizeOperation)
        return uint32_t(8 + adminwire::kMaxPathLength + 1);
    if (operation == kAdminConsentToDeletionOperation)
        return uint32_t(kAdminMaxConsentLength);
    std::lock_guard lock(mutex_);
    if (authorized_)
        return inner_->maxArgumentsLength(operation);
    return 0;
}

bool AuthorizationGate::isBackgroundCall(uint32_t operation) const
{
    return !isConsentCall(operation) && inner_->isBackgroundCall(operation);
}

bool AuthorizationGate::readQuestion(uint32_t operation, MemoryByteReader& arguments, Question& question) const
{
    if (operation == kAdminAuthorizeOperation) {
        // Nothing, or the folder to scan.
        std::optional<std::string> folder;
        if (!arguments.isAtEnd()) {
            std::string path;
            if (!adminwire::readPath(arguments, path) || !arguments.isAtEnd())
                return false;
            // What the question names is what the scans may read: a path
            // that the walks would read otherwise than it shows is refused.
            std::string error;
            if (!HelperConsent::checkScanFolder(path, &error)) {
                QV_LOG("Helper refused a scan consent: %s", error.c_str());
                return false;
            }
            folder = std::move(path);
        }
        question.polkit = {kVarnholtPolkitAction, HelperConsent::scanMessage(folder)};
        question.scanFolder = std::move(folder);
        return true;
    }
    std::vector<AdminDeletionItem> items;
    std::string error;
    if (!adminwire::readDeletionItems(arguments, items) || !arguments.isAtEnd())
        return false;
    if (!HelperConsent::checkDeletionItems(items, &error)) {
        QV_LOG("Helper refused a deletion consent: %s", error.c_str());
        return false;
    }
    // Kinds are looked at as the asking user may, or as root where a scan
    // consent of this connection lets root read already.
    std::optional<std::vector<CountedEntry>> counted = HelperConsent::countEntries(
        items, asker_, [this](const std::string& folder) { return consent_->scanCovers(folder); });
    if (!counted) {
        QV_LOG("Helper refused a deletion consent: its items could not be looked at as the asking user");
        return false;
    }
    question.counted = std::move(*counted);
    question.polkit = {kVarnholtPolkitDeleteAction, HelperConsent::deletionMessage(items, question.counted)};
    question.deletion = std::move(items);
    return true;
}

bool AuthorizationGate::handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply)
{
    // The peer may have changed since the connection was checked.
    if (peerCheck_) {
        std::string reason;
        if (!peerCheck_(&reason)) {
            QV_LOG("Helper refused to authorize the connection: %s", reason.c_str());
            return false;
        }
    }
    std::unique_lock lock(mutex_);
    // The reply that refused has gone out, and the connection's end is on
    // its way: nothing is asked or done meanwhile.
    if (refusedFirst_) {
        QV_LOG("Helper refused a call of operation %u: the connection was refused after a first answer",
               unsigned(operation));
        return false;
    }
    if (!isConsentCall(operation)) {
        if (!authorized_)
            return false;
        lock.unlock();
        return inner_->handleCall(operation, arguments, std::move(reply));
    }
    // One question at a time, awaiting its reply.
    Question question;
    if (asking_ || !reply.expectsReply() || !readQuestion(operation, arguments, question))
        return false;
    // The previous question's thread has sent its reply, which this call
    // follows; it is ending.
    std::thread previous;
    try {
        std::thread asking([self = shared_from_this(), question = std::move(question), reply = std::move(reply)] {
            SetUpThreadSignalStack();
            std::string detail;
            const AdminAuthorization result = self->ask_(self->subject_, question.polkit, self->check_, &detail);
            self->answer(question, result, detail, reply);
        });
        previous = std::move(askingThread_);
        askingThread_ = std::move(asking);
    } catch (const std::system_error& error) {
        // Refused unasked, never an abort: the connection ends, and with it
        // the helper.
        QV_LOG("Helper cannot start a thread to ask polkit: %s", error.what());
        return false;
    }
    const bool first = !asked_;
    asked_ = true;
    asking_ = true;
    lock.unlock();
    if (previous.joinable())
        previous.join();
    if (first && firstQuestion_)
        firstQuestion_();
    return true;
}

void AuthorizationGate::answer(const Question& question, AdminAuthorization result, const std::string& detail,
                               IpcReply reply)
{
    if (check_.wasCancelled()) {
        QV_LOG("The client went away while polkit was asked: %s", detail.c_str());
        return;
    }
    bool endConnection = false;
    {
        std::lock_guard lock(mutex_);
        const bool yes = result == AdminAuthorization::Authorized;
        if (question.deletion)
            // A later refusal leaves no earlier deletion's paths behind.
            consent_->replaceDeletion(yes ? *question.deletion : std::vector<AdminDeletionItem>{},
                                      yes ? question.counted : std::vector<CountedEntry>{});
        else if (yes && question.scanFolder)
            // A scan consent without a folder covers none.
            consent_->addScanFolder(*question.scanFolder);
        if (yes) {
            QV_LOG("polkit authorised the client process %d for %s", int(subject_.pid),
                   question.polkit.action.c_str());
            authorized_ = true;
        } else {
            QV_LOG("Helper refused to authorize the connection: polkit: %s (%s) for %s", describe(result),
                   detail.c_str(), question.polkit.action.c_str());
        }
        // A first question without a yes ends the connection; from this
        // reply on, every call on it is refused.
        endConnection = !authorized_;
        refusedFirst_ = endConnection;
        asking_ = false;
    }
    MemoryByteWriter results;
    results.writeUInt32(uint32_t(result));
    reply.send(std::move(results));
    // Ended from another thread: invalidate() waits for the connection's
    // thread, whose handlers may be waiting for this one (cancel(), or the
    // next question joining it).
    if (endConnection)
        if (auto connection = connection_.lock())
            dispatch::Queue::global().async([connection = std::move(connection)] { connection->invalidate(); });
}

} // namespace qv
