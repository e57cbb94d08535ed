#pragma once
// A signed-in cloud account offered as a scannable source. It wraps one
// account of the cloud layer, keeps the account's space summary and shows
// it in the scanned tree as free, hidden, other users' and unknown space,
// and tells its observers when the summary, the offline state or the
// authorisation changes. Its path is always "/" and its display name the
// account's cloud name. Main thread only.

#include "cloud/summary/CloudSpaceSummary.h"
#include "sources/Source.h"
#include "sources/SpaceSummaryOwner.h"

#include <QString>

#include <memory>

namespace qv {

class CSAccount;
class CloudHardLinkTable;
class CloudSource;
class SpecialItem;

// Observers that adopt this hear the account's own changes as well.
class CloudSourceObserver : public virtual SourceObserver {
public:
    virtual void cloudSourceSpaceSummaryDidChange(CloudSource* source) = 0;
    virtual void cloudSourceOfflineDidChange(CloudSource* source) = 0;
    virtual void cloudSourceUnauthorizedDidChange(CloudSource* source) = 0;
};

class CloudSource final : public Source, public SpaceSummaryOwner {
public:
    static std::shared_ptr<CloudSource> create(std::shared_ptr<CSAccount> account);
    ~CloudSource() override;

    const std::shared_ptr<CSAccount>& account() const { return account_; }
    QString cloudName() const;
    const CloudSpaceSummaryRef& spaceSummary() const { return spaceSummary_; }
    // Stores it, lays out the special items again and notifies unless an
    // equal summary was there before.
    void setSpaceSummary(CloudSpaceSummaryRef summary);
    // The summary the finished cloud scan held (its adapter's), laid out on
    // the new tree.
    void applyHandedSpaceSummary(const std::shared_ptr<const VolumeSpaceSummary>&,
                                 const ScanRequestProtocol* finishedScan) override;
    bool hasSummary() const override { return spaceSummary_ != nullptr; }
    bool isOffline() const { return isOffline_; }
    // Notifies only on change.
    void setOffline(bool offline);
    // The account holds no credentials: it needs a new sign-in.
    bool isUnauthorized() const;
    CloudHardLinkTable& cloudHardLinks();
    SpecialItem* specialItem(SpecialType type) const;

    // ----- Source
    void acceptVisitor(SourceVisitor& visitor) override;
    std::unique_ptr<LinkTableProtocol> factoryHardLinks() override;
    // Cloud trees have no clones: an empty table that stays empty.
    std::unique_ptr<FileLinkTable> factoryClones() override;
    // 0 for an item the service no longer lists, else 1.
    int itemExistsAtPath(const std::string& path, const Item* item) const override;
    std::string volumePath() const override { return "/"; }
    bool isVolume() const override { return false; }
    bool isReadOnly() const override { return false; }
    bool isReadOnlyPhysically() const override { return false; }
    // The decorated name for the account's root, else the last component.
    std::string displayNameAtPath(const std::string& path) const override;
    Source* parentSource() const override { return const_cast<CloudSource*>(this); }
    bool testIfMounted() const override { return true; }
    bool isCloud() const override { return true; }
    // The account's base when it is 1000 or 1024, else 0.
    uint16_t sizeMathBase() const override;
    const SpecialItemMap* specialItems() const override { return &specialItems_; }
    SpaceSummaryOwner* spaceSummaryOwner() override { return this; }
    void resetSpecialItems() override;
    bool classCanBeStarred() const override { return false; }

    void updateTopmostDirectoryOnSpaceSummaryChange();

private:
    class AccountObserver;
    CloudSource() = default;
    void notifyOfflineDidChange();
    void notifySpaceSummaryDidChange();
    void notifyUnauthorizedDidChange();

    SpecialItemMap specialItems_;
    // The tree the special items were last put into: kept until they move,
    // so that taking them out never reaches a tree already let go of.
    Ref<DirectoryItem> specialItemsHost_;
    std::shared_ptr<CSAccount> account_;
    bool isOffline_ = false;
    CloudSpaceSummaryRef spaceSummary_;
    std::shared_ptr<AccountObserver> accountObserver_;
};

} // namespace qv
