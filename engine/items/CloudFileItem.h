#pragma once
// Files of a cloud tree. A cloud object needs a few facts a disk file does
// not: its modification time as the service reports it, whether it is shared
// with the user and whether its content can be downloaded as it is. Services
// that address objects by identifier make CloudFileIDItem; an object the
// service presents in a place of its own (trash, storage of another service)
// is a CloudTaggedFileItem. Everything else treats them as files.
//
// The two flags live in the class bits of the flag word, so a cloud file is
// a file node plus one double.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/items/FileItem.h"

namespace qv {

class CloudFileItem : public FileItem {
public:
    CloudFileItem() = default;

    bool isPackage() const override { return false; }
    // The service's name as it stands: no local file-system lookup.
    std::string displayName() const override { return name(); }

    // Seconds since 1970 as the builder gives them; 0 when unknown.
    double modTime() const override { return modTime_; }
    void setModTime(double modTime) override { modTime_ = modTime; }
    bool sharedWithMe() const override { return hasFlag(SharedWithMeBit); }
    void setSharedWithMe(bool shared) override { writeFlag(SharedWithMeBit, shared); }
    bool downloadable() const { return hasFlag(DownloadableBit); }
    void setDownloadable(bool downloadable) { writeFlag(DownloadableBit, downloadable); }

protected:
    static constexpr uint32_t SharedWithMeBit = 1u << 16;
    static constexpr uint32_t DownloadableBit = 1u << 17;

private:
    double modTime_ = 0.0;
};

class CloudFileIDItem final : public CloudFileItem {
public:
    explicit CloudFileIDItem(std::string itemID = {}) : itemID_(std::move(itemID)) {}

    std::optional<std::string> itemID() const override { return itemID_; }
    void setItemID(std::string itemID) { itemID_ = std::move(itemID); }

private:
    std::string itemID_;
};

class CloudTaggedFileItem final : public CloudFileItem {
public:
    explicit CloudTaggedFileItem(uint64_t tag = 0) : tag_(tag) {}

    uint64_t tag() const override { return tag_; }
    void setTag(uint64_t tag) override { tag_ = tag; }
    bool isSortable() const override { return true; }
    bool isCollapsibleInSmallerItems() const override { return true; }

private:
    uint64_t tag_;
};

} // namespace qv
