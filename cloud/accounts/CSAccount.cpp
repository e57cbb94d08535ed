#include "cloud/accounts/CSAccount.h"

#include "cloud/CloudTexts.h"
#include "cloud/accounts/AccountKeychain.h"
#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "platform/core/Log.h"
#include "platform/keychain/Keychain.h"

namespace qv {

namespace {

constexpr const char* kErrorDomain = "CSAccountError";

QString& storedApplicationName()
{
    static QString name = QStringLiteral("Quorvanta");
    return name;
}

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
    return QStringLiteral("%1: %2 - %3 (%4)").arg(applicationName(), cloudName(), userName_, userID_);
}

void CSAccount::setCredentials(std::shared_ptr<CSCredentials> credentials)
{
    if (credentials_ && credentials)
        credentials_->refreshFromCredentials(*credentials);
    else
        credentials_ = std::move(credentials);
    observers_.notifyObserversWithBlock(
        [this](CSAccountObserver& observer) { observer.accountDidChangeCredentials(*this); });
}

void CSAccount::setUserIDUserNameRootIDCredentials(const QString& userID, const QString& userName,
                                                   const QString& rootID, std::shared_ptr<CSCredentials> credentials)
{
    userID_ = userID;
    userName_ = userName;
    rootID_ = rootID;
    credentials_ = std::move(credentials);
    observers_.notifyObserversWithBlock(
        [this](CSAccountObserver& observer) { observer.accountDidChangeCredentials(*this); });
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
    const auto deleteRecordedItem = [&] {
        RequestError deleteError;
        if (!keychain.deletePassword(keychainItemName_.toStdString(), user, &deleteError))
            QV_LOG_ERROR("%s account could not delete old keychain item. Message: %s)",
                cloudName().toUtf8().constData(), deleteError.message.c_str());
    };

    if (!credentials_) {
        if (!keychainItemName_.isEmpty())
            deleteRecordedItem();
        keychainItemName_.clear();
        return true;
    }

    const QString wantedName = factoryKeychainItemName();
    const QString password = credentials_->saveToKeychainPassword();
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
    if (!keychainItemName_.isEmpty() && keychainItemName_ != wantedName)
        deleteRecordedItem();
    keychainItemName_ = wantedName;
    return true;
}

bool CSAccount::loadCredentialsFromKeychain(RequestError* error)
{
    if (keychainItemName_.isEmpty())
        return true;
    RequestError keychainError;
    const std::optional<std::string> password =
        accountKeychain().loadPassword(keychainItemName_.toStdString(), userID_.toStdString(), &keychainError);
    if (password && !password->empty())
        credentials_ = factoryCredentialsFromKeychainPassword(QString::fromStdString(*password));
    if (!credentials_) {
        // A keyring that could not be asked says so; a missing or unreadable
        // item is the missing password string.
        const bool keychainFailed = !password && keychainError.code != kKeychainItemNotFound;
        setError(error, errorLoadCredentials(cloudName(), keychainFailed
                                                              ? QString::fromStdString(keychainError.message)
                                                              : cloudText("CSAccount", "CSAccount_MissingPassword")));
        return false;
    }
    return true;
}

bool CSAccount::resetCredentialsAndDeleteFromKeychain(RequestError* error)
{
    bool deleted = false;
    if (!keychainItemName_.isEmpty()) {
        RequestError keychainError;
        deleted = accountKeychain().deletePassword(keychainItemName_.toStdString(), userID_.toStdString(),
                                                   &keychainError);
        if (!deleted)
            setError(error, errorDeleteCredentials(cloudName(), QString::fromStdString(keychainError.message)));
        keychainItemName_.clear();
    }
    credentials_.reset();
    return deleted;
}

// ----- Requests a service has not got

std::shared_ptr<CSSummaryRequestProtocol> CSAccount::factorySummaryRequest() { return nullptr; }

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
