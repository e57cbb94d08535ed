#pragma once
// A file of the scanned tree: one size, allocated or logical bytes as the
// scan chose, and the file ID the scan read. 32 bytes plus its name (and ID
// where the node and the name leave no room for it, see makeScanned): the
// size sits in the header's class word (bytes below 4 GiB, else whole
// 512-byte blocks below 2 TiB), and the rare size that fits neither in a
// table beside the tree.

#include <cstdint>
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
        if (idForm() == IDBesideTree)
            forgetIDBesideTree();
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

    // A file as the scan read it, with its file ID (inode) kept with the
    // node: the deletion tells the file the user saw from one put in its
    // place, so every ID comes back exactly (0 is "none kept"). The node
    // stays 32 bytes, and a tree of millions of files should not pay 8 bytes
    // per file for it, so the ID is split where the node has room:
    // - its low 16 bits beside the parent pointer (Item::parentWordBits);
    // - the rest, up to 4 bytes (IDs below 2^48; ext4's are below 2^32), in
    //   the bytes the name leaves spare at the end of its area, which is
    //   whole 8-byte units: on the benchmark trees 9 names in 10 leave at
    //   least one, which is all an ID below 2^24 needs (below 2^16, none).
    // Only when the name leaves too few spare bytes does the ID take 8 bytes
    // more at the end of the area, whole. It never depends on the file's
    // folder, so moving an item between folders keeps it. Should the split
    // ID lose its place (a longer name whose pointer covers the spare bytes,
    // a parent pointer using the top bits), it moves to a table beside the
    // tree, whole.
    static Ref<FileItem> makeScanned(std::string_view name, uint64_t fileID);
    // The file ID the scan read, or 0 when none was kept.
    uint64_t scanFileID() const;

    // Keeps a split file ID whole when the parent pointer needs every bit.
    void setParentDirectory(DirectoryItem* parent) override;

protected:
    // Class bits of the flag word (a cloud file keeps 16 and 17).
    // Where the scan's file ID is (IDForm).
    static constexpr uint32_t IDFormShift = 18;
    static constexpr uint32_t IDFormMask = 7u << IDFormShift;
    static constexpr uint32_t SizeInBlocksBit = 1u << 21;
    static constexpr uint32_t SizeOutOfLineBit = 1u << 22;

    enum IDForm : uint32_t {
        NoID = 0,
        WholeIDInTail = 1, // 8 bytes at the end of the name area
        IDBesideTree = 2,  // in a table beside the tree
        SplitID = 3,       // low 16 bits beside the parent, the rest in the
                           // last (form - SplitID) bytes of the area: 0-4
    };
    static constexpr size_t kMaxSplitHighBytes = 4;
    IDForm idForm() const { return IDForm((loadFlags() & IDFormMask) >> IDFormShift); }

    size_t nameAreaTailSize() const override
    {
        const IDForm form = idForm();
        return form >= SplitID ? size_t(form - SplitID) : form == WholeIDInTail ? sizeof(uint64_t) : 0;
    }
    void releaseNameAreaTail() override;

private:
    uint64_t decodeSize(uint32_t word) const
    {
        if (!(word & (SizeInBlocksBit | SizeOutOfLineBit)))
            return classWord_;
        return word & SizeInBlocksBit ? uint64_t(classWord_) << 9 : outOfLineSize();
    }
    void setWideSize(uint64_t size);
    void forgetWideSize() noexcept;
    void forgetIDBesideTree() noexcept;
    // Moves a split ID to the table beside the tree.
    void moveIDBesideTree();
    uint64_t outOfLineSize() const;
};

} // namespace qv
