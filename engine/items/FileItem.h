#pragma once
// A file of the scanned tree: one size, allocated or logical bytes as the
// scan chose. 48 bytes plus its name.

#include <cstdint>
#include <string>

#include "engine/items/Item.h"

namespace qv {

class FileItem : public Item {
public:
    FileItem() = default;

    // 0 for a secondary hard link or clone (another item counts the bytes).
    uint64_t sizeInBytes() const override { return isSecondaryLink() ? 0 : sizeInBytes_; }
    uint64_t originalSizeInBytes() const override { return sizeInBytes(); }
    void setSizeInBytes(uint64_t size) { sizeInBytes_ = size; }
    // The stored size whatever the link type (the item stream writes it).
    uint64_t rawSizeInBytes() const { return sizeInBytes_; }
    uint64_t originalSizeInLinks() const override { return 1; }

    void acceptVisitor(ItemVisitorProtocol& visitor) override;
    std::string debugTree(int indent) const override;

    // One shared empty file, made on first use (thread-safe).
    static FileItem* dummyItem();

private:
    uint64_t sizeInBytes_ = 0;
};

} // namespace qv
