/*
 * Implements the tree node's names, parent and link storage, flags and relative sizes. The name
 * area lies directly in front of the object and holds the encoded name or a pointer to it. The
 * data word holds the parent pointer, perhaps with extra bits on top, or for a hard link or clone
 * a heap block with the parent and the identifiers. The flag word tells which layout applies, so
 * storage and flags must change together. Collecting an item climbs the parent links to adjust
 * sizes, and the relative-size methods depend on those adjusted values.
 */
#include "engine/items/Item.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "engine/items/DirectoryItem.h"
#include "engine/items/ParentSource.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

// The link block: the parent (or source) pointer, the device identifier, then
// the link identifier if the item is a hard link and the clone identifier if
// it is a clone, with room for exactly the identifiers present.
struct LinkBlockHeader {
    void* parent;
    uint32_t devID;
    uint32_t parentWordBits; // the item's, while it has the block (Item::parentWordBits)
};

// A hard link's identifier is at index 0, with the clone's at index 1 if the item is both. An item
// that is only a clone has its identifier at index 0.
uint64_t* linkIdentifiers(void* block)
{
    return reinterpret_cast<uint64_t*>(static_cast<LinkBlockHeader*>(block) + 1);
}

// The caller owns the block and releases it with std::free. The parent word bits start at 0, so
// code that replaces a block has to put them back afterwards.
void* newLinkBlock(void* parent, uint32_t devID, std::initializer_list<uint64_t> identifiers)
{
    void* block = std::malloc(sizeof(LinkBlockHeader) + identifiers.size() * sizeof(uint64_t));
    if (!block)
        throw std::bad_alloc();
    auto* header = static_cast<LinkBlockHeader*>(block);
    header->parent = parent;
    header->devID = devID;
    header->parentWordBits = 0;
    std::copy(identifiers.begin(), identifiers.end(), linkIdentifiers(block));
    return block;
}

// A denominator of 0 gives a share of 0 instead of infinity or NaN.
double fraction(double numerator, double denominator)
{
    return denominator > 0 ? numerator / denominator : 0.0;
}

} // namespace

// ----- Memory

namespace {

// The size of the name area of the item this thread destroyed last, for the
// operator delete that follows its destructor (which knows only the size of
// the class). A constructor that throws leaves the default area behind.
thread_local size_t releasedNameAreaSize = 8; // kDefaultNameAreaSize

// Names longer than this (in 8-byte units of area) are kept out of line.
constexpr size_t kMaxInlineAreaUnits = ItemFlag::NameAreaMask >> ItemFlag::NameAreaShift;

} // namespace

// The allocation begins areaSize bytes before the node: a 32-byte node with a 16-byte area is
// returned as 48 bytes starting at node - 16.
void Item::deallocateWithNameArea(void* node, size_t nodeSize, size_t areaSize) noexcept
{
    if (node)
        ItemAllocator::deallocate(static_cast<uint8_t*>(node) - areaSize, areaSize + nodeSize);
}

void Item::operator delete(void* pointer, size_t size) noexcept
{
    // Taking the size also puts the default back, so one item's area size can't be applied to a
    // later delete.
    deallocateWithNameArea(pointer, size, std::exchange(releasedNameAreaSize, kDefaultNameAreaSize));
}

size_t Item::inlineNameAreaSize(size_t nameLength)
{
    // A 10-byte name encodes to 11 bytes and takes 2 units, so 16 bytes. A result of 0 tells the
    // caller that the name is too long to be kept inline.
    const size_t units = (XStringEncodedSize(nameLength) + 7) / 8;
    return units <= kMaxInlineAreaUnits ? units * 8 : 0;
}

