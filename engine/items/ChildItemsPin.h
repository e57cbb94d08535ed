#pragma once
// Keeps the children of a directory alive while the pin lives, also those
// that leave the directory meanwhile (deleted, replaced by a rescan, handed
// to another folder): a list of a folder's million files holds plain
// pointers and one pin instead of a count on each child, items scattered in
// memory. Pins on one directory nest; the children that left are released
// when the last one goes.
//
// Any thread may pin and unpin; the directory's own changes tell the pin
// what leaves (DirectoryItem), at the cost of one flag test while unpinned.

#include <cstddef>
#include <span>

#include "engine/items/DirectoryItem.h"

namespace qv {

class ChildItemsPin {
public:
    ChildItemsPin() = default;
    explicit ChildItemsPin(DirectoryItem* directory);
    ~ChildItemsPin();
    ChildItemsPin(ChildItemsPin&& other) noexcept = default;
    ChildItemsPin& operator=(ChildItemsPin&& other) noexcept;
    ChildItemsPin(const ChildItemsPin&) = delete;
    ChildItemsPin& operator=(const ChildItemsPin&) = delete;

    DirectoryItem* directory() const { return directory_.get(); }
    explicit operator bool() const { return directory_ != nullptr; }

    // How many children that left `directory` its pins keep now.
    static std::size_t keptCount(const DirectoryItem* directory);

private:
    friend class DirectoryItem;
    // Children leaving a pinned directory: kept until its last pin goes.
    static void keep(const DirectoryItem* directory, std::span<const Ref<Item>> children);
    void unpin();

    Ref<DirectoryItem> directory_;
};

} // namespace qv
