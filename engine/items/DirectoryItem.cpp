#include "engine/items/DirectoryItem.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <new>

#include "engine/items/ChildItemsPin.h"
#include "engine/items/ItemComparators.h"
#include "engine/items/ItemSideTable.h"
#include "engine/items/ItemTreeRelease.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "engine/items/ParentSource.h"
#include "platform/core/Assert.h"
#include "platform/dispatch/Queue.h"

namespace qv {

namespace {

// What a few folders keep beside the tree: the scan start times of the
// folders scans started from, and why a folder's contents were not read.
struct ScanRecord {
    int64_t scanStartTime = 0;
    UnreadReason unread = UnreadReason::None;
    // A folder somewhere below was left unread (worked out with the sums).
    bool unreadBelow = false;
    int64_t unreadChangeTime = 0;
    bool isEmpty() const { return scanStartTime == 0 && unread == UnreadReason::None && !unreadBelow; }
};

ItemSideTable<DirectoryItem, ScanRecord>& scanRecords()
{
    static auto* const table = new ItemSideTable<DirectoryItem, ScanRecord>; // items may outlive static destruction
    return *table;
}

// A folder's own size beside its parent pointer (Item::parentWordBits): the
// low 14 bits hold bytes, or 512-byte units with kOwnSizeInBlocks; with
// kOwnSizeOutOfLine the size is in ownSizes() instead.
constexpr uint16_t kOwnSizeInBlocks = 1u << 14;
constexpr uint16_t kOwnSizeOutOfLine = 1u << 15;
constexpr uint64_t kOwnSizeValueLimit = 1u << 14;

ItemSideTable<DirectoryItem, uint64_t>& ownSizes()
{
    static auto* const table = new ItemSideTable<DirectoryItem, uint64_t>; // items may outlive static destruction
    return *table;
}

} // namespace

DirectoryItem::~DirectoryItem()
{
    if (hasFlag(ScanRecordBit))
        scanRecords().erase(this);
    if (parentWordBits() & kOwnSizeOutOfLine)
        ownSizes().erase(this);
    // The root of a whole tree (a source's, a scan's) may be let go of last
    // by anyone (the source, the report, a finished request); a volume's
    // tree takes seconds to free, which the main thread never spends.
    if (isTopmostDirectory() && !childItems_.empty() && dispatch::isMainThread()) {
        try {
            releaseItemTreesOffMainThread(std::move(childItems_));
        } catch (const std::bad_alloc&) {
            // Freed here, then.
        }
    }
    // Whatever is left dies here, in a loop: a chain of folders let go of
    // as a call as deep as the chain would end the process past some depth.
    if (!childItems_.empty()) {
        try {
            ItemTreeRelease release(std::move(childItems_));
            while (release.releaseSome()) {
            }
        } catch (const std::bad_alloc&) {
            // What the release still held is freed as it goes.
        }
    }
}

uint64_t DirectoryItem::ownSizeInBytes() const
{
    const uint16_t bits = parentWordBits();
    if (bits & kOwnSizeOutOfLine)
        return ownSizes().get(this);
    const uint64_t value = bits & (kOwnSizeValueLimit - 1);
    return bits & kOwnSizeInBlocks ? value * 512 : value;
}

void DirectoryItem::setOwnSizeInBytes(uint64_t size)
{
    const uint16_t old = parentWordBits();
    uint16_t bits;
    if (size < kOwnSizeValueLimit)
        bits = uint16_t(size);
    else if (size % 512 == 0 && size / 512 < kOwnSizeValueLimit)
        bits = uint16_t(size / 512) | kOwnSizeInBlocks;
    else
        bits = kOwnSizeOutOfLine;
    if (bits & kOwnSizeOutOfLine)
        ownSizes().set(this, size);
    else if (old & kOwnSizeOutOfLine)
        ownSizes().erase(this);
    setParentWordBits(bits);
}

namespace {

// Changes what `folder` keeps beside the tree, keeping nothing there once
// it holds nothing; `hasRecord` is the folder's bit that says it keeps one.
template <typename Change>
bool changeScanRecord(const DirectoryItem* folder, bool hasRecord, Change change)
{
    ScanRecord record = hasRecord ? scanRecords().get(folder) : ScanRecord();
    change(record);
    if (record.isEmpty()) {
        if (hasRecord)
            scanRecords().erase(folder);
        return false;
    }
    scanRecords().set(folder, record);
    return true;
}

} // namespace

void DirectoryItem::setScanStartTime(int64_t nanoseconds)
{
    writeFlag(ScanRecordBit, changeScanRecord(this, hasFlag(ScanRecordBit),
                                              [&](ScanRecord& record) { record.scanStartTime = nanoseconds; }));
}

int64_t DirectoryItem::scanStartTime() const
{
    return hasFlag(ScanRecordBit) ? scanRecords().get(this).scanStartTime : 0;
}

void DirectoryItem::setUnread(UnreadReason reason, int64_t changeTime)
{
    writeFlag(ScanRecordBit, changeScanRecord(this, hasFlag(ScanRecordBit), [&](ScanRecord& record) {
                  record.unread = reason;
                  record.unreadChangeTime = reason == UnreadReason::None ? 0 : changeTime;
              }));
}

UnreadReason DirectoryItem::unreadReason() const
{
    return hasFlag(ScanRecordBit) ? scanRecords().get(this).unread : UnreadReason::None;
}

int64_t DirectoryItem::unreadChangeTime() const
{
    return hasFlag(ScanRecordBit) ? scanRecords().get(this).unreadChangeTime : 0;
}

bool DirectoryItem::hasUnreadBelow() const
{
    return hasFlag(ScanRecordBit) && scanRecords().get(this).unreadBelow;
}

bool DirectoryItem::isOrHoldsUnread(const Item& item)
{
    if (!item.isDirectory())
        return false;
    // Nearly every folder keeps no record: the bit spares them the table.
    const auto& folder = static_cast<const DirectoryItem&>(item);
    if (!folder.hasFlag(ScanRecordBit))
        return false;
    const ScanRecord record = scanRecords().get(&folder);
    return record.unread != UnreadReason::None || record.unreadBelow;
}

void DirectoryItem::updateUnreadBelow()
{
    bool below = false;
    for (const Ref<Item>& child : childItems_)
        if (isOrHoldsUnread(*child)) {
            below = true;
            break;
        }
    if (below == hasUnreadBelow())
        return;
    writeFlag(ScanRecordBit, changeScanRecord(this, hasFlag(ScanRecordBit),
                                              [&](ScanRecord& record) { record.unreadBelow = below; }));
}

// 72 bytes and the folder's file ID, which a deletion checks before it
// touches anything inside (files, the bulk of a tree, carry none). The
// folder's own size takes no field: it sits beside the parent pointer.
static_assert(sizeof(DirectoryItem) <= 80, "a directory node stays within 80 bytes plus its name area");

namespace {

std::atomic<DirectoryItem::DiagnosticsProvider> diagnosticsProvider{nullptr};

} // namespace

void DirectoryItem::setDiagnosticsProvider(DiagnosticsProvider provider)
{
    diagnosticsProvider.store(provider);
}

// ----- Kind, parent and source

void DirectoryItem::setIsTopmostDirectory(bool topmost)
{
    if (isTopmostDirectory() == topmost)
        return;
    // The slot changes meaning (parent <-> source): never let the old pointer
    // be read as the other kind.
    setParentSlot(nullptr);
    writeFlag(ItemFlag::TopmostDirectory, topmost);
}

void DirectoryItem::setParentDirectory(DirectoryItem* parent)
{
    if (!isTopmostDirectory())
        Item::setParentDirectory(parent);
}

ParentSource* DirectoryItem::parentSource() const
{
    return isTopmostDirectory() ? static_cast<ParentSource*>(parentSlot()) : nullptr;
}

void DirectoryItem::setParentSource(ParentSource* source)
{
    QV_ASSERT(isTopmostDirectory(), "Only the topmost directory has a source");
    if (!isTopmostDirectory())
        return;
    setParentSlot(source);
    if (source)
        setName(LastPathComponent(source->path()));
}

// ----- Children

void DirectoryItem::makeChildItems()
{
    if (childItems_.capacity() == 0)
        childItems_.reserve(1);
}

void DirectoryItem::addChildItemsCapacity(size_t capacity)
{
    if (capacity > 0 && childItems_.capacity() == 0)
        childItems_.reserve(capacity);
}

void DirectoryItem::insertObject(Ref<Item> item, size_t index)
{
    QV_ASSERT(item && index <= childItems_.size(), "Cannot insert child item at index %zu", index);
    if (!item || index > childItems_.size())
        return;
    item->setParentDirectory(this);
    childItems_.insert(childItems_.begin() + ptrdiff_t(index), std::move(item));
}

void DirectoryItem::addObjectToChildItems(Ref<Item> item)
{
    insertObject(std::move(item), childItems_.size());
}

void DirectoryItem::removeObjectFromChildItemsAtIndex(size_t index)
{
    QV_ASSERT(index < childItems_.size(), "Cannot remove child item at index %zu", index);
    if (index < childItems_.size()) {
        keepIfPinned({&childItems_[index], 1});
        childItems_.erase(childItems_.begin() + ptrdiff_t(index));
    }
}

void DirectoryItem::removeObjectFromChildItems(Item* item)
{
    QV_ASSERT(item && item->parentDirectory() == this, "The item being removed does not belong to this array");
    const auto it = std::find(childItems_.begin(), childItems_.end(), item);
    QV_ASSERT(it != childItems_.end(), "Cannot remove child item because it is not in the array");
    if (it == childItems_.end())
        return;
    if (item->parentDirectory() == this)
        item->setParentDirectory(nullptr);
    keepIfPinned({&*it, 1});
    childItems_.erase(it);
}

void DirectoryItem::replaceObject(Item* item, Ref<Item> replacement)
{
    const auto it = std::find(childItems_.begin(), childItems_.end(), item);
    QV_ASSERT(it != childItems_.end(), "Cannot replace child item because it is not in the array");
    if (it == childItems_.end() || !replacement)
        return;
    item->setParentDirectory(nullptr);
    replacement->setParentDirectory(this);
    keepIfPinned({&*it, 1});
    *it = std::move(replacement);
}

void DirectoryItem::resetChildItems()
{
    keepIfPinned(childItems_);
    ItemArray().swap(childItems_);
}

void DirectoryItem::replaceChildItems(ItemArray items)
{
    keepIfPinned(childItems_);
    childItems_ = std::move(items);
    for (const Ref<Item>& child : childItems_)
        child->setParentDirectory(this);
}

ItemArray DirectoryItem::releaseChildItems()
{
    keepIfPinned(childItems_);
    ItemArray released;
    released.swap(childItems_);
    return released;
}

void DirectoryItem::keepIfPinned(std::span<const Ref<Item>> children) const
{
    if (hasFlag(ChildrenPinnedBit) && !children.empty())
        ChildItemsPin::keep(this, children);
}

void DirectoryItem::importChildItemsFromDirectory(DirectoryItem* other)
{
    if (!other || other == this)
        return;
    ItemArray imported = other->releaseChildItems();
    for (const Ref<Item>& child : imported)
        child->setParentDirectory(this);
    if (childItems_.empty()) {
        childItems_ = std::move(imported);
    } else {
        childItems_.reserve(childItems_.size() + imported.size());
        for (Ref<Item>& child : imported)
            childItems_.push_back(std::move(child));
    }
}

Item* DirectoryItem::findChildItemByName(const XString* xName, bool isDirectory) const
{
    for (const Ref<Item>& child : childItems_)
        if (child->isDirectory() == isDirectory && XStringsEqual(child->xName(), xName))
            return child.get();
    return nullptr;
}

Item* DirectoryItem::findChildItemByName(std::string_view name, bool isDirectory) const
{
    for (const Ref<Item>& child : childItems_)
        if (child->isDirectory() == isDirectory && child->xName() && child->nameView() == name)
            return child.get();
    return nullptr;
}

// ----- Sizes

uint64_t DirectoryItem::sizeInBytes() const
{
    if (isSecondaryLink() || hasSizeInLinks())
        return 0;
    return sizeInBytes_;
}

uint64_t DirectoryItem::originalSizeInBytes() const
{
    if (isSecondaryLink() || hasOriginalSizeInLinks())
        return 0;
    return originalSizeInBytes_;
}

void DirectoryItem::setCurrentSizeInBytes(uint64_t size)
{
    if (size > 0) {
        writeFlag(SizeInLinksBit, false);
        sizeInBytes_ = size;
    } else {
        sizeInBytes_ = calculateSizeInLinksWithOriginalSize(false);
        writeFlag(SizeInLinksBit, true);
    }
}

void DirectoryItem::setOriginalSizeInBytes(uint64_t size)
{
    if (size > 0) {
        writeFlag(OriginalSizeInLinksBit, false);
        originalSizeInBytes_ = size;
    } else {
        originalSizeInBytes_ = calculateSizeInLinksWithOriginalSize(true);
        writeFlag(OriginalSizeInLinksBit, true);
    }
}

void DirectoryItem::resetRawSizes()
{
    writeField(SizeInLinksBit | OriginalSizeInLinksBit, 0);
    sizeInBytes_ = 0;
    originalSizeInBytes_ = 0;
}

void DirectoryItem::setBothSizesInBytesToBytes(uint64_t size)
{
    setCurrentSizeInBytes(size);
    setOriginalSizeInBytes(size);
}

void DirectoryItem::setSizesOfChildrenAndOwn(uint64_t children, uint64_t originalChildren)
{
    const uint64_t own = ownSizeInBytes();
    setCurrentSizeInBytes(saturatingAdd(children, own));
    setOriginalSizeInBytes(saturatingAdd(originalChildren, own));
    updateUnreadBelow();
}

uint64_t DirectoryItem::calculateSizeInLinksWithOriginalSize(bool useOriginalSize) const
{
    if (childItems_.empty())
        return 1;
    uint64_t sum = 0;
    for (const Ref<Item>& child : childItems_) {
        if (useOriginalSize)
            sum = saturatingAdd(sum, child->originalSizeInLinks());
        else if (!child->isCollected())
            sum = saturatingAdd(sum, child->sizeInLinks());
    }
    return sum ? sum : 1;
}

std::string DirectoryItem::sizeFailureReport(const char* what) const
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "Directory %s doesn't have %s, size in bytes %" PRIu64 " (%d), original %" PRIu64
                  " (%d), has fixed %d, fixed %" PRIu64 ", children %zu",
                  fullPath().c_str(), what, sizeInBytes_, int(hasSizeInLinks()), originalSizeInBytes_,
                  int(hasOriginalSizeInLinks()), int(hasFixedSizeInBytes()), fixedSizeInBytes(),
                  childItems_.size());
    std::string report = line;
    if (DiagnosticsProvider provider = diagnosticsProvider.load())
        report += provider();
    return report;
}

