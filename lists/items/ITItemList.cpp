/*
 * Holds the list's items and makes row views for them on demand, lending layers just to the rows
 * in the visible window. Three records have to agree on indexes: the items, the made rows sorted
 * by index, and the run of visible rows with its first index; insertItemViewAtIndex and
 * removeItemViewAtIndex change them together. Sorted insertions and removals also start animations
 * on the group chain under the root group, and ghost rows live on in the removal animations.
 * Nearly every change ends in setVisibleWindowRange, which settles which rows have layers and
 * which group holds them.
 */
#include "lists/items/ITItemList.h"

#include "engine/items/FileItem.h"
#include "engine/items/XString.h"
#include "lists/items/DuplicateNameDecoration.h"
#include "lists/items/ITNameNeighbours.h"
#include "lists/items/ITItemView.h"
#include "lists/items/ITSelection.h"
#include "platform/layers/Transaction.h"
#include "uikit/styles/ItemTableViewStyles.h"

#include <algorithm>

namespace qv {

// Joins neighbouring indexes into ranges, in the order of the items. indexOf is given the index
// that would extend the current run, which a search can start from. Indexes 1, 2 and 4 become {1,
// 2} and {4, 1}; items answered with NotFound are skipped without ending the run.
std::vector<ITRange> ItemRunsToRanges(std::span<Item* const> items,
                                      const std::function<uint64_t(Item*, size_t, uint64_t)>& indexOf)
{
    std::vector<ITRange> runs;
    ITRange run;
    bool started = false;
    for (size_t position = 0; position < items.size(); ++position) {
        const uint64_t index = indexOf(items[position], position, started ? run.end() : 0);
        if (index == ITRange::NotFound)
            continue;
        if (!started) {
            run = {index, 1};
            started = true;
        } else if (index == run.end()) {
            ++run.length;
        } else {
            runs.push_back(run);
            run = {index, 1};
        }
    }
    // Pushed even when nothing was found, so the result has at least one range, then the empty {0,
    // 0}, and callers can use front().
    runs.push_back(run);
    return runs;
}

ITItemList::ITItemList(ITContext* context, LayerPtr itemsLayer, std::shared_ptr<ITItemLayerPool> itemLayerPool,
                       IITItemListDelegate* delegate)
    : _context(context), m_itemsLayer(std::move(itemsLayer)), m_itemLayerPool(std::move(itemLayerPool)),
      m_delegate(delegate)
{
    m_rootGroup = std::make_shared<ITItemGroup>(context, m_itemsLayer->contentsScale());
    m_rootGroup->addToSuperlayer(*m_itemsLayer);
}

ITItemList::~ITItemList()
{
    // Cleared first, so that nothing the teardown below sets off is reported to the owner.
    m_delegate.reset();
    for (auto it = m_removeAnimationGroups.rbegin(); it != m_removeAnimationGroups.rend(); ++it)
        (*it)->removeAllAnimations();
    for (auto it = m_insertAnimationGroups.rbegin(); it != m_insertAnimationGroups.rend(); ++it)
        (*it)->removeAllAnimations();
    for (const auto& row : m_visibleItemViews)
        disposeRealisedRow(*row);
    m_rootGroup->reset();
    m_rootGroup->removeFromSuperlayer();
}

double ITItemList::rowHeight() const
{
    ITContext* context = _context.get();
    return context && context->styles() ? context->styles()->rowHeight() : 0.0;
}

double ITItemList::itemsLayerWidth() const
{
    return m_itemsLayer->frame().width();
}

ITItemViewPtr ITItemList::factoryItemViewWithItem(Item* item) const
{
    // The shared dummy item stands for a separator, so it may occur in a list more than once;
    // comparing the pointer is enough to tell it.
    if (item == FileItem::dummyItem())
        return std::make_shared<ITSeparatorItemView>(_context.get(), item);
    return std::make_shared<ITItemView>(_context.get(), item);
}

void ITItemList::setErrorMode(bool errorMode)
{
    if (m_isErrorMode == errorMode)
        return;
    m_isErrorMode = errorMode;
    // Rows outside the window have no layer to redraw, so they are left alone.
    for (const auto& row : m_visibleItemViews) {
        row->setModelChanged();
        row->redrawIfModelChanged();
    }
}

// A binary search, which relies on m_madeRows being sorted by index. With rows made for 2, 5 and
// 9, index 5 finds the entry for 5, and index 6 the one for 9, which is also where a new entry for
// 6 belongs.
ITItemList::MadeRows::iterator ITItemList::madeRowAtOrAfter(uint64_t index) const
{
    return std::lower_bound(m_madeRows.begin(), m_madeRows.end(), index,
                            [](const MadeRow& made, uint64_t i) { return made.index < i; });
}

// Points into m_madeRows, so it must not be kept across an insertion or removal there.
ITItemList::MadeRow* ITItemList::madeRowAt(uint64_t index) const
{
    const auto it = madeRowAtOrAfter(index);
    return it != m_madeRows.end() && it->index == index ? &*it : nullptr;
}

// Renumbers the made rows from index on. They move by the same amount, so the order among them
// holds, but a negative delta needs the entry just before to be out of the way.
void ITItemList::shiftMadeRows(uint64_t index, int64_t delta)
{
    for (auto it = madeRowAtOrAfter(index); it != m_madeRows.end(); ++it)
        it->index = static_cast<uint64_t>(static_cast<int64_t>(it->index) + delta);
}

// Gives the row at an index, making and recording it when there is none yet; the same view then
// comes back until it is dropped. The index must be below the item count, which isn't checked
// here.
ITItemViewPtr ITItemList::itemViewAtIndex(uint64_t index) const
{
    const auto it = madeRowAtOrAfter(index);
    if (it != m_madeRows.end() && it->index == index)
        return it->row;
    ITItemViewPtr row = factoryItemViewWithItem(m_items[index].get());
    row->setFrameWidth(itemsLayerWidth());
    row->setFrameOriginYByIndex(static_cast<double>(index));
    // The search result doubles as the insertion point, which keeps the made rows sorted.
    m_madeRows.insert(it, MadeRow{index, row});
    return row;
}

// Unlike itemViewAtIndex this makes nothing, so null means that no row exists yet.
ITItemViewPtr ITItemList::madeItemViewAtIndex(uint64_t index) const
{
    const MadeRow* made = madeRowAt(index);
    return made ? made->row : nullptr;
}

std::vector<ITItemViewPtr> ITItemList::madeItemViews() const
{
    std::vector<ITItemViewPtr> rows;
    rows.reserve(m_madeRows.size());
    for (const MadeRow& made : m_madeRows)
        rows.push_back(made.row);
    return rows;
}

std::vector<Item*> ITItemList::items() const
{
    std::vector<Item*> items;
    items.reserve(m_items.size());
    for (const ITRowItem& item : m_items)
        items.push_back(item.get());
    return items;
}

// Answers without making a row, so asking about many indexes stays cheap. The index has to be
// within the list.
bool ITItemList::isSelectableAtIndex(uint64_t index) const
{
    const MadeRow* made = madeRowAt(index);
    // A row not made yet has never been dimmed or animated.
    if (!made)
        return m_items[index].get() != FileItem::dummyItem();
    return !made->row->isTransient() && !made->row->isSeparator();
}

// A linear search from the top, and a hit makes the row if need be; outIndex is set to NotFound on
// a miss.
ITItemViewPtr ITItemList::itemViewForItem(const Item* item, uint64_t* outIndex) const
{
    const uint64_t index = indexOfItem(item, 0);
    if (outIndex)
        *outIndex = index;
    return index == NotFound ? nullptr : itemViewAtIndex(index);
}

uint64_t ITItemList::indexOfItem(const Item* item, uint64_t searchFromIndex) const
{
    for (uint64_t i = searchFromIndex; i < m_items.size(); ++i) {
        if (m_items[i].get() == item)
            return i;
    }
    return NotFound;
}

// Cuts a range to the list without adding location and length, which could overflow. With 10 rows
// {8, 5} becomes {8, 2}, and {10, 1} becomes {0, 0}; the changed location tells callers that the
// range lay outside.
ITRange ITItemList::limitRange(const ITRange& range) const
{
    const uint64_t count = m_items.size();
    if (range.location >= count)
        return {0, 0};
    if (range.length <= count - range.location)
        return range;
    return {range.location, count - range.location};
}

void ITItemList::stylesDidChange()
{
    // A copy: a redraw may lead the selection to ask for rows.
    for (const ITItemViewPtr& row : madeItemViews())
        row->redraw();
}

void ITItemList::widthDidChange()
{
    const double width = m_itemsLayer->bounds().width();
    for (const ITItemViewPtr& row : madeItemViews())
        row->setFrameWidth(width);
}

// Turns a window counted in row positions on screen into item indexes, as ghost rows still take up
// space but are no longer items. For a window {10, 5} and 3 ghosts from index 6, the location goes
// back by 3 and the length grows by 3, giving {7, 8}. Inserted rows starting at or before the
// window's end lengthen it further, so the rows they push away keep their layers.
ITRange ITItemList::itemRangeFromWindowRange(const ITRange& window) const
{
    uint64_t location = window.location;
    uint64_t length = window.length;
    for (const auto& group : m_removeAnimationGroups) {
        for (const auto& animation : group->animations()) {
            const uint64_t first = animation->firstRemovedItemIndex();
            const uint64_t count = animation->removedItemViews().size();
            if (first != NotFound && count > 0 && location > first) {
                // The smaller value counts when the window starts among the ghosts: location 7
                // with ghosts from 6 goes back by 1, not by 3.
                const uint64_t d = std::min(location - first, count);
                location -= d;
                length += d;
            }
        }
    }
    for (const auto& group : m_insertAnimationGroups) {
        for (const auto& animation : group->animations()) {
            const uint64_t first = animation->firstInsertedItemIndex();
            const uint64_t count = animation->insertedItemViews().size();
            if (first != NotFound && count > 0 && location + length >= first)
                length += count;
        }
    }
    return limitRange({location, length});
}

// Takes the layer out of the tree before the pool gets it; a spare layer left in a group would go
// on showing the old row.
void ITItemList::disposeRealisedRow(ITItemViewProtocol& row)
{
    ITItemGroup::popItemLayer(row.layer());
    m_itemLayerPool->disposeLayerOfItemView(row);
}

void ITItemList::dropPlainRowAtIndex(uint64_t index)
{
    const auto it = madeRowAtOrAfter(index);
    if (it == m_madeRows.end() || it->index != index)
        return;
    // Anyone else holding the row (the selection, an animation, a refresh
    // under way) relies on its identity.
    const ITItemViewPtr& row = it->row;
    // A count of 1 means that m_madeRows has the sole hold. A row with a layer is on screen, and
    // one that isn't plain has state that a fresh row would lack.
    if (row.use_count() == 1 && !row->layer() && row->isPlain())
        m_madeRows.erase(it);
}

// Brings layers in line with the window: rows that left give theirs back, rows inside get one and
// go into the right group, and then the animations do the same for their own rows. Calling it
// again with the same window is how other methods here apply a change of items or groups.
void ITItemList::setVisibleWindowRange(const ITRange& window)
{
    if (_updating)
        return;
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        m_visibleWindowRange = window;
        const ITRange range = limitRange(itemRangeFromWindowRange(window));
        const uint64_t oldFirst = m_visibleItemViewsFirstIndex;
        // The old rows are kept aside until the new ones are in place, so that their layers can be
        // compared and given back.
        std::vector<ITItemViewPtr> old = std::move(m_visibleItemViews);
        m_visibleItemViews.clear();
        // Tells whether a row still belongs to the new window, perhaps at another index; such a
        // row must keep its layer.
        const auto isNewRow = [&](const ITItemViewProtocol* row) {
            for (auto it = madeRowAtOrAfter(range.location); it != m_madeRows.end() && it->index < range.end(); ++it) {
                if (it->row.get() == row)
                    return true;
            }
            return false;
        };
        // Rows that left the window give their layers back (each once); the
        // realised rows stand at their indexes, kept so by every insertion
        // and removal.
        std::vector<uint64_t> left;
        // Layers are returned before the loop below asks for new ones, so a scroll by a few rows
        // reuses them.
        for (size_t k = 0; k < old.size(); ++k) {
            if (!range.contains(oldFirst + k)) {
                disposeRealisedRow(*old[k]);
                left.push_back(oldFirst + k);
            }
        }
        ITSelection* selection = _context.get() ? _context->selection() : nullptr;
        m_visibleItemViews.reserve(range.length);
        for (uint64_t i = range.location; i < range.end(); ++i) {
            const ITItemViewPtr row = itemViewAtIndex(i);
            if (i >= oldFirst && i - oldFirst < old.size()) {
                const ITItemViewPtr& previous = old[i - oldFirst];
                // After a rebuild a different row can stand at the same index. The former one is
                // no longer reachable through m_madeRows, so its layer has to be given back here.
                if (previous != row && !isNewRow(previous.get()))
                    disposeRealisedRow(*previous);
            }
            // Looked up for each row even if it already has a layer, because a split or merge may
            // have changed the group it belongs to.
            ITItemGroup* group = m_rootGroup->deepestGroupByItemIndex(i);
            const bool given = m_itemLayerPool->allocateLayerForItemView(*row);
            if (group)
                group->pushItemLayer(row->layer());
            // Only a row that has just received its layer needs this; one that kept it still shows
            // the selection's text.
            if (given && selection && selection->itemView() == row)
                selection->refreshText();
            m_visibleItemViews.push_back(row);
        }
        m_visibleItemViewsFirstIndex = range.location;
        // Lets go of the old rows first: with this vector still holding them their use count would
        // be above 1 and dropPlainRowAtIndex would keep them.
        old.clear();
        for (uint64_t index : left)
            dropPlainRowAtIndex(index);
        for (const auto& group : m_removeAnimationGroups)
            for (const auto& animation : group->animations())
                animation->updateRemovedItemsLayersForVisibleItemRange(window);
        for (const auto& group : m_insertAnimationGroups)
            for (const auto& animation : group->animations())
                animation->updateInsertedItemsLayersForVisibleItemRange(window);
    }
    // Called after the transaction has closed, so whatever the delegate changes isn't part of it.
    if (auto* d = m_delegate.get())
        d->itemListWantsRefresh(*this);
}

