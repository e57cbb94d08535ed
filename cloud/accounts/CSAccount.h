#pragma once
// One signed-in user of one cloud service. The base of the service accounts:
// who the user is, where the account's token lives in the keychain, the
// current credentials, observers of credential and drive-type changes, and the
// factories of the service's requests.
//
// The keychain item of an account is a generic password whose service name is
// the account's keychain item name and whose account name is the user ID; the
// password is the credentials' password form. Tokens live there and in memory
// only: never in the settings, never in a log line.
//
// Main thread only; observers are called synchronously.

#include "cloud/accounts/CSAuthRequest.h"
#include "cloud/accounts/CSCredentials.h"
#include "platform/core/ObserverManager.h"
#include "platform/core/RequestError.h"
#include "platform/dispatch/Queue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class CSAccount;
class CSDeletionRequestItem;
class CSDeletionRequestProtocol;
class CSPreviewRequestProtocol;
class CSScanBuilderProtocol;
class CSScanRequestProtocol;
class CSSummaryRequestProtocol;

class CSAccountObserver {
public:
    virtual ~CSAccountObserver() = default;
    virtual void accountDidChangeCredentials(CSAccount&) {}
    virtual void accountDidChangeDriveType(CSAccount&) {}
    virtual void accountDidChangeKeychainState(CSAccount&) {}
};

// Where the account's tokens stand with the keyring.
enum class CSKeychainState {
    // Loaded, or known to be absent (no item, or none recorded).
    Ready,
    // The keyring was asked and has not answered yet.
    Waiting,
    // The keyring did not answer within the bound, or refused (a locked
    // collection): the item and its name stay, and it is asked again.
    Locked,
};

// Errors of accounts, in the domain "CSAccountError".
enum CSAccountErrorCode : int64_t {
    kCSAccountErrorLoadCredentials = 1,
    kCSAccountErrorSaveCredentials = 2,
    kCSAccountErrorDeleteCredentials = 3,
};

class CSAccount : public std::enable_shared_from_this<CSAccount> {
public:
    virtual ~CSAccount() = default;
    CSAccount(const CSAccount&) = delete;
    CSAccount& operator=(const CSAccount&) = delete;

    // A new, empty account of the class registered under the name; null when
    // none is.
    static std::shared_ptr<CSAccount> factoryWithCloudName(const QString& cloudName);
    // Null when the user ID is empty or the name is not registered.
    static std::shared_ptr<CSAccount> factoryWithCloudName(const QString& cloudName, const QString& userID,
                                                           const QString& userName,
                                                           const QString& keychainItemName, const QString& rootID);

    static RequestError errorLoadCredentials(const QString& cloudName, const QString& rawError);
    static RequestError errorSaveCredentials(const QString& cloudName, const QString& rawError);
    static RequestError errorDeleteCredentials(const QString& cloudName, const QString& rawError);

    // The application's name, first in every keychain item name; set by the
    // cloud source list at start-up.
    static QString applicationName();
    static void setApplicationName(const QString& name);
    // "<application>: <cloud> - <user name> (<user ID>)".
    QString standardKeychainItemName() const;

    // The registered name of the account's class.
    virtual QString cloudName() const = 0;

    void addObserver(const std::shared_ptr<CSAccountObserver>& observer) { observers_.addObserver(observer); }
    void removeObserver(const std::shared_ptr<CSAccountObserver>& observer) { observers_.removeObserver(observer); }

    // With credentials already present and new ones given, the present object
    // takes the new values (refreshFromCredentials); null drops them. Observers
    // always hear of it.
    void setCredentials(std::shared_ptr<CSCredentials> credentials);
    void setUserIDUserNameRootIDCredentials(const QString& userID, const QString& userName, const QString& rootID,
                                            std::shared_ptr<CSCredentials> credentials);
    // Null and empty are different drive types; observers hear of changes only.
    void setDriveType(const QString& driveType);

