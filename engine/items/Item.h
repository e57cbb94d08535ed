#pragma once
// Item: the abstract node of a scanned tree. Every file, directory, special
// pseudo item and cloud object is an Item. A tree holds one node per file of
// a volume, so the node is small: the object header (vtable pointer and
// reference count), a packed colour, a 32-bit flag word and one pointer that
// is the parent back pointer or, for hard links and clones, a small owned link
// block that holds the parent first.
//
// The name (xName) lives in the same pool allocation as the node, in a name
// area just in front of it: no pointer and no second allocation per item.
// `makeWithName` sizes the area for the name; an item made with plain `new`
// (makeRef) gets an 8-byte area, which holds a short name or a pointer to a
// separate xName, as does any area too small for a later name. So items are
// only ever made on the heap, through their class's operator new.
//
// Ownership: items are intrusively counted (Ref<Item>); a directory holds its
// children strongly, a child knows its parent by a plain pointer.
//
// Threads: a branch of a tree is built by one scan task at a time and then
// handed to the main thread. The flag word alone is also written while other
// threads read it (deletion tasks mark items deleted while the main thread
// collects), so it is one atomic word: single bits are set with fetch_or /
// fetch_and, multi-bit fields with a compare-exchange loop, and reads are
// relaxed loads. Everything else follows the one-writer-at-a-time rule.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/items/ItemAllocator.h"
#include "engine/items/ItemTypes.h"
#include "engine/items/XString.h"
#include "platform/core/Color.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;
class ItemVisitorProtocol;

class Item : public RefCounted {
public:
    // Nodes come from the item pools (ItemAllocator.h) with their name area
    // in front; the virtual destructor hands the most derived class's size
    // back, and the destructor leaves the area's size for operator delete.
    static void* operator new(size_t size) { return allocateWithNameArea(size, kDefaultNameAreaSize); }
    static void operator delete(void* pointer, size_t size) noexcept;

    // A new item of class T with `name` stored in the node's own allocation.
    template <typename T, typename... Args>
    static Ref<T> makeWithName(std::string_view name, Args&&... args);
    // As makeWithName, with `tailSize` (a multiple of 8) more bytes at the end
    // of the name area, right in front of the node, that the class keeps for
    // a value of its own (a scanned file keeps its file ID there). The class
    // reports them in nameAreaTailSize() so that no later name grows into them.
    template <typename T, typename... Args>
    static Ref<T> makeWithNameAndTail(std::string_view name, size_t tailSize, Args&&... args);

    // ----- Names and paths
    // The item's own name (one path component, UTF-8); "" without an xName.
    std::string name() const { return std::string(nameView()); }
    // A view of the stored name, valid until the name changes.
    std::string_view nameView() const { return XStringView(xName()); }
    void setName(std::string_view name);
    const XString* xName() const
    {
        const uint32_t word = loadFlags();
        const uint8_t* area = nameArea(word);
        return (word & ItemFlag::NameOutOfLine) ? *reinterpret_cast<XString* const*>(area) : area;
    }
    // The characters of the name, nullptr when there is none.
    const char* xNameData() const
    {
        const XString* name = xName();
        return name ? XStringGetCString(name) : nullptr;
    }
    void copyXNameFromString(const char* string);
    void copyXNameFromXString(const XString* xString);
    // Takes ownership of a buffer made by XStringCreate (or nullptr).
    void setXName(XString* xString);

    // The parent's full path with the own name appended; the name alone
    // without a parent; the source's path for a topmost directory.
    virtual std::string fullPath() const;
    // The name as the user sees it. On Linux a file's display name is its name.
    virtual std::string displayName() const { return name(); }
    DirectoryItem* parentNamedItem() const { return parentDirectory(); }

    // ----- Tree
    // nullptr for the topmost directory of a tree and for a detached item.
    DirectoryItem* parentDirectory() const;
    virtual void setParentDirectory(DirectoryItem* parent);
    // The topmost directory above (or at) this item; nullptr when the chain
    // ends in a directory that is not marked topmost.
    DirectoryItem* topmostDirectory() const;
    // Empty for files and for directories without children.
    virtual std::span<const Ref<Item>> childItems() const { return {}; }
    virtual Item* findChildItemByName(const XString* xName, bool isDirectory) const;
    virtual ItemArray releaseChildItems() { return {}; }
    virtual void replaceChildItems(ItemArray items);
    virtual void calculateSizeInBytesRecursively() {}
    virtual void sortChildItemsBySizeRecursively() {}
    virtual void sortChildItemsBySizeNonRecursively() {}

