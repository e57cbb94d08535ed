/*
 * Moves items in and out of the collector, previews and reveals them, opens terminals, and works
 * out which context menu commands are available. Drags, menu commands and keys meet in
 * dragSortedItems(), which picks collect() or uncollect() by the sender. Both take the items out
 * of the views first, then run a modal drag or, without an event, decide at once, and finally read
 * mode() to put the items back or commit them to the source's Collector. The mode is kept by the
 * page and returns to NoDrag when a move ends. A drag can outlast its source, so everything after
 * it depends on isStillBound(). Menus are validated as they open, from facts gathered at that
 * moment.
 */
#include "window/report/ReportPageCollecting.h"

#include "collector/DragPlane.h"
#include "engine/items/Collector.h"
#include "engine/items/PathItemVisitor.h"
#include "engine/items/SizeFormatter.h"
#include "engine/utilities/FileUtilities.h"
#include "lists/items/ItemsDragImageProvider.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/desktop/PreviewCache.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/SourceErrorController.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/skin/Skins.h"
#include "window/ExternalProgramAlert.h"
#include "window/report/OpenTerminal.h"
#include "window/report/ReportNavigationHistory.h"
#include "window/report/ReportPageController.h"
#include "window/report/ReportPageKeys.h"
#include "chart/TreePieView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace qv::window {

