/*
 * Turns account events into source events. The nested observer hears the account list and the
 * accounts and passes what it hears to the private handlers, which update the sources, work out
 * their names again and then tell the delegate, so the delegate sees finished names. Adding an
 * account here merely starts the sign-in; its source appears when the account list reports the
 * account. Sources are found by the identity of their account object, not by user name.
 */
#include "sources/CloudSourceList.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/oauth/CloudAuthHtmlGenerator.h"
#include "cloud/oauth/OA2Redirection.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Assert.h"
#include "cloud/oauth/CloudAuthAppInfo.h"
#include "platform/core/Log.h"
#include "sources/CloudSource.h"
#include "sources/SourceCatalog.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace qv {

// Hears the account list and the accounts for the list (which the catalog
// owns outright, so the observer managers' shared owners are this object).
class CloudSourceList::Observer final : public CSAccountListObserver, public CSAccountObserver {
public:
    // The pointer is not owning. The list outlives its use because the list's destructor calls
    // detach() before anything else.
    explicit Observer(CloudSourceList* list) : list_(list) {}
    // After this every callback does nothing, so a notification still in progress that holds the
    // shared observer cannot reach a destroyed list.
    void detach() { list_ = nullptr; }

    void accountListDidAddAccount(CSAccountList& accounts, const std::shared_ptr<CSAccount>& account) override
    {
        if (list_ && &accounts == list_->accountList_.get())
            list_->accountListDidAddAccount(account);
    }
    void accountListDidRemoveAccount(CSAccountList& accounts, const std::shared_ptr<CSAccount>& account) override
    {
        if (list_ && &accounts == list_->accountList_.get())
            list_->accountListDidRemoveAccount(account);
    }
    void accountListDidHaveError(CSAccountList& accounts, const RequestError& error) override
    {
        // The error comes by reference, so it is copied into a shared object that the delegate may
        // keep after the call.
        if (list_ && &accounts == list_->accountList_.get() && list_->delegate_)
            list_->delegate_->cloudSourceListDidHaveError(list_, std::make_shared<const RequestError>(error));
    }
    void accountListDidChangeOnlineStatus(CSAccountList& accounts) override
    {
        if (list_ && &accounts == list_->accountList_.get())
            list_->accountListDidChangeOnlineStatus();
    }
    void accountDidChangeCredentials(CSAccount& account) override
    {
        if (list_)
            list_->accountDidChangeCredentials(account);
    }
    void accountDidChangeDriveType(CSAccount&) override
    {
        // The drive type is part of the name when accounts share a user name, so it can change how
        // a source is told apart.
        if (list_)
            list_->updateDecoratedNamePaths();
    }

private:
    CloudSourceList* list_;
};

const std::vector<std::string>& CloudSourceList::cloudNames()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. addAccountWithCloudName() compares these strings exactly, including case and spaces.
    static const std::vector<std::string> names = {"Dropbox", "Google Drive", "OneDrive", "Box"};
    return names;
}

CloudSourceList::CloudSourceList(std::shared_ptr<const CloudAuthAppInfo> appInfo,
                                 std::unique_ptr<NetworkReachabilityProvider> reachabilityProvider)
    : accountList_(std::make_unique<CSAccountList>(std::move(reachabilityProvider))),
      observer_(std::make_shared<Observer>(this))
{
    // Both uses below read the application info, so a null one is replaced first.
    if (!appInfo)
        appInfo = std::make_shared<FixedCloudAuthAppInfo>(QCoreApplication::applicationName(), QString());
    CSAccount::setApplicationName(appInfo->productName());
    OA2Redirection::setHtmlGenerator(std::make_shared<CloudAuthHtmlGenerator>(appInfo));
    // sources_ is filled by accountListDidAddAccount() alone, so the observer has to be in place
    // before loadSourcesFromUserDefaults() is called.
    accountList_->addObserver(observer_);
}

CloudSourceList::~CloudSourceList()
{
    // Detaching comes first so that nothing reported during the removals below enters a list that
    // is half destroyed.
    observer_->detach();
    accountList_->removeObserver(observer_);
    // Accounts are shared and may outlive the list, so the observer is taken off each one as well.
    for (const auto& source : sources_)
        if (source->account())
            source->account()->removeObserver(observer_);
}

void CloudSourceList::loadSourcesFromUserDefaults() { accountList_->loadAccountsFromUserDefaultsAndKeychain(); }

void CloudSourceList::saveSourcesToUserDefaults() { accountList_->saveAccountsToUserDefaultsAndKeychain(); }

