/*
 * Turns the item under inspection into the contents of a SummaryView: its title row, the rows
 * below it and the message under them. The title item is not stored here but asked of the delegate
 * each time, while currDir_ is the folder that shares are measured against, so it has to be set
 * before a rebuild. rebuildSummaryAndItemTableForSameTitleItem is the centre: it sorts the title's
 * children into rows, hands them to the table, then rebuilds the title row and the message, which
 * depends on what the walk found. Between rebuilds two refresh controllers update the title row
 * and the rows in place. User events from the table go on to the delegate, and the middle of a row
 * animation leads back to the rebuild.
 */
#include "window/report/SummaryViewController.h"

#include "chart/ColorSchemeProtocol.h"
#include "engine/items/ChildItemsPin.h"
#include "engine/items/FileItem.h"
#include "engine/items/ItemComparators.h"
#include "engine/items/ItemPrefetch.h"
#include "engine/items/SiblingSizeBound.h"
#include "engine/items/SpecialItemFactory.h"
#include "lists/items/ItemTableStyles.h"
#include "platform/core/Assert.h"
#include "platform/dispatch/Apply.h"
#include "sources/GetVolumeSizeSourceVisitor.h"
#include "sources/InfoMessageLogic.h"
#include "sources/Source.h"
#include "sources/TimeMachineProperties.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ColorFromRGBA.h"
#include "uikit/styles/ReportPageStyles.h"
#include "window/report/ReportNavigationHistory.h"

#include <QSettings>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qv {
namespace {

uint8_t specialBits(const Item* item)
{
    // The top bit of the type is masked off, so two types that differ in that bit alone count as
    // the same one, and a type whose low seven bits are zero counts as ordinary. A null item is
    // ordinary too, which lets callers skip the check.
    return item ? uint8_t(item->specialType()) & 127 : 0;
}

bool isSpecial(const Item* item)
{
    return specialBits(item) != 0;
}

// Where a child of the title goes before its size counts: skipped, among
// the special items, kept apart from the group, or listed or grouped.
// Inlined into the walks: a call per child of a million files costs
// milliseconds.
enum class ChildKind { Collected, Special, Fixed, Foldable };

[[gnu::always_inline]] inline ChildKind kindOf(const Item* child)
{
    // Tested first, so that a collected special item is skipped rather than listed among the
    // special rows.
    if (child->isCollected())
        return ChildKind::Collected;
    if (isSpecial(child))
        return ChildKind::Special;
    return child->isCollapsibleInSmallerItems() ? ChildKind::Foldable : ChildKind::Fixed;
}

// What the walk makes of children that are each listed, kept apart or
// skipped one by one, with no group to decide: every child of an expanded
// folder, and every child after the first once the list began with a small
// child and the size bound puts every later one below the threshold.
struct ListedChildren {
    // Plain pointers are enough here because the title holds its children while the list is built.
    // The fixed and special children are far fewer in the usual folder, and are kept as references
    // like those of the walk they are joined with.
    std::vector<Item*> visible;
    std::vector<Ref<Item>> fixed;
    std::vector<std::pair<uint8_t, Ref<Item>>> specials; // in the children's order
    // Counts special and fixed children as well as the listed ones; the children left out are the
    // collected ones.
    uint64_t nonCollected = 0;

    void take(std::span<const Ref<Item>> children, size_t from, size_t end)
    {
        for (size_t i = from; i < end; ++i) {
            // The items lie scattered in memory, so the one sixteen places ahead is requested
            // early. The bound keeps the index inside this slice; the last sixteen children of a
            // slice are read without the hint.
            if (i + 16 < end)
                __builtin_prefetch(children[i + 16].get());
            Item* child = children[i].get();
            const ChildKind kind = kindOf(child);
            if (kind == ChildKind::Collected)
                continue;
            ++nonCollected;
            if (kind == ChildKind::Special)
                specials.emplace_back(specialBits(child), child);
            else if (kind == ChildKind::Fixed)
                fixed.emplace_back(child);
            else
                visible.push_back(child);
        }
    }
};

// Lists children [from, end) as ListedChildren::take would, appending the
// listed ones to `visible` and the others to `into`. A folder of a million
// files is walked in slices shared with the pool's workers (it reads items
// scattered in memory, and the navigation into the folder has one frame),
// joined in order, so the result is the plain walk's.
void listChildrenShared(std::span<const Ref<Item>> children, size_t from, size_t end, std::vector<Item*>& visible,
                        ListedChildren& into)
{
    // With 32768 children to a slice, a million children make about 31 slices, while a folder with
    // fewer children than that stays in very few and gains nothing from the helpers.
    constexpr size_t sliceSize = size_t(1) << 15;
    constexpr int helpers = 3;
    // Each slice writes to its own entry, so the workers need no lock. The vector gets its full
    // size before they start, since growing it during the walk would move entries that are being
    // written.
    std::vector<ListedChildren> slices(dispatch::sliceCount(from, end, sliceSize));
    dispatch::applySharedSlices(from, end, sliceSize, helpers, [&](size_t slice, size_t sliceFrom, size_t sliceEnd) {
        slices[slice].visible.reserve(sliceEnd - sliceFrom);
        slices[slice].take(children, sliceFrom, sliceEnd);
    });
    size_t visibleCount = visible.size();
    for (const ListedChildren& slice : slices)
        visibleCount += slice.visible.size();
    // Reserving the exact total first means the joins below copy pointers without growing the
    // vector again. Capacity left from an earlier rebuild is used where it suffices.
    visible.reserve(visibleCount);
    // Joined by slice index and not in the order the slices finished. The row order depends on it,
    // and so does the choice between two special items of one type, where the caller lets the
    // later one win.
    for (ListedChildren& slice : slices) {
        visible.insert(visible.end(), slice.visible.begin(), slice.visible.end());
        std::move(slice.fixed.begin(), slice.fixed.end(), std::back_inserter(into.fixed));
        std::move(slice.specials.begin(), slice.specials.end(), std::back_inserter(into.specials));
        into.nonCollected += slice.nonCollected;
    }
}

Source* sourceOf(const Item* item)
{
    // Gives null for a null item, for an item with no topmost folder, and for a topmost folder
    // whose parent source is not a Source. Callers test the result before they use it.
    DirectoryItem* topmost = item ? item->topmostDirectory() : nullptr;
    return topmost ? dynamic_cast<Source*>(topmost->parentSource()) : nullptr;
}

Item* sourceSpecialItem(const Source* source, SpecialType type)
{
    // Accepts a null source and a source without a map, so it can be called directly on the result
    // of sourceOf. The pointer returned is borrowed from the source's map.
    const SpecialItemMap* map = source ? source->specialItems() : nullptr;
    if (!map)
        return nullptr;
    auto it = map->find(type);
    return it == map->end() ? nullptr : it->second.get();
}

// Whether the group's members are `members` followed by `rest`.
bool sameMembers(const SmallerItemsGroupItem& group, std::span<const Ref<Item>> members,
                 std::span<const Ref<Item>> rest = {})
{
    // Compares identity and order, not sizes or names. The count is compared first, which settles
    // most changes cheaply and keeps the two loops inside the group's children.
    const auto children = group.childItems();
    if (children.size() != members.size() + rest.size())
        return false;
    for (size_t i = 0; i < members.size(); ++i)
        if (children[i].get() != members[i].get())
            return false;
    for (size_t i = 0; i < rest.size(); ++i)
        if (children[members.size() + i].get() != rest[i].get())
            return false;
    return true;
}

// Whether the children after a size bound are all in the group: every one
// uncollected and their sizes the folder's totals minus those of the children
// before. Collecting anything of non-zero size below the folder lowers its
// current size below its original one; with a last child (the smallest) of
// non-zero size, no child is such an item.
bool restFollowsFromTotals(const Item& title, std::span<const Ref<Item>> children)
{
    return !children.empty() && title.sizeInBytes() == title.originalSizeInBytes() &&
           children.back()->fixedOriginalSizeInBytes() != 0;
}

// The title row as the refresh controller sees it: one per pass.
class SummaryRefreshableItemView final : public IRefreshableItemView {
public:
    SummaryRefreshableItemView(Item* item, SummaryViewController* delegate) : item_(item), delegate_(delegate) {}
    void setModelChanged() override { isModelChanged_ = true; }
    void redrawIfModelChanged() override
    {
        if (!isModelChanged_)
            return;
        // Cleared before the call, so that a change reported while the summary refreshes is kept
        // for the next redraw instead of being wiped afterwards.
        isModelChanged_ = false;
        if (SummaryViewController* delegate = delegate_.get())
            delegate->summaryRefreshableItemViewDidRequestToRefreshSummary(item_.get());
    }
    bool isRefreshing() const override { return isRefreshing_; }
    void setRefreshing(bool refreshing) override { isRefreshing_ = refreshing; }
    double lastRefreshTime() const override { return lastRefreshTime_; }
    void setLastRefreshTime(double time) override { lastRefreshTime_ = time; }
    bool isVisible() const override { return true; }
    Item* item() const override { return item_.get(); }

private:
    // The item is held strongly because a refresh pass may outlast the navigation that replaced
    // the title. The controller is held weakly for the opposite case: once it is gone,
    // redrawIfModelChanged does nothing.
    Ref<Item> item_;
    WeakPtr<SummaryViewController> delegate_;
    // Far in the past, so a new view does not look recently refreshed. As a new view is made for
    // each pass, this time is not carried from one pass to the next.
    double lastRefreshTime_ = -1e9;
    bool isRefreshing_ = false;
    bool isModelChanged_ = false;
};

} // namespace