// Replaces the whole list and ends running animations without healing them. The views in
// m_visibleItemViews are left in place on purpose: setVisibleWindowRange needs them to find the
// old layers and return them to the pool.
void ITItemList::rebuildFullWithItems(std::span<Item* const> items, const DuplicateNameDecoration* decoration,
                                      ChildItemsPin pin, ITRange pinnedRows)
{
    m_rootGroup->reset();
    for (auto it = m_removeAnimationGroups.rbegin(); it != m_removeAnimationGroups.rend(); ++it)
        (*it)->removeAllAnimations();
    m_removeAnimationGroups.clear();
    for (auto it = m_insertAnimationGroups.rbegin(); it != m_insertAnimationGroups.rend(); ++it)
        (*it)->removeAllAnimations();
    m_insertAnimationGroups.clear();
    m_canCancelLastRemove = false;

    // Rows come when the window or anyone else asks for them, placed by
    // their index then.
    // The old list's memory serves the new one, also when it is larger: fresh
    // memory is paid for page by page on first touch, a page per 512 rows,
    // and a list goes back and forth between a folder and its parent.
    m_madeRows.clear();
    m_items.clear();
    m_nameNeighbours.reset();
    std::vector<ChildItemsPin> oldPins;
    // The old pins are held until the new rows are in place, so items common to both lists don't
    // lose their last hold in between. m_pins itself starts empty, as appendRows looks there for a
    // pin of the same directory.
    oldPins.swap(m_pins);
    appendRows(items, 0, std::move(pin), pinnedRows);
    oldPins.clear();
    decorateItemNames(decoration);
    // The root group's range was emptied by its reset above, so it grows from {0, 0} to the new
    // item count.
    m_rootGroup->insertItemRange({0, m_items.size()}, nullptr);
    setVisibleWindowRange(m_visibleWindowRange);
    if (auto* d = m_delegate.get())
        d->itemListDidDisposeAllItems(*this);
}

