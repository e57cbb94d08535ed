#pragma once
// The report page: one scanned source as a sunburst chart beside the summary
// list, with the back and forward buttons and the path control in the title
// strip. It is bound to one source controller at a time (calls about any
// other are ignored) and keeps the chart, the summary and the selection on
// the current directory of that source's navigation history. The collector's
// table and the scope bar join through their own controllers.
//
// Main thread only.

#include "chart/NormalColorScheme.h"
#include "chart/SceneAnimationItemDescription.h"
#include "chart/TreePieViewController.h"
#include "engine/items/ClickItemVisitor.h"
#include "sources/PageServices.h"
#include "window/PageViewController.h"
#include "window/report/ReportPageLayout.h"
#include "window/report/ScopeBarViewController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryViewController.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class IXButton;
class ReportNavigationHistory;
class ReportPageStyles;
class ReportToolbarHostedViewItem;
struct RequestError;

namespace window {

class ReportPageCollecting;

class ReportPageController final : public QObject,
                                   public qv::ReportPageController,
                                   public PageViewController,
                                   public TreePieViewControllerDelegate,
                                   public SummaryViewControllerDelegate,
                                   public Trackable {
    Q_OBJECT
public:
    ReportPageController();
    ~ReportPageController() override;

    // Where the help pages are: (topic, subtopic, source) -> URL. Installed by
    // the application; HelpBook decides what may be opened. Without one, or
    // for an empty answer, the local page of the topic.
    using HelpURLProvider = std::function<std::string(const std::string&, const std::string&, const std::string&)>;
    static void setHelpURLProvider(HelpURLProvider provider);
    // What the page asks of the application beyond the window.
    static void setRelaunchHandler(std::function<void()> handler);

    // ---- Binding (null unbinds)
    void setSourceController(SourceController* controller);
    void resetSourceControllerIsReplacing(bool replacing);

    // ---- Views and models
    TreePieViewController* treePieViewController() const { return treePieViewController_.get(); }
    SummaryViewController* summaryViewController() const { return summaryViewController_.get(); }
    SelectionController* selectionController() const { return selectionController_.get(); }
    ScopeBarViewController* scopeBarViewController() const { return scopeBarViewController_.get(); }
    // The collector, moving items, keys, menus and previews.
    ReportPageCollecting* collecting() const { return collecting_.get(); }
    IXButton* historyButton() const { return historyButton_.get(); }
    IXButton* pathButton() const { return pathButton_.get(); }
    ReportNavigationHistory* navigationHistory() const;
    ColorSchemeProtocol* colorScheme() const { return colorScheme_; }
    void setColorScheme(ColorSchemeProtocol* scheme);
    void setNormalColorScheme();

    // ---- Current directory
    void setCurrentDirectory(DirectoryItem* directory);
    void doSetCurrentDirectory();
    void updateNavigationHistoryButtons();
    void updatePathControl();
    // Labels of the path control's segments, first to last.
    QStringList pathSegmentLabels() const;
    Q_INVOKABLE void goBack(QObject* sender);
    Q_INVOKABLE void goForward(QObject* sender);
    Q_INVOKABLE void goUp(QObject* sender);
    Q_INVOKABLE void navigateByPath(QObject* sender, QVariant segmentIndex);

    // ---- State of operations
    bool shouldOperationsBeDisabled() const;
    bool shouldDeleteBeDisabled() const;
    void updateDeleteButton();
    void updateRescanAsAdminButton();
    bool isDeleteButtonDisabled() const { return deleteButtonDisabled_; }
    bool isCheckingItemsEnabled() const { return selectionController_->isCheckingItemsEnabled(); }
    void setCheckingItemsEnabled(bool enabled) { selectionController_->setCheckingItemsEnabled(enabled); }
    void refreshItemViews();
    void stopRefreshingItemViews();
    int64_t checkItemAvailable(Item* item);
    bool isTopmostDirAvailable() const { return isTopmostDirAvailable_; }
    void setTopmostDirAvailable(bool available) { isTopmostDirAvailable_ = available; }
    uint64_t draggingItemsMode() const { return draggingItemsMode_; }
    void setDraggingItemsMode(uint64_t mode) { draggingItemsMode_ = mode; }

    // ---- Countdown, deletion and source (qv::ReportPageController)
    void countdownDidStart(SourceController* controller) override;
    void countdownDidTick(SourceController* controller) override;
    void countdownDidStop(SourceController* controller) override;
    void deletionProgressDidUpdate(SourceController* controller, double progress, uint8_t progressPhase) override;
    void deletionDidFinish(SourceController* controller) override;
    void showErrorScopeBarMessage(const std::string& message,
                                  const SourceButtonDescription* buttonDescription) override;
    void hideErrorScopeBar() override;
    void deletionIncompleteInTableDidDismiss() override;
    void sourceDidMount() override { updateDeleteButton(); }
    void sourceDidUnmount() override { updateDeleteButton(); }
    DirectoryItem* currentDirectory() const override;
    SourceController* sourceController() const override { return sourceController_.get(); }
    void updateSpaceSummary(Source* source);
    // A cloud source went offline or lost its sign-in.
    void recheckAvailability();
    void sourcePathDidChange(Source* source);
    // A source's button on the error bar: runs on the bound controller.
    Q_INVOKABLE void performSourceAction(QObject* sender, QVariant action);
    Q_INVOKABLE void startCountdown(QObject* sender);
    Q_INVOKABLE void stopCountdown(QObject* sender);
    Q_INVOKABLE void stopDeletion(QObject* sender);

    // ---- Page (PageViewController)
    QWidget* view() const override { return view_; }
    void setViewFrame(const QRect& frame) override;
    void setViewHidden(bool hidden) override;
    bool isViewHidden() const;
    void updateLayout() override { updateLayoutWithResizeAxis(0, false); }
    void updateLayoutWithResizeAxis(uint64_t axis, bool force);
    QSizeF calculateRecommendedViewSizeForSize(const QSizeF& size, const QSizeF& minSize, const QSizeF& maxSize,
                                               uint64_t resizeAxis, bool isFullScreen) const;
    std::vector<SceneAnimationItemDescription> animationItemsForSlideAnimationOffOrOn(bool on,
                                                                                     bool isAlreadySliding) const;
    ToolbarHostedViewItem* titlebarItem() const override;
    void willSlide(bool slidingIn) override;
    void didSlide(bool slidIn) override;
    QWidget* firstResponderView() const override { return summaryViewController_->view(); }
    void redrawView() override;
    void applicationWillTerminate() override {}
    // The main window's full-screen state, asked by the layout.
    void setFullScreenQuery(std::function<bool()> query) { isFullScreen_ = std::move(query); }
    // Full screen, or a maximised window: both are laid out by the
    // full-screen rule.
    bool isLaidOutAsFullScreen() const;
    // Follows the window's maximised state, which changes the layout rule
    // even where the size stays.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- Callbacks and special items
    void expandItemDependingOnType(Item* item, ReportViewControllerProtocol* sender);
    std::optional<ButtonDescription> specialItemContextMenuButtonCommandForItem(Item* item);
    std::optional<ButtonDescription> specialItemButtonDescription(uint64_t buttonAction,
                                                                  const std::optional<std::string>& itemDisplayName,
                                                                  bool sidebarOrContextMenu,
                                                                  std::shared_ptr<IXButtonStyles>* outButtonStyles);
    void blockUserInput() { ++blockUserInputCount_; }
    void unblockUserInput()
    {
        if (blockUserInputCount_ > 0)
            --blockUserInputCount_;
    }
    bool isUserInputBlocked() const { return blockUserInputCount_ > 0; }
    void windowDidBecomeMain();
    void windowDidResignMain();

    // ---- Pointer
    // Clicks queued while the views moved are dropped.
    void flushMouseEvents();
    // The view under a still pointer shows its hover anew; not during a drag of items.
    void refreshMouse();
    void mouseDidMove();
    Q_INVOKABLE void showMoreInfoForItem(QObject* sender);
    Q_INVOKABLE void openHelpForHiddenSpace(QObject* sender);
    Q_INVOKABLE void openHelpForRestricted(QObject* sender);
    Q_INVOKABLE void openHelpForPurgeableSpace(QObject* sender);
    Q_INVOKABLE void openHelpForReservedSpace(QObject* sender);
    Q_INVOKABLE void openHelpForSnapshots(QObject* sender);
    Q_INVOKABLE void openHelpForDeletion(QObject* sender);
    Q_INVOKABLE void openFDA(QObject* sender);
    Q_INVOKABLE void relaunch(QObject* sender);
    Q_INVOKABLE void rescanSnapshots(QObject* sender);
    // The snapshot removal commands exist only with a provider, for a volume.
    bool canScriptSnapshots() const;
    // Shows the commands in a dialog with a Copy button and opens a terminal
    // at the home folder; nothing is run and the clipboard is left alone.
    Q_INVOKABLE void scriptForSnapshots(QObject* sender);
    QDialog* snapshotScriptDialog() const { return snapshotScriptDialog_.data(); }
    Q_INVOKABLE void rescanSourceAsAdmin(QObject* sender);
    Q_INVOKABLE void rescanCurrentFolder(QObject* sender);
    Q_INVOKABLE void rescanSourceAsLastTime(QObject* sender);

    // ---- ReportViewControllerDelegate
    void reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol* controller) override;
    void reportViewControllerUserDidSelectItem(ReportViewControllerProtocol* controller, Item* item,
                                               bool fromKeyboard) override;
    void reportViewControllerUserDidResetSelection(ReportViewControllerProtocol* controller) override;
    void reportViewControllerUserDidClickItem(ReportViewControllerProtocol* controller, Item* item) override;
    // Ctrl-click reveals the item, as Show in File Manager does.
    void reportViewControllerUserDidCommandClickItem(ReportViewControllerProtocol* controller, Item* item) override;
    void reportViewControllerUserDidCheckItem(ReportViewControllerProtocol* controller, Item* item) override;
    void reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol* controller, Item* item) override;
    void reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol* controller, Item* item,
                                                      QPointF initialWindowLocation, const QEvent* event) override;
    // A view's first pointer move after it was told to wait for one: the
    // keyboard-navigation mode ends.
    void reportViewControllerMouseDidMove(ReportViewControllerProtocol*) override { mouseDidMove(); }
    // A view moved under a still pointer (a row animation ended).
    void reportViewControllerWantsToRefreshMouse(ReportViewControllerProtocol*) override { refreshMouse(); }
    void reportViewControllerWantsBlockUserInput(ReportViewControllerProtocol*) override { blockUserInput(); }
    void reportViewControllerWantsUnblockUserInput(ReportViewControllerProtocol*) override { unblockUserInput(); }

    // ---- TreePieViewControllerDelegate
    void treePieViewControllerDidRequestToResetExpandedPackages(ReportViewControllerProtocol* controller) override;
    void treePieViewControllerNavigationDidComplete(ReportViewControllerProtocol* controller) override;

    // ---- SummaryViewControllerDelegate
    Item* summaryViewControllerWantsCurrentTitleItem(SummaryViewController* controller) override;
    Item* summaryViewControllerWantsSelectedItem(SummaryViewController* controller, uint8_t* outSender) override;
    bool summaryViewControllerWantsIsDragging(SummaryViewController* controller) override;
    bool summaryViewControllerWantsSnapshotsNeedRescan(SummaryViewController* controller) override;
    DirectoryItem* summaryViewControllerWantsCurrentDirectory(SummaryViewController* controller) override;
    std::optional<ButtonDescription>
    summaryViewControllerWantsButtonDescription(SummaryViewController* controller, uint64_t buttonAction,
                                                std::shared_ptr<IXButtonStyles>* outButtonStyles) override;
    void summaryViewControllerUserWillRequestContextMenuOnTitle(SummaryViewController* controller,
                                                                 bool onTitle) override;
    // The summary's last context menu was opened on its title row.
    bool isContextMenuOnSummaryTitle() const { return isContextMenuOnSummaryTitle_; }

