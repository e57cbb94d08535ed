#pragma once
// The report page's collecting: the collector under the chart (drop area and
// drawer), moving items into and out of it (a real drag with the drag plane
// drawing the image, or at once for a menu command or Ctrl+Backspace), the
// collector commands, the page's keys, mouse buttons and gestures, reveal,
// terminal and preview of the pointed item, and the report commands' menu
// validation. Owned by the page; it works through the page's public
// operations. Main thread only.

#include "collector/CollectorViewController.h"
#include "engine/items/CanBeCollectedItemVisitor.h"
#include "engine/items/CanPreviewItemVisitor.h"
#include "platform/desktop/PreviewWindow.h"
#include "uikit/controls/DelegateView.h"
#include "uikit/styles/ButtonDescription.h"
#include "uikit/controls/IXHostProtocol.h"
#include "window/report/ExpandedPackages.h"
#include "window/report/ItemListControllerProtocol.h"
#include "window/report/ReportCloudPreview.h"
#include "window/report/ReportMenuValidation.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QDrag;
class QMenu;

namespace qv {

class ItemsDragImageProvider;

namespace window {

class ReportPageController;

class ReportPageCollecting final : public QObject,
                                   public CollectorViewControllerDelegate,
                                   public ItemListControllerProtocol,
                                   public DelegateViewDelegate,
                                   public IXKeyViewLoopDelegate,
                                   public PreviewWindowDelegate {
    Q_OBJECT
public:
    enum DraggingMode : uint64_t { NoDrag = 0, DraggingToCollect = 1, DraggingToUncollect = 2, Back = 3, Done = 4 };

    explicit ReportPageCollecting(ReportPageController& page);
    ~ReportPageCollecting() override;

    CollectorViewController& collector() { return collector_; }
    CZDropAreaView* dropArea() const { return dropArea_; }
    CZDrawerView* drawer() const { return drawer_; }

    // ---- What the page tells it
    void sourceControllerDidChange();
    void updateCollectorDropAreaState() { collector_.updateCollectorDropAreaState(); }
    void deletionDidFinish();
    void setDeleteButtonDisabled(bool disabled) { collector_.setDeleteButtonDisabled(disabled); }
    // The chart column: the collector sits at its bottom.
    void layoutInChartColumn(const QRect& column);
    // Marks the packages left behind for closing and opens those above the
    // new folder; answers what the chart animates closing and opening. The
    // chart closes the left ones when it asks (resetExpandedPackages).
    struct PackageChanges {
        std::vector<DirectoryItem*> animatedCollapse;
        std::vector<DirectoryItem*> expand;
    };
    PackageChanges currentDirectoryDidChange();
    void resetExpandedPackages();

    // ---- Moving items (a drag without an event moves at once)
    void dragSortedItems(const std::vector<Item*>& items, ReportViewControllerProtocol* sender,
                         const QPointF& initialWindowLocation, const QEvent* event);
    bool isDraggingItemsToCollect() const;
    bool isDraggingItemsToUncollect() const;
    // What a drag started on `item` in `sender` moves: from the list or the
    // collector its checked rows when it has any, else the item (the view's
    // selected one); from the chart the item alone. Nothing without an item
    // or from any other view.
    std::vector<Item*> itemsToDrag(ReportViewControllerProtocol* sender, Item* item) const;
    // The pointer is polled this often during a drag (Qt gives no move callback).
    static constexpr int DragPollInterval = 16;

    // ---- Commands (slots of menus, the page's buttons and keys)
    Q_INVOKABLE void moveToCollector(QObject* sender = nullptr);
    Q_INVOKABLE void removeFromCollector(QObject* sender = nullptr);
    Q_INVOKABLE void moveAllToCollector(QObject* sender = nullptr);
    Q_INVOKABLE void removeAllFromCollector(QObject* sender = nullptr);
    Q_INVOKABLE void deleteCollected(QObject* sender = nullptr);
    Q_INVOKABLE void showInFileManager(QObject* sender = nullptr);
    // Shows the item selected in the file manager (the nearest folder the
    // user may read); an item without a local path (a cloud item) is zoomed
    // in `view` instead. Show in File Manager and Ctrl-click both come here.
    void revealItem(Item* item, ReportViewControllerProtocol* view);
    Q_INVOKABLE void openInTerminal(QObject* sender = nullptr);
    Q_INVOKABLE void previewPointedItem(QObject* sender = nullptr);
    Q_INVOKABLE void showPackageContents(QObject* sender = nullptr);
    Q_INVOKABLE void selectAll(QObject* sender = nullptr);
    Q_INVOKABLE void expandItem(QObject* sender = nullptr);
    void moveItemToCollector(Item* item, ReportViewControllerProtocol* sender);
    void removeItemFromCollector(Item* item);

    // ---- Menus: built with the report commands, validated when shown
    QMenu* contextMenu() const { return contextMenu_.get(); }
    QMenu* chartContextMenu() const { return chartMenu_.get(); }
    QMenu* summaryContextMenu() const { return summaryMenu_.get(); }
    ReportMenuFacts menuFacts(bool inContextMenu, bool inSummaryContextMenu);
    void validateMenu(QMenu& menu, bool inContextMenu, bool inSummaryContextMenu);
    // Enabled state, visibility, title and check mark, as the page's table says.
    static void applyMenuItemState(QAction& action, const ReportMenuItemState& state);
    static const char* actionName(ReportCommand command);

    // ---- Keys and mouse of the page's root view
    bool viewKeyDown(DelegateView& view, const IXKeyEvent& event) override;
    void viewMagnifyWithEvent(DelegateView& view, const IXMouseEvent& event) override;
    void viewSwipeWithEvent(DelegateView& view, const IXMouseEvent& event) override;
    void viewOtherMouseDownWithButton(DelegateView& view, int64_t buttonMask) override;
    // Keyboard navigation: Tab starts it (Space then presses the focused
    // control instead of previewing); the next pointer move ends it. Each
    // change asks the chart, the summary and the collector to report their
    // next first move.
    bool isWaitingMouseMoveAfterTab() const { return waitingMouseMoveAfterTab_; }
    void setWaitingMouseMoveAfterTab(bool waiting);
    bool spaceKeyWillPreview() const;

    // ---- IXKeyViewLoopDelegate, of the page's key-view hosts
    void keyViewLoopTabKeyDidPress(QWidget*) override { setWaitingMouseMoveAfterTab(true); }
    void keyViewLoopMouseDidMove(QWidget*) override { setWaitingMouseMoveAfterTab(false); }
    bool keyViewLoopShouldProcessSpaceKey(QWidget*) override { return !spaceKeyWillPreview(); }

    // ---- Preview
    QString previewCachesPath();
    void purgePreviewCaches();
    void previewWindowWillClose(PreviewWindow& window) override;
    // Drops a running download for a cloud item's preview (it writes nothing).
    void stopPreviewRequest();
    ReportCloudPreview& cloudPreview() { return *cloudPreview_; }
    // Where an item of a cloud source was downloaded for its preview.
    void setPreviewCache(const std::string& itemPath, const QString& localPath);
    ExpandedPackages& expandedPackages() { return expandedPackages_; }

    // ---- ItemListControllerProtocol: the collector's table for the selection
    void selectItem(Item* item) override { collector_.selectItem(item); }
    ReportViewControllerProtocol* reportViewController() override { return &collector_; }
    void setCheckingItemsEnabled(bool enabled) override { collector_.setCheckingItemsEnabled(enabled); }
    std::vector<Item*> allCheckableItems() const override { return collector_.allCheckableItems(); }
    void checkItem(Item* item) override { collector_.checkItem(item); }
    void uncheckItem(Item* item) override { collector_.uncheckItem(item); }
    void uncheckAllItems() override { collector_.uncheckAllItems(); }
    std::vector<uint64_t> indexesOfSortedItems(std::span<Item* const> items) override;

    // ---- CollectorViewControllerDelegate
    void reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol* controller) override;
    void reportViewControllerUserDidSelectItem(ReportViewControllerProtocol* controller, Item* item,
                                               bool fromKeyboard) override;
    void reportViewControllerUserDidResetSelection(ReportViewControllerProtocol*) override {}
    void reportViewControllerUserDidClickItem(ReportViewControllerProtocol*, Item*) override {}
    void reportViewControllerUserDidCommandClickItem(ReportViewControllerProtocol* controller, Item* item) override
    {
        revealItem(item, controller);
    }
    void reportViewControllerUserDidCheckItem(ReportViewControllerProtocol* controller, Item* item) override;
    void reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol* controller, Item* item) override;
    void reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol* controller, Item* item,
                                                      QPointF initialWindowLocation, const QEvent* event) override;
    // The collector's rows move like the summary's: the page refreshes the hover.
    void reportViewControllerMouseDidMove(ReportViewControllerProtocol*) override;
    void reportViewControllerWantsToRefreshMouse(ReportViewControllerProtocol*) override;
    void reportViewControllerWantsBlockUserInput(ReportViewControllerProtocol*) override {}
    void reportViewControllerWantsUnblockUserInput(ReportViewControllerProtocol*) override {}
    void collectorViewControllerDrawerWillCollapse(CollectorViewController& controller) override;
    void collectorViewControllerDrawerWillExpand(CollectorViewController& controller) override;
    void collectorViewControllerUserDidClickStartCountdownButton(CollectorViewController& controller) override;
    void collectorViewControllerUserDidClickStopCountdownButton(CollectorViewController& controller) override;
    void collectorViewControllerUserDidClickStopDeletionButton(CollectorViewController& controller) override;
    void collectorViewControllerUserDidRequestToUncollectItem(CollectorViewController& controller) override;
    bool collectorViewControllerUserDidRequestToCollectItem(CollectorViewController& controller,
                                                            const QDropEvent* event) override;
    bool collectorViewControllerWantsIsDragging(CollectorViewController& controller, bool toCollect) override;
    bool collectorViewControllerWantsIsViewHidden(CollectorViewController& controller) override;