// Keeps the rows up to the first difference and replaces the rest, without animation. From A B C D
// to A B X the first two stay, D and C are removed, and X is appended.
void ITItemList::rebuildPartialWithItems(std::span<Item* const> items, const DuplicateNameDecoration* decoration,
                                         ChildItemsPin pin, ITRange pinnedRows)
{
    // Only the common prefix is kept: a row that differs ends it, even when a
    // later row happens to match again (it would stand at a wrong place).
    uint64_t keep = 0;
    const uint64_t common = std::min<uint64_t>(m_items.size(), items.size());
    while (keep < common && m_items[keep].get() == items[keep])
        ++keep;

    // Works from the end, so no remaining row has to be renumbered.
    while (m_items.size() > keep) {
        const uint64_t last = m_items.size() - 1;
        // A hold of its own, as the list's reference goes away within this pass while the delegate
        // is told about the item. The row is fetched beforehand too, since removal erases its
        // entry.
        const Ref<Item> item = m_items[last].get();
        const ITItemViewPtr row = madeItemViewAtIndex(last);
        if (auto* d = m_delegate.get())
            d->itemListDidDisposeItem(*this, item.get());
        removeItemViewAtIndex(last);
        // A dropped row must not leave its layer behind in the tree.
        if (row && row->layer())
            disposeRealisedRow(*row);
    }
    decorateItemNames(decoration);

    const ITRange root = m_rootGroup->itemRange();
    const uint64_t oldTail = root.end() > keep ? root.end() - keep : 0;
    const uint64_t newTail = items.size() - keep;
    // Only the difference between the tails is taken from or added to the group ranges. With 2
    // rows kept, 4 before and 3 now, the tails are 2 and 1, so {3, 1} is removed and nothing
    // inserted; groups over the shared part keep their place.
    const uint64_t shared = std::min(oldTail, newTail);
    if (oldTail > shared)
        m_rootGroup->removeItemRange({keep + shared, oldTail - shared});
    m_rootGroup->insertItemRange({keep + shared, newTail - shared}, nullptr);
    trimAnimationsByIndex(keep);

    appendRows(items, keep, std::move(pin), pinnedRows);
    setVisibleWindowRange(m_visibleWindowRange);
}

