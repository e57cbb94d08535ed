#pragma once
// The always-visible strip of the collector: the ball and the bar, one of the
// eight states or none (hidden), and the drop target for items dragged from
// inside the application. The collector view controller chooses the state and
// calls one setter; the view keeps one object per state class and runs the
// transition, in which the outgoing and the incoming state reconfigure the
// ball and the bar inside one linear transaction.

#include "collector/CZBall.h"
#include "collector/CZBar.h"
#include "collector/CZDropAreaState.h"
#include "collector/CZItemDropTarget.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/styles/CZDropAreaViewStyles.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <memory>

class QDragMoveEvent;
class QDropEvent;


namespace qv {

class CZCountdownDropAreaState;
class CZDeletingDropAreaState;
class CZDraggingDropAreaState;
class CZDropAreaView;
class CZEmptyDropAreaState;
class CZErrorDropAreaState;
class CZFullDropAreaState;
class CZReadonlyDropAreaState;
class CZSystemDropAreaState;

class CZDropAreaViewDelegate : public virtual Trackable {
public:
    virtual void dropAreaUserDidRequestToMakeDrawerExpanded(CZDropAreaView& view, int64_t request, bool animated) = 0;
    virtual void dropAreaUserDidClickDeleteButton(CZDropAreaView& view) = 0;
    virtual void dropAreaUserDidClickStopCountdownButton(CZDropAreaView& view) = 0;
    virtual void dropAreaUserDidClickStopDeletionButton(CZDropAreaView& view) = 0;
    virtual bool dropAreaUserWantsToDropDragging(CZDropAreaView& view, const QDropEvent* event) = 0;
    virtual void dropAreaUserWillRequestContextMenu(CZDropAreaView& view) = 0;

protected:
    ~CZDropAreaViewDelegate() = default;
};

class CZDropAreaView : public IXLayerHostView,
                       public CZDropAreaStateContext,
                       public CZBallDelegate,
                       public CZBarDelegate {
    Q_OBJECT
public:
    explicit CZDropAreaView(QWidget* parent = nullptr);
    ~CZDropAreaView() override;

    const std::shared_ptr<CZDropAreaViewStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<CZDropAreaViewStyles> styles);
    CZDropAreaViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(CZDropAreaViewDelegate* delegate) { delegate_ = delegate; }
    void performLayout();

    // ---- State setters ------------------------------------------------------
    void setStateNone();
    void setStateEmpty();
    void setStateDragging();
    void setStateFull(uint64_t sizeInBytes, uint16_t sizeMathBase, uint64_t itemCount, bool initiallyHovered);
    void setStateReadonly(const QString& sourceName, bool volumeOrDirectory);
    void setStateSystem(const std::optional<QString>& itemName, const QString& creatorName, int64_t collectableStatus,
                        bool canElevateAccess, bool manyVolumes, bool isCloud);
    // `held`: a question holds the countdown (see CZCountdownDropAreaState).
    void setStateCountdown(uint64_t countdown, double interval, bool held = false);
    void setStateDeleting(double progress, uint8_t progressPhase);
    // `reasons`: why items stayed, with counts ("2 permission denied"); empty
    // says only that some stayed. `reasonWords`: the same in fewer words (no
    // advice), shown where the notice cannot hold `reasons` whole.
    void setStateError(bool hasViewButton, const QString& reasons = {}, const QString& reasonWords = {});
    void setState(CZDropAreaState* state, bool animated);

    CZDropAreaState* currentState() const { return currState_; }
    // Whether the last transition ran with actions on.
    bool lastTransitionWasAnimated() const { return lastTransitionAnimated_; }
    bool isStateFull() const;
    bool isStateError() const;
    CZFullDropAreaState* fullState() const { return fullState_.get(); }
    CZErrorDropAreaState* errorState() const { return errorState_.get(); }
    CZSystemDropAreaState* systemState() const { return systemState_.get(); }
    CZDeletingDropAreaState* deletingState() const { return deletingState_.get(); }
    CZCountdownDropAreaState* countdownState() const { return countdownState_.get(); }
    CZReadonlyDropAreaState* readonlyState() const { return readonlyState_.get(); }
    CZEmptyDropAreaState* emptyState() const { return emptyState_.get(); }
    CZDraggingDropAreaState* draggingState() const { return draggingState_.get(); }