uint64_t DirectoryItem::sizeInLinks() const
{
    if (!hasSizeInLinks()) {
        // A secondary link reads zero bytes without being empty: it weighs
        // as one item.
        if (isSecondaryLink())
            return 1;
        QV_ASSERT(false, "%s", sizeFailureReport("size in links").c_str());
    }
    return sizeInBytes_;
}

uint64_t DirectoryItem::originalSizeInLinks() const
{
    if (!hasOriginalSizeInLinks()) {
        if (isSecondaryLink())
            return 1;
        QV_ASSERT(false, "%s", sizeFailureReport("original size in links").c_str());
    }
    return originalSizeInBytes_;
}

void DirectoryItem::calculateSizeInBytes()
{
    uint64_t current = 0, original = 0;
    // Children sorted by size lie scattered in memory: ask for the next ones
    // early so that a large folder does not wait on memory child by child.
    constexpr size_t prefetchDistance = 24;
    const size_t count = childItems_.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + prefetchDistance < count)
            __builtin_prefetch(childItems_[i + prefetchDistance].get());
        const Ref<Item>& child = childItems_[i];
        current = saturatingAdd(current, child->fixedSizeInBytes());
        original = saturatingAdd(original, child->fixedOriginalSizeInBytes());
    }
    setSizesOfChildrenAndOwn(current, original);
}

