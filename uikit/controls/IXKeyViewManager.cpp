/*
 * Builds the host's focus loop on demand from weakly held views and moves one selection through
 * it. unsortedKeyViewLoop filters the registered views, calculateCurrentKeyViewLoop sorts them,
 * and the next and previous lookups read the result. Tab steps the selection; past an end, the key
 * is either left to the window or the loop restarts through resignFirstResponder and
 * becomeFirstResponder. The selection and the focus look are separate state: setSelectedKeyView
 * changes the first and tells the delegate, while setFocused and resetFocused change the second.
 * Callers must run recalculateKeyViewLoop after hiding or disabling a view, or the selection stays
 * on it.
 */
#include "uikit/controls/IXKeyViewManager.h"

#include "platform/layers/Layer.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/Keyboard.h"

#include <algorithm>

namespace qv {

IXKeyViewManager::IXKeyViewManager(IXLayerHostView& view, IXCoordinateTransformerProtocol& coordinateTransformer)
    : view_(view), transformer_(coordinateTransformer)
{
}

void IXKeyViewManager::addKeyView(IXKeyViewProtocol* view)
{
    if (!view)
        return;
    // Drops entries whose views have died, so the list doesn't grow as controls come and go.
    std::erase_if(views_, [](const ViewRef& ref) { return !ref; });
    // A view registered twice would appear once anyway, so a repeat returns without announcing a
    // loop change.
    if (std::any_of(views_.begin(), views_.end(), [view](const ViewRef& ref) { return ref.get() == view; }))
        return;
    views_.emplace_back(view);
    view_.keyViewLoopDidChange();
}

void IXKeyViewManager::addKeyViews(std::span<IXKeyViewProtocol* const> views)
{
    for (auto* view : views)
        addKeyView(view);
}

void IXKeyViewManager::removeKeyView(IXKeyViewProtocol* view)
{
    // Erased before the selection is cleared, so a delegate reacting to that change no longer
    // finds the view in the list.
    std::erase_if(views_, [view](const ViewRef& ref) { return !ref || ref.get() == view; });
    if (view && selected_.get() == view)
        setSelectedKeyView(nullptr);
    view_.keyViewLoopDidChange();
}

void IXKeyViewManager::removeKeyViews(std::span<IXKeyViewProtocol* const> views)
{
    for (auto* view : views)
        removeKeyView(view);
}

std::vector<IXKeyViewProtocol*> IXKeyViewManager::keyViews() const
{
    std::vector<IXKeyViewProtocol*> views;
    for (const auto& ref : views_)
        if (auto* view = ref.get())
            views.push_back(view);
    return views;
}

void IXKeyViewManager::setDefaultKeyView(IXKeyViewProtocol* view)
{
    defaultKeyView_ = view;
    view_.keyViewLoopDidChange();
}

void IXKeyViewManager::setDisabled(bool disabled)
{
    if (disabled == disabled_)
        return;
    disabled_ = disabled;
    // On disabling, the loop is now empty, so this clears the selection and may pass the window's
    // focus on.
    recalculateKeyViewLoop();
}

std::vector<IXKeyViewProtocol*> IXKeyViewManager::statefulKeyViews() const
{
    return disabled_ ? std::vector<IXKeyViewProtocol*>() : keyViews();
}

IXKeyViewProtocol* IXKeyViewManager::statefulDefaultKeyView() const
{
    return disabled_ ? nullptr : defaultKeyView_.get();
}

bool IXKeyViewManager::canViewBecomeKey(const IXKeyViewProtocol* view) const
{
    return canViewBecomeKey(view, Keyboard::isFullKeyboardAccessEnabled());
}

bool IXKeyViewManager::canViewBecomeKey(const IXKeyViewProtocol* view, bool fullKeyboardAccess) const
{
    if (!view || view->isHiddenOrHasHiddenAncestor() || view->isDisabledOrHasDisabledAncestor())
        return false;
    return view->isInput() || fullKeyboardAccess;
}

// Strict "comes before" test for the sort: focus level first, then the default view, then
// position.
bool IXKeyViewManager::isOrdered(const IXKeyViewProtocol* a, const IXKeyViewProtocol* b) const
{
    if (a->focusLevel() != b->focusLevel())
        return a->focusLevel() < b->focusLevel();
    const IXKeyViewProtocol* defaultView = defaultKeyView_.get();
    // The default view leads its own focus level; compared with itself it gives false, as a sort
    // predicate must.
    if (a == defaultView || b == defaultView)
        return a == defaultView && b != defaultView;
    // The rect is given in the view's own layer coordinates, so it starts at (0, 0) and takes just
    // the size from the frame. Animation is left out, so the order doesn't shift while layers
    // move.
    const QRectF ra = transformer_.rootRectFromViewRect(QRectF(QPointF(0, 0), a->frame().size()), a->layer(), false);
    const QRectF rb = transformer_.rootRectFromViewRect(QRectF(QPointF(0, 0), b->frame().size()), b->layer(), false);
    // Overlapping vertical extents make one row, read left to right; a shared
    // edge does not.
    const bool sameRow = std::min(ra.bottom(), rb.bottom()) > std::max(ra.top(), rb.top());
    // Extents 0 to 20 and 10 to 30 share a row, since 20 > 10, and the left edge decides. With 0
    // to 20 and 20 to 40 the test is 20 > 20, which fails, and the top edge decides.
    if (sameRow)
        return ra.left() < rb.left();
    return ra.top() < rb.top();
}

std::vector<IXKeyViewProtocol*> IXKeyViewManager::unsortedKeyViewLoop(bool firstOnly) const
{
    // The setting is read once per loop, not once per view.
    const bool fullKeyboardAccess = Keyboard::isFullKeyboardAccessEnabled();
    std::vector<IXKeyViewProtocol*> loop;
    if (auto* defaultView = statefulDefaultKeyView(); defaultView && canViewBecomeKey(defaultView, fullKeyboardAccess))
        loop.push_back(defaultView);
    const IXKeyViewProtocol* selected = selected_.get();
    for (const auto& ref : views_) {
        if (firstOnly && !loop.empty())
            break;
        auto* view = disabled_ ? nullptr : ref.get();
        // The selected view stays in even when hidden or disabled, so the loop can still be
        // stepped from its place: with A, B, C and B just hidden, the next view is C. The search
        // keeps out a default view that is also registered.
        if (view && (view == selected || canViewBecomeKey(view, fullKeyboardAccess))
            && std::find(loop.begin(), loop.end(), view) == loop.end())
            loop.push_back(view);
    }
    return loop;
}

std::vector<IXKeyViewProtocol*> IXKeyViewManager::calculateCurrentKeyViewLoop() const
{
    std::vector<IXKeyViewProtocol*> loop = unsortedKeyViewLoop(false);
    // The row rule is not transitive for every layout: a stable merge sort
    // still ends, where an introsort could run past the ends.
    std::stable_sort(loop.begin(), loop.end(),
                     [this](const IXKeyViewProtocol* a, const IXKeyViewProtocol* b) { return isOrdered(a, b); });
    return loop;
}

IXKeyViewProtocol* IXKeyViewManager::nextKeyViewFromView(const IXKeyViewProtocol* view) const
{
    const auto loop = calculateCurrentKeyViewLoop();
    // No current view means entering the loop, here at its first view; prevKeyViewFromView enters
    // at the last.
    if (!view)
        return loop.empty() ? nullptr : loop.front();
    const auto it = std::find(loop.begin(), loop.end(), view);
    if (it == loop.end() || it + 1 == loop.end())
        return nullptr;
    return *(it + 1);
}

IXKeyViewProtocol* IXKeyViewManager::prevKeyViewFromView(const IXKeyViewProtocol* view) const
{
    const auto loop = calculateCurrentKeyViewLoop();
    if (!view)
        return loop.empty() ? nullptr : loop.back();
    const auto it = std::find(loop.begin(), loop.end(), view);
    if (it == loop.end() || it == loop.begin())
        return nullptr;
    return *(it - 1);
}

void IXKeyViewManager::showFocus(IXKeyViewProtocol& view, bool animate)
{
    if (isWindowKey())
        view.setFocused(animate);
    else
        view.resetFocused();
}

// At an end of the loop the next view is null: the old view loses its focus look, the selection is
// cleared and the result is false, which callers take as having run out of views.
bool IXKeyViewManager::selectNextKeyView(bool backwards)
{
    IXKeyViewProtocol* selected = selected_.get();
    IXKeyViewProtocol* next = backwards ? prevKeyViewFromView(selected) : nextKeyViewFromView(selected);
    if (next != selected) {
        if (selected)
            selected->resetFocused();
        setSelectedKeyView(next);
        // Read again because the delegate, called during the change, may have moved the selection
        // or destroyed the view.
        if (auto* now = selected_.get())
            showFocus(*now, true);
    }
    return selected_.get() != nullptr;
}

void IXKeyViewManager::selectKeyView(IXKeyViewProtocol* view)
{
    // A refused view leaves the present selection and its focus look untouched.
    if (!canViewBecomeKey(view))
        return;
    if (auto* selected = selected_.get())
        selected->resetFocused();
    setSelectedKeyView(view);
    if (auto* now = selected_.get())
        showFocus(*now, true);
}

void IXKeyViewManager::selectKeyView(IXKeyViewProtocol* view, const IXKeyViewProtocol* ifSelectedKeyView)
{
    IXKeyViewProtocol* selected = selected_.get();
    // Moves the focus only if the named view still has it; a null name doesn't match an empty
    // selection.
    if (selected && selected == ifSelectedKeyView && view != selected)
        selectKeyView(view);
}

void IXKeyViewManager::recalculateKeyViewLoop()
{
    view_.keyViewLoopDidChange();
    IXKeyViewProtocol* selected = selected_.get();
    if (!selected)
        return;
    // Full keyboard access isn't checked here, so a selected button keeps the focus after that
    // setting is turned off.
    if (!disabled_ && !selected->isHiddenOrHasHiddenAncestor() && !selected->isDisabledOrHasDisabledAncestor())
        return;
    // Looks forward only. If the last view was hidden, this clears the selection and the steps
    // below decide where focus goes, even when earlier views remain.
    if (selectNextKeyView(false))
        return;
    // Moving the window's focus on is only ours to do while the host has it.
    if (!isFirstResponder())
        return;
    if (view_.hasAnotherValidKeyView(false)) {
        view_.selectNextKeyViewInWindow();
    } else {
        // With no other widget to go to, focus restarts at the first view of this host's loop.
        resignFirstResponder();
        becomeFirstResponder(false);
    }
}

void IXKeyViewManager::setSelectedKeyView(IXKeyViewProtocol* view)
{
    if (selected_.get() == view)
        return;
    // Assigned before the delegate is told, so selectedKeyView already gives the new view inside
    // the callback.
    selected_ = view;
    if (auto* delegate = delegate_.get())
        delegate->keyViewManagerDidChangeSelectedView(*this);
}

bool IXKeyViewManager::acceptsFirstResponder() const
{
    // One eligible view is enough for the answer, so the sort and its geometry are skipped.
    return !unsortedKeyViewLoop(true).empty();
}

bool IXKeyViewManager::becomeFirstResponder(bool fromEnd)
{
    // Cleared before the loop is built; otherwise the exception for the selected view could let a
    // hidden or disabled one back in.
    if (auto* selected = selected_.get()) {
        selected->resetFocused();
        setSelectedKeyView(nullptr);
    }
    if (view_.isHostHiddenOrHasHiddenAncestor())
        return false;
    const auto loop = calculateCurrentKeyViewLoop();
    if (!loop.empty()) {
        setSelectedKeyView(fromEnd ? loop.back() : loop.front());
        if (auto* now = selected_.get())
            showFocus(*now, true);
    }
    // True even for an empty loop: the host then takes the focus with no view selected.
    return true;
}

bool IXKeyViewManager::resignFirstResponder()
{
    if (auto* selected = selected_.get())
        selected->resetFocused();
    setSelectedKeyView(nullptr);
    return true;
}

bool IXKeyViewManager::isFirstResponder() const
{
    return view_.isFirstResponder();
}

// The selection outlives the window's loss of key status, since windowDidResignKey drops just the
// look. This puts the look back without animation, except on a view disabled in the meantime.
void IXKeyViewManager::windowDidBecomeKey()
{
    IXKeyViewProtocol* selected = selected_.get();
    if (!selected)
        return;
    if (selected->isDisabledOrHasDisabledAncestor())
        selected->resetFocused();
    else
        showFocus(*selected, false);
}

void IXKeyViewManager::windowDidResignKey()
{
    if (auto* selected = selected_.get())
        selected->resetFocused();
}

bool IXKeyViewManager::isWindowKey() const
{
    return view_.isActiveWindow();
}

bool IXKeyViewManager::keyDown(const IXKeyEvent& event)
{
    // Freezing stops key handling but leaves the loop and selection in place, while disabling also
    // empties the loop.
    if (frozen_ || disabled_)
        return false;
    switch (event.keyCode()) {
    case Qt::Key_Space:
        return processSpace();
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return processTab(event);
    default:
        return false;
    }
}

bool IXKeyViewManager::processSpace()
{
    // Without a delegate Space is handled; a delegate can refuse it, and the key then goes back
    // unconsumed.
    if (auto* delegate = loopDelegate_.get(); delegate && !delegate->keyViewLoopShouldProcessSpaceKey(&view_))
        return false;
    IXKeyViewProtocol* selected = selected_.get();
    if (!selected || !selected->isButton() || selected->isDisabledOrHasDisabledAncestor())
        return false;
    selected->pressButton();
    return true;
}

// Take views A, B and C with C selected. Tab finds nothing after C; if the window has another key
// view the key is left unconsumed, otherwise A is selected. Shift+Tab from A wraps to C in the
// same way.
bool IXKeyViewManager::processTab(const IXKeyEvent& event)
{
    if (auto* delegate = loopDelegate_.get())
        delegate->keyViewLoopTabKeyDidPress(&view_);
    // Qt reports Shift+Tab as Backtab (usually with Shift still set).
    const bool backwards = event.keyCode() == Qt::Key_Backtab
        || Keyboard::isModifierDown(Keyboard::ShiftModifier, event.modifierFlags());
    if (selectNextKeyView(backwards))
        return true;
    if (view_.hasAnotherValidKeyView(backwards))
        return false;
    resignFirstResponder();
    // The direction doubles as the entry end: going backwards enters at the last view. The result
    // is false if the host is hidden.
    return becomeFirstResponder(backwards);
}

bool IXKeyViewManager::keyUp(const IXKeyEvent&)
{
    return false;
}

} // namespace qv