    // Parent steps from the item up to the step that reaches `directory` or
    // finds no parent, that step included; 0 when the item is `directory`.
    uint64_t nestingLevelUpToDirectory(const DirectoryItem* directory) const;
    // The item itself or its ancestor whose parent is `directory`.
    Item* ascendentChildOfDirectory(const DirectoryItem* directory);
    bool isDescendentOf(const DirectoryItem* directory) const;
    // Some ancestor (not the item itself) is collected.
    bool isAscenderCollected() const;
    // Removes the item from its parent's children.
    void remove();

    // ----- Sizes (bytes; current = after collection and deletion)
    virtual uint64_t sizeInBytes() const = 0;
    virtual uint64_t originalSizeInBytes() const = 0;
    // What the item contributes to its parent.
    virtual uint64_t fixedSizeInBytes() const { return sizeInBytes(); }
    virtual uint64_t fixedOriginalSizeInBytes() const { return originalSizeInBytes(); }
    virtual bool hasFixedSizeInBytes() const { return false; }
    // Weights used instead of bytes inside a subtree that holds zero bytes.
    virtual uint64_t sizeInLinks() const { return 1; }
    virtual uint64_t originalSizeInLinks() const = 0;

    // Shares of a directory, as fractions. The item must have a parent.
    double uncollectedSizeRelativeToDirectory(const DirectoryItem* directory) const;
    // Never above 1.0.
    double sizeRelativeToDirectory(const DirectoryItem* directory, bool useOriginalSize) const;
    double sizeRelativeToFixedSizeDirectory(const DirectoryItem* directory, bool useOriginalSize) const;
    bool isSignificantChildRelativeToDirectory(const DirectoryItem* directory) const;

    // ----- Kinds and defaults
    virtual bool isDirectory() const { return false; }
    bool isTopmostDirectory() const { return hasFlag(ItemFlag::TopmostDirectory); }
    virtual bool isSnapshot() const { return false; }
    virtual bool isSpecial() const { return false; }
    // Unsortable items (the special items) lead their directory.
    virtual bool isSortable() const { return true; }
    virtual bool isCollapsibleInSmallerItems() const { return true; }
    virtual bool hidden() const { return false; }
    virtual SpecialType specialType() const { return SpecialType::None; }
    virtual void setSpecialType(SpecialType) {}
    virtual bool isSizeError() const { return false; }
    virtual void setSizeError(bool) {}
    virtual bool isPackage() const { return false; }
    virtual bool isPackageExpanded() const { return false; }
    virtual void setPackageExpanded(bool) {}
    virtual bool shouldHideChildItems() const { return false; }
    virtual std::optional<std::string> itemID() const { return std::nullopt; }
    virtual uint64_t tag() const { return 0; }
    virtual void setTag(uint64_t) {}
    virtual bool sharedWithMe() const { return false; }
    virtual void setSharedWithMe(bool) {}
    virtual double modTime() const { return 0.0; }
    virtual void setModTime(double) {}
    virtual std::optional<RGBA> defaultTextColor() const { return std::nullopt; }
    virtual uint8_t iconType() const { return 0; }
    virtual std::optional<std::string> creatorName() const { return std::nullopt; }
    virtual void assertSizeInLinksRecursively(bool /*recursive*/, bool /*onlyChildren*/) const {}
    virtual void acceptVisitor(ItemVisitorProtocol& visitor) = 0;
    // One line per item, children below their directory one blank further in.
    virtual std::string debugTree(int indent) const = 0;

    // ----- Flags
    // Bits 0-15 of the flag word (ItemFlag); setFlags replaces them.
    uint32_t flags() const { return loadFlags() & ItemFlag::SharedMask; }
    void setFlags(uint32_t flags);