SummaryViewController::SummaryViewController(QWidget* parent, std::shared_ptr<ReportPageStyles> styles)
    : styles_(styles ? std::move(styles) : ReportPageStylesShared()),
      forceAlphabeticSorting_(QSettings().value(QStringLiteral("Summary_forceAlphabeticSorting"), false).toBool()),
      summaryView_(new SummaryView(parent))
{
    // The table and the view take their delegate here, before anything has been built; titleItem
    // gives null until this controller has a delegate of its own, so an early callback finds no
    // title.
    summaryView_->setObjectName(QStringLiteral("SummaryView"));
    summaryView_->itemTableView().setDelegate(this);
    // A folder row clicked puts the folder's first row at the same spot.
    summaryView_->itemTableView().setClickGuard(std::make_shared<ClickAfterSwapGuard>());
    summaryView_->setDelegate(this);
    summaryView_->setStyles(styles_->summary());
    summaryView_->setDropsShadowOnBackrgound(true);
    summaryRefreshController_.setDelegate(this);
    itemTableRefreshController_.setDelegate(this);
}

SummaryViewController::~SummaryViewController()
{
    // The delegates are cleared first, so that neither the refresh controllers nor the view can
    // call into a controller that is half destroyed.
    summaryRefreshController_.setDelegate(nullptr);
    itemTableRefreshController_.setDelegate(nullptr);
    if (summaryView_) {
        summaryView_->itemTableView().setDelegate(nullptr);
        summaryView_->setDelegate(nullptr);
        // A view with a parent is deleted by that parent, as usual in Qt. One created or left
        // without a parent belongs to this controller, and deleting it in both cases would free it
        // twice.
        if (!summaryView_->parent())
            delete summaryView_.data();
    }
}

Item* SummaryViewController::titleItem() const
{
    // Asked anew on each call, so two calls around a delegate callback can give different items;
    // methods that need one item throughout keep it in a local. The cast is there because the
    // delegate takes a controller that is not const.
    return delegate_ ? delegate_->summaryViewControllerWantsCurrentTitleItem(const_cast<SummaryViewController*>(this))
                     : nullptr;
}

void SummaryViewController::setTopmostDirectory(DirectoryItem* directory, bool isAdmin, bool canBeAdmin)
{
    isAdmin_ = isAdmin;
    canElevateAccess_ = canBeAdmin;
    // This stores the base and the access flags without redrawing. The title row gets the base at
    // the next rebuildSummary, and the flags take effect at the next rebuildMessage. Without a
    // source the base is 0.
    const Source* source = directory ? dynamic_cast<Source*>(directory->parentSource()) : nullptr;
    sizeMathBase_ = source ? source->sizeMathBase() : 0;
}

void SummaryViewController::setCurrentDirectory(DirectoryItem* directory)
{
    // Changes the folder that shares are measured against but builds no rows, so the caller has to
    // follow with a rebuild. A cross-fade still running is finished at once, since it belongs to
    // the previous contents.
    currDir_ = Ref<DirectoryItem>(directory);
    summaryView_->forceCompleteCrossFade();
}

void SummaryViewController::setColorScheme(ColorSchemeProtocol* scheme)
{
    if (scheme == colorScheme_)
        return;
    colorScheme_ = scheme;
    // The group is made by this controller and is no child in the scanned tree, so its colour is
    // cached here for the new scheme, before the title row and the table take their colours again.
    if (colorScheme_ && smallerItemsGroup_)
        colorScheme_->cacheColorForSmallerItemsGroup(smallerItemsGroup_.get());
    rebuildSummary();
    itemTable().updateColorScheme();
}

void SummaryViewController::setSizeMathBase(uint16_t base)
{
    // Reaches the rows alone. The title row uses sizeMathBase_, which setTopmostDirectory derives
    // from the source.
    itemTable().setSizeMathBase(base);
}

void SummaryViewController::setLayoutOriginX(double x, double width)
{
    const QRect frame = summaryView_->geometry();
    // The vertical place and the height stay as they are. A negative width becomes 0, and both
    // values are rounded to whole pixels: x 10.4 with width 199.6 gives 10 and 200.
    summaryView_->setGeometry(int(std::lround(x)), frame.y(), int(std::lround(std::max(0.0, width))), frame.height());
}

double SummaryViewController::width() const { return summaryView_ ? summaryView_->width() : 0.0; }
double SummaryViewController::height() const { return summaryView_ ? summaryView_->height() : 0.0; }