// areaSize must be a multiple of 8 and match what was allocated: the flag word records it in
// units, and the destructor hands that value on for the deallocation.
void Item::adoptInlineName(std::string_view name, size_t areaSize)
{
    // Before the item is shared: nothing else reads its area or its flag
    // word yet, so a plain store does (a scan makes a million of these).
    XStringWrite(reinterpret_cast<uint8_t*>(this) - areaSize, name);
    constexpr uint32_t mask = ItemFlag::NameAreaMask | ItemFlag::NameOutOfLine;
    const uint32_t word = flags_.load(std::memory_order_relaxed);
    flags_.store((word & ~mask) | (uint32_t(areaSize / 8) << ItemFlag::NameAreaShift), std::memory_order_relaxed);
}

// A 10-byte name with an 8-byte tail needs 16 + 8 = 24 bytes. If the sum exceeds what the flag
// field can record, the area shrinks to a pointer and the tail, here 8 + 8 = 16 bytes, and the
// name goes out of line.
size_t Item::nameAreaSizeWithTail(size_t nameLength, size_t tailSize, bool* outInline)
{
    const size_t inlineSize = inlineNameAreaSize(nameLength);
    *outInline = inlineSize != 0 && (inlineSize + tailSize) / 8 <= kMaxInlineAreaUnits;
    return (*outInline ? inlineSize : sizeof(XString*)) + tailSize;
}

void Item::adoptNameWithTail(std::string_view name, size_t areaSize, bool inlineName)
{
    if (inlineName) {
        adoptInlineName(name, areaSize);
        return;
    }
    constexpr uint32_t mask = ItemFlag::NameAreaMask | ItemFlag::NameOutOfLine;
    // The pointer takes the start of the area; the tail at its end is left for the caller to fill.
    uint8_t* area = reinterpret_cast<uint8_t*>(this) - areaSize;
    *reinterpret_cast<XString**>(area) = XStringCreate(name);
    const uint32_t word = flags_.load(std::memory_order_relaxed);
    flags_.store((word & ~mask) | (uint32_t(areaSize / 8) << ItemFlag::NameAreaShift) | ItemFlag::NameOutOfLine,
                 std::memory_order_relaxed);
}

Item::~Item()
{
    const uint32_t word = loadFlags();
    if (word & ItemFlag::NameOutOfLine)
        XStringFree(*reinterpret_cast<XString**>(nameArea(word)));
    // Only a link block belongs to the item. Otherwise data_ is the parent pointer, which the item
    // doesn't own.
    if (isAnyLink())
        std::free(data_);
    // The derived parts are already gone, so a child destroyed along with them can't overwrite
    // this value before the item's own delete reads it.
    releasedNameAreaSize = nameAreaSize(word);
}

// ----- Names

void Item::setName(std::string_view name)
{
    const uint32_t word = loadFlags();
    // The tail belongs to the class and must survive a rename. In a 16-byte area with a 1-byte
    // tail, 15 bytes are left, enough for a name of 14 bytes and its length prefix.
    if (XStringEncodedSize(name.size()) <= nameAreaSize(word) - nameAreaTailSize()) {
        // Fits the area as it is: no buffer in between.
        if (word & ItemFlag::NameOutOfLine) {
            XStringFree(*reinterpret_cast<XString**>(nameArea(word)));
            writeFlag(ItemFlag::NameOutOfLine, false);
        }
        XStringWrite(nameArea(word), name);
        return;
    }
    setXName(XStringCreate(name));
}

void Item::copyXNameFromString(const char* string)
{
    setXName(XStringCreateWithCString(string));
}

void Item::copyXNameFromXString(const XString* xString)
{
    setXName(XStringCopy(xString));
}

