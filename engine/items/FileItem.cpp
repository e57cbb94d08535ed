/*
 * Stores a file's size and scanned ID in a fixed 32-byte node, and falls back on side tables keyed
 * by the item when a value has no room there. Flag bits record which form each value is in, so
 * readers consult the flags first and then decode the class word, the name area's tail, the parent
 * word or a table. Storage and flags therefore have to change together, and the destructor relies
 * on the same flags to erase table entries.
 */
#include "engine/items/FileItem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemSideTable.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "engine/items/XString.h"

namespace qv {

static_assert(sizeof(Item) == 32, "an item is a header, colour, flags and parent pointer; its name sits in front");
static_assert(sizeof(FileItem) == sizeof(Item), "a file node is the item header alone, plus its name area");

namespace {

// Sizes of 4 GiB and more that are not whole 512-byte blocks below 2 TiB:
// logical sizes of large files (cloud accounts, scans of logical sizes).
ItemSideTable<FileItem, uint64_t>& wideSizes()
{
    static auto* const table = new ItemSideTable<FileItem, uint64_t>; // items may outlive static destruction
    return *table;
}

// Scanned file IDs that lost their place in the node (FileItem::makeScanned).
ItemSideTable<FileItem, uint64_t>& idsBesideTree()
{
    static auto* const table = new ItemSideTable<FileItem, uint64_t>;
    return *table;
}

} // namespace

void FileItem::forgetWideSize() noexcept
{
    wideSizes().erase(this);
}

void FileItem::setWideSize(uint64_t size)
{
    const bool inBytes = size <= UINT32_MAX;
    const bool inBlocks = !inBytes && size % 512 == 0 && (size >> 9) <= UINT32_MAX;
    // 5 GiB divides into 10485760 blocks of 512 bytes and stays in the node; one byte more is no
    // whole block and goes to the table.
    if (inBytes || inBlocks) {
        // The destructor erases the entry only while this flag is set, so the entry has to go
        // before the flag is cleared.
        if (loadFlags() & SizeOutOfLineBit)
            wideSizes().erase(this);
        classWord_ = uint32_t(inBlocks ? size >> 9 : size);
        writeField(SizeInBlocksBit | SizeOutOfLineBit, inBlocks ? SizeInBlocksBit : 0);
    } else {
        classWord_ = 0;
        wideSizes().set(this, size);
        writeField(SizeInBlocksBit | SizeOutOfLineBit, SizeOutOfLineBit);
    }
}

uint64_t FileItem::outOfLineSize() const
{
    return wideSizes().get(this);
}

void FileItem::acceptVisitor(ItemVisitorProtocol& visitor)
{
    visitor.visitFileItem(this);
}

std::string FileItem::debugTree(int indent) const
{
    char line[128];
    std::snprintf(line, sizeof line, " size: %" PRIu64 " hardlink: %d clone %d\n", rawSizeInBytes(),
                  int(isHardlink()), int(isClone()));
    // A negative indent cast to size_t would ask for a huge string, so it counts as 0.
    std::string text(size_t(std::max(indent, 0)), ' ');
    text += "file: ";
    text += nameView();
    text += line;
    return text;
}

Ref<FileItem> FileItem::makeScanned(std::string_view name, uint64_t fileID)
{
    if (fileID == 0)
        return makeWithName<FileItem>(name);
    const uint64_t high = fileID >> 16;
    size_t highBytes = 0;
    // ID 0x123456 has 0x12 above its low 16 bits and needs one byte; an ID below 65536 needs none.
    while (highBytes < sizeof high && (high >> (8 * highBytes)) != 0)
        ++highBytes;
    const size_t area = nameAreaSizeForInlineName(name.size());
    if (highBytes <= kMaxSplitHighBytes && area != 0 && area - XStringEncodedSize(name.size()) >= highBytes) {
        Ref<FileItem> item = makeWithName<FileItem>(name);
        uint8_t* bytes = item->nameAreaTail(highBytes);
        for (size_t i = 0; i < highBytes; ++i)
            bytes[i] = uint8_t(high >> (8 * i));
        item->setParentWordBits(uint16_t(fileID));
        // With at most 4 high bytes the form runs from 3 to 7, which just fits the three-bit
        // field.
        item->writeField(IDFormMask, uint32_t(SplitID + highBytes) << IDFormShift);
        return item;
    }
    Ref<FileItem> item = makeWithNameAndTail<FileItem>(name, sizeof fileID);
    std::memcpy(item->nameAreaTail(sizeof fileID), &fileID, sizeof fileID);
    item->writeField(IDFormMask, uint32_t(WholeIDInTail) << IDFormShift);
    return item;
}

uint64_t FileItem::scanFileID() const
{
    const IDForm form = idForm();
    if (form >= SplitID) {
        const size_t highBytes = form - SplitID;
        const uint8_t* bytes = nameAreaTail(highBytes);
        uint64_t high = 0;
        // The lowest byte is stored first, so reading backwards rebuilds the value: 0x12, then
        // 0x3456 from the parent word, gives 0x123456.
        for (size_t i = highBytes; i-- > 0;)
            high = high << 8 | bytes[i];
        return high << 16 | parentWordBits();
    }
    if (form == WholeIDInTail) {
        uint64_t fileID;
        std::memcpy(&fileID, nameAreaTail(sizeof fileID), sizeof fileID);
        return fileID;
    }
    return form == IDBesideTree ? idsBesideTree().get(this) : 0;
}

void FileItem::moveIDBesideTree()
{
    if (idForm() < SplitID)
        return;
    // scanFileID reads the parent word and the tail as the current form says, so the copy comes
    // before either is changed.
    idsBesideTree().set(this, scanFileID());
    setParentWordBits(0);
    writeField(IDFormMask, uint32_t(IDBesideTree) << IDFormShift);
}

void FileItem::releaseNameAreaTail()
{
    moveIDBesideTree();
}

void FileItem::forgetIDBesideTree() noexcept
{
    idsBesideTree().erase(this);
}

void FileItem::setParentDirectory(DirectoryItem* parent)
{
    // The ID bits must leave the parent word before the base class stores a pointer that needs
    // them.
    if (!parentWordBitsAreFreeWith(parent))
        moveIDBesideTree();
    Item::setParentDirectory(parent);
}

FileItem* FileItem::dummyItem()
{
    static const Ref<FileItem> dummy = makeRef<FileItem>();
    return dummy.get();
}

} // namespace qv