void SummaryViewController::setScanButtonDisabled(bool disabled)
{
    // Remembered even when no such button is on show, because rebuildMessage applies the state to
    // the next button it creates. An empty scanButtonAction_ means that the current message has
    // none.
    scanButtonDisabled_ = disabled;
    if (!scanButtonAction_.isEmpty())
        summaryView_->setButtonDisabled(disabled, scanButtonAction_);
}

std::vector<Item*> SummaryViewController::allCheckableItems() const
{
    return itemTable().selectableItemsInRange(ITRange{ItemTableView::NotFound, 0});
}

void SummaryViewController::dimItems(std::span<Item* const> items)
{
    for (Item* item : items)
        itemTable().dimItem(item);
}

void SummaryViewController::undimItems(std::span<Item* const> items)
{
    for (Item* item : items)
        itemTable().undimItem(item);
}

void SummaryViewController::insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes)
{
    // With nothing to insert there is no animation whose callback would rebuild the list later, so
    // it is rebuilt right away. While a group row stands, an empty call leaves the list alone.
    if (!items.empty())
        itemTable().insertSortedItems(items, indexes);
    else if (!smallerItemsGroup_)
        rebuildSummaryAndItemTableForSameTitleItem(true);
}

// ---- Building the list

bool SummaryViewController::isExpanded(Item* title, bool groupCountsAsExpanded) const
{
    if (!title)
        return false;
    // A title that is itself the group must list its members one by one, or its page would show
    // another group. calculateSmallerItemsGroupVisibleIndex passes false and tests for that title
    // separately.
    if (groupCountsAsExpanded && title->specialType() == SpecialType::SmallerItemsGroup)
        return true;
    if (title->isDirectory() && static_cast<DirectoryItem*>(title)->expandSmallerObjects())
        return true;
    const Source* source = sourceOf(title);
    // The history's setting holds for a whole source and adds to the folder's own flag: either one
    // is enough to expand.
    const ReportNavigationHistory* history =
        source ? ReportNavigationHistory::of(source->navigationHistory()) : nullptr;
    return history && history->alwaysExpandSmallerObjects();
}