// Takes ownership of xString: its bytes are copied into the area and the buffer is freed, or the
// pointer is kept until the name is replaced or the item destroyed.
void Item::setXName(XString* xString)
{
    const uint32_t word = loadFlags();
    uint8_t* area = nameArea(word);
    const bool outOfLine = word & ItemFlag::NameOutOfLine;
    // The item already holds this very string, and going on would free or overwrite the name it is
    // asked to keep.
    if (outOfLine ? *reinterpret_cast<XString**>(area) == xString : xString == area)
        return;
    if (outOfLine)
        XStringFree(*reinterpret_cast<XString**>(area));
    // A name of up to 127 bytes keeps its length in the prefix byte.
    const size_t size = !xString ? 0 : xString[0] < 0x80 ? size_t(xString[0]) + 1 : XStringSize(xString);
    // A null name takes the other branch and is stored as a null pointer. There an 8-byte area
    // with a 1-byte tail has only 7 bytes to give, so the tail is released before the pointer is
    // written over it.
    if (xString && size <= nameAreaSize(word) - nameAreaTailSize()) {
        std::memcpy(area, xString, size);
        XStringFree(xString);
        if (outOfLine)
            writeFlag(ItemFlag::NameOutOfLine, false);
    } else {
        // Every area holds at least a pointer; a tail it would cover moves first.
        if (nameAreaSize(word) - nameAreaTailSize() < sizeof(XString*))
            releaseNameAreaTail();
        *reinterpret_cast<XString**>(area) = xString;
        if (!outOfLine)
            writeFlag(ItemFlag::NameOutOfLine, true);
    }
}

std::string Item::fullPath() const
{
    // Iterative so that deep trees cost no stack.
    std::vector<const Item*> chain;
    std::string path;
    // The climb ends at the topmost directory, which supplies the start of the path. If the
    // parents run out before one is found, the path starts empty.
    for (const Item* item = this; item; item = item->parentDirectory()) {
        if (item->isTopmostDirectory()) {
            const auto* topmost = static_cast<const DirectoryItem*>(item);
            path = topmost->parentSource() ? topmost->parentSource()->path() : topmost->name();
            break;
        }
        chain.push_back(item);
    }
    // The chain runs from the item upwards, so it is read backwards: with c inside b below a
    // source at /data, it holds c, b and yields /data/b/c.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = AppendingPathComponent(path, (*it)->nameView());
    return path;
}

// ----- Tree

void* Item::parentSlot() const
{
    const uint32_t word = loadFlags();
    // The link test comes first because a linked item's data_ points to its block even when
    // ParentWordBits is set; its extra bits are inside the block, so there is nothing to mask.
    if (word & ItemFlag::AnyLinkMask)
        return static_cast<LinkBlockHeader*>(data_)->parent;
    if (word & ItemFlag::ParentWordBits)
        return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(data_) & kParentPointerMask);
    return data_;
}

void Item::setParentSlot(void* pointer)
{
    const uint32_t word = loadFlags();
    if (word & ItemFlag::AnyLinkMask) {
        static_cast<LinkBlockHeader*>(data_)->parent = pointer;
    } else if (word & ItemFlag::ParentWordBits) {
        QV_ASSERT(parentWordBitsAreFreeWith(pointer), "the class moves its bits before it takes such a pointer");
        // The bits already on top of the word are carried over to the new pointer, so a file that
        // changes folder keeps the part of its ID stored there.
        data_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pointer)
                                        | (reinterpret_cast<uintptr_t>(data_) & ~kParentPointerMask));
    } else {
        data_ = pointer;
    }
}

uint16_t Item::parentWordBits() const
{
    const uint32_t word = loadFlags();
    if (!(word & ItemFlag::ParentWordBits))
        return 0;
    if (word & ItemFlag::AnyLinkMask)
        return uint16_t(static_cast<const LinkBlockHeader*>(data_)->parentWordBits);
    return uint16_t(reinterpret_cast<uintptr_t>(data_) >> kParentWordBitsShift);
}

void Item::setParentWordBits(uint16_t bits)
{
    // Read while the old flag still applies, so that any earlier bits are masked off and the word
    // can be rebuilt from the bare pointer.
    void* const parent = parentSlot();
    const bool linked = isAnyLink();
    if (linked)
        static_cast<LinkBlockHeader*>(data_)->parentWordBits = bits;
    // Zero is represented by the cleared flag: parentWordBits then answers 0, and the word holds a
    // plain pointer free to use all its bits.
    if (bits == 0) {
        if (!linked)
            data_ = parent;
        writeFlag(ItemFlag::ParentWordBits, false);
        return;
    }
    if (!linked) {
        QV_ASSERT(parentWordBitsAreFreeWith(parent), "the parent pointer needs the bits");
        data_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(parent) | uintptr_t(bits) << kParentWordBitsShift);
    }
    writeFlag(ItemFlag::ParentWordBits, true);
}