    const QString& userID() const { return userID_; }
    void setUserID(const QString& userID) { userID_ = userID; }
    const QString& userName() const { return userName_; }
    void setUserName(const QString& userName) { userName_ = userName; }
    const QString& keychainItemName() const { return keychainItemName_; }
    void setKeychainItemName(const QString& name) { keychainItemName_ = name; }
    const QString& rootID() const { return rootID_; }
    void setRootID(const QString& rootID) { rootID_ = rootID; }
    const QString& driveType() const { return driveType_; }
    const std::shared_ptr<CSCredentials>& credentials() const { return credentials_; }

    // Writes the credentials under the wanted item name (adding or updating),
    // and only then deletes an item under a different, older name; without
    // credentials, deletes the recorded item, unless they were never read
    // (the keyring has not answered or refused): then item and name stay. A
    // failed write leaves the old item and the recorded name as they were.
    // These three block until the keyring answers: the application uses the
    // background forms below.
    bool saveCredentialsToKeychain(RequestError* error = nullptr);
    // Reads the credentials of the recorded item; true without one. Only an
    // item the keyring reports missing clears the recorded name.
    bool loadCredentialsFromKeychain(RequestError* error = nullptr);
    // Deletes the recorded item (false without one) and drops the credentials.
    bool resetCredentialsAndDeleteFromKeychain(RequestError* error = nullptr);

    // The same on the keychain thread (AccountKeychainQueue). A load shows
    // Waiting until the keyring answers, Locked once `bound` passed on
    // `clock` without an answer or after a refusal; a refused load is asked
    // again every `retryInterval` until it answers. An answer that comes
    // late still loads the tokens. A save calls `completion(nameChanged)`
    // on the main thread once the keyring answered (not at all without an
    // answer).
    void loadCredentialsFromKeychainInBackground(dispatch::Clock& clock, dispatch::Duration bound,
                                                 dispatch::Duration retryInterval);
    void saveCredentialsToKeychainInBackground(std::function<void(bool nameChanged)> completion);
    void resetCredentialsAndDeleteFromKeychainInBackground();
    CSKeychainState keychainState() const { return keychainState_; }

    // The service's operations.
    virtual uint64_t bytesMathBase() const = 0;
    virtual bool identifiesItemsByID() const = 0;
    virtual std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const = 0;
    virtual QString factoryKeychainItemName() const = 0;
    virtual std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() = 0;
    // Each of the service's requests, or null without credentials of the
    // kind the service needs (the base makes none).
    virtual std::shared_ptr<CSSummaryRequestProtocol> factorySummaryRequest();
    // parentID: the folder's identifier (identifiesItemsByID) or path;
    // parentTag: its cloud item tag; the request builds through `builder`
    // on `builderQueue` and counts progress against `totalBytes`.
    virtual std::shared_ptr<CSScanRequestProtocol> factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                                      bool isTopmostDirectory, bool insideTrash,
                                                                      std::shared_ptr<CSScanBuilderProtocol> builder,
                                                                      dispatch::Queue builderQueue,
                                                                      uint64_t totalBytes);
    virtual std::shared_ptr<CSDeletionRequestProtocol> factoryDeletionRequest(
        const std::vector<CSDeletionRequestItem>& items, const QString& permissionID);
    virtual std::shared_ptr<CSPreviewRequestProtocol> factoryPreviewRequest(const QString& itemID,
                                                                            bool downloadable);

protected:
    CSAccount() = default;

private:
    struct LoadAnswer {
        std::optional<std::string> password;
        RequestError error;
    };
    // Applies what the keyring answered to a load; false (with the error) when
    // no credentials came of it.
    bool takeLoadAnswer(const LoadAnswer& answer, RequestError* error);
    void setKeychainState(CSKeychainState state);
    void startBackgroundLoad(dispatch::Clock& clock, dispatch::Duration bound, dispatch::Duration retryInterval);

    CSKeychainState keychainState_ = CSKeychainState::Ready;
    // Counts background loads: a bound or retry of an older one does nothing.
    uint64_t loadAttempt_ = 0;

    ObserverManager<CSAccountObserver> observers_;
    QString userID_;
    QString userName_;
    QString keychainItemName_;
    QString rootID_;
    QString driveType_;
    std::shared_ptr<CSCredentials> credentials_;
};

} // namespace qv
