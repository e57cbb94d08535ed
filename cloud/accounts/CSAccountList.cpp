#include "cloud/accounts/CSAccountList.h"

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

#include <QSettings>

#include <algorithm>

namespace qv {

namespace {

const QString kCloudName = QStringLiteral("CSCloudName");
const QString kUserID = QStringLiteral("CSUserID");
const QString kUserName = QStringLiteral("CSUserName");
const QString kKeychainItemName = QStringLiteral("CSKeychainItemName");
const QString kRootID = QStringLiteral("CSRootID");

// A value of an entry that must be a string; null otherwise.
QString stringValue(const QSettings& settings, const QString& key, bool* isString = nullptr)
{
    const QVariant value = settings.value(key);
    const bool ok = value.typeId() == QMetaType::QString;
    if (isString)
        *isString = ok;
    return ok ? value.toString() : QString();
}

} // namespace

CSAccountList::CSAccountList(std::unique_ptr<NetworkReachabilityProvider> reachabilityProvider)
    : reachability_(std::move(reachabilityProvider)), alive_(std::make_shared<CSAccountList*>(this))
{
    reachability_.setDelegate(this);
    reachability_.startMonitoring();
}

CSAccountList::~CSAccountList()
{
    for (auto& tuple : pending_) {
        tuple.authRequest->setDelegate(nullptr);
        tuple.authRequest->stop();
    }
    reachability_.stopMonitoring();
    reachability_.setDelegate(nullptr);
}

void CSAccountList::addAccount(const std::shared_ptr<CSAccount>& account)
{
    if (!account)
        return;
    accounts_.push_back(account);
    observers_.notifyObserversWithBlock(
        [&](CSAccountListObserver& observer) { observer.accountListDidAddAccount(*this, account); });
}

void CSAccountList::removeAccountAtIndex(size_t index)
{
    if (index >= accounts_.size())
        return;
    const std::shared_ptr<CSAccount> account = accounts_[index];
    accounts_.erase(accounts_.begin() + std::ptrdiff_t(index));
    deletedAccounts_.push_back(account);
    observers_.notifyObserversWithBlock(
        [&](CSAccountListObserver& observer) { observer.accountListDidRemoveAccount(*this, account); });
}

void CSAccountList::removeAccount(const std::shared_ptr<CSAccount>& account)
{
    const auto it = std::find(accounts_.begin(), accounts_.end(), account);
    if (it != accounts_.end())
        removeAccountAtIndex(size_t(it - accounts_.begin()));
}

bool CSAccountList::addAccountAfterAuthorizing(const std::shared_ptr<CSAccount>& account, RequestError* error)
{
    if (!account)
        return false;
    std::shared_ptr<CSAuthRequestProtocol> request = account->factoryAuthRequest();
    if (!request)
        return false;
    // The delegate is set before the start, so that a request that answers
    // at once finds its sign-in pending.
    pending_.push_back({account, request});
    request->setDelegate(this);
    if (!request->start(error)) {
        request->setDelegate(nullptr);
        std::erase_if(pending_, [&](const auto& tuple) { return tuple.authRequest == request; });
        return false;
    }
    return true;
}

std::shared_ptr<CSAccount> CSAccountList::findAccount(const QString& cloudName, const QString& userID) const
{
    for (const auto& account : accounts_)
        if (account->cloudName() == cloudName && account->userID() == userID)
            return account;
    return nullptr;
}

void CSAccountList::addOrReauthorizeAccountWithCloudName(const QString& cloudName, const QString& userID,
                                                         const QString& userName, const QString& rootID,
                                                         std::shared_ptr<CSCredentials> credentials)
{
    std::shared_ptr<CSAccount> account = findAccount(cloudName, userID);
    const bool isNew = !account;
    if (isNew)
        account = CSAccount::factoryWithCloudName(cloudName);
    if (!account)
        return;
    account->setUserIDUserNameRootIDCredentials(userID, userName, rootID, std::move(credentials));
    if (isNew)
        addAccount(account);
}

std::shared_ptr<CSAccount> CSAccountList::takePending(CSAuthRequestProtocol& request)
{
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const auto& tuple) { return tuple.authRequest.get() == &request; });
    if (it == pending_.end())
        return nullptr;
    CSAccountAuthRequestTuple tuple = std::move(*it);
    pending_.erase(it);
    tuple.authRequest->setDelegate(nullptr);
    tuple.authRequest->stop();
    // The request is still on the stack (it is calling us): it goes later.
    dispatch::Queue::main().async([keepAlive = std::move(tuple.authRequest)] {});
    return tuple.account;
}

void CSAccountList::requestDidAuthorize(CSAuthRequestProtocol& request, const QString& userID,
                                        const QString& userName, const QString& rootID,
                                        std::shared_ptr<CSCredentials> credentials)
{
    const std::shared_ptr<CSAccount> account = takePending(request);
    if (!account)
        return;
    if (const auto existing = findAccount(account->cloudName(), userID)) {
        existing->setCredentials(std::move(credentials));
        return;
    }
    account->setUserIDUserNameRootIDCredentials(userID, userName, rootID, std::move(credentials));
    addAccount(account);
}

void CSAccountList::requestDidFailToAuthorize(CSAuthRequestProtocol& request, const RequestError& error)
{
    if (!takePending(request))
        return;
    observers_.notifyObserversWithBlock(
        [&](CSAccountListObserver& observer) { observer.accountListDidHaveError(*this, error); });
}

