/*
 * Turns the bound source's condition into one drop area state and keeps the drawer's rows matching
 * the collector. Calls come down from the owner and are passed to the views held in dropArea_ and
 * drawer_; events come up from the views and go on to delegate_ if they are from those same views.
 * Nothing here watches the source: storing a new source controller redraws nothing, so the owner
 * must call updateCollectorDropAreaState and rebuildCollectorItemTable itself. awake has to run
 * first, since without views the forwarding methods do nothing. Row changes run in steps, with the
 * table's animation callbacks finishing what removeSortedItems and insertSortedItems begin.
 */
#include "collector/CollectorViewController.h"

#include "collector/DeletionReasonTexts.h"

#include "engine/items/Collector.h"
#include "engine/items/Item.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/SourceErrorController.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CZDrawerViewStyles.h"
#include "uikit/styles/CZDropAreaViewStyles.h"

#include <QMenu>

#include <cmath>

namespace qv {

CollectorViewController::CollectorViewController() = default;

// The views are not owned and may outlive the controller, so each one that still exists must
// forget it here, or its next event would reach a destroyed object.
CollectorViewController::~CollectorViewController()
{
    if (itemTableRefreshController_)
        itemTableRefreshController_->setDelegate(nullptr);
    if (dropArea_)
        dropArea_->setDelegate(nullptr);
    if (drawer_)
        drawer_->setDelegate(nullptr);
    // The table is reached through the drawer, so table() is null once the drawer is gone.
    if (table())
        table()->setDelegate(nullptr);
}

// Either view may be null; the methods that need it then do nothing or return an empty answer. The
// table gets its delegate here too, because its events arrive separately from the drawer's.
void CollectorViewController::awake(CZDropAreaView* dropArea, CZDrawerView* drawer)
{
    dropArea_ = dropArea;
    drawer_ = drawer;
    if (drawer_) {
        drawer_->setDelegate(this);
        drawer_->setStyles(CZDrawerViewStylesShared());
        drawer_->itemTableView().setDelegate(this);
    }
    if (dropArea_) {
        dropArea_->setDelegate(this);
        dropArea_->setStyles(CZDropAreaViewStylesShared());
    }
}

// Null without a source controller or while that has no source. The collector belongs to the
// source, so fetch it again for each use instead of keeping the pointer.
Collector* CollectorViewController::collector() const
{
    Source* source = sourceController_ ? sourceController_->source() : nullptr;
    return source ? &source->collector() : nullptr;
}

// Unlike collector(), this does not ask for a source: a result here does not mean that there is a
// collector.
SourceErrorController* CollectorViewController::errorController() const
{
    return sourceController_ ? sourceController_->errorController() : nullptr;
}

// ---- Forwarded to the table --------------------------------------------------------

void CollectorViewController::setSizeMathBase(uint16_t base)
{
    if (table())
        table()->setSizeMathBase(base);
}

void CollectorViewController::setCheckingItemsEnabled(bool enabled)
{
    if (table())
        table()->setCheckingItemsEnabled(enabled);
}

void CollectorViewController::selectItem(Item* item)
{
    if (table())
        table()->selectItem(item);
}

void CollectorViewController::zoomSelectedItem()
{
    if (table())
        table()->zoomSelectedItem();
}

void CollectorViewController::checkItem(Item* item)
{
    if (table())
        table()->checkItem(item);
}

void CollectorViewController::uncheckItem(Item* item)
{
    if (table())
        table()->uncheckItem(item);
}

void CollectorViewController::uncheckAllItems()
{
    if (table())
        table()->uncheckAllItems();
}

void CollectorViewController::delegateWantsFirstMouseMove()
{
    if (table())
        table()->delegateWantsFirstMouseMove();
}

void CollectorViewController::refreshItem(Item* item)
{
    if (table())
        table()->refreshItem(item);
}

void CollectorViewController::updateColorScheme()
{
    if (table())
        table()->updateColorScheme();
}

bool CollectorViewController::canCancelLastRemove() const
{
    return table() && table()->canCancelLastRemove();
}

void CollectorViewController::cancelLastRemove()
{
    if (table())
        table()->cancelLastRemove();
}

// drawerToolTipAtPoint walks this list to find the row under the pointer, so an empty list means
// no tip.
std::vector<Item*> CollectorViewController::allCheckableItems() const
{
    if (!table())
        return {};
    return table()->selectableItemsInRange(ITRange{ITRange::NotFound, 0});
}

// Both views are registered because a drag can end on the ball and bar or on the open drawer; each
// then reports its drop through its own delegate method.
void CollectorViewController::registerForDraggedTypes(const QStringList& types)
{
    if (dropArea_)
        dropArea_->registerForDraggedTypes(types);
    if (drawer_)
        drawer_->registerForDraggedTypes(types);
}

bool CollectorViewController::isDeleteButtonDisabled() const
{
    return dropArea_ && dropArea_->isDeleteButtonDisabled();
}

void CollectorViewController::setDeleteButtonDisabled(bool disabled)
{
    if (dropArea_)
        dropArea_->setDeleteButtonDisabled(disabled);
}

bool CollectorViewController::isDraggingInsideView() const
{
    if (drawer_ && drawer_->isDraggingInside())
        return true;
    return dropArea_ && dropArea_->isDraggingInside();
}

// Example with made-up sizes: x 0, y 500, width 300, collapsed height 60, ball 40 by 40, margin
// 10, opaque bar 30. The drawer's left edge is 0 + 10 + 20 = 30, its bottom 500 + 10 + 5 + 30 =
// 545 and its width 300 - 30 = 270.
void CollectorViewController::setCollectorFrame(double x, double y, double width)
{
    if (!dropArea_ || !drawer_)
        return;
    const auto styles = CZDropAreaViewStylesShared();
    const double height = styles->collapsedHeight();
    // The widget needs whole pixels, while the drawer's base frame below is worked out from the
    // unrounded arguments.
    dropArea_->setGeometry(QRect(int(std::round(x)), int(std::round(y)), int(std::round(width)), int(height)));
    // The drawer's left edge runs through the ball's centre and its bottom
    // is the bar band's, so the bar closes it and the ball sits in its cut.
    const QSizeF ball = styles->ballSize();
    const double drawerX = x + styles->horzMargin() + ball.width() / 2;
    const double opaque = styles->bar()->opaqueHeight();
    const double bottom = y + std::floor((height - ball.height()) * 0.5) + std::round((ball.height() - opaque) / 2)
                          + opaque;
    // An area narrower than the margin plus half the ball would give a negative width, so it stops
    // at zero.
    drawer_->setBaseFrame(drawerX, bottom, std::max(0.0, x + width - drawerX));
    // The expanded height is brought up to date at once, so a resize does not set off an
    // animation.
    drawer_->updateExpandedHeightWithAnimation(false);
    // The two views overlap, and the ball and bar must lie on top to cover the drawer's lower
    // edge.
    dropArea_->raise();
}

// The width is the parent's, measured from its left edge, and the area's left edge stays put: with
// the area at x 20, a width of 400 makes it 380 wide.
void CollectorViewController::setLayoutWidth(double width)
{
    if (!dropArea_ || !drawer_)
        return;
    const QRect area = dropArea_->geometry();
    setCollectorFrame(area.x(), area.y(), width - area.x());
}

void CollectorViewController::setCollectorDrawerExpanded(bool expanded, bool animated)
{
    if (drawer_)
        drawer_->setExpanded(expanded, animated);
}

void CollectorViewController::updateCollectorExpandedDrawerHeightWithAnimation(bool animated)
{
    if (drawer_)
        drawer_->updateExpandedHeightWithAnimation(animated);
}

void CollectorViewController::emulateCollectorClick()
{
    if (dropArea_)
        dropArea_->emulateClick();
}

QMenu* CollectorViewController::contextMenu() const
{
    return drawer_ ? drawer_->menu() : nullptr;
}

// The drawer stands for the whole collector here; the drop area is a separate widget and is not
// inside the returned view.
QWidget* CollectorViewController::view() const
{
    return drawer_;
}

// ---- Drop area state ---------------------------------------------------------------

void CollectorViewController::updateCollectorDropAreaState(const std::optional<QString>& itemName,
                                                           const QString& creatorName, int64_t collectableStatus)
{
    // With true the question is about items being dragged in. A drag of collected items out of the
    // drawer does not lead to the drag states below.
    const bool dragging = delegate_ && delegate_->collectorViewControllerWantsIsDragging(*this, true);
    const bool hidden = delegate_ && delegate_->collectorViewControllerWantsIsViewHidden(*this);
    if (!dropArea_)
        return;
    // The order of the tests below is the priority of the states: no source, read-only, countdown,
    // deletion, drag, then the contents. The first match returns, so a drag during a countdown
    // leaves the countdown showing.
    SourceController* controller = sourceController_.get();
    Source* source = controller ? controller->source() : nullptr;
    if (!controller || !source) {
        dropArea_->setStateNone();
        return;
    }
    if (source->isReadOnly()) {
        dropArea_->setStateReadonly(QString::fromStdString(source->displayName()), !source->isVolume());
        return;
    }
    if (controller->isCountingDown()) {
        dropArea_->setStateCountdown(controller->countdown(), SourceController::kCountdownInterval,
                                     controller->isCountdownPaused());
        return;
    }
    if (controller->isDeleting()) {
        // The phase is cut to its low byte to fit the view's parameter.
        dropArea_->setStateDeleting(controller->deletionProgress(), uint8_t(controller->deletionProgressPhase() & 0xFF));
        return;
    }
    if (dragging) {
        // The overload without arguments passes no name and status 0, so a plain refresh during a
        // drag gives the general dragging state; only a caller that knows the item gets the system
        // message.
        if (itemName && collectableStatus != 0) {
            // The query is optional, and without one the volume counts as having no siblings.
            const bool manyVolumes = volumeHasSiblings_ && volumeHasSiblings_(source);
            dropArea_->setStateSystem(itemName, creatorName, collectableStatus, controller->canBeAdmin(), manyVolumes,
                                      source->isCloud());
        } else {
            dropArea_->setStateDragging();
        }
        return;
    }
    uint64_t count = 0;
    uint64_t size = 0;
    getCollectorItemCount(&count, &size);
    const SourceErrorController* marking = errorController();
    if (count > 0) {
        // The error state is for a closed drawer. An open one shows the marked rows themselves, so
        // the drop area goes back to the size and count.
        const bool expanded = drawer_ && drawer_->isExpanded();
        if (!expanded && marking && marking->isDeletionIncompleteInTableShowing()) {
            // Two flags are at work: the in-table flag chooses this state, and the other is only
            // passed on to it as an argument.
            const auto counts = controller->deletionSurvivorReasonCounts();
            dropArea_->setStateError(marking->isDeletionIncompleteShowing(), deletionReasonCountsText(counts),
                                     deletionReasonWordsCountsText(counts));
        } else {
            dropArea_->setStateFull(size, source->sizeMathBase(), count, !hidden);
        }
        return;
    }
    // The last rows may still be fading after the count has reached zero. The full state is kept
    // with zeros until the animation ends, when checkCollapseCollector settles it.
    if (table() && table()->isAnimating())
        dropArea_->setStateFull(0, source->sizeMathBase(), 0, !hidden);
    else
        dropArea_->setStateEmpty();
}

// Items on their way out are skipped, so the totals fall as soon as an item is flagged and not
// when its row has faded. Without a collector both results are 0.
void CollectorViewController::getCollectorItemCount(uint64_t* outCount, uint64_t* outSizeInBytes) const
{
    uint64_t count = 0;
    uint64_t size = 0;
    if (Collector* c = collector()) {
        for (const auto& item : c->collectedItems()) {
            if (item->isBeingUncollected())
                continue;
            ++count;
            const uint64_t bytes = item->fixedSizeInBytes();
            // The sum stops at the maximum instead of wrapping round. With the sum 10 below the
            // maximum and an item of 20 bytes, 20 > 10, so the result is the maximum.
            size = bytes > UINT64_MAX - size ? UINT64_MAX : size + bytes;
        }
    }
    // A caller may pass null for a number it does not need, as checkCollapseCollector does for the
    // size.
    if (outCount)
        *outCount = count;
    if (outSizeInBytes)
        *outSizeInBytes = size;
}

// The full state is the one that is given the size and count, so the others are left alone. This
// also keeps a row animation from replacing a countdown or an error.
void CollectorViewController::updateCollectedTotal()
{
    if (dropArea_ && dropArea_->isStateFull())
        updateCollectorDropAreaState();
}

void CollectorViewController::checkCollapseCollector()
{
    // Nothing is decided while rows move; the heal and fade-in callbacks call this again when they
    // are done.
    if (table() && table()->isAnimating())
        return;
    uint64_t count = 0;
    getCollectorItemCount(&count, nullptr);
    if (count != 0)
        return;
    // With the drawer open and the area still showing full, the area is moved on from that state
    // first. In the other cases the drawer is told to collapse directly.
    if (dropArea_ && dropArea_->isStateFull() && drawer_ && drawer_->isExpanded())
        updateCollectorDropAreaState();
    else
        setCollectorDrawerExpanded(false, true);
}

// ---- Table -------------------------------------------------------------------------

void CollectorViewController::rebuildCollectorItemTable(bool partialOrFull)
{
    if (!table())
        return;
    // The table gets plain pointers while the collector keeps holding the items, so rows must be
    // removed or rebuilt when items leave it. Items already on their way out get no row.
    std::vector<Item*> items;
    if (Collector* c = collector()) {
        for (const auto& item : c->collectedItems()) {
            if (!item->isBeingUncollected() && item->isCollected())
                items.push_back(item.get());
        }
    }
    table()->rebuildWithItems(items, partialOrFull, nullptr, true);
    const SourceErrorController* marking = errorController();
    // The mode is only ever switched on here. resetCollectorItemTableErrorMode switches it off.
    if (marking && marking->isDeletionIncompleteInTableShowing())
        table()->setErrorMode(true);
}

void CollectorViewController::resetCollectorItemTableErrorMode()
{
    if (table())
        table()->setErrorMode(false);
    // The error controller's flag is read afresh, so with a closed drawer the error state goes
    // away only if the flag was cleared before this call.
    updateCollectorDropAreaState();
}

void CollectorViewController::removeSortedItems(std::span<Item* const> items)
{
    // A collapsing drawer still shows its rows and must follow the change. A closed one can be
    // skipped because drawerWillExpand rebuilds the table.
    if (!table() || !drawer_ || !(drawer_->isExpanded() || drawer_->isCollapsing()))
        return;
    table()->removeSortedItems(items);
}

void CollectorViewController::insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes)
{
    if (!table() || !drawer_ || !(drawer_->isExpanded() || drawer_->isCollapsing()))
        return;
    table()->insertSortedItems(items, indexes);
    // The drawer grows straight away to make room for the new rows. After a removal the height
    // waits for itemTableViewRemoveAnimationDidFadeOut, so rows are not cut off while they fade.
    drawer_->updateExpandedHeightWithAnimation(true);
}

