/*
 * Keeps an account's tokens in step between memory and its keychain item, and tells observers when
 * credentials, drive type or keychain state change. The blocking calls use accountKeychain()
 * directly; the background forms copy what they need, hand the work to AccountKeychainQueue and
 * apply the result on the main thread through a weak pointer. Both kinds of load end in
 * takeLoadAnswer, which turns the answer into credentials or a keychain state. That state decides
 * whether missing credentials mean "delete the item" or "not read yet", and a load attempt number
 * makes outdated timers harmless.
 */
#include "cloud/accounts/CSAccount.h"

#include "cloud/CloudTexts.h"
#include "cloud/accounts/AccountKeychain.h"
#include "cloud/accounts/AccountKeychainQueue.h"
#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "platform/core/Log.h"
#include "platform/keychain/Keychain.h"

namespace qv {

namespace {

constexpr const char* kErrorDomain = "CSAccountError";

// A function-local static, so the name exists whenever it is first asked for, whatever the order
// of static initialisation.
QString& storedApplicationName()
{
    static QString name = QStringLiteral("Quorvanta");
    return name;
}

// The text's first "%@" takes the cloud name and its second the raw error, so a translated format
// has to keep that order.
RequestError accountError(int64_t code, const char* formatKey, const QString& cloudName, const QString& rawError)
{
    return RequestError{kErrorDomain, code,
                        formatWithObjects(cloudText("CSAccount", formatKey), {cloudName, rawError}).toStdString()};
}

void setError(RequestError* error, RequestError value)
{
    if (error)
        *error = std::move(value);
}

// QString's == treats null and empty as equal, so nullness is compared as well: QString() against
// "" gives false here, while two null strings give true.
bool sameDriveType(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

} // namespace

std::shared_ptr<CSAccount> CSAccount::factoryWithCloudName(const QString& cloudName)
{
    const CSAccountFactory factory = CSRegisteredAccountClasses::accountClassForName(cloudName);
    return factory ? factory() : nullptr;
}

// Fills in the identity but reads no tokens: the account starts without credentials and in the
// Ready state. Load before saving, because a save in that condition takes the credentials as gone
// and deletes the recorded item.
std::shared_ptr<CSAccount> CSAccount::factoryWithCloudName(const QString& cloudName, const QString& userID,
                                                           const QString& userName, const QString& keychainItemName,
                                                           const QString& rootID)
{
    if (userID.isEmpty())
        return nullptr;
    std::shared_ptr<CSAccount> account = factoryWithCloudName(cloudName);
    if (!account)
        return nullptr;
    account->userID_ = userID;
    account->userName_ = userName;
    account->keychainItemName_ = keychainItemName;
    account->rootID_ = rootID;
    return account;
}

RequestError CSAccount::errorLoadCredentials(const QString& cloudName, const QString& rawError)
{
    return accountError(kCSAccountErrorLoadCredentials, "CSAccount_LoadCredentialsError", cloudName, rawError);
}

RequestError CSAccount::errorSaveCredentials(const QString& cloudName, const QString& rawError)
{
    return accountError(kCSAccountErrorSaveCredentials, "CSAccount_SaveCredentialsError", cloudName, rawError);
}

RequestError CSAccount::errorDeleteCredentials(const QString& cloudName, const QString& rawError)
{
    return accountError(kCSAccountErrorDeleteCredentials, "CSAccount_DeleteCredentialsError", cloudName, rawError);
}

QString CSAccount::applicationName()
{
    return storedApplicationName();
}

void CSAccount::setApplicationName(const QString& name)
{
    storedApplicationName() = name;
}

QString CSAccount::standardKeychainItemName() const
{
    // The four-argument form of arg() substitutes in a single pass, so a user name that itself
    // contains "%4" is kept as it is. Chained arg() calls would expand it.
    return QStringLiteral("%1: %2 - %3 (%4)").arg(applicationName(), cloudName(), userName_, userID_);
}

void CSAccount::setCredentials(std::shared_ptr<CSCredentials> credentials)
{
    // Refreshing in place lets whoever shares this credentials object see the new tokens without
    // fetching the pointer again.
    if (credentials_ && credentials)
        credentials_->refreshFromCredentials(*credentials);
    else
        credentials_ = std::move(credentials);
    // New tokens end a wait for the keyring's old ones; dropping tokens that
    // were never read leaves the keyring's item to be read later.
    if (credentials_)
        setKeychainState(CSKeychainState::Ready);
    observers_.notifyObserversWithBlock(
        [this](CSAccountObserver& observer) { observer.accountDidChangeCredentials(*this); });
}

// Unlike setCredentials, this replaces the credentials object even when one is present, so holders
// of the former pointer keep the former user's tokens. All four fields are set before the first
// notification, so no observer sees a new user ID with old credentials.
void CSAccount::setUserIDUserNameRootIDCredentials(const QString& userID, const QString& userName,
                                                   const QString& rootID, std::shared_ptr<CSCredentials> credentials)
{
    userID_ = userID;
    userName_ = userName;
    rootID_ = rootID;
    credentials_ = std::move(credentials);
    if (credentials_)
        setKeychainState(CSKeychainState::Ready);
    observers_.notifyObserversWithBlock(
        [this](CSAccountObserver& observer) { observer.accountDidChangeCredentials(*this); });
}

void CSAccount::setKeychainState(CSKeychainState state)
{
    // Counted before the equality check below, so even a Ready to Ready call outdates running
    // timers. If load 1 is waiting and a sign-in arrives, the counter becomes 2 and the bound and
    // retry holding 1 do nothing.
    if (state == CSKeychainState::Ready)
        ++loadAttempt_; // a pending bound or retry has nothing left to do
    if (state == keychainState_)
        return;
    // The state is stored before observers are called, so they can read the new value from the
    // account they are given.
    keychainState_ = state;
    observers_.notifyObserversWithBlock(
        [this](CSAccountObserver& observer) { observer.accountDidChangeKeychainState(*this); });
}

void CSAccount::setDriveType(const QString& driveType)
{
    if (sameDriveType(driveType_, driveType))
        return;
    driveType_ = driveType;
    observers_.notifyObserversWithBlock(
        [this](CSAccountObserver& observer) { observer.accountDidChangeDriveType(*this); });
}

bool CSAccount::saveCredentialsToKeychain(RequestError* error)
{
    const AccountKeychain& keychain = accountKeychain();
    const std::string user = userID_.toStdString();
    // Deletes under the name still recorded, so it has to run before keychainItemName_ is cleared
    // or replaced. A failure is only logged and does not change the result of the save.
    const auto deleteRecordedItem = [&] {
        RequestError deleteError;
        if (!keychain.deletePassword(keychainItemName_.toStdString(), user, &deleteError))
            QV_LOG_ERROR("%s account could not delete old keychain item. Message: %s)",
                cloudName().toUtf8().constData(), deleteError.message.c_str());
    };

    if (!credentials_) {
        // Tokens that were never read are not gone: the item stays for the
        // keyring to hand over once it answers.
        if (keychainState_ != CSKeychainState::Ready)
            return true;
        if (!keychainItemName_.isEmpty())
            deleteRecordedItem();
        keychainItemName_.clear();
        return true;
    }

    const QString wantedName = factoryKeychainItemName();
    const QString password = credentials_->saveToKeychainPassword();
    // Checked before anything is written: without a name the item could not be found again, and an
    // empty password would read back as no tokens, since takeLoadAnswer ignores empty ones.
    if (wantedName.isEmpty() || password.isEmpty()) {
        setError(error, errorSaveCredentials(cloudName(), cloudText("CSAccount", "CSAccount_MissingKeychainName")));
        return false;
    }
    RequestError keychainError;
    if (!keychain.savePassword(wantedName.toStdString(), user, password.toStdString(), &keychainError)) {
        // The item under the recorded name (if any) still holds the last
        // tokens that were written; it stays, and so does the name.
        setError(error, errorSaveCredentials(cloudName(), QString::fromStdString(keychainError.message)));
        return false;
    }
    // Equal names mean the write updated the recorded item, and deleting it now would lose the
    // tokens just saved. With "A" recorded and "B" wanted, B is written first, then A is deleted,
    // then B is recorded.
    if (!keychainItemName_.isEmpty() && keychainItemName_ != wantedName)
        deleteRecordedItem();
    keychainItemName_ = wantedName;
    return true;
}

bool CSAccount::loadCredentialsFromKeychain(RequestError* error)
{
    if (keychainItemName_.isEmpty())
        return true;
    LoadAnswer answer;
    answer.password = accountKeychain().loadPassword(keychainItemName_.toStdString(), userID_.toStdString(),
                                                     &answer.error);
    return takeLoadAnswer(answer, error);
}

// Three outcomes are possible for an account without credentials. A usable password gives
// credentials and Ready; an empty or unreadable one, or the "not found" code, gives Ready and the
// missing-password error; no password with another code gives Locked and the keyring's own
// message.
bool CSAccount::takeLoadAnswer(const LoadAnswer& answer, RequestError* error)
{
    if (answer.password && !answer.password->empty())
        credentials_ = factoryCredentialsFromKeychainPassword(QString::fromStdString(*answer.password));
    if (credentials_) {
        // The state changes before the credentials notification, so observers of the credentials
        // already find the account Ready.
        setKeychainState(CSKeychainState::Ready);
        observers_.notifyObserversWithBlock(
            [this](CSAccountObserver& observer) { observer.accountDidChangeCredentials(*this); });
        return true;
    }
    // Only the keyring's word that the item is missing settles it (a
    // password that cannot be read is as good as none); a keyring that
    // could not be asked or refused keeps the item and its name.
    const bool keychainFailed = !answer.password && answer.error.code != kKeychainItemNotFound;
    setKeychainState(keychainFailed ? CSKeychainState::Locked : CSKeychainState::Ready);
    setError(error, errorLoadCredentials(cloudName(), keychainFailed
                                                          ? QString::fromStdString(answer.error.message)
                                                          : cloudText("CSAccount", "CSAccount_MissingPassword")));
    return false;
}

void CSAccount::loadCredentialsFromKeychainInBackground(dispatch::Clock& clock, dispatch::Duration bound,
                                                        dispatch::Duration retryInterval)
{
    // With tokens already in memory a load could only bring back older ones, so it is skipped and
    // the state stays as it is.
    if (keychainItemName_.isEmpty() || credentials_)
        return;
    // Set here and not in startBackgroundLoad, so that retries stay Locked while they ask again
    // instead of flickering back to Waiting.
    setKeychainState(CSKeychainState::Waiting);
    startBackgroundLoad(clock, bound, retryInterval);
}

void CSAccount::startBackgroundLoad(dispatch::Clock& clock, dispatch::Duration bound,
                                    dispatch::Duration retryInterval)
{
    // Each ask takes a new number, which its bound and its retry carry along. Either acts only
    // while the number is still the latest, so a newer load silences the timers of an older one.
    const uint64_t attempt = ++loadAttempt_;
    const std::string item = keychainItemName_.toStdString();
    const std::string user = userID_.toStdString();
    // Written on the keychain thread and read on the main thread only after the work has ended.
    // The work holds this object and copied strings, never the account, whose members belong to
    // the main thread.
    auto answer = std::make_shared<LoadAnswer>();
    // A weak pointer, so a keyring that never answers does not keep a removed account alive. The
    // account must be owned by a shared_ptr, otherwise lock() yields null and the answer is
    // dropped.
    const std::weak_ptr<CSAccount> weak = weak_from_this();
    AccountKeychainQueue::submit(
        [answer, item, user](const AccountKeychain& keychain) {
            answer->password = keychain.loadPassword(item, user, &answer->error);
        },
        [weak, answer, attempt, item, &clock, bound, retryInterval] {
            const auto self = weak.lock();
            // Tokens from a sign-in meanwhile, or another item now: the old
            // answer has nothing to add.
            if (!self || self->credentials_ || self->keychainItemName_.toStdString() != item)
                return;
            RequestError error;
            // A refusal leaves loadAttempt_ alone, so the check below still matches and a retry
            // follows. A missing item sets Ready, which raises the number, and the asking ends.
            if (self->takeLoadAnswer(*answer, &error))
                return;
            QV_LOG_ERROR("%s", error.message.c_str());
            // A refusal (a locked collection) is asked again, one attempt at
            // a time: nothing piles up behind a keyring that does not answer.
            if (self->keychainState_ != CSKeychainState::Locked || self->loadAttempt_ != attempt)
                return;
            // The clock is captured by reference and has to outlive the pending timers and calls.
            dispatch::Queue::main().after(retryInterval, [weak, attempt, &clock, bound, retryInterval] {
                const auto again = weak.lock();
                // Everything is checked again because the interval leaves time for a sign-in, a
                // newer load or a cleared item name, each of which makes another ask pointless.
                if (again && again->loadAttempt_ == attempt && again->keychainState_ == CSKeychainState::Locked
                    && !again->credentials_ && !again->keychainItemName_.isEmpty())
                    again->startBackgroundLoad(clock, bound, retryInterval);
            }, clock);
        });
    // The bound does not cancel the keychain call, it only changes what is shown. If the answer
    // comes after Locked was set, the completion above still runs: a password loads the tokens, a
    // refusal schedules the next ask.
    dispatch::Queue::main().after(bound, [weak, attempt] {
        const auto self = weak.lock();
        if (self && self->loadAttempt_ == attempt && self->keychainState_ == CSKeychainState::Waiting)
            self->setKeychainState(CSKeychainState::Locked);
    }, clock);
}

// Names, user and password are taken now, on the main thread, so later changes to the account do
// not affect a write already queued. The completion is called only after a successful write, not
// on the early returns, a failure or the account's end.
void CSAccount::saveCredentialsToKeychainInBackground(std::function<void(bool nameChanged)> completion)
{
    const std::string user = userID_.toStdString();
    if (!credentials_) {
        if (keychainState_ != CSKeychainState::Ready)
            return; // never read: the item stays (see saveCredentialsToKeychain)
        resetCredentialsAndDeleteFromKeychainInBackground();
        return;
    }
    const QString wantedName = factoryKeychainItemName();
    const QString password = credentials_->saveToKeychainPassword();
    if (wantedName.isEmpty() || password.isEmpty()) {
        QV_LOG_ERROR("%s", errorSaveCredentials(cloudName(), cloudText("CSAccount", "CSAccount_MissingKeychainName"))
                               .message.c_str());
        return;
    }
    struct Outcome {
        bool saved = false;
        RequestError error;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::string wanted = wantedName.toStdString();
    const std::string old = keychainItemName_.toStdString();
    const std::string cloud = cloudName().toStdString();
    const std::weak_ptr<CSAccount> weak = weak_from_this();
    AccountKeychainQueue::submit(
        [outcome, wanted, old, user, cloud, secret = password.toStdString()](const AccountKeychain& keychain) {
            outcome->saved = keychain.savePassword(wanted, user, secret, &outcome->error);
            // The older item goes only once the new one is written.
            RequestError deleteError;
            // The conditions run from left to right and the deletion comes last, so it happens
            // only after a successful write and with a different recorded name. A failed deletion
            // is logged and the save still counts as done.
            if (outcome->saved && !old.empty() && old != wanted && !keychain.deletePassword(old, user, &deleteError))
                QV_LOG_ERROR("%s account could not delete old keychain item. Message: %s)", cloud.c_str(),
                             deleteError.message.c_str());
        },
        [weak, outcome, wantedName, completion = std::move(completion)] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!outcome->saved) {
                // The item under the recorded name still holds the last
                // tokens written; it stays, and so does the name.
                QV_LOG_ERROR("%s", errorSaveCredentials(self->cloudName(),
                                                        QString::fromStdString(outcome->error.message))
                                       .message.c_str());
                return;
            }
            // Compared before the assignment, which would make the two names equal. The recorded
            // name changes only here, once the item is known to exist under it.
            const bool changed = self->keychainItemName_ != wantedName;
            self->keychainItemName_ = wantedName;
            if (completion)
                completion(changed);
        });
}

// The account forgets the name and tokens at once, while the deletion waits its turn on the queue
// with its own copies. It therefore works even if the account is gone by then, and a failure
// reaches only the log.
void CSAccount::resetCredentialsAndDeleteFromKeychainInBackground()
{
    if (!keychainItemName_.isEmpty()) {
        AccountKeychainQueue::submit(
            [item = keychainItemName_.toStdString(), user = userID_.toStdString(),
             cloud = cloudName().toStdString()](const AccountKeychain& keychain) {
                RequestError error;
                if (!keychain.deletePassword(item, user, &error))
                    QV_LOG_ERROR("%s account could not delete its keychain item. Message: %s", cloud.c_str(),
                                 error.message.c_str());
            },
            {});
        keychainItemName_.clear();
    }
    credentials_.reset();
}

bool CSAccount::resetCredentialsAndDeleteFromKeychain(RequestError* error)
{
    // False has two meanings: no item was recorded, in which case error is left untouched, or the
    // keyring failed to delete it, in which case error is filled.
    bool deleted = false;
    if (!keychainItemName_.isEmpty()) {
        RequestError keychainError;
        deleted = accountKeychain().deletePassword(keychainItemName_.toStdString(), userID_.toStdString(),
                                                   &keychainError);
        if (!deleted)
            setError(error, errorDeleteCredentials(cloudName(), QString::fromStdString(keychainError.message)));
        // Cleared even after a failed deletion, so a second call finds no recorded item and does
        // not ask the keyring again.
        keychainItemName_.clear();
    }
    credentials_.reset();
    return deleted;
}

// ----- Requests a service has not got

std::shared_ptr<CSSummaryRequestProtocol> CSAccount::factorySummaryRequest() { return nullptr; }

// The parameters stay unnamed because the base ignores them; a service that can scan overrides
// this, and callers have to check for null.
std::shared_ptr<CSScanRequestProtocol> CSAccount::factoryScanRequest(const QString&, uint64_t, bool, bool,
                                                                     std::shared_ptr<CSScanBuilderProtocol>,
                                                                     dispatch::Queue, uint64_t)
{
    return nullptr;
}

std::shared_ptr<CSDeletionRequestProtocol> CSAccount::factoryDeletionRequest(const std::vector<CSDeletionRequestItem>&,
                                                                             const QString&)
{
    return nullptr;
}

std::shared_ptr<CSPreviewRequestProtocol> CSAccount::factoryPreviewRequest(const QString&, bool) { return nullptr; }

} // namespace qv
