#pragma once
// The model behind the item table: the items in display order, a row object
// for an item only while something needs one (the visible window, a running
// animation, the selection, a row state such as checked or a decorated name),
// layers only for the rows in the visible window (lent from the shared pool
// and given back when rows leave it), rows placed into a chain of groups that
// the removal and insertion animations split and merge, and the groups of the
// running animations so that the last removal can be cancelled.
//
// A folder of a hundred thousand files is listed by one item pointer per
// row (holding a count on its item, or none for a child of a folder the list
// has pinned); a row object is made when first asked for, placed by its
// index, and dropped again when it leaves the window holding nothing a fresh
// row would not have.

#include "engine/items/ChildItemsPin.h"
#include "lists/items/ITItemViewAnimations.h"
#include "lists/items/ITRowItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

class DuplicateNameDecoration;
class ITItemList;
class ITNameNeighbours;

class IITItemListDelegate : public virtual Trackable {
public:
    virtual void itemListRemoveAnimationDidFadeOut(ITItemList& list) = 0;
    virtual void itemListRemoveAnimationDidHeal(ITItemList& list) = 0;
    virtual void itemListInsertAnimationDidUnheal(ITItemList& list) = 0;
    virtual void itemListInsertAnimationDidFadeIn(ITItemList& list) = 0;
    virtual void itemListDidDisposeItem(ITItemList& list, Item* item) = 0;
    virtual void itemListDidDisposeAllItems(ITItemList& list) = 0;
    virtual void itemListWantsRefresh(ITItemList& list) = 0;

protected:
    ~IITItemListDelegate() = default;
};

// Runs of consecutive row indexes of `items`: `indexOf(item, position,
// expected)` answers an item's row (NotFound skips it). Never empty: the last
// run is always appended, (0, 0) when no item was found.
std::vector<ITRange> ItemRunsToRanges(std::span<Item* const> items,
                                      const std::function<uint64_t(Item*, size_t, uint64_t)>& indexOf);

class ITItemList : public IITItemViewAnimationGroupDelegate {
public:
    static constexpr uint64_t NotFound = ITRange::NotFound;

    ITItemList(ITContext* context, LayerPtr itemsLayer, std::shared_ptr<ITItemLayerPool> itemLayerPool,
               IITItemListDelegate* delegate);
    ~ITItemList();
    ITItemList(const ITItemList&) = delete;
    ITItemList& operator=(const ITItemList&) = delete;

    ITItemViewPtr factoryItemViewWithItem(Item* item) const;
    uint64_t itemViewsTotalCount() const { return m_items.size(); }
    // The row at `index` (below the count), made now when it has none.
    ITItemViewPtr itemViewAtIndex(uint64_t index) const;
    // The row at `index` only when it exists; never makes one.
    ITItemViewPtr madeItemViewAtIndex(uint64_t index) const;
    // Every row object the list holds now, in display order.
    std::vector<ITItemViewPtr> madeItemViews() const;
    Item* itemAtIndex(uint64_t index) const { return m_items[index].get(); }
    std::vector<Item*> items() const;
    // Neither transient nor a separator, answered without making a row.
    bool isSelectableAtIndex(uint64_t index) const;
    const std::vector<ITItemViewPtr>& refreshableItemViews() const { return m_visibleItemViews; }
    uint64_t visibleItemViewsFirstIndex() const { return m_visibleItemViewsFirstIndex; }
    bool isErrorMode() const { return m_isErrorMode; }
    void setErrorMode(bool errorMode);
    bool updating() const { return _updating; }
    void setUpdating(bool updating) { _updating = updating; }
    const ITItemGroupPtr& rootGroup() const { return m_rootGroup; }

    ITItemViewPtr itemViewForItem(const Item* item, uint64_t* outIndex = nullptr) const;
    uint64_t indexOfItem(const Item* item, uint64_t searchFromIndex) const;
    ITRange limitRange(const ITRange& range) const;

    void stylesDidChange();
    void widthDidChange();

