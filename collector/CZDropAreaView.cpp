/*
 * Switches the collector's ball and bar between state objects that are made on first use and then
 * kept. A setter fills its state object, decides whether the change animates, in most cases may
 * ask the delegate to collapse the drawer, and calls setState, which runs the hooks of the old and
 * new state in a fixed order. Clicks go to the current state, whose requests return through the
 * context methods to the delegate. Styles must be set first, since without them the setters that
 * show a state do nothing.
 */
#include "collector/CZDropAreaView.h"

#include "collector/CZDropAreaStates.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXButton.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace qv {


CZDropAreaView::CZDropAreaView(QWidget* parent) : IXLayerHostView(parent)
{
    rootLayer()->setName(QStringLiteral("collector drop area root"));
    rootLayer()->setAnchorPoint({0, 0});
    setAcceptDrops(true);
}

// The members die before the layer host base does, so ball and bar leave the host here and lose
// their delegate, and neither can call back into a half-destroyed view.
CZDropAreaView::~CZDropAreaView()
{
    if (bar_) {
        bar_->setDelegate(nullptr);
        bar_->disconnectFromIxHost();
    }
    if (ball_) {
        ball_->setDelegate(nullptr);
        ball_->disconnectFromIxHost();
    }
}

void CZDropAreaView::setStyles(std::shared_ptr<CZDropAreaViewStyles> styles)
{
    styles_ = std::move(styles);
    if (bar_) {
        bar_->disconnectFromIxHost();
        bar_->removeFromSuperlayer();
        bar_->setDelegate(nullptr);
        bar_.reset();
    }
    if (ball_) {
        ball_->disconnectFromIxHost();
        ball_->removeFromSuperlayer();
        ball_->setDelegate(nullptr);
        ball_.reset();
    }
    if (styles_) {
        bar_ = std::make_unique<CZBar>(styles_->bar());
        bar_->addToSuperlayer(*rootLayer());
        bar_->connectToIxHost(this);
        bar_->setDelegate(this);
        bar_->button().setClickGuard(buttonClickGuard_);
        ball_ = std::make_unique<CZBall>(styles_->ball());
        ball_->addToSuperlayer(*rootLayer());
        ball_->connectToIxHost(this);
        ball_->setDelegate(this);
        // The bar gets the button titles of all eight states in advance, so measuring does not
        // depend on which state comes first.
        const QStringList titleLists[] = {
            CZEmptyDropAreaState::buttonTitles(),     CZDraggingDropAreaState::buttonTitles(),
            CZFullDropAreaState::buttonTitles(),      CZCountdownDropAreaState::buttonTitles(),
            CZDeletingDropAreaState::buttonTitles(),  CZErrorDropAreaState::buttonTitles(),
            CZSystemDropAreaState::buttonTitles(),    CZReadonlyDropAreaState::buttonTitles(),
        };
        for (const QStringList& titles : titleLists) {
            for (const QString& title : titles)
                bar_->measureButtonSizeByTitle(title, styles_->barMeasureButton());
        }
    }
    // The new ball and bar carry no state's settings yet, so the view stays hidden until the next
    // setter call.
    setStateNone();
    performLayout();
}

void CZDropAreaView::frameSizeDidChange()
{
    performLayout();
}