void SummaryViewController::rebuildSummaryAndItemTableForSameTitleItem(bool same)
{
    // `same` says that the title has not changed since the last build. It keeps the current
    // messages in place until they are rebuilt, and allows the group item to be reused, so that
    // rows and colours tied to it carry over. Pass false after a navigation.
    Item* title = titleItem();
    // Plain pointers: the title holds its children, the source its special
    // items, this controller the group; the list holds them all, the title's
    // children through a pin on the title (one count for a million rows).
    // The rows' memory is kept from one rebuild to the next: a million rows
    // in fresh memory cost a page fault per 512 of them.
    std::vector<Item*> visible = std::move(visibleRows_);
    // Drops the rows but keeps the capacity, which is the point of moving the vector out of the
    // member.
    visible.clear();
    ChildItemsPin pin;
    uint64_t childRows = 0;
    if (title && title->isDirectory() && !title->shouldHideChildItems()) {
        const bool expand = isExpanded(title, true);
        const double threshold = styles_->minSegmentRelativeSize();
        std::vector<Ref<Item>> smaller;
        std::vector<Ref<Item>> fixed;
        std::map<uint8_t, Ref<Item>> specials;
        uint64_t nonCollected = 0;
        uint64_t count = 0;
        uint64_t start = NotFound;
        // A folder of a million files has a few large children and then a
        // long run of small ones folded into the group: once a child's size
        // bounds every later one below the threshold, the walk stops and the
        // group stands for the rest of the children (gathered when read).
        // Where every later child is listed, kept apart or skipped on its
        // own (see ListedChildren): the end when no such point was reached.
        const auto children = title->childItems();
        // Stopping early replaces reading the rest by a subtraction from the folder's totals, so
        // it is allowed only when those totals are known to cover uncollected children. An
        // expanded folder lists its children one by one and has nothing to stop for.
        const bool mayStop = !expand && restFollowsFromTotals(*title, children);
        size_t restStart = children.size();
        size_t listedFrom = expand ? 0 : children.size();
        std::vector<const Item*> placed;
        uint64_t walkedCurrent = 0, walkedOriginal = 0;
        for (size_t i = 0; i < listedFrom; ++i) {
            if (i + ItemPrefetchDistance < children.size())
                prefetchItem(children[i + ItemPrefetchDistance].get());
            const Ref<Item>& child = children[i];
            const ChildKind kind = kindOf(child.get());
            // Taken before the child is sorted into its place, so the sums include the child at
            // which the walk stops. Collected children count towards the original size but not the
            // current one.
            if (mayStop) {
                walkedOriginal = saturatingAdd(walkedOriginal, child->fixedOriginalSizeInBytes());
                if (kind != ChildKind::Collected)
                    walkedCurrent = saturatingAdd(walkedCurrent, child->fixedSizeInBytes());
            }
            if (kind == ChildKind::Collected)
                continue;
            ++nonCollected;
            if (kind == ChildKind::Special) {
                // One entry for each type: a later child of the same type replaces an earlier one.
                // Their rows are placed further down in a set order, whatever their size.
                specials[specialBits(child.get())] = child;
            } else if (kind == ChildKind::Fixed) {
                fixed.push_back(child);
            } else if (expand) {
                visible.push_back(child.get());
                ++count;
            } else if (!(threshold > child->sizeRelativeToDirectory(currDir_.get(), false))) {
                // A large child ends a run of small ones, and that run is listed after all, so the
                // group stands for the last run alone. With a threshold of 0.01 and shares 0.30,
                // 0.005, 0.02, 0.004, 0.003, the second child waits in `smaller` with start 1, the
                // third releases it, and the last two form the group at row 3.
                if (start != NotFound) {
                    for (const Ref<Item>& item : smaller)
                        visible.push_back(item.get());
                    count += smaller.size();
                    smaller.clear();
                    start = NotFound;
                }
                visible.push_back(child.get());
                ++count;
            } else {
                // `count` is the number of rows listed so far, so `start` is the row the group
                // would take. A start of 0 means that the list began with a small child.
                if (start == NotFound)
                    start = count;
                if (start == 0) {
                    // A list never begins with the group, and once it began
                    // with a small child, the later ones, smaller still, are
                    // listed too.
                    visible.push_back(child.get());
                    ++count;
                    if (mayStop && i + 1 < children.size() &&
                        LaterSiblingsBelowShare(*child, currDir_.get(), threshold)) {
                        // Nothing is waiting in `smaller` here, so the children left are each
                        // listed or set apart without a comparison of shares, and
                        // listChildrenShared can take them over from the next one.
                        listedFrom = i + 1;
                        break;
                    }
                } else {
                    smaller.push_back(child);
                    if (mayStop && i + 1 < children.size() &&
                        LaterSiblingsBelowShare(*child, currDir_.get(), threshold)) {
                        // This child is already in `smaller`; the rest begins after it. The walk
                        // has counted it as well, so hasNonCollectedItems_ comes out right
                        // although the later children are not counted.
                        restStart = i + 1;
                        break;
                    }
                    continue;
                }
            }
            if (mayStop)
                placed.push_back(child.get());
        }
        if (listedFrom < children.size()) {
            ListedChildren listed;
            const size_t before = visible.size();
            listChildrenShared(children, listedFrom, children.size(), visible, listed);
            count += visible.size() - before;
            std::move(listed.fixed.begin(), listed.fixed.end(), std::back_inserter(fixed));
            // Applied in the children's order, so for two items of one type the later one wins,
            // just as in the plain walk.
            for (auto& [bits, item] : listed.specials)
                specials[bits] = std::move(item);
            nonCollected += listed.nonCollected;
        }
        const std::span<const Ref<Item>> rest = children.subspan(restStart);
        // A group of one would hide a single row behind another row, so the child is listed
        // itself. With a non-empty rest the group has further members, and one walked member is
        // enough.
        if (smaller.size() == 1 && rest.empty()) {
            visible.push_back(smaller.front().get());
            smaller.clear();
        }
        // Sorts the listed children alone. The group, the fixed children and the special items are
        // appended afterwards and so keep their places at the end, and which children are folded
        // is still decided by size.
        if (forceAlphabeticSorting_)
            std::stable_sort(visible.begin(), visible.end(),
                             [](const Item* a, const Item* b) { return CompareItemsBySortableName(a, b) < 0; });
        // So far every row is a child of the title.
        pin = ChildItemsPin(static_cast<DirectoryItem*>(title));
        // Rows 0 up to this count are covered by the pin. It has to be taken before the group is
        // appended, as the group is not a child that the pin on the title would keep alive.
        childRows = visible.size();
        if (!smaller.empty()) {
            // Reused only while it stands for the very same items: a group of
            // as many other items would show stale members.
            if (!(same && smallerItemsGroup_ && sameMembers(*smallerItemsGroup_, smaller, rest))) {
                auto* directory = static_cast<DirectoryItem*>(title);
                if (rest.empty()) {
                    smallerItemsGroup_ = SpecialItemFactory::factorySmallerItemsGroupItem(directory, smaller);
                } else {
                    // The members walked so far and the rest, summed as the
                    // group would sum them.
                    SmallerItemsGroupItem::Rest range{std::move(placed), 0, 0};
                    for (const Ref<Item>& member : smaller) {
                        range.currentSizeInBytes = saturatingAdd(range.currentSizeInBytes, member->fixedSizeInBytes());
                        range.originalSizeInBytes =
                            saturatingAdd(range.originalSizeInBytes, member->fixedOriginalSizeInBytes());
                    }
                    const auto less = [](uint64_t total, uint64_t part) { return total > part ? total - part : 0; };
                    // The folder's own blocks are in its size and in no child.
                    const uint64_t own = directory->ownSizeInBytes();
                    // The rest's size is the folder's total less what was walked and less its own
                    // blocks. For a total of 1000, walked children of 900 and own blocks of 10,
                    // the rest is 90; with 60 already waiting in `smaller` the group shows 150. A
                    // part larger than the total gives 0 instead of wrapping round.
                    range.currentSizeInBytes = saturatingAdd(
                        range.currentSizeInBytes, less(title->sizeInBytes(), saturatingAdd(walkedCurrent, own)));
                    range.originalSizeInBytes = saturatingAdd(
                        range.originalSizeInBytes, less(title->originalSizeInBytes(), saturatingAdd(walkedOriginal, own)));
                    smallerItemsGroup_ = SpecialItemFactory::factorySmallerItemsGroupItemOverRest(directory,
                                                                                                  std::move(range));
                }
                // A new group has no colour yet, and the table and the chart ask for it by item,
                // so it is cached before the rows are handed over.
                if (colorScheme_)
                    colorScheme_->cacheColorForSmallerItemsGroup(smallerItemsGroup_.get());
            }
            // Read before the group is appended, so it is the group's own row. Later insertions do
            // not move it, since the separator goes in at a higher position.
            smallerItemsGroupVisibleIndex_ = visible.size();
            visible.push_back(smallerItemsGroup_.get());
        } else {
            smallerItemsGroup_ = nullptr;
            smallerItemsGroupVisibleIndex_ = NotFound;
        }
        for (const Ref<Item>& item : fixed)
            visible.push_back(item.get());

        // A volume's reserved space lies inside its free space: it stands
        // beside the tree, and the topmost folder lists it (as the available
        // space below).
        if (title->isTopmostDirectory()) {
            Item* reserved = sourceSpecialItem(sourceOf(title), SpecialType::ReservedSpace);
            // Stored under its type so that it takes its usual place in the order below. One of
            // zero size, a hidden one, or one that does have a parent folder is not added here.
            if (reserved && !reserved->parentDirectory() && reserved->sizeInBytes() != 0 && !reserved->hidden())
                specials[uint8_t(SpecialType::ReservedSpace)] = Ref<Item>(reserved);
        }
        auto listed = [&](uint8_t type) -> Item* {
            auto it = specials.find(type);
            if (it == specials.end())
                return nullptr;
            Item* item = it->second.get();
            // A special item gets a row where its parent is the title; reserved space without a
            // parent is the exception, added above for the topmost folder. Hidden items get no
            // row.
            const bool here = item->parentDirectory() == title
                || (type == uint8_t(SpecialType::ReservedSpace) && !item->parentDirectory());
            return here && !item->hidden() ? item : nullptr;
        };
        if (Item* hidden = listed(uint8_t(SpecialType::HiddenSpace)))
            visible.push_back(hidden);
        // Hidden space stands above this point with the folder's contents, and the volume figures
        // below it. With five children, a group and hidden space the position is 7, so the
        // separator becomes row 7 and the first volume figure row 8.
        const size_t separatorPosition = visible.size();
        bool appended = false;
        for (SpecialType type : {SpecialType::PurgeableSpace, SpecialType::Snapshots, SpecialType::ReservedSpace,
                                 SpecialType::UnknownSpace, SpecialType::FreeSpace}) {
            if (Item* item = listed(uint8_t(type))) {
                visible.push_back(item);
                appended = true;
            }
        }
        if (title->isTopmostDirectory()) {
            Item* available = sourceSpecialItem(sourceOf(title), SpecialType::AvailableSpace);
            if (available && available->sizeInBytes() != 0 && !available->hidden()) {
                visible.push_back(available);
                appended = true;
            }
            // Inserted last, once it is known that something follows it, so the list does not end
            // with a bare separator. Folders below the topmost one list such items without it.
            if (appended)
                visible.insert(visible.begin() + std::ptrdiff_t(separatorPosition), FileItem::dummyItem());
        }
        // Tells rebuildMessage whether the title has anything to show. A folder whose children
        // have all been collected counts as empty here, although it still has child items.
        hasNonCollectedItems_ = nonCollected != 0;
    } else {
        // Reached without a title, for a file, and for a folder that hides its contents. The table
        // is then rebuilt with no rows, and the old group must not remain as a target for
        // windowFrameOfItem.
        hasNonCollectedItems_ = false;
        smallerItemsGroup_ = nullptr;
        smallerItemsGroupVisibleIndex_ = NotFound;
    }
    // Removed before the table is rebuilt, so that the previous title's messages do not stand
    // under the new rows in the meantime.
    if (!same)
        summaryView_->removeAllMessages();
    itemTable().rebuildWithItems(visible, !same, nullptr, true, std::move(pin), {0, childRows});
    // Emptied before it goes back to the member, so that no plain pointers to items remain there
    // between rebuilds, when nothing would guarantee that the items still exist.
    visible.clear();
    visibleRows_ = std::move(visible);
    rebuildSummary();
    // Last, because the choice of message depends on hasNonCollectedItems_, which the walk above
    // has just set.
    rebuildMessage();
}

