#pragma once
// Anything the user can scan: a mounted volume, a folder or a cloud account.
// A source owns its scanned tree (the topmost directory), the tree's link
// tables, its collector, navigation history and restricted-directories cache,
// and tells its observers about changes. Main thread only.
//
// Make sources with their class's create(path): the subclass chooses its
// link tables while the source is set up, which a constructor cannot do.

#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/items/ItemPathStack.h"
#include "engine/items/ParentSource.h"
#include "engine/tasks/RestrictedDirectoriesCache.h"
#include "sources/NavigationHistory.h"
#include "platform/core/ObserverManager.h"
#include "sources/SourceObserver.h"
#include "sources/SourceTreeColoring.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class ByteReaderProtocol;
class ByteWriterProtocol;
class SourceVisitor;
class SpaceSummaryOwner;
class VolumeSource;

class Source : public ParentSource, public std::enable_shared_from_this<Source> {
public:
    std::shared_ptr<const ParentSource> retainedSource() const override { return weak_from_this().lock(); }
    ~Source() override;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // ----- Identity and names
    std::string path() const override { return path_; }
    // Exact comparison: paths that differ only in letter case are different
    // folders here. Renames the topmost directory after the new last component.
    void setPath(const std::string& path);
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(const std::string& displayName);
    const std::string& decoratedNamePath() const { return decoratedNamePath_; }
    void setDecoratedNamePath(const std::string& decoratedNamePath);
    const std::string& decoratedNameHost() const { return decoratedNameHost_; }
    void setDecoratedNameHost(const std::string& decoratedNameHost);
    // "Name/path (host)", "Name/path", "Name (host)" or the display name.
    std::string decoratedName() const;

    // ----- Flags
    bool isUnmounted() const { return isUnmounted_; }
    void setUnmounted(bool unmounted);
    bool isLockedFromRemoving() const { return isLockedFromRemoving_; }
    void setLockedFromRemoving(bool locked) { isLockedFromRemoving_ = locked; }
    bool isAdmin() const { return isAdmin_; }
    void setAdmin(bool admin) { isAdmin_ = admin; }
    bool isStarred() const { return isStarred_; }
    void setStarred(bool starred);
    // Seconds since 2001-01-01 (the reference date of the stored settings); 0 when not starred.
    double starredTime() const { return starredTime_; }
    void setStarredTime(double time) { starredTime_ = time; }
    bool canBeStarred() const { return classCanBeStarred(); }

    // ----- The tree and what belongs to it
    DirectoryItem* topmostDirectory() const { return topmostDirectory_.get(); }
    const Ref<DirectoryItem>& topmostDirectoryRef() const { return topmostDirectory_; }
    void setTopmostDirectory(Ref<DirectoryItem> directory);
    RestrictedDirectoriesCache& restrictedDirectoriesCache() { return *restrictedDirectoriesCache_; }
    Collector& collector() { return *collector_; }
    // Null until the window subsystem installs its factory.
    NavigationHistory* navigationHistory() const { return navigationHistory_.get(); }
    LinkTableProtocol& hardLinks() { return *hardLinks_; }
    FileLinkTable& clones() { return *clones_; }
    void reset();
    // Every change of the tree's shape or original sizes happens while one of
    // these is alive: the colours are computed again afterwards, off the main
    // thread (unless no change in the scope may move them).
    [[nodiscard]] SourceTreeColoring::Change treeChange(bool colorsMayChange = true)
    {
        return {treeColoring_, [this] { return topmostDirectory(); }, colorsMayChange};
    }
    // New space figures resize the special items and leave every other item
    // where it is, so the colours stay: a used disk's free space changes every
    // second and would otherwise recolour the whole tree each time. Only
    // figures that bring the special items into a tree (a source's first, or
    // the first for a new topmost folder) colour it.
    [[nodiscard]] SourceTreeColoring::Change spaceFiguresChange(bool specialItemsJoinTheTree)
    {
        return treeChange(specialItemsJoinTheTree);
    }
    SourceTreeColoring& treeColoring() { return treeColoring_; }

    // ----- Observers
    void addObserver(const std::shared_ptr<SourceObserver>& observer) { observerManager_.addObserver(observer); }
    void removeObserver(const std::shared_ptr<SourceObserver>& observer) { observerManager_.removeObserver(observer); }
    ObserverManager<SourceObserver>& observerManager() { return observerManager_; }