// Adds the items from index from on. Rows within pinnedRows rely on the pin to keep their items
// alive, while the others take a reference each; without a pin the range is emptied, so that every
// new row takes one.
void ITItemList::appendRows(std::span<Item* const> items, uint64_t from, ChildItemsPin pin, ITRange pinnedRows)
{
    if (!pin)
        pinnedRows = {0, 0};
    m_nameNeighbours.reset();
    // The new total, as items also contains the rows already kept before from.
    m_items.reserve(items.size());
    for (uint64_t i = from; i < items.size(); ++i) {
        if (pinnedRows.contains(i)) {
            m_items.push_back(ITRowItem::pinned(items[i]));
            continue;
        }
        // Each reference counts on its item, and items lie scattered: the
        // next ones are asked for early.
        if (i + 16 < items.size())
            __builtin_prefetch(items[i + 16], 1);
        m_items.push_back(ITRowItem::held(items[i]));
    }
    // The pin is stored only if it covers an added row, and one per directory will do. Pinned rows
    // up to 30 with from at 40, for instance, need no new pin.
    if (pin && pinnedRows.end() > from) {
        const bool pinned = std::any_of(m_pins.begin(), m_pins.end(), [&](const ChildItemsPin& held) {
            return held.directory() == pin.directory();
        });
        if (!pinned)
            m_pins.push_back(std::move(pin));
    }
}