// Positions are those in the collector's own list, which still counts items being uncollected, so
// they can differ from the row numbers. A start past the end gives NotFound.
uint64_t CollectorViewController::indexOfItem(const Item* item, uint64_t searchFromIndex) const
{
    Collector* c = collector();
    if (!c)
        return NotFound;
    const auto& items = c->collectedItems();
    for (uint64_t i = searchFromIndex; i < items.size(); ++i) {
        if (items[i].get() == item)
            return i;
    }
    return NotFound;
}

// The items must be in the collector's order, as each search starts behind the last hit. In a
// collector of A, B, C, D the items B, D give 1, 3, but D, B give 3, NotFound. A missing item
// keeps its place in the result as NotFound and does not move the start.
std::vector<uint64_t> CollectorViewController::getIndexesOfSortedItems(std::span<Item* const> items) const
{
    std::vector<uint64_t> indexes;
    indexes.reserve(items.size());
    uint64_t from = 0;
    for (Item* item : items) {
        const uint64_t index = indexOfItem(item, from);
        indexes.push_back(index);
        if (index != NotFound)
            from = index + 1;
    }
    return indexes;
}

std::optional<QRectF> CollectorViewController::windowFrameOfItem(Item* item, bool onlyIcon,
                                                                 bool accountOnAnimation) const
{
    // An item that is not in the collector has no place on screen, even if its row is still fading
    // out.
    if (indexOfItem(item) == NotFound || !drawer_ || !dropArea_)
        return std::nullopt;
    QWidget* window = drawer_->window();
    if (drawer_->isExpanded() && table()) {
        const QRectF frame = table()->itemFrameForItem(item, onlyIcon, accountOnAnimation);
        if (frame.isNull())
            return std::nullopt;
        // The table's frames are relative to the drawer, so adding the drawer's position in the
        // window gives window coordinates.
        const QPointF origin = drawer_->mapTo(window, QPoint(0, 0));
        return frame.translated(origin);
    }
    // With the drawer closed the item has no row, and the whole drop area stands in for it,
    // whatever onlyIcon says.
    QWidget* parent = dropArea_->parentWidget();
    const QRect area = dropArea_->geometry();
    // The geometry is relative to the parent, so the parent does the mapping. mapTo needs an
    // ancestor as its target, so both views must be in the same window.
    const QPointF origin = parent ? QPointF(parent->mapTo(window, area.topLeft())) : QPointF(area.topLeft());
    return QRectF(origin, area.size());
}