namespace {

bool contains(const std::vector<Item*>& items, const Item* item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The order here is the order of the actions in the menus. The chart's, the drawer's and the
// summary's menus are all built from this one list.
constexpr ReportCommand MenuCommands[] = {
    ReportCommand::PreviewPointedItem,     ReportCommand::ShowInFileManager,   ReportCommand::OpenInTerminal,
    ReportCommand::ExpandItem,             ReportCommand::ShowPackageContents, ReportCommand::GoUp,
    ReportCommand::MoveToCollector,        ReportCommand::RemoveFromCollector, ReportCommand::MoveAllToCollector,
    ReportCommand::RemoveAllFromCollector, ReportCommand::DeleteCollected,     ReportCommand::RescanCurrentFolder,
    ReportCommand::RescanSourceAsAdmin,    ReportCommand::ShowMoreInfoForItem,
};

// The commands the page itself carries out; the rest are the collecting's.
bool isPageCommand(ReportCommand command)
{
    // The answer picks the receiver in makeContextMenu(): these slots are invoked by name on the
    // page, so they must exist there and not in this class.
    return command == ReportCommand::RescanCurrentFolder || command == ReportCommand::RescanSourceAsAdmin
           || command == ReportCommand::ShowMoreInfoForItem;
}

// Gives the key of the title an action is created with. The text can change each time the menu
// opens, because applyMenuItemState() replaces it whenever the validated state brings a title of
// its own.
const char* menuTitleKey(ReportCommand command)
{
    switch (command) {
    case ReportCommand::PreviewPointedItem:
        return "Report_Menu_Preview";
    case ReportCommand::ShowInFileManager:
        return "Report_Menu_ShowInFileManager";
    case ReportCommand::OpenInTerminal:
        return "Report_Menu_OpenInTerminal";
    case ReportCommand::ExpandItem:
        return "Report_Menu_Expand_Disabled";
    case ReportCommand::ShowPackageContents:
        return "Report_Menu_ShowPackageContents";
    case ReportCommand::GoUp:
        return "Report_Menu_GoUp";
    case ReportCommand::MoveToCollector:
        return "Report_Menu_Collect_Disabled";
    case ReportCommand::RemoveFromCollector:
        return "Report_Menu_Uncollect_Disabled";
    case ReportCommand::MoveAllToCollector:
        return "Report_Menu_CollectAll";
    case ReportCommand::RemoveAllFromCollector:
        return "Report_Menu_UncollectAll";
    case ReportCommand::DeleteCollected:
        return "Report_Menu_DeleteCollected";
    case ReportCommand::RescanCurrentFolder:
        return "Report_Menu_RescanCurrentFolder";
    // Titled by the item's special command when shown.
    case ReportCommand::RescanSourceAsAdmin:
        return "Report_Button_RescanAsAdmin";
    case ReportCommand::ShowMoreInfoForItem:
        return "Report_Button_MoreInfo";
    default:
        return "";
    }
}

} // namespace

// Wires the collector to the page. The delegate is set and the two views exist before awake() is
// called, so anything the collector asks from then on has someone to answer it.
ReportPageCollecting::ReportPageCollecting(ReportPageController& page)
    : page_(page), cloudPreview_(std::make_unique<ReportCloudPreview>(page))
{
    QWidget* view = page.view();
    drawer_ = new CZDrawerView(view);
    dropArea_ = new CZDropAreaView(view);
    collector_.setDelegate(this);
    collector_.awake(dropArea_, drawer_);
    // Drags are announced to the collector by type alone. The drop is checked again in
    // collectorViewControllerUserDidRequestToCollectItem(), which also wants the drag to be one of
    // the application's own.
    collector_.registerForDraggedTypes({QString::fromLatin1(ItemPasteboardType)});
    // Keys, pinches, swipes and the extra mouse buttons of the page's view arrive here through
    // this delegate. Tracking the other buttons serves viewOtherMouseDownWithButton(), where back
    // and forward are handled.
    if (auto* delegateView = qobject_cast<DelegateView*>(view)) {
        delegateView->setDelegate(this);
        delegateView->setTracksOtherMouseButtons(true);
    }
    // Tab and Space in the page's lists reach its keyboard-navigation mode.
    for (IXLayerHostView* host : {static_cast<IXLayerHostView*>(page.summaryViewController()->summaryView()),
                                  static_cast<IXLayerHostView*>(drawer_.data()),
                                  static_cast<IXLayerHostView*>(dropArea_.data())})
        if (host)
            host->setKeyViewLoopDelegate(this);
    // There are three menus and not one, because the summary's is built with a different flag and
    // each one belongs to its own place. The drawer and the chart open theirs through setMenu(),
    // while the summary's is opened by eventFilter(), which is why the filter is installed below.
    contextMenu_ = makeContextMenu(false);
    drawer_->setMenu(contextMenu_.get());
    chartMenu_ = makeContextMenu(false);
    page.treePieViewController()->treePieView()->setMenu(chartMenu_.get());
    summaryMenu_ = makeContextMenu(true);
    view->installEventFilter(this);
    // The map of cached downloads starts out empty, so a file already lying in the preview folder
    // could not be found through it. Purging makes the folder agree with the map.
    purgePreviewCaches();
}

// The delegate links cut here would otherwise lead to a destroyed object. Those of the page's view
// and of the preview window are cut only while they still name this object, since another one may
// have taken them over in the meantime.
ReportPageCollecting::~ReportPageCollecting()
{
    collector_.setDelegate(nullptr);
    if (auto* delegateView = qobject_cast<DelegateView*>(page_.view()); delegateView && delegateView->delegate() == this)
        delegateView->setDelegate(nullptr);
    PreviewWindow& preview = PreviewWindow::singleton();
    if (preview.delegate() == this)
        preview.setDelegate(nullptr);
    stopPreviewRequest();
    // The page lives until the application ends: nothing downloaded for a
    // preview outlives it.
    PreviewCache::purgeFolder(previewCachesPath());
}

// Builds one action for each entry of MenuCommands. The summary flag is captured when the menu is
// built and decides, at trigger time and at validation, whether the title row may stand for the
// current folder.
std::unique_ptr<QMenu> ReportPageCollecting::makeContextMenu(bool summary)
{
    auto menu = std::make_unique<QMenu>();
    for (ReportCommand command : MenuCommands) {
        QAction* action = menu->addAction(QString::fromStdString(localizedString("ReportPageView",
                                                                                  menuTitleKey(command))));
        // validateMenu() reads this number back and turns it into a ReportCommand. An action
        // without data is left as it is there, so one added to the menu by other means would not
        // be validated.
        action->setData(int(command));
        connect(action, &QAction::triggered, this, [this, command, summary] {
            // Opened on the summary's title row with nothing selected, the
            // menu's commands act on the current folder.
            actingOnSummaryTitle_ = summary && page_.isContextMenuOnSummaryTitle();
            // The item's own command is the one the menu showed, whatever the
            // pointer selected since.
            const bool special = command == ReportCommand::ShowMoreInfoForItem
                                 || command == ReportCommand::RescanSourceAsAdmin;
            // menuSpecialCommand_ was stored by menuFacts() when a context menu opened. If that
            // item had no command of its own, control falls through to the slot of the same
            // command below.
            if (special && menuSpecialCommand_ && menuSpecialCommand_->command()) {
                menuSpecialCommand_->command()->executeWithSender(nullptr, false);
            } else {
                // The slot is looked up by name at run time and must take a single QObject
                // pointer. Renaming a slot without changing actionName() still compiles, but the
                // menu entry then does nothing.
                QObject* target = isPageCommand(command) ? static_cast<QObject*>(&page_) : this;
                QMetaObject::invokeMethod(target, actionName(command), Q_ARG(QObject*, nullptr));
            }
            // previewPointedItem() reads this flag too. Left set, it would make a later preview by
            // key act as if it had been chosen on the summary's title row.
            actingOnSummaryTitle_ = false;
        });
    }
    QMenu* raw = menu.get();
    // Nothing keeps the actions up to date while the menu is closed. Their state is worked out
    // afresh just before it shows, from the selection and source of that moment.
    connect(raw, &QMenu::aboutToShow, this, [this, raw, summary] { validateMenu(*raw, true, summary); });
    return menu;
}

bool ReportPageCollecting::eventFilter(QObject* watched, QEvent* event)
{
    // The summary leaves its context menu to the page: a right click on it
    // reaches the page's view.
    if (watched == page_.view() && event->type() == QEvent::ContextMenu) {
        // The position is relative to the page's view, and geometry() is relative to the summary's
        // parent. Comparing them directly relies on the summary being a direct child of the page's
        // view.
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        QWidget* summary = page_.summaryViewController()->view();
        if (summary && summary->geometry().contains(menuEvent->pos())) {
            summaryMenu_->popup(menuEvent->globalPos());
            // Returning true ends the event here, so the page's view does not handle the same
            // right click a second time.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Maps a command to the name of the slot invokeMethod() looks for. The spelling must match the
// slot exactly. The three commands isPageCommand() accepts name slots of the page, and the others
// name slots of this class.
const char* ReportPageCollecting::actionName(ReportCommand command)
{
    switch (command) {
    case ReportCommand::PreviewPointedItem:
        return "previewPointedItem";
    case ReportCommand::ShowInFileManager:
        return "showInFileManager";
    case ReportCommand::OpenInTerminal:
        return "openInTerminal";
    case ReportCommand::ExpandItem:
        return "expandItem";
    case ReportCommand::ShowPackageContents:
        return "showPackageContents";
    case ReportCommand::MoveToCollector:
        return "moveToCollector";
    case ReportCommand::RemoveFromCollector:
        return "removeFromCollector";
    case ReportCommand::MoveAllToCollector:
        return "moveAllToCollector";
    case ReportCommand::RemoveAllFromCollector:
        return "removeAllFromCollector";
    case ReportCommand::DeleteCollected:
        return "deleteCollected";
    case ReportCommand::SelectAll:
        return "selectAll";
    case ReportCommand::RescanCurrentFolder:
        return "rescanCurrentFolder";
    case ReportCommand::RescanSourceAsAdmin:
        return "rescanSourceAsAdmin";
    case ReportCommand::ShowMoreInfoForItem:
        return "showMoreInfoForItem";
    default:
        return "";
    }
}

// ---- What the page tells -------------------------------------------------------

void ReportPageCollecting::sourceControllerDidChange()
{
    // A download of the source left behind (unbinding, another source) ends.
    stopPreviewRequest();
    // The collector is given the new controller, or null when the page is unbound, and the size
    // base before its table is rebuilt, so that the rows are made from the new source and not from
    // the one left behind.
    SourceController* controller = page_.sourceController();
    collector_.setSourceController(controller ? controller->shared_from_this() : nullptr);
    if (controller && controller->source())
        collector_.setSizeMathBase(controller->source()->sizeMathBase());
    collector_.rebuildCollectorItemTable();
    collector_.updateCollectorDropAreaState();
}

void ReportPageCollecting::deletionDidFinish()
{
    collector_.rebuildCollectorItemTable();
    collector_.updateCollectorDropAreaState();
}

// Places the collector at the bottom of the chart's column with a margin of 10. With a column at
// 0,0 of 300 by 600 and a collapsed height of 40, x is 10, y is 600 - 40 - 10 = 550 and the width
// is 280. A column narrower than 20 gives a width of 0 and not a negative one.
void ReportPageCollecting::layoutInChartColumn(const QRect& column)
{
    const auto styles = CZDropAreaViewStylesShared();
    const double height = styles->collapsedHeight();
    const double margin = 10;
    collector_.setCollectorFrame(column.x() + margin, column.y() + column.height() - height - margin,
                                 std::max(0.0, column.width() - 2 * margin));
}

// Updates the record of expanded packages for the new folder and returns what has to change on
// screen. The views are not touched here: the caller carries out the collapsing and expanding. A
// running preview download ends, and cached downloads last no longer than the stay in one folder.
ReportPageCollecting::PackageChanges ReportPageCollecting::currentDirectoryDidChange()
{
    stopPreviewRequest();
    purgePreviewCaches();
    DirectoryItem* current = page_.currentDirectory();
    PackageChanges changes;
    // The packages to collapse are worked out before new ones are added, from the set as it stood
    // on arrival in this folder. After the addition the set would already contain the packages
    // about to open.
    const auto toClose = expandedPackages_.packagesToBeCollapsed(current);
    expandedPackages_.setPackagesToBeCollapsed(toClose);
    changes.animatedCollapse = ExpandedPackages::animatedPackagesToBeCollapsed(toClose);
    changes.expand = ExpandedPackages::packagesToBeExpandedForItem(current);
    if (!changes.expand.empty())
        expandedPackages_.addExpandedPackages(changes.expand);
    return changes;
}

void ReportPageCollecting::resetExpandedPackages()
{
    // The record is emptied first and hands back the packages it held, so each of them can have
    // its row in the summary redrawn as closed.
    for (DirectoryItem* package : expandedPackages_.resetExpandedPackages())
        page_.summaryViewController()->refreshItem(package);
}

// ---- Moving items ----------------------------------------------------------------

uint64_t ReportPageCollecting::mode() const
{
    // The mode is stored by the page and not here, so the page and this class see the same state
    // of a move.
    return page_.draggingItemsMode();
}

void ReportPageCollecting::setMode(uint64_t mode)
{
    page_.setDraggingItemsMode(mode);
}

bool ReportPageCollecting::isDraggingItemsToCollect() const
{
    return mode() == DraggingToCollect;
}

bool ReportPageCollecting::isDraggingItemsToUncollect() const
{
    return mode() == DraggingToUncollect;
}

ReportViewControllerProtocol* ReportPageCollecting::chartController() const
{
    return page_.treePieViewController();
}

ReportViewControllerProtocol* ReportPageCollecting::summaryController() const
{
    return page_.summaryViewController();
}

QWidget* ReportPageCollecting::viewOf(ReportViewControllerProtocol* controller) const
{
    // The chart's drag starts from its rootView(), while the other controllers offer their view().
    // A null controller gives a null widget.
    if (controller == chartController())
        return page_.treePieViewController()->rootView();
    return controller ? controller->view() : nullptr;
}

QPointF ReportPageCollecting::toScreen(const QPointF& windowPoint) const
{
    // A page that is not in a window has no place on screen, so the point comes back unmapped.
    QWidget* window = page_.view()->window();
    return window ? QPointF(window->mapToGlobal(windowPoint)) : windowPoint;
}

std::shared_ptr<ItemsDragImageProvider> ReportPageCollecting::dragImageProviderForItem(Item* item) const
{
    SourceController* controller = page_.sourceController();
    const uint16_t base = controller && controller->source() ? controller->source()->sizeMathBase() : 0;
    return std::make_shared<ItemsDragImageProvider>(item, base, ItemsDragImageStylesShared());
}

// The common entry for drags, which bring an event, and for moves by menu or key, which pass null.
// The first item stands for the whole list: its picture is shown, and collect() and uncollect()
// measure its place for the slide. An empty list ends here, so both may use front() freely.
void ReportPageCollecting::dragSortedItems(const std::vector<Item*>& items, ReportViewControllerProtocol* sender,
                                           const QPointF& initialWindowLocation, const QEvent* event)
{
    SelectionController* selection = page_.selectionController();
    // While operations are disabled nothing moves and the sender zooms its selected item as an
    // answer. The zoom has to come before the selections are cleared, because it works on what is
    // selected.
    if (page_.shouldOperationsBeDisabled()) {
        if (sender)
            sender->zoomSelectedItem();
        selection->unselectItemToCurrentDirectory(page_.currentDirectory());
        selection->unselectCollectorItem();
        return;
    }
    draggingCollectableStatus_ = 0;
    if (items.empty() || !sender)
        return;
    auto provider = dragImageProviderForItem(items.front());
    if (event)
        provider->setMouseSlip(provider->mouseSlip() + QPointF(1.0, -1.0));
    // The second point is where the picture returns to if the move is called off. It is given now,
    // while the item still has a place in its view. The plane is opened later, in
    // runDragSession(), and only for a real drag.
    DragPlaneController::singleton().prepareForOpening(provider, toScreen(initialWindowLocation), provider->hotSpot());
    if (sender == chartController() || sender == summaryController())
        collect(items, sender, initialWindowLocation, event);
    else if (sender == &collector_)
        uncollect(items, event);
}

// Blocks until the user lets go. Events go on being handled meanwhile, so the page can be bound to
// another source before this returns, and the controller of the start is passed along to find that
// out afterwards.
Qt::DropAction ReportPageCollecting::runDragSession(QWidget* source, const QEvent*,
                                                    const std::shared_ptr<SourceController>& bound)
{
    DragPlaneController& plane = DragPlaneController::singleton();
    auto* drag = new QDrag(source);
    auto* data = new QMimeData();
    // The data is empty on purpose: no item travels in it. The drop is recognised by its type, and
    // what is being moved is known from the mode and from the caller's own list.
    data->setData(QString::fromLatin1(ItemPasteboardType), QByteArray());
    drag->setMimeData(data);
    // The platform drags an invisible point; the drag plane draws the picture.
    QPixmap empty(1, 1);
    empty.fill(Qt::transparent);
    drag->setPixmap(empty);
    plane.setLocation(QCursor::pos());
    plane.open();
    // The calling code stands still inside exec(), so a timer that fires during the drag moves the
    // picture to the pointer's current position.
    QTimer poll;
    poll.setInterval(DragPollInterval);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&plane] { plane.setLocation(QCursor::pos()); });
    poll.start();
    // Cleared right before the drag, or the landing of an earlier one would count for this one. It
    // stays None unless the drop reaches the drop area or the drawer.
    dropLanding_ = DropLanding::None;
    // The returned action does not settle the outcome: collect() and uncollect() both ignore it
    // and go by mode(), which draggedImageEnded() sets from the recorded landing.
    const Qt::DropAction action = drag->exec(Qt::MoveAction, Qt::MoveAction);
    poll.stop();
    // The drag object is handed to Qt's event loop for deletion and not deleted on the spot, as Qt
    // may still be finishing with it when exec() returns.
    drag->deleteLater();
    draggedImageEnded(isStillBound(bound));
    return action;
}

bool ReportPageCollecting::isStillBound(const std::shared_ptr<SourceController>& bound) const
{
    // Comparing addresses is enough, because the caller's shared pointer keeps the old controller
    // alive and no new one can be created at the same address. A null binding or a controller that
    // has lost its source counts as unbound.
    return bound && page_.sourceController() == bound.get() && bound->source();
}

void ReportPageCollecting::draggedImageEnded(bool stillBound)
{
    // Where the drop landed was recorded when it landed: the views clear
    // their own flags before the drag returns.
    if (!stillBound) {
        // The page shows another source, or none: nothing of the old tree
        // moves, and its picture has nowhere to return to.
        setMode(Back);
        DragPlaneController::singleton().reset();
        return;
    }
    // The two directions read a landing in opposite ways. When uncollecting, a drop on the
    // collector means the item stays, even though it was recorded as Refused, so the mode becomes
    // Back; anywhere else gives Done. When collecting, only Taken gives Done, and both Refused and
    // None give Back.
    if (mode() == DraggingToUncollect)
        setMode(dropLanding_ != DropLanding::None ? Back : Done);
    else if (mode() == DraggingToCollect)
        setMode(dropLanding_ == DropLanding::Taken ? Done : Back);
    // The picture slides back to where it started only if the move was called off. Otherwise it
    // closes where the pointer left it.
    DragPlaneController::singleton().closeAndSlideBack(mode() == Back);
}

// Sorts the items into collectable and blocked, takes the collectable ones out of the views ahead
// of the outcome, then either runs the drag or decides at once. What follows undoes those changes
// or makes them lasting, so a change made to the views before the drag needs its counterpart in
// the Back branch.
void ReportPageCollecting::collect(const std::vector<Item*>& items, ReportViewControllerProtocol* sender,
                                   const QPointF& initialWindowLocation, const QEvent* event)
{
    (void)initialWindowLocation;
    // Held across the modal drag: the page may be unbound or rebound meanwhile.
    const std::shared_ptr<SourceController> bound =
        page_.sourceController() ? page_.sourceController()->shared_from_this() : nullptr;
    TreePieViewController* chart = page_.treePieViewController();
    SummaryViewController* summary = page_.summaryViewController();
    SelectionController* selection = page_.selectionController();
    DirectoryItem* current = page_.currentDirectory();
    // References to the items are held until the end, because the code goes on using plain
    // pointers after the drag, when the tree they came from may already have been replaced.
    std::vector<Ref<Item>> keep(items.begin(), items.end());
    chart->completeManipulationAnimationsUnlessCanCancelRemovingItem(nullptr);

    std::vector<Item*> collectable;
    std::vector<Item*> blocked;
    // Whether an item may be collected depends on the folder shown. The visitor is a member that
    // itemFacts() uses too, so the folder is set again here.
    collectVisitor_.setCurrentDirectory(Ref<DirectoryItem>(current));
    for (Item* item : items) {
        // The visitor keeps its last answer. Without the reset, the status of one item could carry
        // over to the next.
        collectVisitor_.reset();
        item->acceptVisitor(collectVisitor_);
        const auto status = int64_t(collectVisitor_.collectableStatus());
        if (status == 0) {
            collectable.push_back(item);
        } else {
            blocked.push_back(item);
            // Of several blocked items the last one's status remains. That matches blocked.back()
            // below, whose name is shown in the drop area together with this status.
            draggingCollectableStatus_ = status;
        }
    }
    const bool emptyHanded = collectable.empty();
    // A menu command or key with nothing collectable leaves the views and the selection
    // undisturbed here. It ends in the Back branch, which merely points out the item that cannot
    // be moved.
    const bool quiet = !event && emptyHanded;
    if (!quiet) {
        setMode(Back);
        selection->unselectItemToCurrentDirectory(current);
    }
    // The flag is set ahead of the outcome, before the items are in the Collector. Every path that
    // does not end in Done has to clear it again, or the items would count as collected without
    // being listed there.
    for (Item* item : collectable)
        item->setCollected(true);
    // Measured before the row is removed, since afterwards the item has no place in the sender's
    // view. It becomes the start of the slide into the collector at the end.
    std::optional<QPointF> from;
    if (!collectable.empty())
        from = sender->windowLocationOfItem(collectable.front(), true);
    updateSummaryViewOnManipulationOfItems(collectable);
    if (event)
        summary->dimItems(blocked);
    summary->removeSortedItems(collectable);
    // The same two arguments go to insertItem() if the move is called off, so the chart is asked
    // to restore exactly what it was asked to take out.
    if (!quiet)
        chart->removeItem(items.front(), emptyHanded);

    if (event) {
        setMode(DraggingToCollect);
        // With nothing to collect, the drop area explains the refusal while the drag is running,
        // using the last blocked item's name, creator and status. For a tagged item of a cloud
        // source the source's own name takes the place of the creator.
        if (emptyHanded && !blocked.empty()) {
            Item* last = blocked.back();
            QString creator = QString::fromStdString(last->creatorName().value_or(std::string()));
            Source* source = page_.sourceController() ? page_.sourceController()->source() : nullptr;
            if (source && source->isCloud() && last->tag() != 0)
                creator = QString::fromStdString(source->displayName());
            collector_.updateCollectorDropAreaState(QString::fromStdString(last->displayName()), creator,
                                                    draggingCollectableStatus_);
        } else {
            collector_.updateCollectorDropAreaState();
        }
        summary->rebuildMessage();
        // The drag runs inside this call. The source and the current folder read above may no
        // longer be the page's when it returns, so isStillBound() is asked before anything is
        // committed.
        runDragSession(viewOf(sender), event, bound);
        draggingCollectableStatus_ = 0;
    } else {
        // Without a drag there is no landing to wait for: the move counts as done as soon as one
        // item can be collected.
        setMode(emptyHanded ? Back : Done);
        draggingCollectableStatus_ = 0;
    }

    if (!isStillBound(bound)) {
        // The views now show another tree: only the items' own flags return.
        for (Item* item : collectable)
            item->setCollected(false);
    } else if (mode() == Back) {
        if (!quiet)
            chart->insertItem(items.front(), emptyHanded);
        // The flags are cleared before the summary is refreshed and asked for positions, so that
        // it sees the items as uncollected when their rows return.
        for (Item* item : collectable)
            item->setCollected(false);
        updateSummaryViewOnManipulationOfItems(collectable);
        ItemTableView& table = summary->itemTable();
        // If the table can still take back its last removal, the rows simply return. Otherwise
        // their positions are worked out anew from the sort order, and only the items that the
        // list shows at present are inserted.
        if (table.canCancelLastRemove()) {
            table.cancelLastRemove();
        } else {
            std::vector<Item*> visible;
            const auto indexes = summary->getIndexesOfSortedItems(collectable, true, true, &visible);
            summary->insertSortedItems(visible, indexes);
        }
        if (event)
            summary->undimItems(blocked);
        // One blocked item moved by command is selected and zoomed, so the user sees which item
        // stayed behind. Selecting comes first because the zoom acts on the selection. With
        // several blocked items nothing is singled out.
        if (quiet && blocked.size() == 1) {
            if (sender == chartController())
                selection->selectItemFromTreePie(blocked.front(), true);
            else
                selection->selectItemFromSummary(blocked.front(), false);
            sender->zoomSelectedItem();
        }
    } else if (mode() == Done) {
        // isStillBound() has already established that the source exists, so no further null check
        // is needed in this branch.
        Source* source = bound->source();
        std::vector<Ref<Item>> refs(collectable.begin(), collectable.end());
        ItemArray inserted;
        ItemArray removed;
        // The Collector decides what really changes. It reports the entries it took in and the
        // ones it dropped because of them, and the rows are updated from these two lists and not
        // from the items that were moved.
        source->collector().addCollectedItems(refs, &inserted, &removed);
        // Dropped entries lose their flag, and the moved items get theirs set again last. They
        // therefore end up collected whatever the clearing of the others has touched.
        if (!removed.empty()) {
            for (Item* item : collectable)
                item->setCollected(false);
            for (const auto& item : removed)
                item->setCollected(false);
            for (Item* item : collectable)
                item->setCollected(true);
            std::vector<Item*> removedRaw;
            for (const auto& item : removed)
                removedRaw.push_back(item.get());
            // Dropped rows leave the list before positions for the new ones are asked for below,
            // as those positions refer to the list in its present state.
            collector_.removeSortedItems(removedRaw);
        }
        std::vector<Item*> insertedRaw;
        for (const auto& item : inserted)
            insertedRaw.push_back(item.get());
        collector_.insertSortedItems(insertedRaw, collector_.getIndexesOfSortedItems(insertedRaw));
        if (event)
            summary->undimItems(blocked);
        dismissDeletionIncompleteNotices(bound.get());
        page_.updateDeleteButton();
        page_.updateNavigationHistoryButtons();
        // After a drag the picture is already at the collector, so only a command needs the slide.
        // It is left out when either end has no position, or when the Collector took nothing in.
        if (!event && from && !insertedRaw.empty()) {
            if (const auto to = collector_.windowLocationOfItem(insertedRaw.front(), false))
                slideItems(insertedRaw, toScreen(*from), toScreen(*to));
        }
    }
    // The mode is reset before the drop area is refreshed, because
    // collectorViewControllerWantsIsDragging() answers from it and would still report a drag in
    // progress.
    setMode(NoDrag);
    collector_.updateCollectorDropAreaState();
    summary->rebuildMessage();
}

// The reverse of collect(), with no sorting into groups, as whatever is in the collector may leave
// it. The rows leave the drawer first. The Collector itself is changed only in the Done branch, so
// a cancelled drag has nothing but rows to restore.
void ReportPageCollecting::uncollect(const std::vector<Item*>& items, const QEvent* event)
{
    const std::shared_ptr<SourceController> bound =
        page_.sourceController() ? page_.sourceController()->shared_from_this() : nullptr;
    TreePieViewController* chart = page_.treePieViewController();
    SummaryViewController* summary = page_.summaryViewController();
    SelectionController* selection = page_.selectionController();
    std::vector<Item*> list = items;
    std::vector<Ref<Item>> keep(items.begin(), items.end());
    // Marks the items for the time of the move only. The mark is taken off right after the drag
    // and before the outcome is looked at, so that no branch can leave it behind.
    for (Item* item : list)
        item->setBeingUncollected(true);
    selection->unselectCollectorItem();
    selection->unselectItemToCurrentDirectory(page_.currentDirectory());
    std::optional<QPointF> from;
    if (!list.empty())
        from = collector_.windowLocationOfItem(list.front(), true);
    collector_.removeSortedItems(list);
    if (event) {
        setMode(DraggingToUncollect);
        runDragSession(collector_.view(), event, bound);
    } else {
        // Without a drag the move is done at once, unless the page has no usable source, in which
        // case no branch below changes the Collector.
        setMode(isStillBound(bound) ? Done : Back);
    }
    for (Item* item : list)
        item->setBeingUncollected(false);
    if (!isStillBound(bound)) {
        // The drawer now shows another source's collector: nothing to put back.
    } else if (mode() == Back) {
        if (collector_.canCancelLastRemove())
            collector_.cancelLastRemove();
        else
            collector_.insertSortedItems(list, collector_.getIndexesOfSortedItems(list));
    } else if (mode() == Done) {
        // The first item can be used without a check, because dragSortedItems() returns early on
        // an empty list.
        chart->completeManipulationAnimationsUnlessCanCancelRemovingItem(list.front());
        chart->insertItem(list.front(), false);
        Source* source = bound->source();
        std::vector<Ref<Item>> refs(list.begin(), list.end());
        source->collector().removeCollectedItems(refs);
        // The items leave the Collector and lose their flag before the summary is asked for their
        // positions, so it can count them among its rows again.
        for (Item* item : list)
            item->setCollected(false);
        updateSummaryViewOnManipulationOfItems(list);
        std::vector<Item*> visible;
        const auto indexes = summary->getIndexesOfSortedItems(list, true, true, &visible);
        summary->insertSortedItems(visible, indexes);
        dismissDeletionIncompleteNotices(bound.get());
        page_.updateDeleteButton();
        page_.updateNavigationHistoryButtons();
        if (from && !list.empty()) {
            // The end of the slide is looked for in three places in turn: the item's own row if
            // the list shows it, then the row that gathers small items, then the chart. If none of
            // them has a position, the items go back without a slide.
            std::optional<QPointF> end;
            if (contains(visible, list.front()))
                end = summary->windowLocationOfItem(list.front(), false);
            // A small item goes back into the row that gathers its kind.
            if (!end)
                end = summary->windowLocationOfSmallerItemsGroup(false);
            if (!end)
                end = chart->windowLocationOfItem(list.front(), false);
            if (end) {
                // After a drag the picture starts at the pointer, where the user let go. After a
                // command it starts from the row in the drawer, measured before that row was
                // removed.
                if (event)
                    slideItemsFromPointer(list, QPointF(QCursor::pos()), toScreen(*end));
                else
                    slideItems(list, toScreen(*from), toScreen(*end));
            }
        }
    }
    setMode(NoDrag);
    collector_.updateCollectorDropAreaState();
}

void ReportPageCollecting::slideItems(const std::vector<Item*>& items, const QPointF& from, const QPointF& to)
{
    if (items.empty())
        return;
    auto provider = dragImageProviderForItem(items.front());
    // From one row's icon to the other's: the image's icon travels between the two centres.
    const QPointF icon = provider->iconFrame().center();
    // The plane's slide back is used here as a slide forward. The destination is declared as the
    // place to return to, the picture is put at the start, and then the plane is opened and closed
    // at once.
    DragPlaneController& plane = DragPlaneController::singleton();
    plane.prepareForOpening(provider, to, icon);
    plane.setLocation(from);
    plane.open();
    plane.closeAndSlideBack(true);
}

void ReportPageCollecting::slideItemsFromPointer(const std::vector<Item*>& items, const QPointF& pointer,
                                                 const QPointF& to)
{
    if (items.empty())
        return;
    // The picture leaves from where the drag left it: its hot spot under the pointer.
    auto provider = dragImageProviderForItem(items.front());
    // slideItems() places the icon's centre, but the pointer holds the hot spot, so the difference
    // is added. With an icon centre of 20,12 and a hot spot of 5,5 the offset is 15,7; a pointer
    // at 400,300 gives a start of 415,307, which leaves the hot spot exactly at 400,300.
    const QPointF offset = provider->iconFrame().center() - QPointF(provider->hotSpot());
    slideItems(items, pointer + offset, to);
}

void ReportPageCollecting::dismissDeletionIncompleteNotices(SourceController* controller)
{
    // Both forms of the notice are dismissed, as a change of the collector's contents makes them
    // out of date. Opening the drawer, by contrast, dismisses just the first and leaves the one in
    // the table to be read.
    if (SourceErrorController* errors = controller ? controller->errorController() : nullptr) {
        errors->dismissDeletionIncomplete();
        errors->dismissDeletionIncompleteInTable();
    }
}

// Refreshes the rows whose contents changed because something deeper inside them moved. With a
// title folder a, moving a/b/c refreshes the row of b. Moving a/b is skipped, since the callers
// add and remove that row themselves, and an item outside a has no row to refresh.
void ReportPageCollecting::updateSummaryViewOnManipulationOfItems(const std::vector<Item*>& items)
{
    SelectionController* selection = page_.selectionController();
    SummaryViewController* summary = page_.summaryViewController();
    auto* title = dynamic_cast<DirectoryItem*>(selection->titleSummaryItem());
    if (!title)
        return;
    bool changed = false;
    for (Item* item : items) {
        if (item->parentDirectory() == title)
            continue;
        if (Item* child = item->ascendentChildOfDirectory(title)) {
            summary->refreshItem(child);
            changed = true;
        }
    }
    // The rebuild waits until the loop is over, so many moved items cost one rebuild and not one
    // each.
    if (changed)
        summary->rebuildSummaryAndItemTableForSameTitleItem(true);
}

// ---- Commands ----------------------------------------------------------------------

void ReportPageCollecting::moveToCollector(QObject*)
{
    SelectionController* selection = page_.selectionController();
    moveItemToCollector(selection->selectedItem(), selection->anySelectedViewController());
}

void ReportPageCollecting::moveItemToCollector(Item* item, ReportViewControllerProtocol* sender)
{
    // An item picked in the collector's own view is already collected, so that sender is turned
    // away.
    if (!item || !sender || sender == &collector_)
        return;
    // The null event marks a move without a drag. An item for which the sender has no position is
    // not moved at all, since the move needs a starting point.
    if (const auto location = sender->windowLocationOfItem(item, true))
        dragSortedItems({item}, sender, *location, nullptr);
}

void ReportPageCollecting::removeFromCollector(QObject*)
{
    removeItemFromCollector(page_.selectionController()->selectedCollectorItem());
}

void ReportPageCollecting::removeItemFromCollector(Item* item)
{
    if (!item)
        return;
    // The same route as for collecting, with the collector as sender. That is what makes
    // dragSortedItems() choose uncollect().
    if (const auto location = collector_.windowLocationOfItem(item, true))
        dragSortedItems({item}, &collector_, *location, nullptr);
}

// Works on the Collector directly and bypasses collect(): there is no drag and no slide, and the
// views are rebuilt whole instead of row by row. Only the direct children of the current folder
// are looked at, and those that cannot be collected are passed over silently.
void ReportPageCollecting::moveAllToCollector(QObject*)
{
    DirectoryItem* current = page_.currentDirectory();
    SourceController* controller = page_.sourceController();
    if (!current || !controller || page_.shouldOperationsBeDisabled())
        return;
    CanBeCollectedItemVisitor visitor;
    visitor.setCurrentDirectory(Ref<DirectoryItem>(current));
    std::vector<Ref<Item>> collectable;
    for (const auto& child : current->childItems()) {
        visitor.reset();
        child->acceptVisitor(visitor);
        if (visitor.collectableStatus() == CollectableStatus::Collectable)
            collectable.push_back(child);
    }
    if (collectable.empty())
        return;
    ItemArray inserted;
    ItemArray removed;
    controller->source()->collector().addCollectedItems(collectable, &inserted, &removed);
    // The flags of dropped entries are cleared before those of the new ones are set, so a new item
    // keeps its flag. Both come before the rebuilds, which show the new state.
    for (const auto& item : removed)
        item->setCollected(false);
    for (const auto& item : inserted)
        item->setCollected(true);
    page_.treePieViewController()->rebuildTreePie();
    page_.summaryViewController()->rebuildSummaryAndItemTableForSameTitleItem(true);
    SelectionController* selection = page_.selectionController();
    selection->unselectItemToCurrentDirectory(current);
    selection->unselectCollectorItem();
    selection->uncheckAllCollectorItems();
    collector_.rebuildCollectorItemTable();
    collector_.updateCollectorDropAreaState();
    collector_.updateCollectorExpandedDrawerHeightWithAnimation(true);
    page_.updateDeleteButton();
}

void ReportPageCollecting::removeAllFromCollector(QObject*)
{
    SourceController* controller = page_.sourceController();
    if (!controller || page_.shouldOperationsBeDisabled())
        return;
    Collector& collector = controller->source()->collector();
    // The flags have to be cleared while the list still exists: after reset() there would be no
    // way to tell which items carried them.
    for (const auto& item : collector.collectedItems())
        item->setCollected(false);
    collector.reset();
    // The survivors' advice goes with them.
    dismissDeletionIncompleteNotices(controller);
    page_.treePieViewController()->rebuildTreePie();
    page_.summaryViewController()->rebuildSummaryAndItemTableForSameTitleItem(false);
    SelectionController* selection = page_.selectionController();
    selection->unselectItemToCurrentDirectory(page_.currentDirectory());
    selection->unselectCollectorItem();
    selection->uncheckAllCollectorItems();
    collector_.rebuildCollectorItemTable();
    collector_.updateCollectorDropAreaState();
    page_.updateDeleteButton();
}

// Nothing is deleted here. The drawer is closed and the page starts a countdown, which the user
// can still stop.
void ReportPageCollecting::deleteCollected(QObject* sender)
{
    if (page_.shouldDeleteBeDisabled())
        return;
    collector_.setCollectorDrawerExpanded(false, true);
    page_.startCountdown(sender);
}

Item* ReportPageCollecting::pointedItem() const
{
    // With nothing selected the current folder is meant, so revealing and opening a terminal still
    // have something to act on. The result is null when there is no current folder either.
    SelectionController* selection = page_.selectionController();
    if (Item* item = selection->anySelectedItem())
        return item;
    return page_.currentDirectory();
}

// Finds the item's path or, where that is restricted, the nearest parent that is not. Without
// force a partly restricted path is accepted; with force it is climbed past as well. An
// unavailable item gives no path, and callers treat that and an empty path alike as a failure.
std::optional<std::string> ReportPageCollecting::nearestUnrestrictedParentPathForItem(Item* item, bool force)
{
    if (!item || page_.checkItemAvailable(item) == 0)
        return std::nullopt;
    PathItemVisitor visitor;
    visitor.visitItem(item);
    item->acceptVisitor(visitor);
    std::optional<std::string> path = visitor.path();
    if (!path || path->empty())
        return path;
    Source* source = page_.sourceController() ? page_.sourceController()->source() : nullptr;
    // The root ends the climb whatever its own restrictions are, so the loop always comes to an
    // end.
    while (*path != "/") {
        const bool fully = source && source->isFullyRestrictedItemAtPath(*path);
        if (!force ? !fully : (!fully && !IsPartiallyRestrictedItemAtPath(*path)))
            break;
        // Cuts off the last component. From "/a/b" the slash found is at 2, which leaves "/a";
        // from "/a" it is at 0, where cutting would leave nothing, so the root is used. A path
        // without a slash becomes empty and is returned as such.
        const auto slash = path->rfind('/');
        *path = slash == 0 ? std::string("/") : path->substr(0, slash == std::string::npos ? 0 : slash);
        if (path->empty())
            return path;
    }
    return path;
}

void ReportPageCollecting::showInFileManager(QObject*)
{
    revealItem(pointedItem(), page_.selectionController()->anySelectedViewController());
}

void ReportPageCollecting::revealItem(Item* item, ReportViewControllerProtocol* view)
{
    if (!item)
        return;
    // Revealing accepts a partly restricted place, hence no force. If no path is found, the zoom
    // shows which item was meant.
    const auto path = nearestUnrestrictedParentPathForItem(item, false);
    if (path && !path->empty()) {
        window::ShowInFileManager({*path}, window::FileManagerView::Reveal);
    } else if (view) {
        view->zoomSelectedItem();
    }
}

void ReportPageCollecting::openInTerminal(QObject*)
{
    Item* item = pointedItem();
    // A terminal opens in a folder, so for a file its parent is taken.
    if (item && !item->isDirectory())
        item = item->parentDirectory();
    if (!item)
        return;
    // Stricter than revealing: partly restricted folders are climbed past too, so the terminal may
    // open further up than the file manager would.
    const auto path = nearestUnrestrictedParentPathForItem(item, true);
    if (path && !path->empty()) {
        OpenTerminalAtPathOrAlert(*path);
    } else if (auto* view = page_.selectionController()->anySelectedViewController()) {
        view->zoomSelectedItem();
    }
}

void ReportPageCollecting::showPackageContents(QObject*)
{
    Item* item = page_.selectionController()->selectedItem();
    if (!item)
        return;
    const auto packages = ExpandedPackages::packagesToBeExpandedForItem(item);
    if (packages.empty())
        return;
    // The packages are recorded before the views open them. currentDirectoryDidChange() later
    // decides from this record which ones to collapse, so a package opened without being recorded
    // would not be found there.
    expandedPackages_.addExpandedPackages(packages);
    page_.summaryViewController()->showPackageContentsForItem(item, true);
    page_.treePieViewController()->showPackageContentsForItem(item, true);
}

void ReportPageCollecting::selectAll(QObject*)
{
    page_.selectionController()->checkAllSummaryItems();
}

void ReportPageCollecting::expandItem(QObject*)
{
    SelectionController* selection = page_.selectionController();
    if (Item* item = selection->selectedItem())
        page_.expandItemDependingOnType(item, selection->anySelectedViewController());
}

// ---- Preview -------------------------------------------------------------------------

void ReportPageCollecting::setWaitingMouseMoveAfterTab(bool waiting)
{
    // The views are told only of a real change. While the flag is set, spaceKeyWillPreview() says
    // no, so Space is left to keyboard navigation.
    if (waiting == waitingMouseMoveAfterTab_)
        return;
    waitingMouseMoveAfterTab_ = waiting;
    page_.treePieViewController()->delegateWantsFirstMouseMove();
    page_.summaryViewController()->delegateWantsFirstMouseMove();
    collector_.delegateWantsFirstMouseMove();
}

void ReportPageCollecting::reportViewControllerMouseDidMove(ReportViewControllerProtocol*)
{
    page_.mouseDidMove();
}

void ReportPageCollecting::reportViewControllerWantsToRefreshMouse(ReportViewControllerProtocol*)
{
    page_.refreshMouse();
}

bool ReportPageCollecting::spaceKeyWillPreview() const
{
    return !waitingMouseMoveAfterTab_ && page_.selectionController()->anySelectedItem() != nullptr;
}

QString ReportPageCollecting::previewCachesPath()
{
    // Looked up once and then kept, so that purging, storing and checking cached files all work
    // with the same folder.
    if (previewCachesPath_.isEmpty())
        previewCachesPath_ = PreviewCache::cachesPath();
    return previewCachesPath_;
}

void ReportPageCollecting::purgePreviewCaches()
{
    // The files and the map are emptied together. An entry left in the map would point to a file
    // that is gone.
    PreviewCache::purgeFolder(previewCachesPath());
    previewCaches_.clear();
}

void ReportPageCollecting::setPreviewCache(const std::string& itemPath, const QString& localPath)
{
    // The key is the item's full path, the same one previewPointedItem() looks up. A newer
    // download of the same item replaces the earlier entry.
    previewCaches_[itemPath] = localPath;
}

void ReportPageCollecting::previewPointedItem(QObject*)
{
    SelectionController* selection = page_.selectionController();
    Item* item = selection->anySelectedItem();
    ReportViewControllerProtocol* view = selection->anySelectedViewController();
    // The title row counts as the summary even though nothing is selected there, and so the
    // current folder is previewed. Without a selection, a preview asked for anywhere else does
    // nothing.
    if (!item && actingOnSummaryTitle_)
        view = summaryController();
    if (!item && view == summaryController())
        item = page_.currentDirectory();
    if (!item || !view)
        return;
    // An earlier download is stopped before the new item is even examined, so a late result cannot
    // take its place in the window.
    stopPreviewRequest();
    previewVisitor_ = CanPreviewItemVisitor();
    item->acceptVisitor(previewVisitor_);
    if (!previewVisitor_.canPreview()) {
        // The error bar's notice about an earlier item no longer applies.
        if (SourceErrorController* errors =
                page_.sourceController() ? page_.sourceController()->errorController() : nullptr)
            errors->reportPagePreviewWasNotPossible();
        view->zoomSelectedItem();
        return;
    }
    // Only the answer 1 is good enough for a preview. itemFacts() and
    // nearestUnrestrictedParentPathForItem() are less strict and turn away only 0.
    if (page_.checkItemAvailable(item) != 1) {
        view->zoomSelectedItem();
        return;
    }
    const std::string path = item->fullPath();
    PreviewWindow& window = PreviewWindow::singleton();
    // The window is shared by the whole application, so it is claimed again for each preview. The
    // destructor lets go of it only if it is still claimed by this object.
    window.setDelegate(this);
    Source* source = page_.sourceController() ? page_.sourceController()->source() : nullptr;
    // The file's size in the list's units.
    const uint32_t base = source ? source->sizeMathBase() : 0;
    // The base is captured by value because the window may format a size after the source has
    // gone. A negative size is raised to 0 before the conversion: -1 would otherwise turn into
    // 18446744073709551615.
    window.setSizeText([base](qint64 bytes) {
        return QString::fromStdString(SizeFormatter::formatSize(uint64_t(std::max<qint64>(bytes, 0)), base).fullString());
    });
    if (source && source->isCloud()) {
        // Downloads for cloud items are the cloud sources' work; a cached
        // download is used only while it really lies in the preview folder.
        const auto cached = previewCaches_.find(path);
        if (cached != previewCaches_.end() && PreviewCache::isInsideFolder(cached->second, previewCachesPath())) {
            window.showFile(cached->second, QString::fromStdString(item->name()));
            return;
        }
        cloudPreview_->preview(item, window, previewCachesPath());
        return;
    }
    window.showFile(QString::fromStdString(path), QString::fromStdString(item->displayName()));
}

void ReportPageCollecting::stopPreviewRequest()
{
    cloudPreview_->stop();
}

void ReportPageCollecting::previewWindowWillClose(PreviewWindow&)
{
    stopPreviewRequest();
    // Closing the preview brings the page's window back to the front, so the keys reach the page
    // again.
    if (QWidget* window = page_.view()->window()) {
        window->activateWindow();
        window->raise();
    }
}

// ---- Keys and mouse ------------------------------------------------------------------

bool ReportPageCollecting::viewKeyDown(DelegateView& view, const IXKeyEvent& event)
{
    // True means the key has been used up, false lets it travel on. Keys from views other than the
    // page's own are passed on untouched.
    if (&view != page_.view())
        return false;
    // An event without a Qt original is treated as a key pressed without modifiers.
    const QKeyEvent* raw = event.rawEvent();
    const ReportKeyAction action = reportActionForKey(event.keyCode(), raw ? raw->modifiers() : Qt::NoModifier);
    switch (action) {
    case ReportKeyAction::Preview:
        if (!spaceKeyWillPreview())
            return false;
        previewPointedItem();
        return true;
    case ReportKeyAction::StartKeyboardNavigation:
        // The mode is switched on but the key is not used up, so Tab still moves the focus as
        // usual.
        setWaitingMouseMoveAfterTab(true);
        return false;
    case ReportKeyAction::MoveSelectionThroughCollector:
        // Both are called without asking where the selection is, because each does nothing when
        // its side has no selected item. One key thus moves the selected item in whichever
        // direction applies.
        moveToCollector();
        removeFromCollector();
        return true;
    case ReportKeyAction::ToSummary:
        return page_.summaryViewController()->processKeyDownEvent(event);
    case ReportKeyAction::None:
        break;
    }
    return false;
}

void ReportPageCollecting::viewMagnifyWithEvent(DelegateView& view, const IXMouseEvent& event)
{
    if (&view != page_.view())
        return;
    const bool summarySelected = page_.selectionController()->anySelectedViewController() == summaryController();
    switch (reportActionForPinch(event.magnification(), event.isFirstGestureEvent(), summarySelected)) {
    case ReportNavigationAction::Up:
        page_.goUp(nullptr);
        break;
    case ReportNavigationAction::OpenSelected:
        expandItem();
        break;
    default:
        break;
    }
}

void ReportPageCollecting::viewSwipeWithEvent(DelegateView& view, const IXMouseEvent& event)
{
    if (&view != page_.view())
        return;
    switch (reportActionForSwipe(event.swipeDelta())) {
    case ReportNavigationAction::Back:
        page_.goBack(nullptr);
        break;
    case ReportNavigationAction::Forward:
        page_.goForward(nullptr);
        break;
    default:
        // Showing the source page is the main window's: it watches the same gesture.
        break;
    }
}

void ReportPageCollecting::viewOtherMouseDownWithButton(DelegateView& view, int64_t buttonMask)
{
    if (&view != page_.view() || page_.isUserInputBlocked())
        return;
    // If both buttons are reported at once, back wins.
    if (buttonMask & Qt::BackButton)
        page_.goBack(nullptr);
    else if (buttonMask & Qt::ForwardButton)
        page_.goForward(nullptr);
}

// ---- Menus -----------------------------------------------------------------------------

std::optional<ReportMenuItemFacts> ReportPageCollecting::itemFacts(Item* item, bool withAvailability)
{
    // An empty result tells the validation that there is no such item, which is different from an
    // item with unfavourable facts.
    if (!item)
        return std::nullopt;
    ReportMenuItemFacts facts;
    facts.displayName = QString::fromStdString(item->displayName());
    facts.specialType = uint8_t(item->specialType());
    DirectoryItem* current = page_.currentDirectory();
    facts.isCurrentDirectory = item == current;
    facts.isDirectory = item->isDirectory();
    // collect() uses this visitor as well, so the folder and the answer are both set afresh before
    // it is read.
    collectVisitor_.setCurrentDirectory(Ref<DirectoryItem>(current));
    collectVisitor_.reset();
    item->acceptVisitor(collectVisitor_);
    facts.collectableStatus = int64_t(collectVisitor_.collectableStatus());
    // This visitor is replaced by a new one before each use, so that no answer about an earlier
    // item is left in it.
    previewVisitor_ = CanPreviewItemVisitor();
    item->acceptVisitor(previewVisitor_);
    facts.canPreview = previewVisitor_.canPreview();
    facts.hidesChildItems = item->shouldHideChildItems();
    // Availability is looked up only on request. Otherwise the field keeps its initial value, so
    // it should be read only for the item menuFacts() asked it for.
    if (withAvailability)
        facts.available = page_.checkItemAvailable(item) != 0;
    return facts;
}

// Collects in one place what the validation needs, so the rules themselves need not know the page.
// The one thing it leaves behind for context menus is the special command, which the triggered
// action runs later.
ReportMenuFacts ReportPageCollecting::menuFacts(bool inContextMenu, bool inSummaryContextMenu)
{
    ReportMenuFacts facts;
    SelectionController* selection = page_.selectionController();
    SourceController* controller = page_.sourceController();
    Source* source = controller ? controller->source() : nullptr;
    DirectoryItem* current = page_.currentDirectory();
    facts.pageHidden = page_.isViewHidden();
    facts.inContextMenu = inContextMenu;
    facts.inSummaryContextMenu = inSummaryContextMenu;
    facts.operationsDisabled = page_.shouldOperationsBeDisabled();
    // No controller means nothing to delete, so the command is off before the page is even asked.
    facts.deleteDisabled = !controller || page_.shouldDeleteBeDisabled();
    facts.checkingEnabled = page_.isCheckingItemsEnabled();
    facts.isCloudSource = source && source->isCloud();
    if (ReportNavigationHistory* history = page_.navigationHistory()) {
        facts.hasPreviousDirectory = history->getPreviousDirectoryByHistory() != nullptr;
        facts.hasNextDirectory = history->getNextDirectoryByHistory() != nullptr;
    }
    facts.titleIsCurrentDirectory = selection->titleSummaryItem() == current;
    facts.currentDirectoryHasParent = current && current->parentDirectory();
    facts.currentDirectoryHasChildren = current && !current->childItems().empty();
    facts.collectorHasItems = source && !source->collector().isEmpty();
    // Tells of a real selection. The item facts below may describe the current folder standing in
    // for a missing selection, so the two can differ.
    facts.anyItemSelected = selection->anySelectedItem() != nullptr;
    // The summary's title row with nothing selected stands for the current folder.
    const bool onTitle = inSummaryContextMenu && page_.isContextMenuOnSummaryTitle();
    Item* selected = selection->selectedItem();
    if (!selected && onTitle)
        selected = current;
    facts.selectedItem = itemFacts(selected, false);
    // Outside a context menu the current folder stands in whenever nothing is selected. Inside one
    // it does so only on the summary's title row, so a right click on an empty spot does not act
    // on the folder unnoticed.
    Item* any = selection->anySelectedItem();
    if (!any && (!inContextMenu || onTitle))
        any = current;
    facts.anySelectedItem = itemFacts(any, true);
    facts.selectedCollectorItem = itemFacts(selection->selectedCollectorItem(), false);
    SummaryViewController* summary = page_.summaryViewController();
    Item* title = page_.summaryViewControllerWantsCurrentTitleItem(summary);
    facts.titleItemIsDirectory = title && title->isDirectory();
    // The cast is sound because the folder test on its left is evaluated first and skips it for a
    // null title or a file.
    facts.titleExpandsSmallerObjects =
        facts.titleItemIsDirectory && static_cast<DirectoryItem*>(title)->expandSmallerObjects();
    facts.alwaysExpandSmallerObjects = page_.navigationHistory() && page_.navigationHistory()->alwaysExpandSmallerObjects();
    facts.summaryHasSmallerItemsGroup = summary->smallerItemsGroup() != nullptr;
    const std::vector<Item*> rows = summary->allCheckableItems();
    // One row that can be checked is enough, and an empty list gives false.
    facts.summaryHasActionableRows = std::any_of(rows.begin(), rows.end(), &SelectionController::isCheckable);
    if (facts.selectedItem && selected) {
        ClickItemVisitor click;
        click.setCurrentDirectory(Ref<DirectoryItem>(current));
        selected->acceptVisitor(click);
        // True only if a click would lead into a folder, that folder is not the one already shown,
        // and the step is not the one up to the parent.
        facts.selectedItem->opensOtherDirectory = click.directoryToMoveTo() && click.directoryToMoveTo().get() != current
                                                  && !click.isLevelUp();
        facts.selectedItem->isExpandable = click.isExpandable();
    }
    // The selected special item's own command: more about it, or a rescan as administrator.
    const auto special = page_.specialItemContextMenuButtonCommandForItem(selection->selectedItem());
    if (special && special->command()) {
        facts.specialCommandAction = QString::fromLatin1(special->command()->action());
        facts.specialCommandTitle = special->title();
    }
    // Kept only when a context menu is opening, so gathering facts for another purpose does not
    // change what an open menu will run. A missing command is stored as well and replaces the one
    // of the menu before.
    if (inContextMenu)
        menuSpecialCommand_ = special;
    return facts;
}

void ReportPageCollecting::validateMenu(QMenu& menu, bool inContextMenu, bool inSummaryContextMenu)
{
    // The facts are gathered once for the whole menu, so its actions are all judged by the same
    // state.
    const ReportMenuFacts facts = menuFacts(inContextMenu, inSummaryContextMenu);
    for (QAction* action : menu.actions()) {
        if (!action->data().isValid())
            continue;
        applyMenuItemState(*action, validateReportCommand(ReportCommand(action->data().toInt()), facts));
    }
}

void ReportPageCollecting::applyMenuItemState(QAction& action, const ReportMenuItemState& state)
{
    action.setEnabled(state.enabled);
    action.setVisible(!state.hidden);
    // A title is replaced only if the state brings one, so an action without one keeps the text it
    // had last. The check mark follows the same rule: an action becomes checkable only once a
    // state says whether it is checked.
    if (state.title)
        action.setText(*state.title);
    if (state.checked) {
        action.setCheckable(true);
        action.setChecked(*state.checked);
    }
}

// ---- The selection's view of the collector ------------------------------------------

std::vector<uint64_t> ReportPageCollecting::indexesOfSortedItems(std::span<Item* const> items)
{
    std::vector<uint64_t> indexes = collector_.getIndexesOfSortedItems(items);
    // The collector and the selection each have their own constant for a missing item. The
    // collector's is translated here, as its callers compare with the other one.
    for (auto& index : indexes)
        if (index == CollectorViewController::NotFound)
            index = ItemListControllerProtocol::NotFound;
    return indexes;
}

// ---- Collector delegate --------------------------------------------------------------

void ReportPageCollecting::reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol* controller)
{
    page_.reportViewControllerUserWillRequestContextMenu(controller);
}

void ReportPageCollecting::reportViewControllerUserDidSelectItem(ReportViewControllerProtocol* controller, Item* item,
                                                                 bool)
{
    // A click is ignored while the page blocks input, so the collector's selection cannot change
    // during that time.
    if (controller == &collector_ && !page_.isUserInputBlocked())
        page_.selectionController()->selectCollectorItem(item);
}

void ReportPageCollecting::reportViewControllerUserDidCheckItem(ReportViewControllerProtocol* controller, Item* item)
{
    if (controller == &collector_ && item)
        page_.selectionController()->checkCollectorItems({item});
}

void ReportPageCollecting::reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol* controller,
                                                                  Item* item)
{
    if (controller == &collector_ && item)
        page_.selectionController()->uncheckCollectorItem(item);
}