    // ----- What each kind of source answers (defaults of the base)
    virtual void acceptVisitor(SourceVisitor& visitor);
    virtual std::unique_ptr<LinkTableProtocol> factoryHardLinks();
    virtual std::unique_ptr<FileLinkTable> factoryClones();
    int itemExistsAtPath(const std::string& path, const Item* item) const override;
    virtual std::string volumePath() const;
    virtual bool isVolume() const;
    bool isReadOnly() const override;
    virtual bool isReadOnlyPhysically() const;
    virtual bool isOnSameParentDiskWithSource(const Source* other) const { (void)other; return false; }
    bool isPartiallyRestrictedItemAtPath(const std::string& path) const override { (void)path; return false; }
    virtual bool isFullyRestrictedItemAtPath(const std::string& path) const { (void)path; return false; }
    virtual std::string displayNameAtPath(const std::string& path) const;
    int isSystemItemAtPath(const std::string& path) const override { (void)path; return 0; }
    virtual Source* parentSource() const { return nullptr; }
    virtual bool isOnStartupVolume() const { return false; }
    virtual bool isScannableAsAdmin() const { return false; }
    virtual bool testIfMounted() const { return false; }
    virtual bool supportsOnlySerialScan() const { return false; }
    virtual bool supportsParallelScan() const { return true; }
    virtual bool isCloud() const { return false; }
    // Cloud accounts: out of reach, or their credentials refused.
    virtual bool isOffline() const { return false; }
    virtual bool isUnauthorized() const { return false; }
    virtual bool isAPFS() const { return false; }
    virtual bool isHFS() const { return false; }
    virtual uint16_t sizeMathBase() const { return 0; }
    virtual const SpecialItemMap* specialItems() const { return nullptr; }
    virtual SpaceSummaryOwner* spaceSummaryOwner() { return nullptr; }
    virtual void resetSpecialItems() {}
    virtual bool classCanBeStarred() const { return false; }

    // ----- The source record: marker ('V' volume, 'S' folder), path, tree
    virtual uint64_t calculateSerializationLength() const;
    virtual bool serialize(ByteWriterProtocol& writer) const;
    // Reads what follows the marker and the path into this new source.
    virtual bool deserialize(ByteReaderProtocol& reader);
    // A source read from a record; nullptr (never a half-read source) when
    // the record is damaged or its marker unknown, with the reason in `outError`.
    static std::shared_ptr<Source> deserializeSource(ByteReaderProtocol& reader, std::string* outError = nullptr);
    static std::shared_ptr<Source> factoryWithSerializationMarker(uint8_t marker, const std::string& path);
    // Folder sources live with the folder lists; they register how a 'S'
    // record becomes one.
    using DirectorySourceFactory = std::function<std::shared_ptr<Source>(const std::string& path)>;
    static void setDirectorySourceFactory(DirectorySourceFactory factory);

    // ----- Notifications
    void notifyIconDidChange(bool iconDidChange, bool displayNameDidChange);
    void notifyTopmostDirectoryDidChange();
    void notifyDisplayNameDidChange();
    void notifyUnmountedDidChange();
    void notifyStarredDidChange();

protected:
    Source() = default;
    // The second half of construction (initWithPath:): called by create().
    virtual void initWithPath(const std::string& path);
    // Runs after the path was set; the base notifies the path change.
    virtual void pathDidSet(bool iconDidChange, bool displayNameDidChange);
    // Writes the marker, the path and the tree; reads the tree.
    bool serializeWithMarker(uint8_t marker, ByteWriterProtocol& writer) const;
    bool deserializeTree(ByteReaderProtocol& reader);

    template <typename T>
    static std::shared_ptr<T> createSource(const std::string& path)
    {
        std::shared_ptr<T> source(new T());
        source->initWithPath(path);
        return source;
    }

    ObserverManager<SourceObserver> observerManager_;

private:
    std::string decoratedNamePath_;
    std::string decoratedNameHost_;
    bool isUnmounted_ = false;
    bool isLockedFromRemoving_ = false;
    bool isAdmin_ = false;
    bool isStarred_ = false;
    std::string path_;
    std::unique_ptr<RestrictedDirectoriesCache> restrictedDirectoriesCache_;
    std::unique_ptr<Collector> collector_;
    std::unique_ptr<NavigationHistory> navigationHistory_;
    Ref<DirectoryItem> topmostDirectory_;
    std::unique_ptr<LinkTableProtocol> hardLinks_;
    std::unique_ptr<FileLinkTable> clones_;
    std::string displayName_;
    double starredTime_ = 0;
    // Last: its worker, which reads the tree, stops before anything else goes.
    SourceTreeColoring treeColoring_{[this] {
        const SpecialItemMap* items = specialItems();
        return items ? *items : SpecialItemMap{};
    }};
};

// Seconds since 2001-01-01 UTC, the absolute time of stored settings.
double CurrentAbsoluteTime();

} // namespace qv