DirectoryItem* Item::parentDirectory() const
{
    // A topmost directory's slot can hold its source instead of a directory, so it must not be
    // cast to one.
    if (isTopmostDirectory())
        return nullptr;
    return static_cast<DirectoryItem*>(parentSlot());
}

void Item::setParentDirectory(DirectoryItem* parent)
{
    setParentSlot(parent);
}

DirectoryItem* Item::topmostDirectory() const
{
    const Item* item = this;
    // The result is null when the parents run out before a topmost directory is met.
    while (item && !item->isTopmostDirectory())
        item = item->parentDirectory();
    return const_cast<DirectoryItem*>(static_cast<const DirectoryItem*>(item));
}

Item* Item::findChildItemByName(const XString*, bool) const
{
    return nullptr;
}

void Item::replaceChildItems(ItemArray) {}

uint64_t Item::nestingLevelUpToDirectory(const DirectoryItem* directory) const
{
    // A direct child is at level 1 and a grandchild at level 2. If the directory isn't above the
    // item, the count runs to the end of the parent chain.
    if (this == directory)
        return 0;
    uint64_t level = 0;
    for (const Item* item = this;;) {
        ++level;
        const DirectoryItem* parent = item->parentDirectory();
        if (!parent || parent == directory)
            return level;
        item = parent;
    }
}

Item* Item::ascendentChildOfDirectory(const DirectoryItem* directory)
{
    // A direct child of the directory returns itself. For a null directory the match is the last
    // item of the chain, the one without a parent.
    for (Item* item = this; item; item = item->parentDirectory())
        if (item->parentDirectory() == directory)
            return item;
    return nullptr;
}

bool Item::isDescendentOf(const DirectoryItem* directory) const
{
    // The search starts at the parent, so an item isn't its own descendant.
    for (const DirectoryItem* parent = parentDirectory(); parent; parent = parent->parentDirectory())
        if (parent == directory)
            return true;
    return false;
}

bool Item::isAscenderCollected() const
{
    // The item's own collected flag plays no part; only the directories above it are looked at.
    for (const DirectoryItem* parent = parentDirectory(); parent; parent = parent->parentDirectory())
        if (parent->isCollected())
            return true;
    return false;
}

void Item::remove()
{
    if (DirectoryItem* parent = parentDirectory()) {
        // The parent may hold the last reference, and without this one the item could be destroyed
        // in the middle of its own removal.
        Ref<Item> keepAlive(this);
        parent->removeObjectFromChildItems(this);
    }
}

// ----- Relative sizes

double Item::uncollectedSizeRelativeToDirectory(const DirectoryItem* directory) const
{
    const DirectoryItem* parent = parentDirectory();
    QV_ASSERT(parent, "Cannot evaluate uncollected size for an item that does not have a parent");
    if (!parent || !directory)
        return 0.0;

    if (!isInsideFixedSize()) {
        // Collecting an item has already taken its bytes out of the directory, so they are added
        // back: 20 collected bytes beside 80 remaining ones give 20 / 100 = 0.2.
        const uint64_t total = saturatingAdd(directory->sizeInBytes(), isCollected() ? sizeInBytes() : 0);
        if (total > 0)
            return fraction(double(sizeInBytes()), double(total));
        uint64_t denominator = directory->sizeInLinks();
        const auto children = parent->childItems();
        const bool anyUncollected = std::any_of(children.begin(), children.end(),
                                                [](const Ref<Item>& c) { return !c->isCollected(); });
        if (anyUncollected)
            denominator += sizeInLinks();
        return fraction(double(sizeInLinks()), double(denominator));
    }

    // Inside a fixed size the share is a product, with one factor for each fixed-size directory on
    // the way up and one for the requested directory. The item's collected bytes are added back to
    // the denominators through extra.
    uint64_t extra = isCollected() ? sizeInBytes() : 0;
    double ratio = 1.0;
    const Item* current = this;
    for (const DirectoryItem* p = parent; p; p = p->parentDirectory()) {
        if (p == directory || p->hasFixedSizeInBytes()) {
            if (p->sizeInBytes() > 0) {
                ratio *= fraction(double(current->fixedSizeInBytes()),
                                  double(saturatingAdd(p->sizeInBytes(), extra)));
            } else {
                // A directory without bytes is divided by links instead; an item that does have
                // bytes then weighs as much as one link.
                const uint64_t weight = current->sizeInBytes() == 0 ? current->sizeInLinks() : 1;
                ratio *= fraction(double(weight), double(p->sizeInLinks()));
            }
            // setCollected stops adjusting sizes at the first fixed-size directory, so the
            // directories above it have nothing to be added back.
            if (p->hasFixedSizeInBytes())
                extra = 0;
            current = p;
        }
        if (p == directory)
            break;
    }
    return ratio;
}

