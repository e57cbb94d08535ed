#pragma once
// A directory of the scanned tree: its children (held strongly), a current
// and an original size, a package colour and a few bits of its own.
//
// Sizes: a directory whose size is zero bytes keeps a size in links instead
// (the sum of its children's weights, at least 1), so that empty trees can
// still be drawn in proportion; `sizeInBytes` then reads 0.
//
// The topmost directory of a tree keeps its source where other items keep
// their parent; `parentDirectory` is then nullptr.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/items/Item.h"

namespace qv {

class ParentSource;

class DirectoryItem : public Item {
public:
    DirectoryItem() = default;
    ~DirectoryItem() override;

    // ----- Kind, parent and source
    bool isDirectory() const override { return true; }
    void setIsTopmostDirectory(bool topmost);
    // Does nothing on the topmost directory.
    void setParentDirectory(DirectoryItem* parent) override;
    // The source of a topmost directory; nullptr for any other.
    ParentSource* parentSource() const;
    // Topmost only: stores the source and names the directory after the last
    // component of the source's path.
    void setParentSource(ParentSource* source);

    // ----- Children
    std::span<const Ref<Item>> childItems() const override { return childItems_; }
    size_t childCount() const { return childItems_.size(); }
    // Make room before the scan adds children (no effect once there is room).
    void makeChildItems();
    void addChildItemsCapacity(size_t capacity);
    // Inserts and makes this directory the child's parent.
    virtual void insertObject(Ref<Item> item, size_t index);
    void addObjectToChildItems(Ref<Item> item);
    // Removes by index; the child keeps its parent pointer.
    void removeObjectFromChildItemsAtIndex(size_t index);
    // Removes a child of this directory and clears its parent pointer.
    virtual void removeObjectFromChildItems(Item* item);
    // Puts `replacement` at the index of `item`, reparenting both.
    void replaceObject(Item* item, Ref<Item> replacement);
    void resetChildItems();
    void replaceChildItems(ItemArray items) override;
    ItemArray releaseChildItems() override;
    // Takes the other directory's children and appends them to its own.
    void importChildItemsFromDirectory(DirectoryItem* other);
    // The first child with this exact name (byte for byte) and kind.
    Item* findChildItemByName(const XString* xName, bool isDirectory) const override;
    Item* findChildItemByName(std::string_view name, bool isDirectory) const;
    // Drops spare capacity once the directory is complete.
    void shrinkChildItems() { childItems_.shrink_to_fit(); }

    // ----- Sizes
    uint64_t sizeInBytes() const override;
    uint64_t originalSizeInBytes() const override;
    // n > 0 stores bytes; 0 switches to the size in links.
    void setCurrentSizeInBytes(uint64_t size);
    void setOriginalSizeInBytes(uint64_t size);
    void setBothSizesInBytesToBytes(uint64_t size);
    uint64_t calculateSizeInLinksWithOriginalSize(bool useOriginalSize) const;
    uint64_t sizeInLinks() const override;
    uint64_t originalSizeInLinks() const override;
    bool hasSizeInLinks() const { return hasFlag(SizeInLinksBit); }
    bool hasOriginalSizeInLinks() const { return hasFlag(OriginalSizeInLinksBit); }
    // Sums the children's fixed sizes.
    virtual void calculateSizeInBytes();
    void calculateSizeInBytesRecursively() override;
    // As calculateSizeInBytes, leaving collected children out of the current size.
    void calculateSizeInBytesWithoutCollected();
    uint64_t rawSizeInBytes() const { return sizeInBytes_; }
    uint64_t rawOriginalSizeInBytes() const { return originalSizeInBytes_; }

    // The folder's own size as the scan read it: the blocks the folder itself
    // takes (its entries' table), or its logical length where the scan
    // counts logical sizes. Every sum above (current and original size)
    // counts it on top of the children's, as du does, so a folder of empty
    // files is not empty while it holds blocks; 0 for folders a scan did not
    // read. Kept in the 16 bits beside the parent pointer (bytes below
    // 16 KiB, else 512-byte units below 8 MiB), a larger or odd one in a
    // table beside the tree: no node grows for it.
    uint64_t ownSizeInBytes() const;
    void setOwnSizeInBytes(uint64_t size);