// Makes the row for each decorated position, even off screen, because the shown name is kept in
// the row and not in the item. Positions past the end of the list are skipped.
void ITItemList::decorateItemNames(const DuplicateNameDecoration* decoration)
{
    if (!decoration)
        return;
    m_nameNeighbours.reset();
    decoration->enumerateItemsWithBlock([this](Item*, uint64_t position, const std::string& name) {
        if (position < m_items.size())
            itemViewAtIndex(position)->setName(name);
    });
}

// Built on the first request and kept until the rows or their decoration change, since collecting
// the names walks the whole list. Made rows give the name they show; for the others it comes from
// the item, so no rows are made just for this.
SharedNameParts ITItemList::sharedNameParts(const std::string& name) const
{
    if (!m_nameNeighbours) {
        std::vector<std::string> names;
        names.reserve(m_items.size());
        for (uint64_t index = 0; index < m_items.size(); ++index) {
            if (const ITItemViewPtr row = madeItemViewAtIndex(index))
                names.push_back(row->name());
            else if (Item* item = m_items[index].get())
                names.push_back(StringRemovingLineBreaks(item->displayName()));
        }
        m_nameNeighbours = std::make_unique<ITNameNeighbours>(std::move(names));
    }
    return m_nameNeighbours->sharedParts(name);
}

// Expects the items in list order, as each search starts after the run found so far; an item lying
// before that point isn't found and stays. The animations start while the rows are still in the
// list, then the rows are removed, and positions are set last.
void ITItemList::removeSortedItems(std::span<Item* const> items)
{
    if (items.empty())
        return;
    const auto runs = ItemRunsToRanges(items, [this](Item* item, size_t, uint64_t expected) {
        return indexOfItem(item, expected);
    });
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    auto group = std::make_shared<ITItemViewRemoveAnimationGroup>(this);
    // From the last run to the first, so handling one run doesn't shift the indexes of those still
    // to come. The removal loop below goes backwards for the same reason.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const ITRange rows = limitRange(*run);
        if (rows.length == 0 || rows.location != run->location)
            continue;
        ITItemViewArray removed;
        removed.reserve(rows.length);
        // Makes rows that were not made yet, as the animation needs a view for each removed item.
        for (uint64_t i = rows.location; i < rows.end(); ++i)
            removed.push_back(itemViewAtIndex(i));
        auto animation = std::make_shared<ITItemViewRemoveAnimation>(m_rootGroup, m_itemLayerPool, group.get());
        group->addAnimation(animation);
        animation->startAnimationWithRemovedItemViews(std::move(removed), rows.location);
    }
    if (!group->isEmpty()) {
        m_removeAnimationGroups.push_back(group);
        // The newest group is the one that cancelLastRemove can bring back, until it has healed or
        // is trimmed away.
        m_canCancelLastRemove = true;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const ITRange rows = limitRange(*run);
        if (rows.location != run->location)
            continue;
        for (uint64_t i = rows.end(); i > rows.location; --i)
            removeItemViewAtIndex(i - 1);
    }
    // The first run has the lowest index, so all rows that moved up are covered. Its length is 0
    // when none of the items was found.
    if (runs.front().length > 0)
        updateItemViewPositionsStartingFromIndex(runs.front().location);
    for (const auto& g : m_removeAnimationGroups)
        for (const auto& animation : g->animations())
            animation->updateRemovedItemsPositions();
    setVisibleWindowRange(m_visibleWindowRange);
}