double Item::sizeRelativeToDirectory(const DirectoryItem* directory, bool useOriginalSize) const
{
    if (!directory)
        return 0.0;
    double ratio;
    if (!isInsideFixedSize() && !hasFixedSizeInBytes()) {
        if (useOriginalSize) {
            ratio = directory->originalSizeInBytes() == 0
                        ? fraction(double(originalSizeInLinks()), double(directory->originalSizeInLinks()))
                        : fraction(double(originalSizeInBytes()), double(directory->originalSizeInBytes()));
        } else {
            ratio = directory->sizeInBytes() == 0
                        ? fraction(double(sizeInLinks()), double(directory->sizeInLinks()))
                        : fraction(double(sizeInBytes()), double(directory->sizeInBytes()));
        }
    } else {
        ratio = sizeRelativeToFixedSizeDirectory(directory, useOriginalSize);
    }
    // A collected item can be larger than what its directory has left: 60 bytes taken out of 100
    // would give 60 / 40, which is capped at 1.
    return std::min(ratio, 1.0);
}

double Item::sizeRelativeToFixedSizeDirectory(const DirectoryItem* directory, bool useOriginalSize) const
{
    // The loop starts at the parent and would never meet a directory that is the item itself.
    if (this == directory)
        return 1.0;
    double ratio = 1.0;
    const Item* current = this;
    for (const DirectoryItem* p = parentDirectory(); p; p = p->parentDirectory()) {
        if (p == directory || p->hasFixedSizeInBytes()) {
            if (useOriginalSize) {
                ratio *= p->originalSizeInBytes() == 0
                             ? fraction(double(current->originalSizeInLinks()), double(p->originalSizeInLinks()))
                             : fraction(double(current->fixedSizeInBytes()), double(p->originalSizeInBytes()));
            } else {
                // An item contributing 10 to a fixed-size directory whose contents total 40 has a
                // quarter of it. If that directory counts as 50 in a requested directory of 200,
                // the next factor is another quarter, and the result is 0.0625.
                ratio *= p->sizeInBytes() == 0
                             ? fraction(double(current->sizeInLinks()), double(p->sizeInLinks()))
                             : fraction(double(current->fixedSizeInBytes()), double(p->sizeInBytes()));
            }
            // The next factor measures this directory's own share, in which its fixed size
            // replaces the size of its contents.
            current = p;
        }
        if (p == directory)
            break;
    }
    return ratio;
}