    bool isCollected() const { return hasFlag(ItemFlag::Collected); }
    // Sets the flag and, when it changes, takes the item's fixed size out of
    // (or puts it back into) the current size of each ancestor, up to and
    // including the first one that has a fixed size or is itself collected.
    void setCollected(bool collected);
    virtual bool isRestricted() const { return hasFlag(ItemFlag::Restricted); }
    void setRestricted(bool restricted) { writeFlag(ItemFlag::Restricted, restricted); }
    void setRestricted(bool restricted, bool recursively);
    bool isMissing() const { return hasFlag(ItemFlag::Missing); }
    void setMissing(bool missing) { writeFlag(ItemFlag::Missing, missing); }
    void setMissing(bool missing, bool recursively);
    bool isBeingUncollected() const { return hasFlag(ItemFlag::BeingUncollected); }
    void setBeingUncollected(bool value) { writeFlag(ItemFlag::BeingUncollected, value); }
    bool isReadOnly() const { return hasFlag(ItemFlag::ReadOnly); }
    void setReadOnly(bool value) { writeFlag(ItemFlag::ReadOnly, value); }
    bool isDeleted() const { return hasFlag(ItemFlag::Deleted); }
    void setDeleted(bool value) { writeFlag(ItemFlag::Deleted, value); }
    bool needsRecalculation() const { return hasFlag(ItemFlag::NeedsRecalculation); }
    void setNeedsRecalculation(bool value) { writeFlag(ItemFlag::NeedsRecalculation, value); }
    // Sets the mark atomically; true for the one caller that set it.
    bool markNeedsRecalculation() { return !(writeFlag(ItemFlag::NeedsRecalculation, true) & ItemFlag::NeedsRecalculation); }
    bool isInsideFixedSize() const { return hasFlag(ItemFlag::InsideFixedSize); }
    void setInsideFixedSize(bool value) { writeFlag(ItemFlag::InsideFixedSize, value); }
    bool isCloudMissing() const { return hasFlag(ItemFlag::CloudMissing); }
    void setCloudMissing(bool value) { writeFlag(ItemFlag::CloudMissing, value); }
    // Sets isInsideFixedSize on every descendant (not on the item itself).
    void setChildrenInsideFixedSizeRecursively(bool inside);

    // ----- Colour (packed, set by the chart's colour scheme)
    // Atomic: a worker colours the tree while views draw it.
    virtual RGBA color() const { return RGBA{color_.load(std::memory_order_relaxed)}; }
    virtual void setColor(RGBA color) { color_.store(color.value, std::memory_order_relaxed); }

    // ----- Hard links and clones
    LinkType isHardlink() const { return LinkType((loadFlags() & ItemFlag::HardlinkMask) >> ItemFlag::HardlinkShift); }
    LinkType isClone() const { return LinkType((loadFlags() & ItemFlag::CloneMask) >> ItemFlag::CloneShift); }
    bool isAnyLink() const { return loadFlags() & ItemFlag::AnyLinkMask; }
    // Either link type is Secondary: the item's size reads as 0.
    bool isSecondaryLink() const { return isHardlink() == LinkType::Secondary || isClone() == LinkType::Secondary; }
    void setHardlink(LinkType type, uint32_t devID, uint64_t linkID);
    void setClone(LinkType type, uint32_t devID, uint64_t cloneID);
    // Replace the type of an existing link (the link tables pass Primary or Secondary).
    void settleHardlink(LinkType type);
    void settleClone(LinkType type);
    // Secondary when either type is; else Primary when either is; else None.
    LinkType combinedLinkType() const;
    uint32_t devID() const;
    void setDevID(uint32_t devID);
    uint64_t linkID() const;
    void setLinkID(uint64_t linkID);
    uint64_t cloneID() const;
    void setCloneID(uint64_t cloneID);
    LinkKey hardlinkKey() const;
    LinkKey cloneKey() const;

protected:
    // The default area holds the pointer of an out-of-line name: none yet.
    Item() { *reinterpret_cast<XString**>(reinterpret_cast<uint8_t*>(this) - kDefaultNameAreaSize) = nullptr; }
    ~Item() override;

    uint32_t loadFlags() const { return flags_.load(std::memory_order_relaxed); }
    bool hasFlag(uint32_t mask) const { return loadFlags() & mask; }
    // Sets or clears bits atomically; returns the word before the change.
    uint32_t writeFlag(uint32_t mask, bool on) const
    {
        return on ? flags_.fetch_or(mask, std::memory_order_relaxed)
                  : flags_.fetch_and(~mask, std::memory_order_relaxed);
    }
    // Replaces the bits of `mask` with `bits` atomically; returns the old word.
    uint32_t writeField(uint32_t mask, uint32_t bits) const;

    // The parent pointer, or the source pointer of a topmost directory: in
    // the node itself or, for links, in the first field of the link block.
    void* parentSlot() const;
    void setParentSlot(void* pointer);

    // 16 bits a class may keep beside the parent pointer (a scanned file
    // keeps the low bits of its file ID there, which saves a tree of
    // millions of files an 8-byte field per file). They sit in the top 16
    // bits of the node's parent word: the 64-bit Linux targets hand user
    // space addresses below 2^48 (x86-64 below 2^47, aarch64 below 2^48,
    // unless a program asks mmap for more), so a pointer leaves them free.
    // An item with a link block keeps them in the block instead, so that the
    // block's only pointer stays plain (leak checkers follow it). Items that
    // keep none (flag ParentWordBits clear, the default) store the pointer
    // as it is. A class that keeps bits here moves them elsewhere before it
    // takes a pointer that does not leave them free (parentWordBitsAreFreeWith).
    uint16_t parentWordBits() const;
    void setParentWordBits(uint16_t bits);
    static bool parentWordBitsAreFreeWith(const void* pointer)
    {
        return (reinterpret_cast<uintptr_t>(pointer) >> kParentWordBitsShift) == 0;
    }