// The indexes are positions in the finished list and must ascend. Inserting X and Y at 1 and 3
// into A B C gives A X B C and then A X B Y C. Nothing happens if there are fewer indexes than
// items.
void ITItemList::insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes)
{
    if (items.empty() || indexes.size() < items.size())
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const auto runs =
        ItemRunsToRanges(items, [indexes](Item*, size_t position, uint64_t) { return indexes[position]; });
    const double width = itemsLayerWidth();
    size_t next = 0;
    for (const ITRange& run : runs) {
        for (uint64_t index = run.location; index < run.end() && next < items.size(); ++index) {
            // The item is used up even if its index turns out to lie past the end, so that later
            // items stay matched with their own indexes.
            Item* item = items[next++];
            if (index <= m_items.size()) {
                ITItemViewPtr row = factoryItemViewWithItem(item);
                row->setFrameWidth(width);
                insertItemViewAtIndex(std::move(row), index);
            }
        }
    }
    // Rows are placed before the animations start, so these see the final positions.
    if (!runs.empty())
        updateItemViewPositionsStartingFromIndex(runs.front().location);
    auto group = std::make_shared<ITItemViewInsertAnimationGroup>(this);
    for (const ITRange& run : runs) {
        const ITRange rows = limitRange(run);
        if (rows.length == 0 || rows.location != run.location)
            continue;
        // A run landing inside rows that are still being inserted cuts that older animation in two
        // around it.
        splitInsertAnimationAtItemIndex(rows.location);
        ITItemViewArray inserted;
        inserted.reserve(rows.length);
        for (uint64_t i = rows.location; i < rows.end(); ++i)
            inserted.push_back(itemViewAtIndex(i));
        auto animation = std::make_shared<ITItemViewInsertAnimation>(m_rootGroup, m_itemLayerPool, group.get());
        group->addAnimation(animation);
        animation->startAnimationWithInsertedItemViews(std::move(inserted), rows.location);
    }
    if (!group->isEmpty())
        m_insertAnimationGroups.push_back(group);
    for (const auto& g : m_removeAnimationGroups)
        for (const auto& animation : g->animations())
            animation->updateRemovedItemsPositions();
    setVisibleWindowRange(m_visibleWindowRange);
}

void ITItemList::splitInsertAnimationAtItemIndex(uint64_t index)
{
    for (const auto& group : m_insertAnimationGroups) {
        // A copy, because inserting the split-off part changes the group's own list.
        const auto animations = group->animations();
        for (size_t k = 0; k < animations.size(); ++k) {
            if (auto split = animations[k]->splitAtIndex(index)) {
                // Goes right behind the animation it came from, and the search ends there, as one
                // cut is made per call.
                group->insertAnimation(std::move(split), k + 1);
                return;
            }
        }
    }
}

// Turns the newest removal round: its ghost rows return to the list as the same views, and an
// insertion animation goes on from the state in which each removal was stopped. The flag is
// cleared first, so a second call does nothing until rows are removed again.
void ITItemList::cancelLastRemove()
{
    if (!m_canCancelLastRemove)
        return;
    m_canCancelLastRemove = false;
    if (m_removeAnimationGroups.empty())
        return;
    auto removeGroup = m_removeAnimationGroups.back();
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    auto insertGroup = std::make_shared<ITItemViewInsertAnimationGroup>(this);
    m_insertAnimationGroups.push_back(insertGroup);
    std::vector<ITItemViewAnimationMemento> mementos;
    std::vector<std::shared_ptr<ITItemViewInsertAnimation>> animations;
    uint64_t smallest = NotFound;
    for (const auto& animation : removeGroup->animations()) {
        // An animation that has left its group or is in phase 0 has nothing to turn round.
        if (!animation->group() || animation->animationPhase() == 0)
            continue;
        const uint64_t first = animation->firstRemovedItemIndex();
        const auto& rows = animation->removedItemViews();
        for (size_t k = 0; k < rows.size(); ++k) {
            if (first + k <= m_items.size())
                insertItemViewAtIndex(rows[k], first + k);
        }
        smallest = std::min(smallest, first);
        // The state is saved after the rows are back in the list; the insertion begins from it
        // further down, once the removal group is gone.
        mementos.push_back(animation->stopAnimationAndSaveToMemento());
        auto insertion = std::make_shared<ITItemViewInsertAnimation>(m_rootGroup, m_itemLayerPool, insertGroup.get());
        insertGroup->addAnimation(insertion);
        animations.push_back(insertion);
    }
    removeGroup->removeAllAnimations();
    std::erase(m_removeAnimationGroups, removeGroup);
    for (size_t k = 0; k < animations.size(); ++k)
        animations[k]->startAnimationWithMemento(mementos[k]);
    // Nothing was turned round, so the group added above is taken out again.
    if (insertGroup->isEmpty())
        std::erase(m_insertAnimationGroups, insertGroup);
    if (smallest != NotFound)
        updateItemViewPositionsStartingFromIndex(smallest);
    setVisibleWindowRange(m_visibleWindowRange);
}

