#pragma once
// A Dropbox account. Dropbox counts sizes in binary units and addresses items
// by path (an item's identifier is its path), so the scan, the deletion and
// the preview take paths. The app key and secret are the installation's own
// registration (CloudServiceSettings, empty by default); the product name is
// the one every keychain item name starts with.

#include "cloud/accounts/CSAccount.h"
#include "platform/dispatch/Clock.h"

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

    // Each null unless the credentials are access-token credentials. Items
    // are addressed by path: the scan's parent and the deletion's and
    // preview's item identifiers are Dropbox paths; the parent tag, the
    // topmost and trash flags and the permission identifier do not matter.
    std::shared_ptr<CSSummaryRequestProtocol> factorySummaryRequest() override;
    std::shared_ptr<CSScanRequestProtocol> factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                              bool isTopmostDirectory, bool insideTrash,
                                                              std::shared_ptr<CSScanBuilderProtocol> builder,
                                                              dispatch::Queue builderQueue,
                                                              uint64_t totalBytes) override;
    std::shared_ptr<CSDeletionRequestProtocol> factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items,
                                                                      const QString& permissionID) override;
    std::shared_ptr<CSPreviewRequestProtocol> factoryPreviewRequest(const QString& itemID, bool downloadable) override;

    // The clock the requests' waits and refresh window run on (tests pass a
    // scaled one); it must outlive them.
    void setRequestClock(dispatch::Clock& clock) { clock_ = &clock; }

private:
    std::shared_ptr<CSAccessTokenCredentials> accessTokenCredentials() const;

    dispatch::Clock* clock_ = &dispatch::Clock::system();
};

} // namespace qv