void ReportPageCollecting::reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol* controller,
                                                                        Item* item, QPointF initialWindowLocation,
                                                                        const QEvent* event)
{
    const std::vector<Item*> items = itemsToDrag(controller, item);
    if (!items.empty())
        dragSortedItems(items, controller, initialWindowLocation, event);
}

std::vector<Item*> ReportPageCollecting::itemsToDrag(ReportViewControllerProtocol* sender, Item* item) const
{
    if (!item)
        return {};
    const SelectionController* selection = page_.selectionController();
    // Checked items win over the one under the pointer: with a and b checked, dragging c moves a
    // and b. With nothing checked, c goes alone.
    const auto checkedOrItem = [item](const SelectionController::ItemList& checked) {
        if (checked.empty())
            return std::vector<Item*>{item};
        std::vector<Item*> items;
        items.reserve(checked.size());
        for (const Ref<Item>& each : checked)
            items.push_back(each.get());
        return items;
    };
    if (sender == summaryController())
        return checkedOrItem(selection->checkedSummaryItems());
    if (sender == &collector_)
        return checkedOrItem(selection->checkedCollectorItems());
    // The chart has no check marks, so the dragged item goes by itself. A sender that is none of
    // the three gives an empty list, and no drag starts.
    if (sender == chartController())
        return {item};
    return {};
}