    // 32 bits that would otherwise be padding; a subclass may keep a small
    // value here (a directory keeps its package colour).
    uint32_t classWord_ = 0;

    // The bytes at the end of the name area the class keeps for itself (see
    // makeWithNameAndTail), and where they start.
    virtual size_t nameAreaTailSize() const { return 0; }
    // Called before a name that does not fit beside the tail moves out of
    // line and its pointer would cover the tail (an area of 8 bytes holding
    // a short name and a few bytes of tail): the class moves the tail's value
    // elsewhere, and nameAreaTailSize() reads 0 afterwards.
    virtual void releaseNameAreaTail() {}
    uint8_t* nameAreaTail(size_t tailSize) const
    {
        return reinterpret_cast<uint8_t*>(const_cast<Item*>(this)) - tailSize;
    }
    // The area makeWithName gives a name of this length, or 0 when the name
    // would be kept out of line.
    static size_t nameAreaSizeForInlineName(size_t nameLength) { return inlineNameAreaSize(nameLength); }

private:
    static constexpr unsigned kParentWordBitsShift = 48;
    static constexpr uintptr_t kParentPointerMask = (uintptr_t(1) << kParentWordBitsShift) - 1;
    static_assert(sizeof(void*) == 8, "the parent word keeps 16 bits beside a 48-bit pointer");

    static constexpr size_t kDefaultNameAreaSize = 8;
    static constexpr uint32_t kDefaultNameWord =
        uint32_t(kDefaultNameAreaSize / 8) << ItemFlag::NameAreaShift | ItemFlag::NameOutOfLine;
    static void* allocateWithNameArea(size_t nodeSize, size_t areaSize)
    {
        return static_cast<uint8_t*>(ItemAllocator::allocate(areaSize + nodeSize)) + areaSize;
    }
    static void deallocateWithNameArea(void* node, size_t nodeSize, size_t areaSize) noexcept;
    // Bytes of the name area a name of this length takes inline, or 0 when
    // it is too long to be kept inline.
    static size_t inlineNameAreaSize(size_t nameLength);
    // Writes `name` into the area of a node made by makeWithName.
    void adoptInlineName(std::string_view name, size_t areaSize);
    // The area a name of this length and a tail take, and whether the name
    // fits inline there (else the area starts with a pointer to it).
    static size_t nameAreaSizeWithTail(size_t nameLength, size_t tailSize, bool* outInline);
    // Takes the area of a node made by makeWithNameAndTail and writes `name`.
    void adoptNameWithTail(std::string_view name, size_t areaSize, bool inlineName);

    static size_t nameAreaSize(uint32_t word) { return size_t((word & ItemFlag::NameAreaMask) >> ItemFlag::NameAreaShift) * 8; }
    uint8_t* nameArea(uint32_t word) const
    {
        return reinterpret_cast<uint8_t*>(const_cast<Item*>(this)) - nameAreaSize(word);
    }

    std::atomic<uint32_t> color_{0};
    mutable std::atomic<uint32_t> flags_{kDefaultNameWord};
    // Parent, source (topmost directory) or link block; a plain item's
    // parentWordBits in the top 16 bits.
    void* data_ = nullptr;
};

template <typename T, typename... Args>
Ref<T> Item::makeWithName(std::string_view name, Args&&... args)
{
    const size_t areaSize = inlineNameAreaSize(name.size());
    if (areaSize == 0) {
        Ref<T> item(new T(std::forward<Args>(args)...));
        item->setName(name);
        return item;
    }
    void* node = allocateWithNameArea(sizeof(T), areaSize);
    T* item;
    try {
        item = ::new (node) T(std::forward<Args>(args)...);
    } catch (...) {
        deallocateWithNameArea(node, sizeof(T), areaSize);
        throw;
    }
    item->adoptInlineName(name, areaSize);
    return Ref<T>(item);
}

template <typename T, typename... Args>
Ref<T> Item::makeWithNameAndTail(std::string_view name, size_t tailSize, Args&&... args)
{
    bool inlineName = false;
    const size_t areaSize = nameAreaSizeWithTail(name.size(), tailSize, &inlineName);
    void* node = allocateWithNameArea(sizeof(T), areaSize);
    T* item;
    try {
        item = ::new (node) T(std::forward<Args>(args)...);
    } catch (...) {
        deallocateWithNameArea(node, sizeof(T), areaSize);
        throw;
    }
    item->adoptNameWithTail(name, areaSize, inlineName);
    return Ref<T>(item);
}

} // namespace qv