void SummaryViewController::setSmallerObjectsExpanded(bool expanded, bool toggle)
{
    Item* title = titleItem();
    if (!title || !title->isDirectory())
        return;
    auto* directory = static_cast<DirectoryItem*>(title);
    // With `toggle` set, `expanded` is ignored and the folder's flag is reversed. Otherwise an
    // unchanged value returns early and saves a rebuild. The flag lives on the folder, so it is
    // still there when the user comes back to it.
    const bool value = toggle ? !directory->expandSmallerObjects() : expanded;
    if (!toggle && value == directory->expandSmallerObjects())
        return;
    directory->setExpandSmallerObjects(value);
    rebuildSummaryAndItemTableForSameTitleItem(true);
}

// ---- Title

void SummaryViewController::rebuildSummary()
{
    SummaryView& view = *summaryView_;
    Item* title = titleItem();
    if (title) {
        // The size comes from the visitor and not from the item directly, since it also tells
        // whether the size could be determined, which the title row shows differently.
        GetVolumeSizeSourceVisitor size;
        size.visitItem(title);
        view.setTitle(QString::fromStdString(title->displayName()));
        view.setSizeInBytes(size.sizeInBytes());
        view.setSizeError(size.isSizeError());
        view.setSizeMathBase(sizeMathBase_);
        view.setIconColor(ColorFromRGBA(title->color()));
        view.setIconType(title->iconType());
    } else {
        view.setTitle(std::nullopt);
        view.setSizeInBytes(0);
        view.setSizeError(false);
        view.setSizeMathBase(sizeMathBase_);
        view.setIconColor(std::nullopt);
        view.setIconType(0);
    }
    view.setNeedsLayout();
    // Sets the remaining properties and performs the layout and the redraw, so callers of
    // rebuildSummary need not do so.
    refreshSummaryWithTitleItem(title);
}

void SummaryViewController::refreshSummaryWithTitleItem(Item* item)
{
    SummaryView& view = *summaryView_;
    std::optional<QColor> color;
    if (item) {
        // The light part of the title row, also run by the live refresh: it reads colour, missing
        // state and link type again but neither name nor size. The item's own colour comes first,
        // then the one its row would have; with neither, the view is given no colour.
        if (auto textColor = item->defaultTextColor()) {
            color = ColorFromRGBA(*textColor);
        } else if (const auto table = styles_->summary() ? styles_->summary()->itemTable() : nullptr;
                   table && table->item()) {
            // The colour a row of this item would have, at the largest size units.
            const auto text = nameTextForUnits(*table->item(), 5, item->isRestricted(), false, false, false);
            if (text && text->color().isValid())
                color = text->color();
        }
    }
    // Set even when empty, so that the colour of the previous title does not stay behind.
    view.setTitleColor(color);
    view.setTitleMissing(item && item->isMissing());
    view.setHardlink(item ? uint8_t(item->combinedLinkType()) : 0);
    view.performLayoutAndRefresh();
}

// ---- Message