bool Item::isSignificantChildRelativeToDirectory(const DirectoryItem* directory) const
{
    const DirectoryItem* parent = parentDirectory();
    if (!parent)
        return false;
    const auto otherUncollected = [](const DirectoryItem* dir, const Item* except) {
        for (const Ref<Item>& child : dir->childItems())
            if (child.get() != except && !child->isCollected())
                return true;
        return false;
    };
    // An item without bytes is compared with its siblings alone; the levels further up aren't
    // searched.
    if (sizeInBytes() == 0)
        return otherUncollected(parent, this);
    const Item* level = this;
    for (const DirectoryItem* p = parent; p; p = p->parentDirectory()) {
        // level is the branch the climb came from, so this asks whether anything uncollected lies
        // beside that branch. One hit at any level up to the directory is enough.
        if (otherUncollected(p, level))
            return true;
        if (p == directory)
            return false;
        level = p;
    }
    return false;
}

// ----- Flags

uint32_t Item::writeField(uint32_t mask, uint32_t bits) const
{
    // Other threads may be changing different bits of the same word. A failed exchange reloads
    // old, so the retry merges with their change instead of undoing it. Relaxed order makes only
    // this word atomic and publishes no other data. The caller gets the word as it was before the
    // write.
    uint32_t old = flags_.load(std::memory_order_relaxed);
    while (!flags_.compare_exchange_weak(old, (old & ~mask) | (bits & mask), std::memory_order_relaxed))
        ;
    return old;
}

void Item::setFlags(uint32_t flags)
{
    // The link bits say what the data pointer holds: they change only
    // through setHardlink / setClone.
    const uint32_t mask = ItemFlag::SharedMask & ~ItemFlag::AnyLinkMask;
    writeField(mask, flags);
}

void Item::setCollected(bool collected)
{
    // The previous state comes from the same atomic write that sets the new one, so repeating a
    // call with the same value returns early and can't adjust the ancestors twice.
    const uint32_t before = writeFlag(ItemFlag::Collected, collected);
    if (bool(before & ItemFlag::Collected) == collected)
        return;
    // What an item adds to its parent is its fixed size if it has one, so the same amount has to
    // be taken out or put back.
    const uint64_t amount = fixedSizeInBytes();
    for (DirectoryItem* ancestor = parentDirectory(); ancestor; ancestor = ancestor->parentDirectory()) {
        const uint64_t current = ancestor->sizeInBytes();
        // Both directions are clamped: taking 70 from a size of 50 leaves 0 instead of wrapping
        // around to a huge value.
        ancestor->setCurrentSizeInBytes(collected ? (current > amount ? current - amount : 0)
                                                  : saturatingAdd(current, amount));
        // A fixed size is imposed from outside; a collected ancestor's own
        // size is already out of the directories above it.
        if (ancestor->hasFixedSizeInBytes() || ancestor->isCollected())
            break;
    }
}

namespace {

// Every item below `top` in pre-order, walked with a stack of our own: a
// tree as deep as a file system allows costs no call stack.
template <typename Visit>
void forEachItemBelow(const Item& top, Visit visit)
{
    // Each stack entry is the part of one child list still to be visited. The spans point into
    // those lists, so visit must not add or remove children.
    std::vector<std::span<const Ref<Item>>> stack{top.childItems()};
    while (!stack.empty()) {
        std::span<const Ref<Item>>& level = stack.back();
        if (level.empty()) {
            stack.pop_back();
            continue;
        }
        Item& item = *level.front();
        // The level is advanced before children are pushed, because push_back may move the stack's
        // storage and leave this reference dangling.
        level = level.subspan(1);
        visit(item);
        if (const std::span<const Ref<Item>> children = item.childItems(); !children.empty())
            stack.push_back(children);
    }
}

} // namespace

void Item::setRestricted(bool restricted, bool recursively)
{
    setRestricted(restricted);
    (void)recursively; // always the whole subtree
    forEachItemBelow(*this, [restricted](Item& item) { item.setRestricted(restricted); });
}

void Item::setMissing(bool missing, bool recursively)
{
    setMissing(missing);
    (void)recursively; // always the whole subtree
    forEachItemBelow(*this, [missing](Item& item) { item.setMissing(missing); });
}

// The item's own mark stays as it is; FixedDirectoryItem reads it to learn whether an outer fixed
// size still applies.
void Item::setChildrenInsideFixedSizeRecursively(bool inside)
{
    forEachItemBelow(*this, [inside](Item& item) { item.setInsideFixedSize(inside); });
}