    // The folder's file ID (inode) as the scan read it, so that a deletion
    // can tell the folder from another one moved into its place; 0 unknown.
    // Kept by folders only: they are few beside files, and a folder swapped
    // after the scan is what would take unseen files with it.
    uint64_t fileID() const { return fileID_; }
    void setFileID(uint64_t fileID) { fileID_ = fileID; }
    // When the scan that read this folder's subtree started, in nanoseconds
    // of the system's wall clock as the kernel stamps files with it; 0 when
    // unknown. Only the folders a scan starts from keep one, in a table
    // beside the tree (a few per tree): a deletion holds every entry the
    // scan found below them against it, since nothing born after it can be
    // what the scan saw.
    void setScanStartTime(int64_t nanoseconds);
    int64_t scanStartTime() const;
    // Why no scan read this folder's contents (UnreadReason), with the
    // folder's change time when the scan left it (0: not kept): it stays
    // restricted and empty, and says why. A rescan that cannot read it
    // either leaves it so again; one that reads it makes a new folder item.
    // Kept in the same table as the start times (a few per tree).
    void setUnread(UnreadReason reason, int64_t changeTime = 0);
    UnreadReason unreadReason() const;
    int64_t unreadChangeTime() const;
    // Passed a bound of one administrator scan (entries or depth): no
    // rescan as administrator would read it either.
    bool isTooLargeForAdminScan() const { return PassedAnAdminScanBound(unreadReason()); }
    // A folder somewhere below this one was left unread (unreadReason), so
    // its size counts less than the folder holds. Worked out bottom-up
    // whenever the folder's size is summed (a scan's completion, the
    // recompute after a rescan or a deletion), from each child's own record:
    // no walk of the subtree, and kept in the scan record, so only the
    // folders on the way up from an unread one keep anything.
    bool hasUnreadBelow() const;
    // `item` is a folder left unread, or one that holds one.
    static bool isOrHoldsUnread(const Item& item);

    // ----- Ordering (CompareItemsBySize)
    void sortChildItemsBySizeRecursively() override;
    void sortChildItemsBySizeNonRecursively() override;
    // calculateSizeInBytes, then sortChildItemsBySizeNonRecursively, reading
    // each child once for both (a scan does this for every folder).
    virtual void calculateSizeInBytesAndSortChildItems();

    // ----- Packages
    bool isPackage() const override;
    bool isPackageExpanded() const override;
    void setPackageExpanded(bool expanded) override;
    bool shouldHideChildItems() const override { return isPackage() && !isPackageExpanded(); }
    bool expandSmallerObjects() const { return hasFlag(ExpandSmallerObjectsBit); }
    void setExpandSmallerObjects(bool expand) { writeFlag(ExpandSmallerObjectsBit, expand); }

    // ----- Read errors
    // The scan could not read the whole folder for a reason other than a
    // missing permission (an I/O error, no memory, no descriptors left): its
    // size may be too small, and it says so.
    bool isReadError() const { return hasFlag(ReadErrorBit); }
    void setReadError(bool error) { writeFlag(ReadErrorBit, error); }

    // ----- Colours
    RGBA rawColor() const { return Item::color(); }
    void setRawColor(RGBA color) { Item::setColor(color); }
    // The class word holds it; atomic like the item colour.
    RGBA rawPackageColor() const
    {
        return RGBA{std::atomic_ref<uint32_t>(const_cast<uint32_t&>(classWord_)).load(std::memory_order_relaxed)};
    }
    void setRawPackageColor(RGBA color)
    {
        std::atomic_ref<uint32_t>(classWord_).store(color.value, std::memory_order_relaxed);
    }
    // The package colour for a collapsed package, else the item colour.
    RGBA color() const override;
    // Directories are coloured with the raw setters.
    void setColor(RGBA color) override;

    void assertSizeInLinksRecursively(bool recursive, bool onlyChildren) const override;
    void acceptVisitor(ItemVisitorProtocol& visitor) override;
    std::string debugTree(int indent) const override;

    // Extra text for the size-in-links failure report (the helper's version,
    // the deletion log), supplied by the application; may be left unset.
    using DiagnosticsProvider = std::string (*)();
    static void setDiagnosticsProvider(DiagnosticsProvider provider);

protected:
    // Class bits in the upper half of the flag word.
    static constexpr uint32_t SizeInLinksBit = 1u << 16;
    static constexpr uint32_t OriginalSizeInLinksBit = 1u << 17;
    static constexpr uint32_t ExpandSmallerObjectsBit = 1u << 18;
    static constexpr uint32_t ReadErrorBit = 1u << 19;
    // A ChildItemsPin holds the children (see there); bit 20 is the cloud
    // directory's.
    static constexpr uint32_t ChildrenPinnedBit = 1u << 21;
    // The folder keeps a scan record beside the tree (a start time, too
    // large for an administrator scan).
    static constexpr uint32_t ScanRecordBit = 1u << 22;

    std::string sizeFailureReport(const char* what) const;
    void sortChildItemsBySize(bool alsoSum);
    // Both sizes from the children's sums, the folder's own size on top of
    // each: every sum of a folder counts it the same way.
    void setSizesOfChildrenAndOwn(uint64_t children, uint64_t originalChildren);
    // Both sizes 0 in bytes, both size-in-links bits cleared.
    void resetRawSizes();
    void updateUnreadBelow();

    ItemArray childItems_;

    // Children about to leave: a pin keeps them until it goes. Every change
    // that drops children calls it first.
    void keepIfPinned(std::span<const Ref<Item>> children) const;

private:
    friend class ChildItemsPin;
    void setChildrenPinned(bool pinned) { writeFlag(ChildrenPinnedBit, pinned); }

    uint64_t sizeInBytes_ = 0;
    uint64_t originalSizeInBytes_ = 0;
    uint64_t fileID_ = 0;
};

} // namespace qv