void SummaryViewController::rebuildMessage()
{
    Item* title = titleItem();
    const bool dragging = delegate_ && delegate_->summaryViewControllerWantsIsDragging(this);
    uint8_t sender = 0;
    Item* selected = delegate_ ? delegate_->summaryViewControllerWantsSelectedItem(this, &sender) : nullptr;
    Item* subject = title;
    // On the page of a special item or a snapshot the message follows the selection, so that a
    // selected row is explained instead of the page. An ordinary folder's page ignores the
    // selection.
    if (title && (isSpecial(title) || title->isSnapshot()) && selected)
        subject = selected;
    // Cleared before a new message is chosen, so that setScanButtonDisabled does not address a
    // button that has gone.
    scanButtonAction_.clear();

    std::string message;
    uint64_t action = kSpecialActionNone;
    uint64_t secondaryAction = kSpecialActionNone;
    // An ordinary folder with rows explains itself, and a message would just take up room; special
    // items and snapshots are explained with or without rows. Nothing is explained during a drag.
    const bool explains = subject && !dragging && !(hasNonCollectedItems_ && !isSpecial(subject) && !subject->isSnapshot());
    if (explains) {
        const Source* source = sourceOf(subject);
        const bool isVolume = source && subject == source->topmostDirectory() && source->isVolume();
        // No file system of this platform groups volumes the way the other volumes' reserved space means.
        const bool manyVolumes = false;
        DirectoryItem* currentDir = delegate_ ? delegate_->summaryViewControllerWantsCurrentDirectory(this) : nullptr;
        const bool onStartupVolume = source && source->isOnStartupVolume();
        Item* snapshots = sourceSpecialItem(source, SpecialType::Snapshots);
        const bool anySnapshots = snapshots && !snapshots->childItems().empty();
        const bool afterScript = delegate_ && delegate_->summaryViewControllerWantsSnapshotsNeedRescan(this);
        bool localSnapshots = false;
        bool mobileBackups = true;
        // Three cases: an APFS source looks for local snapshots on its own volume and does not
        // count mobile backups; another source on the startup volume asks the system's properties;
        // the others, and missing properties, leave mobileBackups true.
        if (source && source->isAPFS()) {
            mobileBackups = false;
            localSnapshots = TimeMachineProperties::hasLocalSnapshotsOnVolume(source->path());
        } else if (onStartupVolume) {
            auto properties = TimeMachineProperties::currentProperties();
            mobileBackups = properties ? properties->mobileBackups() : true;
        }
        Item* purgeable = sourceSpecialItem(source, SpecialType::PurgeableSpace);
        // Purgeable space counts as shown when it has a size and a place in the tree. Otherwise
        // the messages about hidden and unknown space may have to account for it themselves.
        const bool purgeableNotShown = !purgeable || purgeable->sizeInBytes() == 0 || !purgeable->parentDirectory();
        // Full Disk Access does not exist here: always granted, at launch and now.
        const uint8_t fdaStatus = kFullDiskAccessGranted;
        // Accounts come and go rarely; the list is read once a run.
        static const bool manyUsers = countLocalUserAccounts() >= 2;
        // The two are opposites: a message about an item that is not open can mention opening it,
        // while action buttons are offered on the item's own page.
        const bool canExpand = subject != currentDir;
        const bool isCurrent = subject == currentDir;
        const bool isCloud = source && source->isCloud();

        switch (SpecialType(specialBits(subject))) {
        case SpecialType::FreeSpace:
            message = InfoMessageLogic::freeSpaceSidebarMessage();
            break;
        case SpecialType::HiddenSpace: {
            bool hasChildren = !subject->childItems().empty();
            // Unknown space with a size and a place in the tree means that the children do not
            // account for everything, so the message is shown despite them.
            Item* unknown = sourceSpecialItem(source, SpecialType::UnknownSpace);
            if (unknown && unknown->sizeInBytes() != 0 && unknown->parentDirectory())
                hasChildren = false;
            if (hasChildren && (fdaStatus & 2))
                break;
            message = InfoMessageLogic::hiddenSpaceSidebarMessage(onStartupVolume, mobileBackups && purgeableNotShown,
                                                                  manyUsers, fdaStatus, canElevateAccess_, canExpand);
            if (isCurrent)
                action = InfoMessageLogic::hiddenSpaceSidebarButtonAction(fdaStatus, canElevateAccess_, isCloud);
            break;
        }
        case SpecialType::PurgeableSpace:
            message = InfoMessageLogic::purgeableSpaceSidebarMessage(onStartupVolume, mobileBackups || localSnapshots,
                                                                     canElevateAccess_, canExpand);
            if (isCurrent)
                action = InfoMessageLogic::purgeableSpaceSidebarButtonAction();
            break;
        case SpecialType::ReservedSpace:
            message = InfoMessageLogic::reservedSpaceSidebarMessage(manyVolumes, isCloud);
            break;
        case SpecialType::UnknownSpace:
            message = InfoMessageLogic::unknownSpaceSidebarMessage(onStartupVolume, mobileBackups && purgeableNotShown,
                                                                   manyUsers, fdaStatus, canElevateAccess_);
            break;
        case SpecialType::Snapshots:
            message = InfoMessageLogic::snapshotsGroupSidebarMessage(canExpand, anySnapshots, afterScript);
            if (isCurrent) {
                action = InfoMessageLogic::snapshotsGroupSidebarButtonAction(anySnapshots, afterScript);
                secondaryAction = InfoMessageLogic::snapshotsGroupSidebarSecondaryButtonAction();
            }
            break;
        default:
            // Also reached by special types without a case of their own. The reasons for an unread
            // folder are tested before the plain empty message, since a folder nobody read has no
            // children either and would otherwise be called empty.
            const UnreadReason unread = subject->isDirectory() ? static_cast<DirectoryItem*>(subject)->unreadReason()
                                                               : UnreadReason::None;
            if (PassedAnAdminScanBound(unread)) {
                // Read by no administrator scan, nor by the next one.
                message = InfoMessageLogic::tooLargeForAdminScanSidebarMessage(unread);
            } else if (unread == UnreadReason::UnreadableByAdminScan) {
                // Never "empty": root could not read it either.
                message = InfoMessageLogic::unreadableByAdminScanSidebarMessage(isVolume);
            } else if (subject->isDirectory() && !subject->shouldHideChildItems()) {
                // A folder scanned as administrator that no scan read is
                // still one the user may not read, not an empty one.
                const bool restricted = subject->isRestricted() && (!isAdmin_ || unread != UnreadReason::None);
                message = InfoMessageLogic::emptySidebarMessage(restricted, isVolume, canElevateAccess_);
                if (isCurrent)
                    action = InfoMessageLogic::emptySidebarButtonAction(restricted, canElevateAccess_);
            } else if (subject->isSnapshot()) {
                message = InfoMessageLogic::snapshotsGroupSidebarMessage(sender == 2, anySnapshots, afterScript);
                if (subject->parentDirectory() == currentDir && sender == 3) {
                    action = InfoMessageLogic::snapshotsGroupSidebarButtonAction(anySnapshots, afterScript);
                    secondaryAction = InfoMessageLogic::snapshotsGroupSidebarSecondaryButtonAction();
                }
            }
            break;
        }
    }

    // A figure that leaves out a folder below that no scan read says so,
    // beside a page full of rows too.
    if (message.empty() && subject && !dragging && subject->isDirectory() && !isSpecial(subject) &&
        static_cast<DirectoryItem*>(subject)->hasUnreadBelow())
        message = InfoMessageLogic::unreadBelowSidebarMessage();

    auto describe = [&](uint64_t code, std::shared_ptr<IXButtonStyles>* styles) -> std::optional<ButtonDescription> {
        // Without an action or a delegate there is no button, and the styles stay null. A delegate
        // may also decline a code by returning nothing.
        if (code == kSpecialActionNone || !delegate_)
            return std::nullopt;
        return delegate_->summaryViewControllerWantsButtonDescription(this, code, styles);
    };
    std::shared_ptr<IXButtonStyles> buttonStyles;
    std::shared_ptr<IXButtonStyles> secondaryStyles;
    const std::optional<ButtonDescription> button = describe(action, &buttonStyles);
    const std::optional<ButtonDescription> secondary = describe(secondaryAction, &secondaryStyles);
    // Ties the first button to setScanButtonDisabled when its code is below 4 and it carries a
    // command. Other buttons, the secondary one included, do not follow that state.
    if (button && action < 4 && button->command())
        scanButtonAction_ = button->command()->action();

    SummaryView& view = *summaryView_;
    view.removeAllMessages();
    if (!message.empty()) {
        view.addMessage(QString::fromStdString(message), button, buttonStyles, secondary, secondaryStyles);
        // The message box is new, so the remembered state has to be applied to it again; without
        // this a rebuild during a scan would bring the button back enabled.
        if (!scanButtonAction_.isEmpty())
            view.setButtonDisabled(scanButtonDisabled_, scanButtonAction_);
    } else {
        view.setNeedsLayout();
    }
    view.performLayoutAndRefresh();
}

// ---- Live refresh

void SummaryViewController::refreshItems()
{
    // Set before the controllers start, since itemTableViewWantsRefresh ignores the table's
    // requests while it is false.
    isRefreshingItems_ = true;
    summaryRefreshController_.refreshNowAndRestartRefreshing();
    itemTableRefreshController_.refreshNowAndRestartRefreshing();
}

void SummaryViewController::stopRefreshingItems()
{
    summaryRefreshController_.stopRefreshing();
    itemTableRefreshController_.stopRefreshing();
    isRefreshingItems_ = false;
}

std::vector<std::shared_ptr<IRefreshableItemView>>
SummaryViewController::itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController& controller)
{
    std::vector<std::shared_ptr<IRefreshableItemView>> views;
    QWidget* window = summaryView_ ? summaryView_->window() : nullptr;
    Item* title = titleItem();
    // An empty answer leaves the controller nothing to do in this pass, so no item is refreshed
    // while the window is inactive or before a folder has been set.
    if (!currDir_ || !window || !window->isActiveWindow() || !title)
        return views;
    if (&controller == &summaryRefreshController_) {
        views.push_back(std::make_shared<SummaryRefreshableItemView>(title, this));
    } else {
        for (const ITItemViewPtr& view : itemTable().refreshableItemViews())
            views.push_back(view);
    }
    return views;
}

