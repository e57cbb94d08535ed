/*
 * Supplies item table tests with file items of known name, size and colour, and turns the delegate
 * calls they provoke into lines of text. The makers return owning references, which raw lends out
 * as plain pointers.
 */
#include "lists/tests/support/ItemTableFixtures.h"

#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"

namespace qv::test {

Ref<FileItem> makeFile(const std::string& name, uint64_t size, RGBA color)
{
    auto item = makeRef<FileItem>();
    item->setName(name);
    item->setSizeInBytes(size);
    item->setColor(color);
    return item;
}

// Sizes descend with the index: makeFiles(3, 1000) gives "item 0" 3000 bytes, "item 1" 2000 and
// "item 2" 1000.
std::vector<Ref<Item>> makeFiles(size_t count, uint64_t sizeBase)
{
    std::vector<Ref<Item>> items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i)
        items.push_back(makeFile("item " + std::to_string(i), sizeBase * (count - i)));
    return items;
}

// The pointers are borrowed, so the references passed in must outlive the result.
std::vector<Item*> raw(const std::vector<Ref<Item>>& items)
{
    std::vector<Item*> result;
    for (const auto& item : items)
        result.push_back(item.get());
    return result;
}

std::shared_ptr<ItemTableViewStyles> summaryTableStyles()
{
    return ReportPageStylesShared()->summary()->itemTable();
}

void RecordingTableDelegate::itemTableViewUserDidSelectItem(ItemTableView& t, Item* item, bool fromKeyboard)
{
    note(fromKeyboard ? "keyselect" : "select", item);
    if (followSelection)
        t.selectItem(item);
}

void RecordingTableDelegate::note(const std::string& call, Item* item)
{
    log.push_back(call + " " + (item ? item->name() : std::string("-")));
}

std::vector<std::string> RecordingTableDelegate::actions() const
{
    std::vector<std::string> result;
    for (const auto& entry : log) {
        // rfind from position 0 tests for a prefix, so "keyselect a" stays in the result.
        if (entry.rfind("select ", 0) == 0 || entry.rfind("disposed ", 0) == 0)
            continue;
        result.push_back(entry);
    }
    return result;
}

} // namespace qv::test