void CSAccountList::networkReachabilityDidDetectNetworkStatus(NetworkReachability& reachability, bool)
{
    if (&reachability != &reachability_)
        return;
    observers_.notifyObserversWithBlock(
        [&](CSAccountListObserver& observer) { observer.accountListDidChangeOnlineStatus(*this); });
}

void CSAccountList::loadAccountsFromUserDefaultsAndKeychain()
{
    QSettings settings;
    unloadedEntries_.clear();
    // The stored size is only a claim: the entries are the indexes that hold
    // keys, at most the size. A size of millions read one index at a time
    // would hold the start-up for minutes; the next save writes the real
    // count.
    const int count = settings.beginReadArray(QLatin1String(kSettingsKey));
    std::vector<int> indexes;
    for (const QString& group : settings.childGroups()) {
        bool isNumber = false;
        const int number = group.toInt(&isNumber);
        if (isNumber && number >= 1 && number <= count && group == QString::number(number))
            indexes.push_back(number - 1);
    }
    std::sort(indexes.begin(), indexes.end());
    std::vector<std::shared_ptr<CSAccount>> loaded;
    for (const int i : indexes) {
        settings.setArrayIndex(i);
        bool hasCloudName = false, hasUserID = false, hasUserName = false;
        const QString cloudName = stringValue(settings, kCloudName, &hasCloudName);
        const QString userID = stringValue(settings, kUserID, &hasUserID);
        const QString userName = stringValue(settings, kUserName, &hasUserName);
        std::shared_ptr<CSAccount> account;
        if (hasCloudName && hasUserID && hasUserName)
            account = CSAccount::factoryWithCloudName(cloudName, userID, userName,
                                                      stringValue(settings, kKeychainItemName),
                                                      stringValue(settings, kRootID));
        if (account) {
            loaded.push_back(std::move(account));
            continue;
        }
        // An entry of a service this build does not know, or one missing a
        // field, is kept as it stands: dropping it would orphan its keychain
        // item and lose the account for a build that can read it.
        QVariantMap entry;
        for (const QString& key : settings.allKeys())
            entry.insert(key, settings.value(key));
        QV_LOG("Cloud account entry %d cannot be loaded and is kept as it is", i);
        unloadedEntries_.push_back(std::move(entry));
    }
    settings.endArray();

    // Every account gets its row at once; the keyring is asked on the
    // keychain thread (it may take its time, or wait for an unlock nobody
    // sees) and the row says so until it answers.
    for (const auto& account : loaded) {
        addAccount(account);
        account->loadCredentialsFromKeychainInBackground(*keychainClock_, kKeychainAnswerBound,
                                                         kKeychainRetryInterval);
    }
}

void CSAccountList::saveAccountsToUserDefaultsAndKeychain()
{
    // The keyring writes on the keychain thread; an item written under a new
    // name is recorded in the settings once it is there.
    const std::weak_ptr<CSAccountList*> alive = alive_;
    for (const auto& account : accounts_)
        account->saveCredentialsToKeychainInBackground([alive](bool nameChanged) {
            if (const auto list = alive.lock(); list && nameChanged)
                (*list)->writeAccountsToUserDefaults();
        });
    writeAccountsToUserDefaults();

    for (const auto& account : deletedAccounts_) {
        const QString name = account->keychainItemName();
        if (name.isEmpty())
            continue;
        const bool stillUsed =
            std::any_of(accounts_.begin(), accounts_.end(),
                        [&](const auto& other) { return other->keychainItemName() == name; }) ||
            std::any_of(unloadedEntries_.begin(), unloadedEntries_.end(),
                        [&](const QVariantMap& entry) { return entry.value(kKeychainItemName).toString() == name; });
        if (!stillUsed)
            account->resetCredentialsAndDeleteFromKeychainInBackground();
    }
    deletedAccounts_.clear();
}

void CSAccountList::writeAccountsToUserDefaults()
{
    QSettings settings;
    settings.remove(QLatin1String(kSettingsKey));
    settings.beginWriteArray(QLatin1String(kSettingsKey), int(accounts_.size() + unloadedEntries_.size()));
    for (size_t i = 0; i < accounts_.size(); ++i) {
        const auto& account = accounts_[i];
        settings.setArrayIndex(int(i));
        settings.setValue(kCloudName, account->cloudName());
        // Written even when empty: an entry without a user name is skipped at
        // load, which would lose the account and orphan its keychain item.
        settings.setValue(kUserName, account->userName());
        const auto setIfNotEmpty = [&](const QString& key, const QString& value) {
            if (!value.isEmpty())
                settings.setValue(key, value);
        };
        setIfNotEmpty(kUserID, account->userID());
        setIfNotEmpty(kKeychainItemName, account->keychainItemName());
        setIfNotEmpty(kRootID, account->rootID());
    }
    for (size_t i = 0; i < unloadedEntries_.size(); ++i) {
        settings.setArrayIndex(int(accounts_.size() + i));
        for (auto it = unloadedEntries_[i].cbegin(); it != unloadedEntries_[i].cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    settings.endArray();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        QV_LOG_ERROR("Cloud accounts could not be written to the settings file");
}

} // namespace qv