void SummaryViewController::summaryRefreshableItemViewDidRequestToRefreshSummary(Item* item)
{
    // The pass may have begun under another title; a late answer for that item must not put its
    // colour and flags on the present title row.
    if (item && item == titleItem())
        refreshSummaryWithTitleItem(item);
}

void SummaryViewController::itemTableViewWantsRefresh(ItemTableView& table)
{
    if (!isOwnTable(table))
        return;
    Item* title = titleItem();
    // For a group as the title, its folder is what has to exist. The item is used for this test
    // alone, and the restart covers the table's rows as they stand.
    if (title && title->specialType() == SpecialType::SmallerItemsGroup)
        title = title->parentDirectory();
    if (title && isRefreshingItems_)
        itemTableRefreshController_.refreshNowAndRestartRefreshing();
}

// ---- Rows for animations

uint64_t SummaryViewController::calculateSmallerItemsGroupVisibleIndex() const
{
    Item* title = titleItem();
    if (!title || !title->isDirectory() || isExpanded(title, false) || title->shouldHideChildItems() ||
        title->specialType() == SpecialType::SmallerItemsGroup)
        return NotFound;
    // Works from the children's present sizes, unlike smallerItemsGroupVisibleIndex_, which
    // describes the list as last built; an insertion needs the place the group is about to have.
    // With a threshold of 0.01, shares 0.3, 0.2, 0.005 and 0.004 give 2. A large last child gives
    // NotFound.
    const double threshold = styles_->minSegmentRelativeSize();
    uint64_t count = 0;
    uint64_t start = NotFound;
    for (const Ref<Item>& child : title->childItems()) {
        if (child->isCollected() || isSpecial(child.get()))
            continue;
        if (threshold > child->sizeRelativeToDirectory(currDir_.get(), false)) {
            if (start == NotFound)
                start = count;
        } else {
            start = NotFound;
        }
        ++count;
    }
    return start;
}

uint64_t SummaryViewController::indexOfItem(Item* item, uint64_t searchFromIndex, Item* titleItem,
                                            uint64_t* outSkippedItemsCount) const
{
    if (outSkippedItemsCount)
        *outSkippedItemsCount = 0;
    if (!item || !titleItem || item->parentDirectory() != titleItem || item->specialType() == SpecialType::FreeSpace)
        return NotFound;
    // Copied because sorting by name must not reorder the folder's own children. Every call makes
    // the copy, and the sort when it applies, so the cost grows with the folder for each item
    // looked up.
    std::vector<Ref<Item>> children(titleItem->childItems().begin(), titleItem->childItems().end());
    if (searchFromIndex >= children.size())
        return NotFound;
    if (forceAlphabeticSorting_)
        std::stable_sort(children.begin(), children.end(), ItemsBySortableName());
    uint64_t skipped = 0;
    for (uint64_t i = searchFromIndex; i < children.size(); ++i) {
        Item* child = children[i].get();
        if (child == item) {
            if (outSkippedItemsCount)
                *outSkippedItemsCount = skipped;
            return i;
        }
        // Children without a row in the list are counted, so that the caller can turn a position
        // among the children into a row.
        if (child->specialType() == SpecialType::FreeSpace || child->isCollected())
            ++skipped;
    }
    if (outSkippedItemsCount)
        *outSkippedItemsCount = skipped;
    return NotFound;
}

std::vector<uint64_t> SummaryViewController::getIndexesOfSortedItems(std::span<Item* const> items, bool toBeInserted,
                                                                     bool visibleOnly,
                                                                     std::vector<Item*>* outVisibleItems) const
{
    std::vector<uint64_t> rows;
    Item* title = titleItem();
    if (!title)
        return rows;
    rows.reserve(items.size());
    // For an insertion the group's place is worked out anew, since the list on screen does not
    // include the new items yet; for other uses it is the one the list was built with.
    const uint64_t groupStart = toBeInserted ? calculateSmallerItemsGroupVisibleIndex() : smallerItemsGroupVisibleIndex_;
    uint64_t search = 0;
    uint64_t skippedTotal = 0;
    for (Item* item : items) {
        if (visibleOnly && outVisibleItems)
            outVisibleItems->push_back(item);
        uint64_t skipped = 0;
        const uint64_t index = indexOfItem(item, search, title, &skipped);
        skippedTotal += skipped;
        if (index == NotFound) {
            // Keeps rows and items at matching positions when an item is no child of the title.
            // The search position is left where it was.
            rows.push_back(NotFound);
            continue;
        }
        // With children A, B, C, D where B is collected, looking up C finds index 2 with one
        // skipped, so row 1; D is then searched from index 3 and gives row 2. The minimum keeps
        // the unsigned subtraction from wrapping.
        const uint64_t row = index - std::min(index, skippedTotal);
        // The items come in list order, so the first one inside the group ends the work. A start
        // of 0 is treated as no group, because a list does not begin with one.
        if (visibleOnly && groupStart != 0 && groupStart != NotFound && row >= groupStart)
            break;
        rows.push_back(row);
        // Moving forward keeps earlier children from being counted as skipped twice, and requires
        // the items to be in the order of the children.
        search = index + 1;
    }
    return rows;
}

// ---- Geometry

QPointF SummaryViewController::windowPointFromViewPoint(const QPointF& point) const
{
    QWidget* window = summaryView_->window();
    // The view's origin is mapped in whole pixels and the point added afterwards, so that its
    // fractional part survives.
    return window ? QPointF(summaryView_->mapTo(window, QPoint(0, 0))) + point : point;
}

std::optional<QRectF> SummaryViewController::windowFrameOfItem(Item* item, bool onlyIcon, bool accountOnAnimation) const
{
    if (!item)
        return std::nullopt;
    if (item == titleItem()) {
        // The title has no row in the table, so its icon in the title row stands for it, whatever
        // onlyIcon says.
        const QRectF frame = summaryView_->calculateTitleIconFrame();
        return QRectF(windowPointFromViewPoint(frame.topLeft()), frame.size());
    }
    Item* row = item;
    if (smallerItemsGroup_ && item != smallerItemsGroup_.get()) {
        const auto members = smallerItemsGroup_->childItems();
        // A folded item has no row of its own, so animations and pointers to it aim at the group's
        // row.
        if (std::any_of(members.begin(), members.end(), [item](const Ref<Item>& m) { return m.get() == item; }))
            row = smallerItemsGroup_.get();
    }
    // A source's special items that stand beside the tree (available and
    // reserved space) have their rows on the topmost folder.
    const bool besideTheTree = item->isSpecial() && !item->parentDirectory() && titleItem()
        && titleItem()->isTopmostDirectory();
    // Keeps out items from other folders, for which the table has no row under this title. The
    // group is let through by identity, whichever member led to it.
    if (row != smallerItemsGroup_.get() && item->parentDirectory() != titleItem() && !besideTheTree)
        return std::nullopt;
    const QRectF frame = itemTable().itemFrameForItem(row, onlyIcon, accountOnAnimation);
    if (frame.isNull())
        return std::nullopt;
    return QRectF(windowPointFromViewPoint(frame.topLeft()), frame.size());
}