// Ends the animations that concern rows from index on, which rebuildPartialWithItems replaces. A
// removal starting exactly at index stays while it still has ghosts, as these sit behind the last
// kept row.
void ITItemList::trimAnimationsByIndex(uint64_t index)
{
    for (size_t g = 0; g < m_removeAnimationGroups.size();) {
        auto group = m_removeAnimationGroups[g];
        for (size_t k = 0; k < group->animations().size();) {
            const auto& animation = group->animations()[k];
            const uint64_t first = animation->firstRemovedItemIndex();
            if (index < first || (index == first && animation->removedItemViews().empty()))
                group->removeAnimationAtIndex(k);
            else
                ++k;
        }
        if (group->isEmpty()) {
            // The newest group was the one to cancel, and an older one must not take its place.
            if (g + 1 == m_removeAnimationGroups.size())
                m_canCancelLastRemove = false;
            m_removeAnimationGroups.erase(m_removeAnimationGroups.begin() + static_cast<std::ptrdiff_t>(g));
        } else {
            ++g;
        }
    }
    for (size_t g = 0; g < m_insertAnimationGroups.size();) {
        auto group = m_insertAnimationGroups[g];
        for (size_t k = 0; k < group->animations().size();) {
            const auto& animation = group->animations()[k];
            const uint64_t first = animation->firstInsertedItemIndex();
            if (first >= index) {
                group->removeAnimationAtIndex(k);
            } else {
                // An insertion that begins earlier keeps its front part: with first 3 and index 5,
                // its first 2 rows stay.
                animation->removeInsertedItemViewsStartingFromIndex(index - first);
                ++k;
            }
        }
        if (group->isEmpty())
            m_insertAnimationGroups.erase(m_insertAnimationGroups.begin() + static_cast<std::ptrdiff_t>(g));
        else
            ++g;
    }
}

void ITItemList::updateItemViewPositionsStartingFromIndex(uint64_t index)
{
    for (auto it = madeRowAtOrAfter(index); it != m_madeRows.end(); ++it)
        it->row->setFrameOriginYByIndex(static_cast<double>(it->index));
}

// Adds a row to all three records; its layer and position are left to the callers. With rows 10 to
// 14 visible, inserting at 12 puts it third among them, inserting at 10 or before moves their
// first index to 11, and inserting at 15 leaves them alone.
void ITItemList::insertItemViewAtIndex(ITItemViewPtr itemView, uint64_t index)
{
    if (index > m_items.size() || !itemView)
        return;
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), ITRowItem::held(itemView->item()));
    m_nameNeighbours.reset();
    // Opens the gap first, so that no two made rows ever share an index.
    shiftMadeRows(index, 1);
    m_madeRows.insert(madeRowAtOrAfter(index), MadeRow{index, itemView});
    const uint64_t first = m_visibleItemViewsFirstIndex;
    if (index > first && index < first + m_visibleItemViews.size())
        m_visibleItemViews.insert(m_visibleItemViews.begin() + static_cast<std::ptrdiff_t>(index - first),
                                  std::move(itemView));
    else if (index <= first && !m_visibleItemViews.empty())
        ++m_visibleItemViewsFirstIndex;
}

// The counterpart of insertItemViewAtIndex. With rows 10 to 14 visible, removing 12 takes out the
// third, and removing 3 moves the first index to 9. The layer isn't given back here, because a
// removal animation may go on using the row as a ghost.
void ITItemList::removeItemViewAtIndex(uint64_t index)
{
    if (index >= m_items.size())
        return;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    m_nameNeighbours.reset();
    // The row's own entry goes before the shift, which would otherwise move it onto its
    // predecessor's index.
    if (const auto it = madeRowAtOrAfter(index); it != m_madeRows.end() && it->index == index)
        m_madeRows.erase(it);
    shiftMadeRows(index, -1);
    const uint64_t first = m_visibleItemViewsFirstIndex;
    if (index >= first && index < first + m_visibleItemViews.size()) {
        m_visibleItemViews.erase(m_visibleItemViews.begin() + static_cast<std::ptrdiff_t>(index - first));
        if (m_visibleItemViews.empty())
            m_visibleItemViewsFirstIndex = 0;
    } else if (index < first) {
        --m_visibleItemViewsFirstIndex;
    }
}

// The first visible row answers for the horizontal test of the whole list. Vertically each row is
// tried, since groups that are sliding can be away from the place their index suggests.
ITItemViewPtr ITItemList::itemViewAtPoint(const QPointF& point, bool isScrollbarVisible, uint64_t* outIndex) const
{
    if (outIndex)
        *outIndex = NotFound;
    if (m_visibleItemViews.empty() || !m_visibleItemViews.front()->hitTestX(point.x(), isScrollbarVisible))
        return nullptr;
    const double height = rowHeight();
    for (size_t k = 0; k < m_visibleItemViews.size(); ++k) {
        const ITItemViewPtr& row = m_visibleItemViews[k];
        if (!row->layer())
            continue;
        // Presentation values are used, so a click during an animation hits the row seen there. A
        // row's bottom edge belongs to the next one.
        const double top = m_rootGroup->convertYFromItemLayer(0, *row->layer(), ValueSource::Presentation);
        if (top <= point.y() && point.y() < top + height) {
            if (outIndex)
                *outIndex = m_visibleItemViewsFirstIndex + k;
            return row;
        }
    }
    return nullptr;
}

