#pragma once
// A Box or OneDrive account (S, a service description such as CSBoxService;
// Self, the named account class): sizes in powers of 1024, items known by
// identifier, and the factories of every request of the service. The client
// registration (key and secret) is read from CloudServiceSettings at each
// use, so a setting made while the application runs applies to the next
// sign-in, refresh or request; the product name is the one the cloud source
// list installs. Only the scan differs between the services (Box scans need
// the user's identifier), so the named class makes it.
//
// The members are defined in CSServiceAccountDefinitions.h, which the named
// class's own file includes to instantiate them once.

#include "cloud/requests/CSTokenServiceAccount.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

template <class S, class Self>
class CSServiceAccount : public CSTokenServiceAccount {
public:
    static constexpr const char* kCloudName = S::kCloudName;

    static QString appKey() { return CloudServiceSettings::clientID(S::kService); }
    static QString appSecret() { return CloudServiceSettings::clientSecret(S::kService); }
    static QString appName() { return CSAccount::applicationName(); }
    static QString classCloudName() { return QString::fromLatin1(S::kCloudName); }
    // Registers the class under its cloud name (once: a later call does nothing).
    static void registerAccountClass();

    QString cloudName() const override { return classCloudName(); }
    std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() override;
    // Null unless the account has access-token credentials (also below).
    std::shared_ptr<CSSummaryRequestProtocol> factorySummaryRequest() override;
    std::shared_ptr<CSDeletionRequestProtocol> factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items,
                                                                      const QString& permissionID) override;
    std::shared_ptr<CSPreviewRequestProtocol> factoryPreviewRequest(const QString& itemID, bool downloadable) override;
};

} // namespace qv