// ----- Links

void Item::setHardlink(LinkType type, uint32_t devID, uint64_t linkID)
{
    // Bits the class keeps beside the parent move with it, between the node
    // and the block.
    const uint16_t bits = parentWordBits();
    // Until the writeField below, the flags describe the old layout, and parentSlot and the
    // identifier indexes depend on them while data_ is being replaced.
    const bool hadHardlink = isHardlink() != LinkType::None;
    const bool isCloneNow = isClone() != LinkType::None;
    if (!hadHardlink && type != LinkType::None) {
        void* parent = parentSlot();
        // The link identifier goes first and moves an existing clone identifier from index 0 to 1.
        // The old block is freed only after the new one exists, so a failed allocation leaves the
        // item as it was.
        void* block = isCloneNow ? newLinkBlock(parent, devID, {linkID, linkIdentifiers(data_)[0]})
                                 : newLinkBlock(parent, devID, {linkID});
        if (isCloneNow)
            std::free(data_);
        data_ = block;
    } else if (hadHardlink && type == LinkType::None) {
        void* parent = parentSlot();
        if (isCloneNow) {
            // With the hard link gone, the clone identifier moves back from index 1 to 0, where an
            // item that is only a clone keeps it.
            void* block = newLinkBlock(parent, devID, {linkIdentifiers(data_)[1]});
            std::free(data_);
            data_ = block;
        } else {
            std::free(data_);
            // No link is left to need a block, so the parent pointer returns to the node itself.
            data_ = parent;
        }
    } else if (hadHardlink) {
        static_cast<LinkBlockHeader*>(data_)->devID = devID;
        linkIdentifiers(data_)[0] = linkID;
    }
    writeField(ItemFlag::HardlinkMask, uint32_t(type) << ItemFlag::HardlinkShift);
    // setParentWordBits picks the block or the node by the link flags, so it can run only once
    // they are written.
    if (bits != 0)
        setParentWordBits(bits);
}

void Item::setClone(LinkType type, uint32_t devID, uint64_t cloneID)
{
    QV_ASSERT(!isDirectory(), "Directory cannot be clone");
    if (isDirectory())
        return;
    const uint16_t bits = parentWordBits();
    const bool hadClone = isClone() != LinkType::None;
    const bool isHardlinkNow = isHardlink() != LinkType::None;
    if (!hadClone && type != LinkType::None) {
        void* parent = parentSlot();
        if (isHardlinkNow) {
            // The device already stored stays.
            auto* old = static_cast<LinkBlockHeader*>(data_);
            // The hard link's identifier keeps index 0 and the clone's is placed behind it.
            void* block = newLinkBlock(parent, old->devID, {linkIdentifiers(data_)[0], cloneID});
            std::free(data_);
            data_ = block;
        } else {
            data_ = newLinkBlock(parent, devID, {cloneID});
        }
    } else if (hadClone && type == LinkType::None) {
        void* parent = parentSlot();
        if (isHardlinkNow) {
            auto* old = static_cast<LinkBlockHeader*>(data_);
            void* block = newLinkBlock(parent, old->devID, {linkIdentifiers(data_)[0]});
            std::free(data_);
            data_ = block;
        } else {
            std::free(data_);
            data_ = parent;
        }
    } else if (hadClone) {
        static_cast<LinkBlockHeader*>(data_)->devID = devID;
        linkIdentifiers(data_)[isHardlinkNow ? 1 : 0] = cloneID;
    }
    writeField(ItemFlag::CloneMask, uint32_t(type) << ItemFlag::CloneShift);
    if (bits != 0)
        setParentWordBits(bits);
}

void Item::settleHardlink(LinkType type)
{
    QV_ASSERT(isHardlink() != LinkType::None, "Cannot get link ID for a non-hardlink item");
    // Going to or from None would mean allocating or freeing the link block, which is
    // setHardlink's work. Between the other types only the flag bits change, and the stored
    // identifiers stay valid.
    if (isHardlink() == LinkType::None || type == LinkType::None)
        return;
    writeField(ItemFlag::HardlinkMask, uint32_t(type) << ItemFlag::HardlinkShift);
}