std::optional<QPointF> SummaryViewController::windowLocationOfItem(Item* item, bool accountOnAnimation) const
{
    auto frame = windowFrameOfItem(item, true, accountOnAnimation);
    if (!frame)
        return std::nullopt;
    return frame->center();
}

std::optional<QPointF> SummaryViewController::windowLocationOfSmallerItemsGroup(bool accountOnAnimation) const
{
    if (!smallerItemsGroup_)
        return std::nullopt;
    return windowLocationOfItem(smallerItemsGroup_.get(), accountOnAnimation);
}

void SummaryViewController::showPackageContentsForItem(Item* item, bool)
{
    // When the title's own contents are opened the whole list changes; for an item in the list,
    // redrawing its row is enough.
    if (item && item->isDirectory() && !item->shouldHideChildItems() && item == titleItem())
        rebuildSummaryAndItemTableForSameTitleItem(true);
    else if (item)
        itemTable().refreshItem(item);
}

// ---- Table callbacks

void SummaryViewController::itemTableViewUserDidSelectItem(ItemTableView& table, Item* item, bool fromKeyboard)
{
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerUserDidSelectItem(this, item, fromKeyboard);
}

void SummaryViewController::itemTableViewUserDidCheckItem(ItemTableView& table, Item* item)
{
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerUserDidCheckItem(this, item);
}

void SummaryViewController::itemTableViewUserDidUncheckItem(ItemTableView& table, Item* item)
{
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerUserDidUncheckItem(this, item);
}

void SummaryViewController::itemTableViewDidDisposeItem(ItemTableView& table, Item* item)
{
    // An item that has left the table can no longer be checked, so the delegate hears of it as an
    // unchecking, with the same test for the table.
    itemTableViewUserDidUncheckItem(table, item);
}

void SummaryViewController::itemTableViewUserDidClickItem(ItemTableView& table, Item* item, bool fromKeyboard)
{
    if (!isOwnTable(table) || !delegate_)
        return;
    // The click may lead the delegate to another folder and so rebuild the list, which can release
    // the last reference to the item, above all to the group. It is read again below, so it is
    // kept alive here.
    Ref<Item> keep(item);
    delegate_->reportViewControllerUserDidClickItem(this, item);
    // Opening the group from the keyboard selects its first member, so that the arrow keys have a
    // row to go on from. A mouse click makes no selection.
    if (fromKeyboard && item && item->specialType() == SpecialType::SmallerItemsGroup && !item->childItems().empty())
        delegate_->reportViewControllerUserDidSelectItem(this, item->childItems().front().get(), true);
}

void SummaryViewController::itemTableViewUserDidCommandClickItem(ItemTableView& table, Item* item)
{
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerUserDidCommandClickItem(this, item);
}

void SummaryViewController::itemTableViewUserDidStartDraggingItem(ItemTableView& table, Item* item,
                                                                 const QPointF& initialLocation, const QEvent* event)
{
    // The table reports the point in view coordinates, while the delegate gets it in those of the
    // window, where the drag can be compared with the chart.
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerUserDidStartDraggingItem(this, item, windowPointFromViewPoint(initialLocation),
                                                                event);
}

void SummaryViewController::itemTableViewMouseDidFirstMove(ItemTableView& table)
{
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerMouseDidMove(this);
}

void SummaryViewController::itemTableViewRemoveAnimationDidFadeOut(ItemTableView& table)
{
    // The faded rows are out of sight by now, so the list can be rebuilt from the items, including
    // a group whose members or place have changed.
    if (isOwnTable(table))
        rebuildSummaryAndItemTableForSameTitleItem(true);
}

void SummaryViewController::itemTableViewInsertAnimationDidUnheal(ItemTableView& table)
{
    itemTableViewRemoveAnimationDidFadeOut(table);
}

void SummaryViewController::itemTableViewRemoveAnimationDidHeal(ItemTableView& table)
{
    // The rows have moved under a pointer that may not have moved itself, so what lies beneath it
    // has to be determined again.
    if (isOwnTable(table) && delegate_)
        delegate_->reportViewControllerWantsToRefreshMouse(this);
}

void SummaryViewController::itemTableViewInsertAnimationDidFadeIn(ItemTableView& table)
{
    itemTableViewRemoveAnimationDidHeal(table);
}

void SummaryViewController::summaryViewUserWillRequestContextMenu(SummaryView* view, bool isOnTitle)
{
    if (view == summaryView_.data() && delegate_)
        delegate_->summaryViewControllerUserWillRequestContextMenuOnTitle(this, isOnTitle);
}

// ---- Local accounts

int countLocalUserAccounts(const std::string& passwdPath, const std::string& loginDefsPath)
{
    // These limits hold when the definitions file cannot be opened or does not set them; each can
    // be replaced on its own, and a later line wins over an earlier one.
    uint64_t uidMin = 1000;
    uint64_t uidMax = 60000;
    if (std::ifstream defs(loginDefsPath); defs) {
        std::string line;
        while (std::getline(defs, line)) {
            std::istringstream words(line);
            std::string key;
            uint64_t value = 0;
            // Skips blank lines, comments and settings whose value does not begin with a number.
            if (!(words >> key) || key.starts_with('#') || !(words >> value))
                continue;
            if (key == "UID_MIN")
                uidMin = value;
            else if (key == "UID_MAX")
                uidMax = value;
        }
    }
    std::ifstream passwd(passwdPath);
    // An unreadable list counts as one account: somebody is running the program.
    if (!passwd)
        return 1;
    int count = 0;
    std::string line;
    while (std::getline(passwd, line)) {
        // name:password:uid:...
        const size_t first = line.find(':');
        // A missing colon carries npos along to `third`, so one test below drops a malformed line.
        // For "user:x:1001:100:" the colons are at 4, 6 and 11, and the field is the four
        // characters from position 7, "1001".
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        const size_t third = second == std::string::npos ? second : line.find(':', second + 1);
        if (third == std::string::npos)
            continue;
        const std::string field = line.substr(second + 1, third - second - 1);
        // std::stoull throws on text without digits and on overflow. Digits alone, and at most ten
        // of them, rule out both, and ten are enough for a 32-bit id.
        if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            field.size() > 10)
            continue;
        const uint64_t uid = std::stoull(field);
        if (uid >= uidMin && uid <= uidMax)
            ++count;
    }
    // System accounts outside the range are not counted, so the count can be 0, for instance when
    // just root has an entry; the result is still at least 1.
    return std::max(1, count);
}

} // namespace qv
