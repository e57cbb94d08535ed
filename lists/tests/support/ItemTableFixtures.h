#pragma once
// What the item list tests share: items of chosen sizes and colours, a
// delegate that logs every call, and a table with the summary's skin.

#include "engine/items/FileItem.h"
#include "lists/items/ItemTableView.h"

#include <memory>
#include <string>
#include <vector>

namespace qv::test {

Ref<FileItem> makeFile(const std::string& name, uint64_t size, RGBA color = RGBAMake(0x4C, 0x9F, 0xE8));
std::vector<Ref<Item>> makeFiles(size_t count, uint64_t sizeBase = 1000);
std::vector<Item*> raw(const std::vector<Ref<Item>>& items);
std::shared_ptr<ItemTableViewStyles> summaryTableStyles();

// Logs delegate calls as "select name", "select -", "click name key"...
class RecordingTableDelegate : public IItemTableViewDelegate {
public:
    std::vector<std::string> log;
    Item* lastDragged = nullptr;
    QPointF dragLocation;
    // Selects what the user points at, as the owners do.
    bool followSelection = true;
    ItemTableView* table = nullptr;

    void itemTableViewUserDidSelectItem(ItemTableView& table, Item* item, bool fromKeyboard) override;
    void itemTableViewUserDidCheckItem(ItemTableView&, Item* item) override { note("check", item); }
    void itemTableViewUserDidUncheckItem(ItemTableView&, Item* item) override { note("uncheck", item); }
    void itemTableViewUserDidClickItem(ItemTableView&, Item* item, bool fromKeyboard) override
    {
        note(fromKeyboard ? "keyclick" : "click", item);
    }
    void itemTableViewUserDidCommandClickItem(ItemTableView&, Item* item) override { note("commandclick", item); }
    void itemTableViewUserDidClickSelectionButton(ItemTableView&) override { log.push_back("button"); }
    void itemTableViewUserDidStartDraggingItem(ItemTableView&, Item* item, const QPointF& location,
                                               const QEvent*) override
    {
        lastDragged = item;
        dragLocation = location;
        note("drag", item);
    }
    void itemTableViewMouseDidFirstMove(ItemTableView&) override { log.push_back("firstmove"); }
    void itemTableViewRemoveAnimationDidFadeOut(ItemTableView&) override { log.push_back("fadedout"); }
    void itemTableViewRemoveAnimationDidHeal(ItemTableView&) override { log.push_back("healed"); }
    void itemTableViewInsertAnimationDidUnheal(ItemTableView&) override { log.push_back("unhealed"); }
    void itemTableViewInsertAnimationDidFadeIn(ItemTableView&) override { log.push_back("fadedin"); }
    void itemTableViewDidDisposeItem(ItemTableView&, Item* item) override { note("disposed", item); }
    void itemTableViewDidDisposeAllItems(ItemTableView&) override {}
    void itemTableViewWantsRefresh(ItemTableView&) override {}
    void itemTableViewDidChangeScollbarVisibility(ItemTableView&) override {}
    void itemTableViewDidScoll(ItemTableView&) override {}

    // The calls other than selections, refreshes and disposals.
    std::vector<std::string> actions() const;

private:
    void note(const std::string& call, Item* item);
};

} // namespace qv::test
