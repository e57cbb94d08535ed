/*
 * Presents a cloud account as a source whose tree starts at "/". A space summary, set directly or
 * taken from a finished scan, is laid into the topmost folder as special items for free and hidden
 * space, and observers are told afterwards. The special items are kept in specialItems_ and reused
 * when a new topmost folder arrives; specialItemsHost_ remembers which folder they were last put
 * into. Account changes reach the source through an observer that is detached when the source
 * goes.
 */
#include "sources/CloudSource.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/scan/CloudSourceScanRequest.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/items/XString.h"
#include "engine/links/FileLinkTable.h"
#include "sources/SourceSpecialItems.h"
#include "sources/SourceVisitor.h"

namespace qv {

// Forwards account events to the source through a plain pointer, which does not keep the source
// alive; detach() must therefore run before the source is gone.
class CloudSource::AccountObserver final : public CSAccountObserver {
public:
    explicit AccountObserver(CloudSource* source) : source_(source) {}
    void accountDidChangeCredentials(CSAccount& account) override
    {
        // Events of an account other than the source's own are ignored.
        if (source_ && source_->account_.get() == &account)
            source_->notifyUnauthorizedDidChange();
    }
    // Waiting for the keyring or finding it locked is said where a missing
    // sign-in would be.
    void accountDidChangeKeychainState(CSAccount& account) override { accountDidChangeCredentials(account); }
    void detach() { source_ = nullptr; }

private:
    CloudSource* source_;
};

std::shared_ptr<CloudSource> CloudSource::create(std::shared_ptr<CSAccount> account)
{
    std::shared_ptr<CloudSource> source(new CloudSource());
    source->account_ = std::move(account);
    source->initWithPath("/");
    source->setDisplayName(source->account_ ? source->account_->cloudName().toStdString() : std::string());
    source->accountObserver_ = std::make_shared<AccountObserver>(source.get());
    // Registered last, when path, name and account are in place for any event that follows.
    if (source->account_)
        source->account_->addObserver(source->accountObserver_);
    return source;
}

CloudSource::~CloudSource()
{
    // Detached first, so an observer still held elsewhere does nothing if it is called later.
    accountObserver_->detach();
    if (account_)
        account_->removeObserver(accountObserver_);
}

QString CloudSource::cloudName() const { return account_ ? account_->cloudName() : QString(); }

bool CloudSource::isUnauthorized() const { return !account_ || !account_->credentials(); }

// The cast relies on factoryHardLinks() making a CloudHardLinkTable; change the two together.
CloudHardLinkTable& CloudSource::cloudHardLinks() { return static_cast<CloudHardLinkTable&>(hardLinks()); }

void CloudSource::setOffline(bool offline)
{
    if (offline == isOffline_)
        return;
    isOffline_ = offline;
    notifyOfflineDidChange();
}

void CloudSource::setSpaceSummary(CloudSpaceSummaryRef summary)
{
    // Compared before the move below replaces the old summary. Two missing summaries do not count
    // as the same.
    const bool same = spaceSummary_ && summary && spaceSummary_->isEqualToSummary(*summary);
    // A new topmost folder starts without free and hidden space: the same
    // figures laid into it are a change for whoever shows the tree.
    const bool newTree = specialItemsHost_.get() != topmostDirectory();
    const bool first = !spaceSummary_;
    spaceSummary_ = std::move(summary);
    {
        // `change` lives to the end of this block, so it spans the update of the tree and is gone
        // before observers are notified.
        const SourceTreeColoring::Change change = spaceFiguresChange(first || newTree);
        updateTopmostDirectoryOnSpaceSummaryChange();
    }
    if (!same || newTree)
        notifySpaceSummaryDidChange();
}

void CloudSource::applyHandedSpaceSummary(const std::shared_ptr<const VolumeSpaceSummary>&,
                                          const ScanRequestProtocol* finishedScan)
{
    // The volume summary handed in is ignored; the figures come from the scan itself. A null or
    // other kind of scan makes the cast null and changes nothing.
    const auto* scan = dynamic_cast<const CloudSourceScanRequest*>(finishedScan);
    if (scan && scan->spaceSummary())
        setSpaceSummary(scan->spaceSummary());
}

// ----- Source

void CloudSource::acceptVisitor(SourceVisitor& visitor) { visitor.visitCloudSource(this); }

std::unique_ptr<LinkTableProtocol> CloudSource::factoryHardLinks() { return std::make_unique<CloudHardLinkTable>(); }

std::unique_ptr<FileLinkTable> CloudSource::factoryClones() { return std::make_unique<FileCloneTable>(); }

int CloudSource::itemExistsAtPath(const std::string&, const Item* item) const
{
    // Nothing is looked up: the answer is 1 unless the item is marked missing, and a null item
    // also gives 1.
    return item && item->isCloudMissing() ? 0 : 1;
}

std::string CloudSource::displayNameAtPath(const std::string& path) const
{
    if (StringsEqualCaseInsensitive(path, volumePath()))
        return decoratedName();
    return LastPathComponent(path);
}

uint16_t CloudSource::sizeMathBase() const
{
    const uint64_t base = account_ ? account_->bytesMathBase() : 0;
    // Only 1000 and 1024 pass; any other value, or no account, gives 0.
    return base == 1024 || base == 1000 ? uint16_t(base) : 0;
}

// ----- Special items

SpecialItem* CloudSource::specialItem(SpecialType type) const
{
    return sourceSpecialItem(specialItems_, type);
}

// Puts the special items into the present topmost folder, emptied and hidden. Without a topmost
// folder they are still made, so specialItem() has something to find later.
void CloudSource::resetSpecialItems()
{
    DirectoryItem* topmost = topmostDirectory();
    if (topmost)
        topmost->makeChildItems();
    const auto make = [this](SpecialType type) {
        return sourceSpecialItemMadeIfMissing(specialItems_, type, [](SpecialType made) {
            return made == SpecialType::OtherUsersSpace ? SpecialItemFactory::factoryOtherUsersSpaceItem()
                                                        : SpecialItemFactory::factorySpecialItemByType(made);
        });
    };

    SpecialItem* freeSpace = make(SpecialType::FreeSpace);
    // The item may still sit in an earlier folder, so it is taken out before it goes in at the
    // front of this one.
    freeSpace->remove();
    if (topmost)
        topmost->insertObject(Ref<Item>(freeSpace), 0);

    // Read before make() adds the missing entry; afterwards the answer would be yes in any case.
    const bool hadHidden = specialItems_.count(SpecialType::HiddenSpace) > 0;
    SpecialItem* hidden = make(SpecialType::HiddenSpace);
    hidden->remove();
    if (topmost)
        topmost->addObjectToChildItems(Ref<Item>(hidden));
    if (!hadHidden)
        hidden->makeChildItems();
    for (SpecialType type : {SpecialType::OtherUsersSpace, SpecialType::UnknownSpace}) {
        // These two stay under Hidden Space from one reset to the next, so they are added only
        // when first made; a second add would list them twice.
        if (specialItems_.count(type))
            continue;
        hidden->addObjectToChildItems(Ref<Item>(make(type)));
    }
    for (auto& [type, item] : specialItems_) {
        auto* special = static_cast<SpecialItem*>(item.get());
        special->resetAllSizes();
        special->setHidden(true);
    }
    specialItemsHost_ = Ref<DirectoryItem>(topmost);
}

// Example: with capacity 1000, free 400, used 600, scanned 450 and 100 for other users, Hidden
// Space gets 600 - 450 = 150, of which 100 goes to other users and 50 to unknown space. Without a
// summary the items stay zeroed and hidden, as the reset left them.
void CloudSource::updateTopmostDirectoryOnSpaceSummaryChange()
{
    resetSpecialItems();
    DirectoryItem* topmost = topmostDirectory();
    if (!topmost || !spaceSummary_)
        return;
    // Summed while the special items are still at zero, so figures from the previous summary do
    // not count as scanned bytes.
    topmost->calculateSizeInBytesWithoutCollected();
    const uint64_t scanned = topmost->fixedOriginalSizeInBytes();
    const CloudSpaceSummary& summary = *spaceSummary_;
    const uint64_t capacity = summary.capacityBytes(), free = summary.freeBytes();

    SpecialItem* freeSpace = specialItem(SpecialType::FreeSpace);
    freeSpace->setBothSizesInBytesToBytes(free);
    freeSpace->setHidden(capacity == 0);

    if (capacity > free) {
        const uint64_t used = summary.usedBytes();
        // A scan can find more than the account reports as used; the unsigned subtraction would
        // then wrap to a huge number, so the result is 0.
        const uint64_t hiddenBytes = used < scanned ? 0 : used - scanned;
        SpecialItem* hidden = specialItem(SpecialType::HiddenSpace);
        hidden->setFixedSizeInBytes(hiddenBytes);
        const uint64_t other = summary.otherUsersBytes();
        if (other > 0) {
            SpecialItem* item = specialItem(SpecialType::OtherUsersSpace);
            item->setBothSizesInBytesToBytes(other);
            item->setFixedSizeInBytes(other);
            item->setHidden(false);
        }
        if (hiddenBytes > other) {
            SpecialItem* unknown = specialItem(SpecialType::UnknownSpace);
            unknown->setBothSizesInBytesToBytes(hiddenBytes - other);
            unknown->setFixedSizeInBytes(hiddenBytes - other);
            // With no other users' share the unknown part would equal Hidden Space itself, so it
            // keeps its size but is not shown as a separate item.
            unknown->setHidden(other == 0);
        }
        hidden->setHidden(used <= scanned);
        // Runs after the children have their sizes and visibility, since it works from them.
        hidden->calculateSizeInBytesRecursively();
    }
    // Summed again now that free and hidden space have their figures.
    topmost->calculateSizeInBytesWithoutCollected();
    // The special items joined the folder before they had a size: sorted
    // now, Hidden Space stands where its size puts it, not among the
    // smallest items.
    topmost->sortChildItemsBySizeNonRecursively();
}

// ----- Notifications

void CloudSource::notifyOfflineDidChange()
{
    observerManager_.notifyObserversWithBlock([this](SourceObserver& observer) {
        // Observers that know only the general source interface fail this cast and are passed
        // over.
        if (auto* cloudObserver = dynamic_cast<CloudSourceObserver*>(&observer))
            cloudObserver->cloudSourceOfflineDidChange(this);
    });
}

void CloudSource::notifySpaceSummaryDidChange()
{
    observerManager_.notifyObserversWithBlock([this](SourceObserver& observer) {
        if (auto* cloudObserver = dynamic_cast<CloudSourceObserver*>(&observer))
            cloudObserver->cloudSourceSpaceSummaryDidChange(this);
    });
}

void CloudSource::notifyUnauthorizedDidChange()
{
    observerManager_.notifyObserversWithBlock([this](SourceObserver& observer) {
        if (auto* cloudObserver = dynamic_cast<CloudSourceObserver*>(&observer))
            cloudObserver->cloudSourceUnauthorizedDidChange(this);
    });
}

} // namespace qv