// The centre of the icon's frame, or of the drop area when the drawer is closed: a 16 by 16 frame
// at (100, 40) gives (108, 48).
std::optional<QPointF> CollectorViewController::windowLocationOfItem(Item* item, bool accountOnAnimation) const
{
    const auto frame = windowFrameOfItem(item, true, accountOnAnimation);
    if (!frame)
        return std::nullopt;
    return QPointF(frame->x() + frame->width() * 0.5, frame->y() + frame->height() * 0.5);
}

// Calling this creates the controller, so the destructor and the stopping paths test the member
// instead.
ItemRefreshController& CollectorViewController::itemTableRefreshController()
{
    if (!itemTableRefreshController_) {
        itemTableRefreshController_ = std::make_unique<ItemRefreshController>();
        itemTableRefreshController_->setDelegate(this);
    }
    return *itemTableRefreshController_;
}

void CollectorViewController::refreshItems()
{
    // The flag goes up before the refresh starts, because
    // itemRefreshControllerWantsRefreshableItemViews hands out no views while it is down.
    isRefreshingItems_ = true;
    itemTableRefreshController().refreshNowAndRestartRefreshing();
}

void CollectorViewController::stopRefreshingItems()
{
    if (itemTableRefreshController_)
        itemTableRefreshController_->stopRefreshing();
    isRefreshingItems_ = false;
}