    ITRange visibleWindowRange() const { return m_visibleWindowRange; }
    void setVisibleWindowRange(const ITRange& window);
    ITRange itemRangeFromWindowRange(const ITRange& window) const;
    // The list holds every row's item: rows in `pinnedRows` show children of
    // `pin`'s directory, which the pin keeps (ChildItemsPin), and the list
    // takes a reference to each other row's item.
    void rebuildFullWithItems(std::span<Item* const> items, const DuplicateNameDecoration* decoration,
                              ChildItemsPin pin = {}, ITRange pinnedRows = {0, 0});
    void rebuildPartialWithItems(std::span<Item* const> items, const DuplicateNameDecoration* decoration,
                                 ChildItemsPin pin = {}, ITRange pinnedRows = {0, 0});
    void decorateItemNames(const DuplicateNameDecoration* decoration);
    // What `name` shares with the other rows' shown names (ITNameNeighbours).
    SharedNameParts sharedNameParts(const std::string& name) const;
    void removeSortedItems(std::span<Item* const> items);
    void insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes);
    bool canCancelLastRemove() const { return m_canCancelLastRemove; }
    void cancelLastRemove();
    void trimAnimationsByIndex(uint64_t index);
    void splitInsertAnimationAtItemIndex(uint64_t index);

    void updateItemViewPositionsStartingFromIndex(uint64_t index);
    void insertItemViewAtIndex(ITItemViewPtr itemView, uint64_t index);
    void removeItemViewAtIndex(uint64_t index);

    // The row on screen at `point` (list coordinates), by where rows are
    // drawn now (presentation values), and its index.
    ITItemViewPtr itemViewAtPoint(const QPointF& point, bool isScrollbarVisible, uint64_t* outIndex) const;
    // Location NotFound means all rows.
    std::vector<Item*> nonTransientItemsInRange(const ITRange& range) const;
    void refreshItem(const Item* item);
    double calculateFullHeight() const;
    bool isAnimating() const { return !m_removeAnimationGroups.empty() || !m_insertAnimationGroups.empty(); }

    void removeAnimationGroupDidFadeOut(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation) override;
    void removeAnimationGroupDidHeal(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation) override;
    void insertAnimationGroupDidUnheal(ITItemViewInsertAnimationGroup& group, bool isLastAnimation,
                                       bool fadeOnly) override;
    void insertAnimationGroupDidFadeIn(ITItemViewInsertAnimationGroup& group, bool isLastAnimation) override;

private:
    double rowHeight() const;
    double itemsLayerWidth() const;
    void disposeRealisedRow(ITItemViewProtocol& row);
    // Appends rows [from, end) of `items`, held or pinned by `pinnedRows`.
    void appendRows(std::span<Item* const> items, uint64_t from, ChildItemsPin pin, ITRange pinnedRows);
    // Forgets the row at `index` when only the list holds it and it has
    // nothing of its own; a row made again for it looks the same.
    void dropPlainRowAtIndex(uint64_t index);
    void dropRemoveGroup(ITItemViewRemoveAnimationGroup* group);
    void dropInsertGroup(ITItemViewInsertAnimationGroup* group);

    WeakPtr<ITContext> _context;
    LayerPtr m_itemsLayer;
    std::shared_ptr<ITItemLayerPool> m_itemLayerPool;
    // The rows that exist, by index, made on demand (see itemViewAtIndex),
    // hence mutable. Few: the window, animations, rows with a state.
    struct MadeRow {
        uint64_t index;
        ITItemViewPtr row;
    };
    using MadeRows = std::vector<MadeRow>;
    MadeRows::iterator madeRowAtOrAfter(uint64_t index) const;
    MadeRow* madeRowAt(uint64_t index) const;
    // Rows at or after `index` move by `delta` places.
    void shiftMadeRows(uint64_t index, int64_t delta);

    // The pins that keep rows' items (at most one per directory), dropped
    // at a full rebuild.
    std::vector<ChildItemsPin> m_pins;
    // The items in display order.
    std::vector<ITRowItem> m_items;
    mutable MadeRows m_madeRows;
    // The rows' names for keeping cut names apart, made when first asked for
    // and dropped whenever rows or names change.
    mutable std::unique_ptr<ITNameNeighbours> m_nameNeighbours;
    uint64_t m_visibleItemViewsFirstIndex = 0;
    std::vector<ITItemViewPtr> m_visibleItemViews;
    ITRange m_visibleWindowRange;
    ITItemGroupPtr m_rootGroup;
    std::vector<std::shared_ptr<ITItemViewRemoveAnimationGroup>> m_removeAnimationGroups;
    std::vector<std::shared_ptr<ITItemViewInsertAnimationGroup>> m_insertAnimationGroups;
    bool m_canCancelLastRemove = false;
    WeakPtr<IITItemListDelegate> m_delegate;
    bool m_isErrorMode = false;
    bool _updating = false;
};

} // namespace qv