private:
    class SourceRelay;
    class TreePieSelection;

    void openHelp(const char* topic, const char* subtopic, const char* source);
    // A worker has coloured the bound tree anew: the views repaint.
    void treeColorsDidChange();
    bool isBound(SourceController* controller) const { return controller && controller == sourceController_.get(); }

    std::shared_ptr<ReportPageStyles> styles_;
    QWidget* view_;
    std::unique_ptr<TreePieViewController> treePieViewController_;
    std::unique_ptr<SummaryViewController> summaryViewController_;
    std::unique_ptr<TreePieSelection> treePieSelection_;
    std::unique_ptr<ReportPageCollecting> collecting_;
    std::unique_ptr<SelectionController> selectionController_;
    std::unique_ptr<ScopeBarViewController> scopeBarViewController_;
    // What the error bar's button refers to (the error a log button reports).
    std::shared_ptr<const RequestError> errorButtonObject_;
    ClickItemVisitor clickItemVisitor_;
    std::shared_ptr<IXButton> historyButton_;
    std::shared_ptr<IXButton> pathButton_;
    std::vector<Ref<DirectoryItem>> pathItems_;
    std::unique_ptr<ReportToolbarHostedViewItem> titlebarItem_;
    bool isContextMenuOnSummaryTitle_ = false;
    uint64_t blockUserInputCount_ = 0;
    ColorSchemeProtocol* colorScheme_ = nullptr;
    std::unique_ptr<NormalColorScheme> normalColorScheme_;
    bool isTopmostDirAvailable_ = false;
    std::shared_ptr<SourceController> sourceController_;
    std::shared_ptr<SourceRelay> sourceRelay_;
    uint64_t draggingItemsMode_ = 0;
    bool deleteButtonDisabled_ = true;
    std::function<bool()> isFullScreen_;
    QPointer<QDialog> snapshotScriptDialog_;
    QPointer<QWidget> watchedWindow_;
};

} // namespace window
} // namespace qv