// An empty list means there is nothing to check at the moment. It is not an error, and
// isRefreshingItems_ stays as it is, so a later refresh can find rows again.
std::vector<std::shared_ptr<IRefreshableItemView>>
CollectorViewController::itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController& controller)
{
    std::vector<std::shared_ptr<IRefreshableItemView>> views;
    // A table exists only with a drawer, so this test also covers the use of drawer_ below.
    if (&controller != itemTableRefreshController_.get() || !isRefreshingItems_ || !sourceController_ || !table())
        return views;
    // Only the rows of an open drawer in the active window are worth a look at the disk.
    QWidget* window = dropArea_ ? dropArea_->window() : nullptr;
    if (!drawer_->isExpanded() || !window || !window->isActiveWindow())
        return views;
    for (const ITItemViewPtr& view : table()->refreshableItemViews())
        views.push_back(view);
    return views;
}

// ---- Drop area -----------------------------------------------------------------------

void CollectorViewController::dropAreaUserDidRequestToMakeDrawerExpanded(CZDropAreaView& view, int64_t request,
                                                                        bool animated)
{
    if (&view != dropArea_.data())
        return;
    // A request of 1 opens and -1 toggles; other values close the drawer.
    bool expanded = request == 1;
    if (request == -1)
        expanded = !(drawer_ && drawer_->isExpanded());
    setCollectorDrawerExpanded(expanded, animated);
}