    bool isDeleteButtonDisabled() const { return isDeleteButtonDisabled_; }
    void setDeleteButtonDisabled(bool disabled);
    void emulateClick();
    bool isDraggingInside() const { return dropTarget_.isInside(); }
    void registerForDraggedTypes(const QStringList& types);
    const QStringList& registeredDraggedTypes() const { return dropTarget_.types(); }
    // The context menu (the drawer's while it is open); not owned.
    void setMenu(QMenu* menu) { menu_ = menu; }
    QMenu* menu() const { return menu_; }

    // ---- Drop target (Qt events call these) -----------------------------------
    Qt::DropAction draggingUpdated(const QDropEvent* event);
    void draggingExited();
    bool performDragOperation(const QDropEvent* event);

    // ---- CZDropAreaStateContext -------------------------------------------------
    CZBall* ball() const override { return ball_.get(); }
    CZBar* bar() const override { return bar_.get(); }
    void userDidRequestToMakeDrawerExpanded(int64_t request, bool animated) override;
    void userDidClickDeleteButton() override;
    void userDidClickStopCountdownButton() override;
    void userDidClickStopDeletionButton() override;
    bool isDragOver() const override { return dropTarget_.isInside(); }

    // ---- Ball and bar ---------------------------------------------------------
    void ballClickableAreaDidHover(CZBall&) override {}
    void ballClickableAreaDidClick(CZBall& ball) override;
    void barButtonDidClick(CZBar& bar) override;
    void barClickableAreaDidHover(CZBar&) override {}
    void barClickableAreaDidClick(CZBar& bar) override;

protected:
    void frameSizeDidChange() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The drag came over the drop area or left it: the dragging state
    // shows its hint only while the drag is elsewhere.
    void dragOverDidChange();
    bool canDrop(const QDropEvent* event);
    template <typename State>
    State& stateObject(std::unique_ptr<State>& slot);
    void requestCollapse(bool animated);
    bool ruleAnimated() const;

    std::unique_ptr<CZBall> ball_;
    std::unique_ptr<CZBar> bar_;
    CZDropAreaState* currState_ = nullptr;
    std::unique_ptr<CZEmptyDropAreaState> emptyState_;
    std::unique_ptr<CZDraggingDropAreaState> draggingState_;
    std::unique_ptr<CZFullDropAreaState> fullState_;
    std::unique_ptr<CZCountdownDropAreaState> countdownState_;
    std::unique_ptr<CZDeletingDropAreaState> deletingState_;
    std::unique_ptr<CZErrorDropAreaState> errorState_;
    std::unique_ptr<CZSystemDropAreaState> systemState_;
    std::unique_ptr<CZReadonlyDropAreaState> readonlyState_;
    bool lastTransitionAnimated_ = false;
    bool isDeleteButtonDisabled_ = false;
    // Almost every click gives the bar's button another meaning at the same
    // spot (Stop becomes Delete, Delete becomes Stop, View becomes Delete):
    // the second click of a double click was meant for the button that is
    // gone, and would start or stop a deletion the user never asked for. The
    // guard outlives a bar that new styles replace.
    std::shared_ptr<ClickAfterSwapGuard> buttonClickGuard_ = std::make_shared<ClickAfterSwapGuard>();
    std::shared_ptr<CZDropAreaViewStyles> styles_;
    WeakPtr<CZDropAreaViewDelegate> delegate_;
    CZItemDropTarget dropTarget_;
    QPointer<QMenu> menu_;
};

} // namespace qv
