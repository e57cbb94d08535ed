#pragma once
// Pseudo items that the chart and the list show beside files: free,
// available, hidden, purgeable, reserved (or other users'), unknown space,
// the volume's snapshots and the group of smaller items. Each is a directory
// with a size imposed from outside and a type; special items are unsortable,
// so they lead their directory. SpecialItemFactory makes them.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/items/FixedDirectoryItem.h"

namespace qv {

class SpecialItem : public FixedDirectoryItem {
public:
    explicit SpecialItem(SpecialType type = SpecialType::None) : specialType_(type) {}

    bool isSortable() const override { return false; }
    bool isSpecial() const override { return true; }
    bool isPackage() const override { return false; }
    bool isCollapsibleInSmallerItems() const override { return false; }

    SpecialType specialType() const override { return specialType_; }
    void setSpecialType(SpecialType type) override { specialType_ = type; }
    uint8_t iconType() const override { return iconType_; }
    void setIconType(uint8_t type) { iconType_ = type; }
    bool hidden() const override { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isSizeError() const override { return isSizeError_; }
    void setSizeError(bool error) override { isSizeError_ = error; }
    bool alwaysRestricted() const { return alwaysRestricted_; }
    void setAlwaysRestricted(bool restricted) { alwaysRestricted_ = restricted; }
    bool isRestricted() const override { return alwaysRestricted_; }
    std::optional<RGBA> textColor() const { return textColor_; }
    void setTextColor(std::optional<RGBA> color) { textColor_ = color; }
    // The text colour when set, else the item's colour made opaque.
    std::optional<RGBA> defaultTextColor() const override;

    // 1, except for the snapshots item and the group, which weigh as directories.
    uint64_t sizeInLinks() const override;
    uint64_t originalSizeInLinks() const override;
    // Only the snapshots item sorts its children; the others keep their order.
    void sortChildItemsBySizeRecursively() override;
    void sortChildItemsBySizeNonRecursively() override;
    void calculateSizeInBytes() override;
    void calculateSizeInBytesAndSortChildItems() override
    {
        calculateSizeInBytes();
        sortChildItemsBySizeNonRecursively();
    }
    void assertSizeInLinksRecursively(bool, bool) const override {}
    void acceptVisitor(ItemVisitorProtocol& visitor) override;

private:
    bool weighsAsDirectory() const
    {
        return specialType_ == SpecialType::Snapshots || specialType_ == SpecialType::SmallerItemsGroup;
    }

    SpecialType specialType_;
    uint8_t iconType_ = 0;
    bool hidden_ = false;
    bool isSizeError_ = false;
    bool alwaysRestricted_ = false;
    std::optional<RGBA> textColor_;
};

} // namespace qv
