#pragma once
// A OneDrive account: sizes in powers of 1024, items known by identifier. The
// client registration (key and secret) and the product name are class-wide
// values the cloud source list installs at start-up, from the settings.

#include "cloud/accounts/CSAccount.h"

namespace qv {

class CSOneDriveAccount final : public CSAccount {
public:
    static constexpr const char* kCloudName = "OneDrive";

    static void setAppKey(const QString& appKey, const QString& appSecret, const QString& appName);
    static QString appKey();
    static QString appSecret();
    static QString appName();
    static QString classCloudName() { return QString::fromLatin1(kCloudName); }
    // Registers the class under its cloud name.
    static void registerAccountClass();

    QString cloudName() const override { return classCloudName(); }
    uint64_t bytesMathBase() const override { return 1024; }
    bool identifiesItemsByID() const override { return true; }
    std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const override;
    QString factoryKeychainItemName() const override;
    std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() override;
    // Null unless the account has access-token credentials.
    std::shared_ptr<CSSummaryRequestProtocol> factorySummaryRequest() override;
    // The inside-trash flag means nothing here: the service lists no trash.
    std::shared_ptr<CSScanRequestProtocol> factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                              bool isTopmostDirectory, bool insideTrash,
                                                              std::shared_ptr<CSScanBuilderProtocol> builder,
                                                              dispatch::Queue builderQueue,
                                                              uint64_t totalBytes) override;
    std::shared_ptr<CSDeletionRequestProtocol> factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items,
                                                                      const QString& permissionID) override;
    std::shared_ptr<CSPreviewRequestProtocol> factoryPreviewRequest(const QString& itemID, bool downloadable) override;

    // The account's tokens, when it has access-token credentials.
    std::shared_ptr<CSAccessTokenCredentials> accessTokenCredentials() const;
};

} // namespace qv