void CZDropAreaView::performLayout()
{
    if (!styles_ || !ball_ || !bar_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // The widget's size: the root layer takes it only once the widget is shown.
    const QSizeF size(width(), height());
    const QSizeF ballSize = styles_->ballSize();
    // The ball is centred vertically, rounded down to a whole unit: a height of 61 and a ball of
    // 40 give 10.5, so y is 10. The bar takes the width that is left, or 0 when the widget is
    // narrower than margin and ball together.
    const QRectF ballFrame(styles_->horzMargin(), std::floor((size.height() - ballSize.height()) * 0.5),
                           ballSize.width(), ballSize.height());
    ball_->setFrame(ballFrame);
    const double barX = ballFrame.x() + ballFrame.width();
    bar_->setFrame(QRectF(barX, 0, std::max(0.0, size.width() - barX), ballSize.height()));
}

// Returns the same object on every later call, so the raw pointer in currState_ stays valid and
// comparing addresses tells whether a state is already shown. It dereferences styles_, hence the
// check at the top of each setter that uses it.
template <typename State>
State& CZDropAreaView::stateObject(std::unique_ptr<State>& slot)
{
    if (!slot)
        slot = std::make_unique<State>(this, *styles_);
    return *slot;
}

// From none or read-only the next state appears at once. The answer depends on currState_, so a
// setter must ask before setState replaces it.
bool CZDropAreaView::ruleAnimated() const
{
    return currState_ && currState_ != readonlyState_.get();
}

void CZDropAreaView::requestCollapse(bool animated)
{
    if (auto* delegate = delegate_.get())
        delegate->dropAreaUserDidRequestToMakeDrawerExpanded(*this, 0, animated);
}

void CZDropAreaView::setStateNone()
{
    if (currState_)
        requestCollapse(false);
    setState(nullptr, false);
}

void CZDropAreaView::setStateEmpty()
{
    if (!styles_)
        return;
    auto& state = stateObject(emptyState_);
    const bool animated = ruleAnimated();
    if (currState_ != &state)
        requestCollapse(true);
    setState(&state, animated);
}

// This setter sends no collapse request, so starting a drag leaves an open drawer as it is.
void CZDropAreaView::setStateDragging()
{
    if (!styles_)
        return;
    auto& state = stateObject(draggingState_);
    setState(&state, ruleAnimated());
}

void CZDropAreaView::setStateFull(uint64_t sizeInBytes, uint16_t sizeMathBase, uint64_t itemCount,
                                  bool initiallyHovered)
{
    if (!styles_)
        return;
    auto& state = stateObject(fullState_);
    state.sizeInBytes = sizeInBytes;
    state.sizeMathBase = sizeMathBase;
    state.itemCount = itemCount;
    state.initiallyHovered = initiallyHovered;
    const bool animated = ruleAnimated();
    // A new size or count, a change from error or the end of a drag leaves the drawer alone;
    // coming from any other state, or from none, asks it to collapse.
    if (currState_ != fullState_.get() && currState_ != errorState_.get() && currState_ != draggingState_.get())
        requestCollapse(true);
    setState(&state, animated);
}

void CZDropAreaView::setStateReadonly(const QString& sourceName, bool volumeOrDirectory)
{
    if (!styles_)
        return;
    auto& state = stateObject(readonlyState_);
    state.sourceName = sourceName;
    state.volumeOrDirectory = volumeOrDirectory;
    if (currState_ != &state)
        requestCollapse(false);
    setState(&state, false);
}

void CZDropAreaView::setStateSystem(const std::optional<QString>& itemName, const QString& creatorName,
                                    int64_t collectableStatus, bool canElevateAccess, bool manyVolumes, bool isCloud)
{
    if (!styles_)
        return;
    auto& state = stateObject(systemState_);
    state.itemName = itemName;
    state.creatorName = creatorName;
    state.collectableStatus = collectableStatus;
    state.canElevateAccess = canElevateAccess;
    state.manyVolumes = manyVolumes;
    state.isCloud = isCloud;
    const bool animated = ruleAnimated();
    if (currState_ != &state)
        requestCollapse(false);
    setState(&state, animated);
}

void CZDropAreaView::setStateCountdown(uint64_t countdown, double interval, bool held)
{
    if (!styles_)
        return;
    auto& state = stateObject(countdownState_);
    state.countdown = countdown;
    state.interval = interval;
    state.held = held;
    const bool animated = ruleAnimated();
    if (currState_ != &state)
        requestCollapse(true);
    setState(&state, animated);
    // Runs on every call, also when the countdown was already shown and only its values changed,
    // and after setState, so it works on the ball as the selected state left it.
    state.refreshBall();
}

void CZDropAreaView::setStateDeleting(double progress, uint8_t progressPhase)
{
    if (!styles_)
        return;
    auto& state = stateObject(deletingState_);
    state.setProgress(progress);
    state.progressPhase = progressPhase;
    // Progress can arrive as repeated calls while this state is shown, and only the first may
    // animate: going from countdown to 0.1 does, a following 0.2 is applied at once.
    const bool alreadyShown = currState_ == &state;
    const bool animated = ruleAnimated() && !alreadyShown;
    if (!alreadyShown)
        requestCollapse(true);
    setState(&state, animated);
}

void CZDropAreaView::setStateError(bool hasViewButton, const QString& reasons, const QString& reasonWords)
{
    if (!styles_)
        return;
    auto& state = stateObject(errorState_);
    state.hasViewButton = hasViewButton;
    state.reasons = reasons;
    state.reasonWords = reasonWords;
    const bool animated = ruleAnimated();
    if (currState_ != &state)
        requestCollapse(true);
    setState(&state, animated);
}

// The new state prepares while currState_ still names the old one; then the old state unselects,
// the new one configures ball and bar, and after the bar's layout it hears that all is ready.
// Selecting the state already shown runs the same hooks with changed false, including
// stateWillUnselect on that very object.
void CZDropAreaView::setState(CZDropAreaState* state, bool animated)
{
    CZDropAreaState* old = currState_;
    const bool changed = state != old;
    lastTransitionAnimated_ = animated;
    bool outerOpened = false;
    // Opens a transaction only if the surrounding setting differs: with actions on, animated false
    // opens one that disables them, while animated true joins what is there. outerOpened ensures
    // that only a transaction begun here is committed.
    if (Transaction::disableActions() != !animated) {
        Transaction::begin();
        Transaction::setDisableActions(!animated);
        outerOpened = true;
    }
    {
        ScopedTransaction quiet(ScopedTransaction::WithoutActions);
        if (state)
            state->stateWillSelect(changed);
    }
    currState_ = state;
    rootLayer()->setHidden(state == nullptr);
    Transaction::setAnimationTimingFunction(TimingFunction::Linear);
    if (old)
        old->stateWillUnselect(changed);
    if (state)
        state->stateDidSelect(changed);
    // The remembered flag counts only for states with a delete button; a state can also block its
    // own button, as a held countdown does.
    if (bar_)
        bar_->setButtonDisabled(state
                                && ((state->hasDeleteButton() && isDeleteButtonDisabled_) || state->isButtonWaiting()));
    if (bar_) {
        // The layout is done now, without animation, so that stateDidBecomeReady finds the bar's
        // parts in place.
        ScopedTransaction quiet(ScopedTransaction::WithoutActions);
        bar_->setNeedsLayout();
        bar_->performLayout();
    }
    if (state)
        state->stateDidBecomeReady(changed);
    if (outerOpened)
        Transaction::commit();
    // The bar's parts may have changed under a pointer that did not move.
    if (bar_)
        bar_->refreshMouse();
}

bool CZDropAreaView::isStateFull() const
{
    return currState_ && currState_ == fullState_.get();
}

bool CZDropAreaView::isStateError() const
{
    return currState_ && currState_ == errorState_.get();
}

// The flag is kept even while no delete button is shown; setState applies it when a state with one
// is selected.
void CZDropAreaView::setDeleteButtonDisabled(bool disabled)
{
    isDeleteButtonDisabled_ = disabled;
    if (currState_ && currState_->hasDeleteButton() && bar_)
        bar_->setButtonDisabled(disabled);
}

void CZDropAreaView::emulateClick()
{
    if (currState_)
        currState_->clickableAreaDidClick();
}

void CZDropAreaView::registerForDraggedTypes(const QStringList& types)
{
    dropTarget_.setTypes(types);
}

// ---- Context -------------------------------------------------------------------

void CZDropAreaView::userDidRequestToMakeDrawerExpanded(int64_t request, bool animated)
{
    if (auto* delegate = delegate_.get())
        delegate->dropAreaUserDidRequestToMakeDrawerExpanded(*this, request, animated);
}

void CZDropAreaView::userDidClickDeleteButton()
{
    if (auto* delegate = delegate_.get())
        delegate->dropAreaUserDidClickDeleteButton(*this);
}

void CZDropAreaView::userDidClickStopCountdownButton()
{
    if (auto* delegate = delegate_.get())
        delegate->dropAreaUserDidClickStopCountdownButton(*this);
}

void CZDropAreaView::userDidClickStopDeletionButton()
{
    if (auto* delegate = delegate_.get())
        delegate->dropAreaUserDidClickStopDeletionButton(*this);
}

void CZDropAreaView::ballClickableAreaDidClick(CZBall& ball)
{
    if (&ball == ball_.get() && currState_)
        currState_->clickableAreaDidClick();
}

void CZDropAreaView::barButtonDidClick(CZBar& bar)
{
    if (&bar == bar_.get() && currState_)
        currState_->barButtonDidClick();
}

void CZDropAreaView::barClickableAreaDidClick(CZBar& bar)
{
    if (&bar == bar_.get() && currState_)
        currState_->clickableAreaDidClick();
}

// ---- Dragging ------------------------------------------------------------------

Qt::DropAction CZDropAreaView::draggingUpdated(const QDropEvent* event)
{
    // Comparing the flag before and after limits the refresh to the moment the drag crosses the
    // edge, not every move.
    const bool wasOver = dropTarget_.isInside();
    const Qt::DropAction action = dropTarget_.updated(*this, event);
    if (dropTarget_.isInside() != wasOver)
        dragOverDidChange();
    return action;
}

void CZDropAreaView::draggingExited()
{
    const bool wasOver = dropTarget_.isInside();
    dropTarget_.exited();
    if (wasOver)
        dragOverDidChange();
}

// Reselects the same state without animation, so that its hooks run again and can read the new
// isDragOver.
void CZDropAreaView::dragOverDidChange()
{
    if (currState_ && currState_ == draggingState_.get())
        setState(currState_, false);
}

bool CZDropAreaView::canDrop(const QDropEvent* event)
{
    if (!dropTarget_.isInside())
        return false;
    auto* delegate = delegate_.get();
    return delegate && delegate->dropAreaUserWantsToDropDragging(*this, event);
}

bool CZDropAreaView::performDragOperation(const QDropEvent* event)
{
    return dropTarget_.perform([&] { return canDrop(event); });
}

void CZDropAreaView::dragEnterEvent(QDragEnterEvent* event)
{
    answerDragMove(event, draggingUpdated(event));
}

void CZDropAreaView::dragMoveEvent(QDragMoveEvent* event)
{
    answerDragMove(event, draggingUpdated(event));
}

void CZDropAreaView::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    event->accept();
}

void CZDropAreaView::dropEvent(QDropEvent* event)
{
    // The drop's own position decides, because performDragOperation relies on the inside flag set
    // here.
    draggingUpdated(event);
    answerDrop(event, performDragOperation(event));
}

void CZDropAreaView::contextMenuEvent(QContextMenuEvent* event)
{
    // The delegate goes first because it may exchange the menu through setMenu. A menu deleted
    // elsewhere reads as null, and the event is then ignored.
    if (auto* delegate = delegate_.get())
        delegate->dropAreaUserWillRequestContextMenu(*this);
    if (menu_) {
        menu_->popup(event->globalPos());
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace qv