void DirectoryItem::calculateSizeInBytesRecursively()
{
    // Children before their folder, walked with a stack of our own: a chain
    // of folders as deep as a file system allows costs no call stack.
    struct Pending {
        DirectoryItem* folder;
        size_t next;
    };
    std::vector<Pending> stack{{this, 0}};
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next < top.folder->childItems_.size()) {
            Item* child = top.folder->childItems_[top.next++].get();
            if (child && child->isDirectory())
                stack.push_back({static_cast<DirectoryItem*>(child), 0});
            continue;
        }
        top.folder->calculateSizeInBytes();
        stack.pop_back();
    }
}

void DirectoryItem::calculateSizeInBytesWithoutCollected()
{
    uint64_t current = 0, original = 0;
    for (const Ref<Item>& child : childItems_) {
        if (!child->isCollected())
            current = saturatingAdd(current, child->fixedSizeInBytes());
        original = saturatingAdd(original, child->fixedOriginalSizeInBytes());
    }
    setSizesOfChildrenAndOwn(current, original);
}

// ----- Ordering

void DirectoryItem::sortChildItemsBySizeRecursively()
{
    for (const Ref<Item>& child : childItems_)
        child->sortChildItemsBySizeRecursively();
    sortChildItemsBySizeNonRecursively();
}