void ReportPageCollecting::collectorViewControllerUserDidClickStartCountdownButton(CollectorViewController& controller)
{
    if (&controller == &collector_)
        page_.startCountdown(nullptr);
}

void ReportPageCollecting::collectorViewControllerUserDidClickStopCountdownButton(CollectorViewController& controller)
{
    if (&controller == &collector_)
        page_.stopCountdown(nullptr);
}

void ReportPageCollecting::collectorViewControllerUserDidClickStopDeletionButton(CollectorViewController& controller)
{
    if (&controller == &collector_)
        page_.stopDeletion(nullptr);
}

void ReportPageCollecting::collectorViewControllerUserDidRequestToUncollectItem(CollectorViewController& controller)
{
    if (&controller == &collector_)
        removeFromCollector();
}

bool ReportPageCollecting::collectorViewControllerUserDidRequestToCollectItem(CollectorViewController& controller,
                                                                              const QDropEvent* event)
{
    // A drop of another type or from another application is turned away before the mode is looked
    // at, and no landing is recorded for it.
    if (&controller != &collector_ || !isOwnItemDrag(event, {QString::fromLatin1(ItemPasteboardType)}))
        return false;
    // Taken needs a collecting drag whose items passed the check in collect(), where 0 stands for
    // collectable. During an uncollecting drag this is false, so the landing is recorded as
    // Refused, which draggedImageEnded() reads as a wish to leave the item where it is.
    const bool taken =
        !page_.shouldOperationsBeDisabled() && mode() == DraggingToCollect && draggingCollectableStatus_ == 0;
    // Asked only when the drop lands on the drop area or the drawer.
    if (mode() == DraggingToCollect || mode() == DraggingToUncollect)
        dropLanding_ = taken ? DropLanding::Taken : DropLanding::Refused;
    return taken;
}

void ReportPageCollecting::collectorViewControllerDrawerWillCollapse(CollectorViewController& controller)
{
    if (&controller == &collector_)
        dismissDeletionIncompleteNotices(page_.sourceController());
}

void ReportPageCollecting::collectorViewControllerDrawerWillExpand(CollectorViewController& controller)
{
    if (&controller != &collector_)
        return;
    if (SourceErrorController* errors = page_.sourceController() ? page_.sourceController()->errorController() : nullptr)
        errors->dismissDeletionIncomplete();
}

bool ReportPageCollecting::collectorViewControllerWantsIsDragging(CollectorViewController&, bool toCollect)
{
    // The answer follows the mode and so holds only while a drag is under way. Once the drag has
    // ended, the mode is Back or Done and both questions get a no.
    return toCollect ? isDraggingItemsToCollect() : isDraggingItemsToUncollect();
}

bool ReportPageCollecting::collectorViewControllerWantsIsViewHidden(CollectorViewController&)
{
    return page_.isViewHidden();
}

} // namespace qv::window
