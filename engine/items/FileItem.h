#pragma once
// A file of the scanned tree: one size, allocated or logical bytes as the
// scan chose, and the file ID the scan read. 32 bytes plus its name (and ID
// where the name leaves no room for it): the size sits in the header's class
// word (bytes below 4 GiB, else whole 512-byte blocks below 2 TiB), and the
// rare size that fits neither in a table beside the tree.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/items/Item.h"

namespace qv {

class FileItem : public Item {
public:
    FileItem() = default;

    // 0 for a secondary hard link or clone (another item counts the bytes).
    FileItem(const FileItem&) = delete;
    FileItem& operator=(const FileItem&) = delete;
    ~FileItem() override
    {
        if (loadFlags() & SizeOutOfLineBit)
            forgetWideSize();
    }

    uint64_t sizeInBytes() const override
    {
        const uint32_t word = loadFlags();
        if ((word & ItemFlag::HardlinkMask) == uint32_t(LinkType::Secondary) << ItemFlag::HardlinkShift
            || (word & ItemFlag::CloneMask) == uint32_t(LinkType::Secondary) << ItemFlag::CloneShift)
            return 0;
        return decodeSize(word);
    }
    uint64_t originalSizeInBytes() const override { return sizeInBytes(); }
    void setSizeInBytes(uint64_t size)
    {
        if (size <= UINT32_MAX && !(loadFlags() & (SizeInBlocksBit | SizeOutOfLineBit)))
            classWord_ = uint32_t(size);
        else
            setWideSize(size);
    }
    // The stored size whatever the link type (the item stream writes it).
    uint64_t rawSizeInBytes() const { return decodeSize(loadFlags()); }
    uint64_t originalSizeInLinks() const override { return 1; }

    void acceptVisitor(ItemVisitorProtocol& visitor) override;
    std::string debugTree(int indent) const override;

    // One shared empty file, made on first use (thread-safe).
    static FileItem* dummyItem();

    // A file as the scan read it, with its file ID (inode) kept in the node's
    // allocation, in front of the node as its name is: the deletion tells the
    // file the user saw from one put in its place. The node stays 32 bytes.
    // An ID of up to 4 bytes goes where the name's area has room to spare
    // after the name (the area is whole 8-byte units), leaving room for a
    // name moved out of line later: no byte more. Any other ID takes 8
    // bytes more at the end of the area.
    static Ref<FileItem> makeScanned(std::string_view name, uint64_t fileID);
    // The file ID the scan read, or 0 when none was kept.
    uint64_t scanFileID() const
    {
        const uint32_t word = loadFlags();
        if (const uint32_t packed = (word & PackedIDMask) >> PackedIDShift) {
            const size_t length = packed + 1;
            const uint8_t* bytes = nameAreaTail(length);
            uint64_t fileID = 0;
            for (size_t i = length; i-- > 0;)
                fileID = fileID << 8 | bytes[i];
            return fileID;
        }
        if (!(word & ScanFileIDBit))
            return 0;
        uint64_t fileID;
        std::memcpy(&fileID, nameAreaTail(sizeof fileID), sizeof fileID);
        return fileID;
    }

protected:
    // Class bits of the flag word (a cloud file keeps 16 and 17).
    static constexpr uint32_t ScanFileIDBit = 1u << 18;
    // The length less one of an ID kept in the name area's spare bytes (2,
    // 3 or 4 bytes), 0 for none.
    static constexpr uint32_t PackedIDShift = 19;
    static constexpr uint32_t PackedIDMask = 3u << PackedIDShift;
    static constexpr uint32_t SizeInBlocksBit = 1u << 21;
    static constexpr uint32_t SizeOutOfLineBit = 1u << 22;

    size_t nameAreaTailSize() const override
    {
        const uint32_t word = loadFlags();
        if (const uint32_t packed = (word & PackedIDMask) >> PackedIDShift)
            return packed + 1;
        return word & ScanFileIDBit ? sizeof(uint64_t) : 0;
    }

private:
    uint64_t decodeSize(uint32_t word) const
    {
        if (!(word & (SizeInBlocksBit | SizeOutOfLineBit)))
            return classWord_;
        return word & SizeInBlocksBit ? uint64_t(classWord_) << 9 : outOfLineSize();
    }
    void setWideSize(uint64_t size);
    void forgetWideSize() noexcept;
    uint64_t outOfLineSize() const;
};

} // namespace qv