// A location of NotFound asks for the whole list. The made rows are walked alongside the indexes,
// so there is one search at the start; a row not made yet can't be transient and is included.
std::vector<Item*> ITItemList::nonTransientItemsInRange(const ITRange& range) const
{
    const ITRange rows = range.location == NotFound ? ITRange{0, m_items.size()} : limitRange(range);
    std::vector<Item*> items;
    auto made = madeRowAtOrAfter(rows.location);
    for (uint64_t i = rows.location; i < rows.end(); ++i) {
        if (made != m_madeRows.end() && made->index == i) {
            const bool transient = made->row->isTransient();
            ++made;
            if (transient)
                continue;
        }
        items.push_back(m_items[i].get());
    }
    return items;
}

void ITItemList::refreshItem(const Item* item)
{
    for (const auto& row : m_visibleItemViews) {
        if (row->item() == item) {
            row->setModelChanged();
            row->redrawIfModelChanged();
            return;
        }
    }
}

// Ghosts count as rows until they are healed, so the height doesn't jump when a removal starts: 20
// items and 3 ghosts of height 18 make 414.
double ITItemList::calculateFullHeight() const
{
    uint64_t ghosts = 0;
    for (const auto& group : m_removeAnimationGroups)
        for (const auto& animation : group->animations())
            ghosts += animation->removedItemViews().size();
    return static_cast<double>(m_items.size() + ghosts) * rowHeight();
}

void ITItemList::removeAnimationGroupDidFadeOut(ITItemViewRemoveAnimationGroup&, bool isLastAnimation)
{
    if (!isLastAnimation)
        return;
    if (auto* d = m_delegate.get())
        d->itemListRemoveAnimationDidFadeOut(*this);
}

// Called as a removal's gap closes. Until the last animation of the group is done just the window
// is brought up to date; after that the ghosts' items are reported as disposed and the group is
// dropped.
void ITItemList::removeAnimationGroupDidHeal(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation)
{
    const bool newest = !m_removeAnimationGroups.empty() && m_removeAnimationGroups.back().get() == &group;
    if (newest && isLastAnimation)
        m_canCancelLastRemove = false;
    if (!isLastAnimation) {
        setVisibleWindowRange(m_visibleWindowRange);
        return;
    }
    // The list's hold may be the last one, and dropping the group must not destroy it while it is
    // still calling this method.
    auto keep = group.shared_from_this();
    for (const auto& animation : group.animations())
        for (const auto& row : animation->removedItemViews())
            if (auto* d = m_delegate.get())
                d->itemListDidDisposeItem(*this, row->item());
    // After the loop above, which still needs the animations' ghost rows.
    group.removeAllAnimations();
    dropRemoveGroup(&group);
    setVisibleWindowRange(m_visibleWindowRange);
    if (auto* d = m_delegate.get())
        d->itemListRemoveAnimationDidHeal(*this);
}

// A mere fade opens no space, so the delegate isn't told; the window is refreshed in any case.
void ITItemList::insertAnimationGroupDidUnheal(ITItemViewInsertAnimationGroup&, bool isLastAnimation, bool fadeOnly)
{
    if (isLastAnimation && !fadeOnly) {
        if (auto* d = m_delegate.get())
            d->itemListInsertAnimationDidUnheal(*this);
    }
    setVisibleWindowRange(m_visibleWindowRange);
}

void ITItemList::insertAnimationGroupDidFadeIn(ITItemViewInsertAnimationGroup& group, bool isLastAnimation)
{
    if (!isLastAnimation)
        return;
    auto keep = group.shared_from_this();
    // Emptied and dropped before the delegate is called, so it sees a list without this group.
    group.removeAllAnimations();
    dropInsertGroup(&group);
    if (auto* d = m_delegate.get())
        d->itemListInsertAnimationDidFadeIn(*this);
}

void ITItemList::dropRemoveGroup(ITItemViewRemoveAnimationGroup* group)
{
    std::erase_if(m_removeAnimationGroups, [group](const auto& g) { return g.get() == group; });
}

void ITItemList::dropInsertGroup(ITItemViewInsertAnimationGroup* group)
{
    std::erase_if(m_insertAnimationGroups, [group](const auto& g) { return g.get() == group; });
}

} // namespace qv
