#pragma once
// Folders of a cloud tree. A cloud folder is a package only when the service
// says so (setPackage): no name rule and no file-system test applies, so a
// folder named like a bundle stays a plain folder. The package bit is the
// directory's own package field (collapsed or not a package), so expanding
// and colouring work as for any directory. Services that address objects by
// identifier make CloudDirectoryIDItem; the trash, the storage of another
// service and the shared-with-me folder are CloudTaggedDirectoryItem.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/items/DirectoryItem.h"

namespace qv {

class CloudDirectoryItem : public DirectoryItem {
public:
    CloudDirectoryItem();

    bool isPackage() const override;
    void setPackage(bool package);
    std::string displayName() const override { return name(); }

    bool sharedWithMe() const override { return hasFlag(SharedWithMeBit); }
    void setSharedWithMe(bool shared) override { writeFlag(SharedWithMeBit, shared); }

protected:
    // Above the bits DirectoryItem keeps in the flag word's class half.
    static constexpr uint32_t SharedWithMeBit = 1u << 20;
};

class CloudDirectoryIDItem final : public CloudDirectoryItem {
public:
    explicit CloudDirectoryIDItem(std::string itemID = {}) : itemID_(std::move(itemID)) {}

    std::optional<std::string> itemID() const override { return itemID_; }
    void setItemID(std::string itemID) { itemID_ = std::move(itemID); }

private:
    std::string itemID_;
};

class CloudTaggedDirectoryItem final : public CloudDirectoryItem {
public:
    explicit CloudTaggedDirectoryItem(uint64_t tag = 0) : tag_(tag) {}

    uint64_t tag() const override { return tag_; }
    void setTag(uint64_t tag) override { tag_ = tag; }
    bool isSortable() const override { return true; }
    bool isCollapsibleInSmallerItems() const override { return true; }

private:
    uint64_t tag_;
};

} // namespace qv