void DirectoryItem::sortChildItemsBySizeNonRecursively()
{
    sortChildItemsBySize(false);
}

void DirectoryItem::calculateSizeInBytesAndSortChildItems()
{
    sortChildItemsBySize(true);
}

void DirectoryItem::sortChildItemsBySize(bool alsoSum)
{
    // The CompareItemsBySize order, with each child's sort key read once
    // (three virtual calls per child) instead of in every comparison: the
    // unsortable lead; the others by size, descending, those of 0 bytes by
    // size in links, descending; equal keys keep their order. The keys are
    // sorted, then the children are moved along their cycles in place.
    const size_t count = childItems_.size();
    if (count < 2 || count > UINT32_MAX) {
        if (alsoSum)
            calculateSizeInBytes();
        if (count >= 2)
            std::stable_sort(childItems_.begin(), childItems_.end(), ItemsBySize());
        return;
    }
    struct Key {
        uint64_t size;
        uint64_t links;
        uint32_t index;
        bool sortable;
    };
    constexpr size_t kOnStack = 64;
    Key onStack[kOnStack];
    std::vector<Key> onHeap;
    Key* keys = onStack;
    if (count > kOnStack) {
        onHeap.resize(count);
        keys = onHeap.data();
    }
    uint64_t current = 0, original = 0;
    constexpr size_t prefetchDistance = 24;
    for (size_t i = 0; i < count; ++i) {
        if (i + prefetchDistance < count)
            __builtin_prefetch(childItems_[i + prefetchDistance].get());
        const Item* child = childItems_[i].get();
        Key& key = keys[i];
        key.index = uint32_t(i);
        key.sortable = child->isSortable();
        if (alsoSum) {
            const uint64_t originalSize = child->fixedOriginalSizeInBytes();
            current = saturatingAdd(current, child->fixedSizeInBytes());
            original = saturatingAdd(original, originalSize);
            key.size = key.sortable ? originalSize : 0;
        } else {
            key.size = key.sortable ? child->fixedOriginalSizeInBytes() : 0;
        }
        key.links = key.sortable && key.size == 0 ? child->originalSizeInLinks() : 0;
    }
    if (alsoSum) {
        setSizesOfChildrenAndOwn(current, original);
    }
    // Equal keys keep their order through the index as the last criterion:
    // a total order, so an unstable sort gives the stable sort's result
    // without the temporary buffer that a stable sort allocates every time.
    const auto before = [](const Key& a, const Key& b) {
        if (a.sortable != b.sortable)
            return !a.sortable;
        if (a.size != b.size)
            return a.size > b.size;
        if (a.links != b.links)
            return a.links > b.links;
        return a.index < b.index;
    };
    if (count <= 16) {
        for (size_t i = 1; i < count; ++i) {
            const Key key = keys[i];
            size_t at = i;
            for (; at > 0 && before(key, keys[at - 1]); --at)
                keys[at] = keys[at - 1];
            keys[at] = key;
        }
    } else {
        std::sort(keys, keys + count, before);
    }
    // keys[i].index is the child that belongs at i.
    for (size_t i = 0; i < count; ++i) {
        if (keys[i].index == i)
            continue;
        Ref<Item> held = std::move(childItems_[i]);
        size_t at = i;
        while (keys[at].index != i) {
            const size_t from = keys[at].index;
            childItems_[at] = std::move(childItems_[from]);
            keys[at].index = uint32_t(at);
            at = from;
        }
        childItems_[at] = std::move(held);
        keys[at].index = uint32_t(at);
    }
}

