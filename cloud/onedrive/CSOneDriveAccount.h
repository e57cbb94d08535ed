#pragma once
// A OneDrive account: sizes in powers of 1024, items known by identifier. The
// client registration (key and secret) and the product name are class-wide
// values the cloud source list installs at start-up, from the settings.

#include "cloud/requests/CSTokenServiceAccount.h"

namespace qv {

class CSOneDriveAccount final : public CSTokenServiceAccount {
public:
    static constexpr const char* kCloudName = "OneDrive";

    static void setAppKey(const QString& appKey, const QString& appSecret, const QString& appName)
    {
        classValues().set(appKey, appSecret, appName);
    }
    static QString appKey() { return classValues().appKey; }
    static QString appSecret() { return classValues().appSecret; }
    static QString appName() { return classValues().appName; }
    static QString classCloudName() { return QString::fromLatin1(kCloudName); }
    // Registers the class under its cloud name.
    static void registerAccountClass();

    QString cloudName() const override { return classCloudName(); }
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

private:
    static CSServiceAccountValues& classValues();
};

} // namespace qv