void Item::settleClone(LinkType type)
{
    QV_ASSERT(!isDirectory(), "Directory cannot be clone");
    QV_ASSERT(isClone() != LinkType::None, "Cannot get inode for a not clone item");
    if (isDirectory() || isClone() == LinkType::None || type == LinkType::None)
        return;
    writeField(ItemFlag::CloneMask, uint32_t(type) << ItemFlag::CloneShift);
}

LinkType Item::combinedLinkType() const
{
    const LinkType hardlink = isHardlink();
    const LinkType clone = isClone();
    // Secondary outranks primary: an item that is the primary hard link but a secondary clone has
    // its bytes counted elsewhere, just as FileItem::sizeInBytes gives 0 if either type is
    // secondary.
    if (hardlink == LinkType::Secondary || clone == LinkType::Secondary)
        return LinkType::Secondary;
    if (hardlink == LinkType::Primary || clone == LinkType::Primary)
        return LinkType::Primary;
    return LinkType::None;
}

uint32_t Item::devID() const
{
    QV_ASSERT(isAnyLink(), "Cannot get link ID for a non-hardlink and non-clone item");
    return isAnyLink() ? static_cast<const LinkBlockHeader*>(data_)->devID : 0;
}

// Hard link and clone share one device identifier, so on an item that is both this changes both
// keys.
void Item::setDevID(uint32_t devID)
{
    QV_ASSERT(isAnyLink(), "Cannot get link ID for a non-hardlink and non-clone item");
    if (isAnyLink())
        static_cast<LinkBlockHeader*>(data_)->devID = devID;
}

uint64_t Item::linkID() const
{
    QV_ASSERT(isHardlink() != LinkType::None, "Cannot get link ID for a non-hardlink item");
    return isHardlink() != LinkType::None ? linkIdentifiers(data_)[0] : 0;
}

void Item::setLinkID(uint64_t linkID)
{
    QV_ASSERT(isHardlink() != LinkType::None, "Cannot set link ID for a non-hardlink item");
    if (isHardlink() != LinkType::None)
        linkIdentifiers(data_)[0] = linkID;
}

uint64_t Item::cloneID() const
{
    QV_ASSERT(!isDirectory(), "Directory cannot be clone");
    QV_ASSERT(isClone() != LinkType::None, "Cannot get clone ID for a non-clone item");
    if (isClone() == LinkType::None)
        return 0;
    return linkIdentifiers(data_)[isHardlink() != LinkType::None ? 1 : 0];
}

void Item::setCloneID(uint64_t cloneID)
{
    QV_ASSERT(!isDirectory(), "Directory cannot be clone");
    QV_ASSERT(isClone() != LinkType::None, "Cannot set clone ID for a non-clone item");
    if (isClone() == LinkType::None)
        return;
    linkIdentifiers(data_)[isHardlink() != LinkType::None ? 1 : 0] = cloneID;
}

LinkKey Item::hardlinkKey() const
{
    QV_ASSERT(isHardlink() != LinkType::None, "Cannot get node key for a non-hardlink item");
    if (isHardlink() == LinkType::None)
        return {};
    // The device is part of the key so that the same identifier on two devices can be told apart.
    return {linkIdentifiers(data_)[0], static_cast<const LinkBlockHeader*>(data_)->devID};
}

LinkKey Item::cloneKey() const
{
    QV_ASSERT(!isDirectory(), "Directory cannot be clone");
    QV_ASSERT(isClone() != LinkType::None, "Cannot get node key for a not hard-clone item");
    if (isClone() == LinkType::None)
        return {};
    // cloneID picks the right index, whether or not the item is a hard link as well.
    return {cloneID(), static_cast<const LinkBlockHeader*>(data_)->devID};
}

} // namespace qv
