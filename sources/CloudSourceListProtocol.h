#pragma once
// What the catalog needs of the list of cloud accounts. The cloud sources
// bring the list itself and install its factory at start-up
// (SourceCatalog::setCloudSourceListFactory); without one the catalog has no
// cloud accounts. Main thread only.

#include <memory>
#include <string>
#include <vector>

namespace qv {

class CloudSource;
class CloudSourceListProtocol;
struct RequestError;

class CloudSourceListDelegate {
public:
    virtual ~CloudSourceListDelegate() = default;
    virtual void cloudSourceListDidAddSource(CloudSourceListProtocol* list, CloudSource* source) = 0;
    virtual void cloudSourceListDidRemoveSource(CloudSourceListProtocol* list, CloudSource* source) = 0;
    virtual void cloudSourceListDidChangeCredentialsOfSource(CloudSourceListProtocol* list, CloudSource* source) = 0;
    virtual void cloudSourceListDidHaveError(CloudSourceListProtocol* list,
                                             const std::shared_ptr<const RequestError>& error) = 0;
    virtual void cloudSourceListDidChangeOnlineStatus(CloudSourceListProtocol* list) = 0;
};

class CloudSourceListProtocol {
public:
    virtual ~CloudSourceListProtocol() = default;
    virtual const std::vector<std::shared_ptr<CloudSource>>& sources() const = 0;
    // Weak: the catalog clears it before it goes.
    virtual void setDelegate(CloudSourceListDelegate* delegate) = 0;
    virtual void loadSourcesFromUserDefaults() = 0;
    virtual void saveSourcesToUserDefaults() = 0;
    // Starts the service's sign-in; the account arrives through the delegate.
    virtual void addAccountWithCloudName(const std::string& cloudName) = 0;
    // In menu order.
    virtual std::vector<std::string> supportedCloudNames() const = 0;
};

} // namespace qv