void CollectorViewController::dropAreaUserDidClickDeleteButton(CZDropAreaView& view)
{
    if (&view != dropArea_.data())
        return;
    // The drawer is told to close before the delegate hears of the click, so the collapse has been
    // asked for by the time a countdown can start.
    setCollectorDrawerExpanded(false, true);
    if (delegate_)
        delegate_->collectorViewControllerUserDidClickStartCountdownButton(*this);
}

void CollectorViewController::dropAreaUserDidClickStopCountdownButton(CZDropAreaView& view)
{
    if (&view == dropArea_.data() && delegate_)
        delegate_->collectorViewControllerUserDidClickStopCountdownButton(*this);
}

void CollectorViewController::dropAreaUserDidClickStopDeletionButton(CZDropAreaView& view)
{
    if (&view == dropArea_.data() && delegate_)
        delegate_->collectorViewControllerUserDidClickStopDeletionButton(*this);
}

bool CollectorViewController::dropAreaUserWantsToDropDragging(CZDropAreaView& view, const QDropEvent* event)
{
    // Without a delegate nobody can say what is being dragged, so the drop is not taken.
    if (&view != dropArea_.data() || !delegate_)
        return false;
    return delegate_->collectorViewControllerUserDidRequestToCollectItem(*this, event);
}