// ----- Packages

bool DirectoryItem::isPackage() const
{
    const uint32_t field = (loadFlags() & ItemFlag::PackageMask) >> ItemFlag::PackageShift;
    if (field != uint32_t(PackageState::Undetermined))
        return field & 2;
    // Determined once. Linux has no bundles: only the ".git" rule remains.
    const bool package = StringsEqualCaseInsensitive(nameView(), ".git");
    const auto state = package ? PackageState::Collapsed : PackageState::NotPackage;
    writeField(ItemFlag::PackageMask, uint32_t(state) << ItemFlag::PackageShift);
    return package;
}

bool DirectoryItem::isPackageExpanded() const
{
    const uint32_t field = (loadFlags() & ItemFlag::PackageMask) >> ItemFlag::PackageShift;
    return field == uint32_t(PackageState::Expanded) || isTopmostDirectory();
}

void DirectoryItem::setPackageExpanded(bool expanded)
{
    if (!isPackage())
        return;
    const auto state = expanded ? PackageState::Expanded : PackageState::Collapsed;
    writeField(ItemFlag::PackageMask, uint32_t(state) << ItemFlag::PackageShift);
}

// ----- Colours

RGBA DirectoryItem::color() const
{
    return isPackage() && !isPackageExpanded() ? rawPackageColor() : rawColor();
}

