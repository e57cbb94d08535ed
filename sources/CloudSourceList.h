#pragma once
// The cloud layer's account list seen as sources: one CloudSource per
// account, in the order the accounts came, with names that tell accounts of
// one service apart. Made once by the catalog (through the factory that
// installCloudSourceListFactory() sets); it installs the sign-in page
// generator and the application's name for the keychain items. Each service
// reads its own client id and secret from CloudServiceSettings (empty by
// default: no registration is built in). The account list's online status
// sets every source's offline flag. Main thread only.

#include "sources/CloudSourceListProtocol.h"

#include <QString>

#include <memory>
#include <vector>

namespace qv {

class CSAccount;
class CSAccountList;
class CloudAuthAppInfo;
class NetworkReachabilityProvider;

class CloudSourceList final : public CloudSourceListProtocol {
public:
    // The names of the supported services, in menu order.
    static const std::vector<std::string>& cloudNames();

    // A list over its own account list (the system's reachability unless
    // given); the sign-in pages and keychain items name the application of
    // `appInfo` (the process's application name without one).
    explicit CloudSourceList(std::shared_ptr<const CloudAuthAppInfo> appInfo = {},
                             std::unique_ptr<NetworkReachabilityProvider> reachabilityProvider = {});
    ~CloudSourceList() override;
    CloudSourceList(const CloudSourceList&) = delete;
    CloudSourceList& operator=(const CloudSourceList&) = delete;

    // ----- CloudSourceListProtocol
    const std::vector<std::shared_ptr<CloudSource>>& sources() const override { return sources_; }
    void setDelegate(CloudSourceListDelegate* delegate) override { delegate_ = delegate; }
    void loadSourcesFromUserDefaults() override;
    void saveSourcesToUserDefaults() override;
    // A name that is none of cloudNames() is a programming error.
    void addAccountWithCloudName(const std::string& cloudName) override;
    std::vector<std::string> supportedCloudNames() const override { return cloudNames(); }

    CSAccountList& accountList() const { return *accountList_; }
    CloudSourceListDelegate* delegate() const { return delegate_; }
    // The index of the source of that very account, or npos.
    size_t findSourceForAccount(const CSAccount* account) const;
    void updateDecoratedNamePaths();

private:
    class Observer;
    void accountListDidAddAccount(const std::shared_ptr<CSAccount>& account);
    void accountListDidRemoveAccount(const std::shared_ptr<CSAccount>& account);
    void accountListDidChangeOnlineStatus();
    void accountDidChangeCredentials(CSAccount& account);

    std::unique_ptr<CSAccountList> accountList_;
    std::vector<std::shared_ptr<CloudSource>> sources_;
    CloudSourceListDelegate* delegate_ = nullptr;
    std::shared_ptr<Observer> observer_;
};

// Makes the catalog create a CloudSourceList (called once at start-up).
void installCloudSourceListFactory(std::shared_ptr<const CloudAuthAppInfo> appInfo);

} // namespace qv
