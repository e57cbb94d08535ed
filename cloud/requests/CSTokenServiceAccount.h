#pragma once
// What Box and OneDrive accounts share: credentials that are an OAuth 2 token
// pair, sizes in powers of 1024, items known by identifier.

#include "cloud/accounts/CSAccount.h"

#include <QString>

namespace qv {

class CSTokenServiceAccount : public CSAccount {
public:
    uint64_t bytesMathBase() const override { return 1024; }
    bool identifiesItemsByID() const override { return true; }
    std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const override
    {
        return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
    }
    // The product name in it is the one the cloud source list installs, as appName.
    QString factoryKeychainItemName() const override { return standardKeychainItemName(); }

    // The account's tokens, when it has access-token credentials.
    std::shared_ptr<CSAccessTokenCredentials> accessTokenCredentials() const
    {
        return std::dynamic_pointer_cast<CSAccessTokenCredentials>(credentials());
    }
};

} // namespace qv