void DirectoryItem::setColor(RGBA)
{
    QV_ASSERT(false, "Should not set color directly on directory items");
}

// ----- Checks and visiting

void DirectoryItem::assertSizeInLinksRecursively(bool recursive, bool onlyChildren) const
{
    if (!onlyChildren) {
        std::string failures;
        if (sizeInBytes_ == 0 && !hasSizeInLinks())
            failures += "Invalid size in links\n";
        if (originalSizeInBytes_ == 0 && !hasOriginalSizeInLinks())
            failures += "Invalid original size in links\n";
        QV_ASSERT(failures.empty(), "Assertion of size failed:\n%s\n%s", failures.c_str(),
                  sizeFailureReport("size in links").c_str());
    }
    if (onlyChildren || recursive)
        for (const Ref<Item>& child : childItems_)
            child->assertSizeInLinksRecursively(recursive, false);
}

void DirectoryItem::acceptVisitor(ItemVisitorProtocol& visitor)
{
    visitor.visitDirectoryItem(this);
}

std::string DirectoryItem::debugTree(int indent) const
{
    // Walked with a stack of our own and indented 64 blanks at most: a chain
    // as deep as a file system allows costs neither a call per folder nor the
    // square of its depth in blanks.
    constexpr int kMaxIndent = 64;
    std::string text;
    std::vector<std::pair<const Item*, int>> stack{{this, std::max(indent, 0)}};
    while (!stack.empty()) {
        const auto [item, depth] = stack.back();
        stack.pop_back();
        if (!item->isDirectory()) {
            text += item->debugTree(std::min(depth, kMaxIndent));
            continue;
        }
        const auto& folder = static_cast<const DirectoryItem&>(*item);
        char line[256];
        std::snprintf(line, sizeof line,
                      " size: %" PRIu64 " flags: %d original size: %" PRIu64
                      " original flags: %d hardlink: %d clone %d\n",
                      folder.sizeInBytes_, int(folder.hasSizeInLinks()), folder.originalSizeInBytes_,
                      int(folder.hasOriginalSizeInLinks()), int(folder.isHardlink()), int(folder.isClone()));
        text.append(size_t(std::min(depth, kMaxIndent)), ' ');
        text += "dir: ";
        text += folder.nameView();
        text += line;
        for (auto it = folder.childItems_.rbegin(); it != folder.childItems_.rend(); ++it)
            stack.emplace_back(it->get(), depth + 1);
    }
    return text;
}

} // namespace qv
