#pragma once
// The user's cloud accounts: loaded at start-up from the settings ("CSAccounts")
// and their tokens from the keychain, added after a sign-in (or
// re-authorised), removed, and saved back; observers (the cloud source list)
// hear of added and removed accounts, sign-in failures and changes of the
// network's reachability.
//
// The stored size of "CSAccounts" is not trusted: only indexes up to it that
// hold keys are entries, and a save writes the real count.
//
// "CSAccounts" is an array of entries with "CSCloudName", "CSUserID",
// "CSUserName", "CSKeychainItemName" and "CSRootID" (empty values left out).
// It never holds a token. An account whose tokens cannot be written (no
// Secret Service) keeps them in memory for this run and is still listed.
// Entries that cannot be loaded (a cloud name without an account class, a
// missing field) are written back unchanged after the loaded accounts, and
// their keychain items are never touched. A removed account's entry goes at
// the next save, and with it its keychain item (unless another entry names
// the same item).
//
// Main thread only.

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSAuthRequest.h"
#include "cloud/timing/NetworkReachability.h"
#include "platform/core/ObserverManager.h"

#include <QVariantMap>

#include <memory>
#include <vector>

namespace qv {

class CSAccountList;

class CSAccountListObserver {
public:
    virtual ~CSAccountListObserver() = default;
    virtual void accountListDidAddAccount(CSAccountList&, const std::shared_ptr<CSAccount>&) {}
    virtual void accountListDidRemoveAccount(CSAccountList&, const std::shared_ptr<CSAccount>&) {}
    virtual void accountListDidHaveError(CSAccountList&, const RequestError&) {}
    virtual void accountListDidChangeOnlineStatus(CSAccountList&) {}
};

// A sign-in in progress: the (new, empty) account and its request.
struct CSAccountAuthRequestTuple {
    std::shared_ptr<CSAccount> account;
    std::shared_ptr<CSAuthRequestProtocol> authRequest;
};

class CSAccountList final : public CSAuthRequestDelegate, public NetworkReachabilityDelegate {
public:
    static constexpr const char* kSettingsKey = "CSAccounts";

    // Without a provider, the system's reachability.
    explicit CSAccountList(std::unique_ptr<NetworkReachabilityProvider> reachabilityProvider = {});
    ~CSAccountList() override;
    CSAccountList(const CSAccountList&) = delete;
    CSAccountList& operator=(const CSAccountList&) = delete;

    const std::vector<std::shared_ptr<CSAccount>>& accounts() const { return accounts_; }

    void addObserver(const std::shared_ptr<CSAccountListObserver>& observer) { observers_.addObserver(observer); }
    void removeObserver(const std::shared_ptr<CSAccountListObserver>& observer) { observers_.removeObserver(observer); }

    void addAccount(const std::shared_ptr<CSAccount>& account);
    void removeAccountAtIndex(size_t index);
    void removeAccount(const std::shared_ptr<CSAccount>& account);

    // Starts the account's sign-in; false (with the request's error) when it
    // has none or it cannot start.
    bool addAccountAfterAuthorizing(const std::shared_ptr<CSAccount>& account, RequestError* error = nullptr);
    void addOrReauthorizeAccountWithCloudName(const QString& cloudName, const QString& userID,
                                              const QString& userName, const QString& rootID,
                                              std::shared_ptr<CSCredentials> credentials);

    // Each stored account is added at once; its tokens come from the keyring
    // on the keychain thread (CSAccount::keychainState() says how that
    // stands).
    void loadAccountsFromUserDefaultsAndKeychain();
    // Writes the settings now and the tokens on the keychain thread; at quit
    // AccountKeychainQueue::finishPendingCalls gives the writes their time.
    void saveAccountsToUserDefaultsAndKeychain();

    // How long the keyring may take before an account shows it locked, and
    // how often a keyring that refused is asked again.
    static constexpr dispatch::Duration kKeychainAnswerBound = std::chrono::seconds(5);
    static constexpr dispatch::Duration kKeychainRetryInterval = std::chrono::seconds(30);
    // The clock of those waits (tests step their own).
    void setKeychainClock(dispatch::Clock& clock) { keychainClock_ = &clock; }

    bool isOnline() const { return reachability_.isReachable(); }
    size_t pendingSignInCount() const { return pending_.size(); }

    // CSAuthRequestDelegate
    void requestDidAuthorize(CSAuthRequestProtocol& request, const QString& userID, const QString& userName,
                             const QString& rootID, std::shared_ptr<CSCredentials> credentials) override;
    void requestDidFailToAuthorize(CSAuthRequestProtocol& request, const RequestError& error) override;

    // NetworkReachabilityDelegate
    void networkReachabilityDidDetectNetworkStatus(NetworkReachability& reachability, bool isReachable) override;

private:
    void writeAccountsToUserDefaults();
    std::shared_ptr<CSAccount> findAccount(const QString& cloudName, const QString& userID) const;
    // Takes the sign-in of the request out of the pending list; its account,
    // or null when the request is not pending.
    std::shared_ptr<CSAccount> takePending(CSAuthRequestProtocol& request);

    std::vector<std::shared_ptr<CSAccount>> accounts_;
    std::vector<CSAccountAuthRequestTuple> pending_;
    std::vector<std::shared_ptr<CSAccount>> deletedAccounts_;
    std::vector<QVariantMap> unloadedEntries_;
    ObserverManager<CSAccountListObserver> observers_;
    NetworkReachability reachability_;
    dispatch::Clock* keychainClock_ = &dispatch::Clock::system();
    // Held weakly by the keychain's completions, which may outlive the list.
    std::shared_ptr<CSAccountList*> alive_;
};

} // namespace qv