void CloudSourceList::addAccountWithCloudName(const std::string& cloudName)
{
    const auto& names = cloudNames();
    const bool supported = std::find(names.begin(), names.end(), cloudName) != names.end();
    QV_ASSERT(supported, "Unsupported cloud name:%s", cloudName.c_str());
    // Keeps an unknown name from reaching the factory when the assertion lets execution go on.
    if (!supported)
        return;
    // What keeps a sign-in from starting is the user's to mend (a setting, a
    // browser, a port): it reaches the window, not only the log.
    const QString cloud = QString::fromStdString(cloudName);
    // Used only within this call, so capturing this is enough. Without a delegate the error is
    // just logged.
    const auto report = [this](const RequestError& error) {
        QV_LOG("%s", error.message.c_str());
        if (delegate_)
            delegate_->cloudSourceListDidHaveError(this, std::make_shared<const RequestError>(error));
    };
    // Checked before an account is made, so a service without its registration ends here with a
    // report and leaves nothing to undo.
    if (std::optional<RequestError> missing = CloudMissingRegistrationError(cloud)) {
        report(*missing);
        return;
    }
    std::shared_ptr<CSAccount> account = CSAccount::factoryWithCloudName(cloud);
    if (!account) {
        // startCloudServices() registers every class: only a build that skips it gets here.
        QV_LOG_ERROR("No account class for the cloud %s", cloudName.c_str());
        return;
    }
    // Success adds no source yet; that happens in accountListDidAddAccount(). On failure the
    // account list's error is turned into one that concerns this cloud's sign-in.
    RequestError error;
    if (!accountList_->addAccountAfterAuthorizing(account, &error))
        report(CloudSignInStartError(cloud, error));
}

size_t CloudSourceList::findSourceForAccount(const CSAccount* account) const
{
    // Compares addresses, so two accounts with the same user name stay distinct. Callers must
    // check for size_t(-1) before they use the index.
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i]->account().get() == account)
            return i;
    return size_t(-1);
}

void CloudSourceList::accountListDidAddAccount(const std::shared_ptr<CSAccount>& account)
{
    std::shared_ptr<CloudSource> source = CloudSource::create(account);
    // Later status changes reach just the sources already in the list, so a new one takes the
    // current status here.
    source->setOffline(!accountList_->isOnline());
    account->addObserver(observer_);
    sources_.push_back(source);
    // Runs after the source is in the list so that it is counted. A second account can also change
    // the first one's name: "ann" alone has no host, but once "bob" joins the same cloud both show
    // theirs.
    updateDecoratedNamePaths();
    if (delegate_)
        delegate_->cloudSourceListDidAddSource(this, source.get());
}

void CloudSourceList::accountListDidRemoveAccount(const std::shared_ptr<CSAccount>& account)
{
    const size_t index = findSourceForAccount(account.get());
    if (index == size_t(-1))
        return;
    account->removeObserver(observer_);
    // This reference keeps the source alive after the erase, so the delegate gets a valid pointer.
    std::shared_ptr<CloudSource> source = sources_[index];
    sources_.erase(sources_.begin() + ptrdiff_t(index));
    // The removed source no longer counts, so a single account left in its cloud loses its host
    // again.
    updateDecoratedNamePaths();
    if (delegate_)
        delegate_->cloudSourceListDidRemoveSource(this, source.get());
}

void CloudSourceList::accountListDidChangeOnlineStatus()
{
    const bool online = accountList_->isOnline();
    for (const auto& source : sources_)
        source->setOffline(!online);
}

void CloudSourceList::accountDidChangeCredentials(CSAccount& account)
{
    const size_t index = findSourceForAccount(&account);
    if (index == size_t(-1))
        return;
    // New credentials may bring another user name, which can change the grouping of the whole
    // cloud.
    updateDecoratedNamePaths();
    if (delegate_)
        delegate_->cloudSourceListDidChangeCredentialsOfSource(this, sources_[index].get());
}

void CloudSourceList::updateDecoratedNamePaths()
{
    // The first pass counts the accounts per user name within each cloud, and the second names
    // them. Users "ann" and "bob" give two names, so the hosts are "ann" and "bob". Two accounts
    // of "ann" with drive types "personal" and "business" give one name with count 2, so the hosts
    // are "ann, personal" and "ann, business".
    std::map<QString, std::map<QString, int>> userNamesByCloud;
    for (const auto& source : sources_)
        ++userNamesByCloud[source->cloudName()][source->account()->userName()];
    for (const auto& source : sources_) {
        const CSAccount& account = *source->account();
        const auto& names = userNamesByCloud[source->cloudName()];
        // at() needs the name to be present, which the first pass ensures for every source.
        const int sameUser = names.at(account.userName());
        if (names.size() > 1 || sameUser >= 2) {
            QString host = account.userName();
            if (sameUser >= 2 && !account.driveType().isEmpty())
                host += QStringLiteral(", ") + account.driveType();
            source->setDecoratedNameHost(host.toStdString());
        } else {
            // The empty host clears one set earlier, when the cloud still had more accounts.
            source->setDecoratedNameHost(std::string());
        }
    }
}

void installCloudSourceListFactory(std::shared_ptr<const CloudAuthAppInfo> appInfo)
{
    // The factory holds its own reference to the application info, so it can run long after this
    // call. A null one is replaced in the constructor.
    SourceCatalog::setCloudSourceListFactory([appInfo] { return std::make_unique<CloudSourceList>(appInfo); });
}

} // namespace qv
