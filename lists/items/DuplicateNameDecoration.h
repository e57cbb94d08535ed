#pragma once
// Names shown in place of items' own names where several rows would read the
// same: the item, its row position and the name to show.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class Item;

class DuplicateNameDecoration {
public:
    struct Entry {
        Item* item = nullptr;
        uint64_t position = 0;
        std::string decoratedName;
    };
    void addItem(Item* item, uint64_t position, std::string decoratedName)
    {
        entries_.push_back({item, position, std::move(decoratedName)});
    }
    void enumerateItemsWithBlock(const std::function<void(Item*, uint64_t, const std::string&)>& block) const
    {
        for (const Entry& entry : entries_)
            block(entry.item, entry.position, entry.decoratedName);
    }

private:
    std::vector<Entry> entries_;
};

} // namespace qv
