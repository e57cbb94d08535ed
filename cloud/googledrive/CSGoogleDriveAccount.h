#pragma once
// A Google Drive account: registered as "Google Drive", sizes in binary units,
// items addressed by their IDs, a keychain item named "<application>: Google
// Drive - <user name> (<user ID>)", and the factory of every Google Drive
// request. The client ID and secret are the installation's settings
// (CloudServiceSettings), read afresh on every use; nothing is built in.

#include "cloud/accounts/CSAccount.h"
#include "platform/dispatch/Clock.h"

#include <memory>

namespace qv {

class CSAccessTokenCredentials;

class CSGoogleDriveAccount final : public CSAccount {
public:
    CSGoogleDriveAccount() = default;

    // Registers the class under its cloud name (once; again does nothing).
    static void registerAccountClass();
    static QString classCloudName();
    static QString appKey();
    static QString appSecret();
    static QString appName();

    QString cloudName() const override { return classCloudName(); }
    uint64_t bytesMathBase() const override { return 1024; }
    bool identifiesItemsByID() const override { return true; }
    std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const override;
    QString factoryKeychainItemName() const override;
    std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() override;
    // Each null unless the credentials are an access-token pair.
    std::shared_ptr<CSSummaryRequestProtocol> factorySummaryRequest() override;
    std::shared_ptr<CSDeletionRequestProtocol> factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items,
                                                                      const QString& permissionID) override;
    std::shared_ptr<CSPreviewRequestProtocol> factoryPreviewRequest(const QString& itemID, bool downloadable) override;
    std::shared_ptr<CSScanRequestProtocol> factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                              bool isTopmostDirectory, bool insideTrash,
                                                              std::shared_ptr<CSScanBuilderProtocol> builder,
                                                              dispatch::Queue builderQueue,
                                                              uint64_t totalBytes) override;

    // The credentials when they are an access-token pair, else null: every
    // request but the sign-in needs them.
    std::shared_ptr<CSAccessTokenCredentials> accessTokenCredentials() const;

    // The clock of the requests' waits (retries, the token-refresh window).
    dispatch::Clock& clock() const { return *clock_; }
    void setClock(dispatch::Clock& clock) { clock_ = &clock; }

private:
    dispatch::Clock* clock_ = &dispatch::Clock::system();
};

} // namespace qv