private:
    uint64_t mode() const;
    void setMode(uint64_t mode);
    std::shared_ptr<ItemsDragImageProvider> dragImageProviderForItem(Item* item) const;
    QPointF toScreen(const QPointF& windowPoint) const;
    Qt::DropAction runDragSession(QWidget* source, const QEvent* event, const std::shared_ptr<SourceController>& bound);
    // Decides "back" or "done" from where the drop landed; a page that no
    // longer shows the drag's source ends it as "back".
    void draggedImageEnded(bool stillBound);
    bool isStillBound(const std::shared_ptr<SourceController>& bound) const;
    void collect(const std::vector<Item*>& items, ReportViewControllerProtocol* sender,
                 const QPointF& initialWindowLocation, const QEvent* event);
    void uncollect(const std::vector<Item*>& items, const QEvent* event);
    // Screen points of the two icon centres.
    void slideItems(const std::vector<Item*>& items, const QPointF& from, const QPointF& to);
    void slideItemsFromPointer(const std::vector<Item*>& items, const QPointF& pointer, const QPointF& to);
    void updateSummaryViewOnManipulationOfItems(const std::vector<Item*>& items);
    // A change to the collector withdraws what an incomplete deletion marked.
    static void dismissDeletionIncompleteNotices(SourceController* controller);
    ReportViewControllerProtocol* chartController() const;
    ReportViewControllerProtocol* summaryController() const;
    QWidget* viewOf(ReportViewControllerProtocol* controller) const;
    Item* pointedItem() const;
    std::optional<std::string> nearestUnrestrictedParentPathForItem(Item* item, bool forceUnrestricted);
    std::optional<ReportMenuItemFacts> itemFacts(Item* item, bool withAvailability);
    std::unique_ptr<QMenu> makeContextMenu(bool summary);
    bool eventFilter(QObject* watched, QEvent* event) override;

    ReportPageController& page_;
    CollectorViewController collector_;
    QPointer<CZDropAreaView> dropArea_;
    QPointer<CZDrawerView> drawer_;
    CanBeCollectedItemVisitor collectVisitor_;
    CanPreviewItemVisitor previewVisitor_;
    int64_t draggingCollectableStatus_ = 0;
    // Where the running drag's drop landed: on the collector, taken or
    // refused, or anywhere else.
    enum class DropLanding { None, Taken, Refused };
    DropLanding dropLanding_ = DropLanding::None;
    bool waitingMouseMoveAfterTab_ = false;
    // A command of the summary's menu opened on its title row is running.
    bool actingOnSummaryTitle_ = false;
    // The special-item command the last context menu showed.
    std::optional<ButtonDescription> menuSpecialCommand_;
    ExpandedPackages expandedPackages_;
    QString previewCachesPath_;
    std::map<std::string, QString> previewCaches_;
    std::unique_ptr<ReportCloudPreview> cloudPreview_;
    std::unique_ptr<QMenu> contextMenu_;
    std::unique_ptr<QMenu> chartMenu_;
    std::unique_ptr<QMenu> summaryMenu_;
};

} // namespace window
} // namespace qv
