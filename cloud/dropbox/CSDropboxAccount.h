#pragma once
// A Dropbox account. Dropbox counts sizes in binary units and addresses items
// by path (an item's identifier is its path), so the scan, the deletion and
// the preview take paths. The app key and secret are the installation's own
// registration (CloudServiceSettings, empty by default); the product name is
// the one every keychain item name starts with.

#include "cloud/accounts/CSAccount.h"

#include <QString>

namespace qv {

class CSDropboxAccount final : public CSAccount {
public:
    static QString classCloudName() { return QStringLiteral("Dropbox"); }
    // Adds the class to CSRegisteredAccountClasses once.
    static void registerAccountClass();

    static QString appKey();
    static QString appSecret();
    static QString appName();

    QString cloudName() const override { return classCloudName(); }
    uint64_t bytesMathBase() const override { return 1024; }
    bool identifiesItemsByID() const override { return false; }
    std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const override;
    QString factoryKeychainItemName() const override;
    std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() override;
};

} // namespace qv