void CollectorViewController::dropAreaUserWillRequestContextMenu(CZDropAreaView& view)
{
    if (&view == dropArea_.data() && delegate_)
        delegate_->reportViewControllerUserWillRequestContextMenu(this);
}

// ---- Drawer ----------------------------------------------------------------------------

void CollectorViewController::drawerWillExpand(CZDrawerView& drawer)
{
    if (&drawer != drawer_.data())
        return;
    // The delegate comes first, so that changes it makes to the collector during this call are
    // still in the rows built below.
    if (delegate_)
        delegate_->collectorViewControllerDrawerWillExpand(*this);
    if (dropArea_ && dropArea_->isStateError())
        updateCollectorDropAreaState();
    // Insertions and removals were skipped while the drawer was closed, so the old rows cannot be
    // relied on.
    rebuildCollectorItemTable();
}

void CollectorViewController::drawerDidExpand(CZDrawerView& drawer)
{
    if (&drawer != drawer_.data())
        return;
    // This waits until the drawer has opened, since the refresh gets no views from a closed one.
    if (isRefreshingItems_)
        itemTableRefreshController().refreshNowAndRestartRefreshing();
    // While the drawer is open the drop area offers the drawer's menu too; drawerWillCollapse
    // takes it away again.
    if (dropArea_)
        dropArea_->setMenu(drawer.menu());
}

void CollectorViewController::drawerWillCollapse(CZDrawerView& drawer)
{
    if (&drawer != drawer_.data())
        return;
    if (delegate_)
        delegate_->collectorViewControllerDrawerWillCollapse(*this);
    if (dropArea_)
        dropArea_->setMenu(nullptr);
}

void CollectorViewController::drawerDidCollapse(CZDrawerView& drawer)
{
    // The flag stays: the next expansion picks the refresh up again.
    if (&drawer == drawer_.data() && isRefreshingItems_ && itemTableRefreshController_)
        itemTableRefreshController_->stopRefreshing();
}

void CollectorViewController::drawerUserWillRequestContextMenu(CZDrawerView& drawer)
{
    if (&drawer == drawer_.data() && delegate_)
        delegate_->reportViewControllerUserWillRequestContextMenu(this);
}

QString CollectorViewController::drawerToolTipAtPoint(CZDrawerView& drawer, const QPoint& point)
{
    // Only marked rows explain themselves: the reasons belong to the last deletion.
    if (&drawer != drawer_.data() || !table() || !table()->errorMode() || !sourceController_)
        return {};
    for (Item* item : allCheckableItems()) {
        // The whole row counts, not just its icon, and the first row that contains the point ends
        // the search, even if no reason is recorded for its item.
        if (!table()->itemFrameForItem(item, false, false).contains(point))
            continue;
        const DeletionSurvivorReason* reason = sourceController_->deletionSurvivorReason(item);
        return reason ? deletionSurvivorReasonText(*reason) : QString();
    }
    return {};
}

bool CollectorViewController::drawerUserWantsToDropDragging(CZDrawerView& drawer, const QDropEvent* event)
{
    if (&drawer != drawer_.data() || !delegate_)
        return false;
    return delegate_->collectorViewControllerUserDidRequestToCollectItem(*this, event);
}

// ---- Item table ----------------------------------------------------------------------

void CollectorViewController::itemTableViewUserDidSelectItem(ItemTableView& table, Item* item, bool fromKeyboard)
{
    if (&table == this->table() && delegate_)
        delegate_->reportViewControllerUserDidSelectItem(this, item, fromKeyboard);
}

