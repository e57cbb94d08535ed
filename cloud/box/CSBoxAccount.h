#pragma once
// A Box account: sizes in powers of 1024, items known by identifier. The
// client registration (key and secret) is read from CloudServiceSettings at
// each use, so a setting made while the application runs applies to the next
// sign-in, refresh or request; the product name is the one the cloud source
// list installs.

#include "cloud/requests/CSTokenServiceAccount.h"

namespace qv {

class CSBoxAccount final : public CSTokenServiceAccount {
public:
    static constexpr const char* kCloudName = "Box";

    static QString appKey();
    static QString appSecret();
    static QString appName();
    static QString classCloudName() { return QString::fromLatin1(kCloudName); }
    // Registers the class under its cloud name (once: a later call does nothing).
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
};

} // namespace qv
