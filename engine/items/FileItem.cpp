#include "engine/items/FileItem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "engine/items/XString.h"

namespace qv {

static_assert(sizeof(Item) == 32, "an item is a header, colour, flags and parent pointer; its name sits in front");
static_assert(sizeof(FileItem) == sizeof(Item), "a file node is the item header alone, plus its name area");

namespace {

// Sizes of 4 GiB and more that are not whole 512-byte blocks below 2 TiB:
// logical sizes of large files (cloud accounts, scans of logical sizes).
// Few enough that one lock serves them.
struct WideSizes {
    std::mutex mutex;
    std::unordered_map<const FileItem*, uint64_t> sizes;
};

WideSizes& wideSizes()
{
    static WideSizes* const table = new WideSizes; // items may outlive static destruction
    return *table;
}

} // namespace

void FileItem::forgetWideSize() noexcept
{
    WideSizes& wide = wideSizes();
    std::lock_guard lock(wide.mutex);
    wide.sizes.erase(this);
}

void FileItem::setWideSize(uint64_t size)
{
    const uint32_t word = loadFlags();
    if (word & SizeOutOfLineBit) {
        WideSizes& wide = wideSizes();
        std::lock_guard lock(wide.mutex);
        if (size <= UINT32_MAX || (size % 512 == 0 && (size >> 9) <= UINT32_MAX)) {
            wide.sizes.erase(this);
        } else {
            wide.sizes[this] = size;
            return;
        }
    }
    if (size <= UINT32_MAX) {
        classWord_ = uint32_t(size);
        writeField(SizeInBlocksBit | SizeOutOfLineBit, 0);
    } else if (size % 512 == 0 && (size >> 9) <= UINT32_MAX) {
        classWord_ = uint32_t(size >> 9);
        writeField(SizeInBlocksBit | SizeOutOfLineBit, SizeInBlocksBit);
    } else {
        classWord_ = 0;
        {
            WideSizes& wide = wideSizes();
            std::lock_guard lock(wide.mutex);
            wide.sizes[this] = size;
        }
        writeField(SizeInBlocksBit | SizeOutOfLineBit, SizeOutOfLineBit);
    }
}

uint64_t FileItem::outOfLineSize() const
{
    WideSizes& wide = wideSizes();
    std::lock_guard lock(wide.mutex);
    const auto found = wide.sizes.find(this);
    return found == wide.sizes.end() ? 0 : found->second;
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
    size_t length = 2;
    while (length < 8 && (fileID >> (8 * length)) != 0)
        ++length;
    const size_t area = nameAreaSizeForInlineName(name.size());
    // The spare bytes at the end of the area, and a pointer's room in front
    // of them for a longer name later.
    if (length <= 4 && area != 0 && area - XStringEncodedSize(name.size()) >= length
        && area - length >= sizeof(XString*)) {
        Ref<FileItem> item = makeWithName<FileItem>(name);
        uint8_t* bytes = item->nameAreaTail(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(fileID >> (8 * i));
        item->writeField(PackedIDMask, uint32_t(length - 1) << PackedIDShift);
        return item;
    }
    Ref<FileItem> item = makeWithNameAndTail<FileItem>(name, sizeof fileID);
    std::memcpy(item->nameAreaTail(sizeof fileID), &fileID, sizeof fileID);
    item->writeFlag(ScanFileIDBit, true);
    return item;
}

FileItem* FileItem::dummyItem()
{
    static const Ref<FileItem> dummy = makeRef<FileItem>();
    return dummy.get();
}

} // namespace qv