void CollectorViewController::itemTableViewUserDidCheckItem(ItemTableView& table, Item* item)
{
    if (&table == this->table() && delegate_)
        delegate_->reportViewControllerUserDidCheckItem(this, item);
}

void CollectorViewController::itemTableViewUserDidUncheckItem(ItemTableView& table, Item* item)
{
    if (&table == this->table() && delegate_)
        delegate_->reportViewControllerUserDidUncheckItem(this, item);
}

// An item the table disposes of is reported like one the user unchecked, so the delegate handles
// both in one place.
void CollectorViewController::itemTableViewDidDisposeItem(ItemTableView& table, Item* item)
{
    itemTableViewUserDidUncheckItem(table, item);
}

// The clicked item is not used: the zoom goes to whatever the table has selected.
void CollectorViewController::itemTableViewUserDidClickItem(ItemTableView& table, Item*, bool)
{
    if (&table == this->table())
        zoomSelectedItem();
}

void CollectorViewController::itemTableViewUserDidCommandClickItem(ItemTableView& table, Item* item)
{
    if (&table == this->table() && delegate_)
        delegate_->reportViewControllerUserDidCommandClickItem(this, item);
}

void CollectorViewController::itemTableViewUserDidClickSelectionButton(ItemTableView& table)
{
    if (&table == this->table() && delegate_)
        delegate_->collectorViewControllerUserDidRequestToUncollectItem(*this);
}

void CollectorViewController::itemTableViewUserDidStartDraggingItem(ItemTableView& table, Item* item,
                                                                    const QPointF& initialLocation,
                                                                    const QEvent* event)
{
    if (&table != this->table() || !delegate_ || !drawer_)
        return;
    // The press is relative to the drawer, but the delegate expects window coordinates: with the
    // drawer at (30, 200), a press at (12, 8) becomes (42, 208).
    const QPointF window = initialLocation + QPointF(drawer_->mapTo(drawer_->window(), QPoint(0, 0)));
    delegate_->reportViewControllerUserDidStartDraggingItem(this, item, window, event);
}

void CollectorViewController::itemTableViewMouseDidFirstMove(ItemTableView& table)
{
    if (&table == this->table() && delegate_)
        delegate_->reportViewControllerMouseDidMove(this);
}

void CollectorViewController::itemTableViewRemoveAnimationDidFadeOut(ItemTableView& table)
{
    if (&table != this->table())
        return;
    // The faded rows are out of sight, so the drawer can now shrink. The rebuild then drops the
    // uncollected items, and the total follows.
    if (drawer_)
        drawer_->updateExpandedHeightWithAnimation(true);
    rebuildCollectorItemTable(false);
    updateCollectedTotal();
}

void CollectorViewController::itemTableViewRemoveAnimationDidHeal(ItemTableView& table)
{
    if (&table != this->table())
        return;
    // With false the question is about collected items being dragged out. During such a drag the
    // drawer is not closed, even if its last row has gone.
    if (!(delegate_ && delegate_->collectorViewControllerWantsIsDragging(*this, false)))
        checkCollapseCollector();
    // Rows have moved while the pointer may have stayed still, so what lies under it has to be
    // worked out again.
    if (delegate_)
        delegate_->reportViewControllerWantsToRefreshMouse(this);
}

void CollectorViewController::itemTableViewInsertAnimationDidUnheal(ItemTableView& table)
{
    if (&table != this->table())
        return;
    // The gap for the new rows is open now, so the table is rebuilt from the collector and the
    // total brought up to date.
    rebuildCollectorItemTable(false);
    updateCollectedTotal();
}

void CollectorViewController::itemTableViewInsertAnimationDidFadeIn(ItemTableView& table)
{
    if (&table != this->table())
        return;
    // The collector may have been emptied while the rows faded in; if it holds items, this changes
    // nothing.
    checkCollapseCollector();
    if (delegate_)
        delegate_->reportViewControllerWantsToRefreshMouse(this);
}

void CollectorViewController::itemTableViewWantsRefresh(ItemTableView& table)
{
    // A closed drawer needs no test here, as the refresh then simply gets no views.
    if (&table == this->table() && sourceController_ && isRefreshingItems_)
        itemTableRefreshController().refreshNowAndRestartRefreshing();
}

} // namespace qv
