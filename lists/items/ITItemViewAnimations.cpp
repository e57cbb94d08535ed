/*
 * Animates runs of rows leaving and entering the list by splitting the root group at the affected
 * index and shifting the split-off part. Both animations share phase numbers, 1 for fading, 2 for
 * moving and 3 for done, but pass them in opposite order: a removal goes 1, 2, 3 and an insertion
 * 2, 1, 3. The group's completion callbacks drive each next phase, and a delegate hears about the
 * ends of the phases. A running removal can be stopped into a memento from which an insertion
 * continues at the mirrored progress. dispose ends an animation and merges the split group back
 * into its parent. The animation groups at the end count off members and tell their delegate when
 * the last has finished.
 */
#include "lists/items/ITItemViewAnimations.h"

#include "platform/core/Assert.h"
#include "platform/layers/Transaction.h"

#include <algorithm>

namespace qv {

namespace {

// Ghost rows stand on the screen rows from the group's first row on: those
// inside the window hold a layer in the group's transient layer, the others
// give theirs back.
void lendGhostLayers(ITItemGroup* group, const ITItemViewArray& rows, ITItemLayerPool& pool, const ITRange& window)
{
    if (!group)
        return;
    // Row k stands at first + k. With the group starting at 5, three rows and a window that begins
    // at 6, row 0 gives its layer back while rows 1 and 2 hold one.
    const uint64_t first = group->itemRange().location;
    for (size_t k = 0; k < rows.size(); ++k) {
        ITItemViewProtocol& row = *rows[k];
        if (window.contains(first + k)) {
            pool.allocateLayerForItemView(row);
            group->addTransientItemLayer(row.layer());
        } else if (row.layer()) {
            // Taken out of the group before the pool gets it, so that a returned layer is no
            // longer shown there.
            ITItemGroup::popItemLayer(row.layer());
            pool.disposeLayerOfItemView(row);
        }
    }
}

// Phase 1 fades, phase 2 moves, phase 3 is done.
double phaseProgress(const ITItemGroup* group, int phase)
{
    switch (phase) {
    case 1:
        return group ? group->progressOfTransientHiddenAnimation() : 0.0;
    case 2:
        return group ? group->progressOfMoveAnimation() : 0.0;
    case 3:
        return 1.0;
    default:
        return 0.0;
    }
}

// A group whose range is empty still counts as filled while there are rows to animate.
bool isGroupEmpty(const ITItemGroup* group, const ITItemViewArray& rows)
{
    if (!group)
        return true;
    return group->itemRange().length == 0 && rows.empty();
}

// Resets both kinds, whichever phase is running, so callers need not know which one it is.
void resetGroupAnimations(ITItemGroup* group)
{
    if (group) {
        group->resetMoveAnimation();
        group->resetTransientHiddenAnimation();
    }
}

} // namespace

// ---- Memento ------------------------------------------------------------------

ITItemViewAnimationMemento::ITItemViewAnimationMemento(ITItemViewArray itemViews, ITItemGroupPtr group, int phase,
                                                       double progress)
    : m_itemViews(std::move(itemViews)), m_group(std::move(group)), m_phase(phase), m_progress(progress)
{
    // The checks read the members because the parameters have been moved from. Phase 0 means not
    // started, which leaves nothing to continue; startAnimationWithMemento relies on the group
    // being there.
    QV_ASSERT(m_phase != 0, "Cannot make memento for item view phase %d", m_phase);
    QV_ASSERT(m_group != nullptr, "Cannot make memento for missing item view group");
}

// ---- Removal ------------------------------------------------------------------

ITItemViewRemoveAnimation::ITItemViewRemoveAnimation(ITItemGroupPtr rootGroup,
                                                     std::shared_ptr<ITItemLayerPool> itemLayerPool,
                                                     IITItemViewRemoveAnimationDelegate* delegate)
    : m_rootGroup(std::move(rootGroup)), m_delegate(delegate), m_itemLayerPool(std::move(itemLayerPool))
{
}

// Starts once: after the first call the phase is no longer 0 and further calls are ignored. The
// caller's rows live on here as ghosts, although the root group no longer counts them.
void ITItemViewRemoveAnimation::startAnimationWithRemovedItemViews(ITItemViewArray itemViews,
                                                                   uint64_t firstRemovedItemIndex)
{
    if (m_animationPhase != 0)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    m_removedItemViews = std::move(itemViews);
    // The split has to come before the range is removed. Afterwards the split-off group begins at
    // the index where the removed rows were, which is what firstRemovedItemIndex returns.
    m_group = m_rootGroup->splitChildOnItemIndex(firstRemovedItemIndex, false);
    m_rootGroup->removeItemRange({firstRemovedItemIndex, m_removedItemViews.size()});
    for (const auto& row : m_removedItemViews)
        row->setTransient(true);
    startNextAnimationPhaseWithProgress(0.0);
}

// Each call ends one phase and begins the next: fade out, close the gap, done. The parameter is
// unused, since a removal runs from its beginning.
void ITItemViewRemoveAnimation::startNextAnimationPhaseWithProgress(double)
{
    // Delegate calls below may drop the last outside reference; this one keeps the object alive to
    // the end of the call.
    auto keep = shared_from_this();
    const double count = static_cast<double>(m_removedItemViews.size());
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    switch (m_animationPhase) {
    case 0:
        m_animationPhase = 1;
        if (!m_group)
            return;
        // The rows below have already moved up in the index, so they are pushed down again to look
        // unchanged while the ghosts fade. After removing 3 rows at 5, the former row 8 has index
        // 5 and is shown at 5 + 3 = 8.
        m_group->moveByItemCount(count, false, nullptr, 0.0);
        m_isGroupPrepositioned = true;
        m_group->setTransientHidden(true, true, this, 0.0);
        break;
    case 1:
        if (auto* d = m_delegate.get())
            d->removeAnimationDidFadeOut(*this);
        // The delegate may have stopped the animation or saved it to a memento, which changes the
        // phase or clears the group; going on would start a move nobody expects.
        if (m_animationPhase != 1 || !m_group)
            return;
        m_animationPhase = 2;
        // Cleared before the move, which itself takes the offset back. If it stayed set, stopping
        // during the move would subtract the count a second time.
        m_isGroupPrepositioned = false;
        if (isMovable()) {
            m_group->moveByItemCount(-count, true, this, 0.0);
        } else {
            // With nothing to slide, the offset is removed at once and the call below runs phase 2
            // to its end directly, as no completion would arrive.
            m_group->moveByItemCount(-count, false, nullptr, 0.0);
            startNextAnimationPhaseWithProgress(0.0);
        }
        break;
    case 2:
        // Stopped first, so that the delegate finds the animation in phase 3 and free to be
        // disposed.
        stopAnimation();
        if (auto* d = m_delegate.get())
            d->removeAnimationDidHeal(*this);
        break;
    default:
        break;
    }
}

void ITItemViewRemoveAnimation::itemGroupMoveAnimationDidComplete(ITItemGroup& group)
{
    // A completion from a group that this animation no longer holds is ignored; otherwise it would
    // skip a phase.
    if (&group == m_group.get())
        startNextAnimationPhaseWithProgress(0.0);
}

void ITItemViewRemoveAnimation::itemGroupOpacityAnimationDidComplete(ITItemGroup& group)
{
    if (&group == m_group.get())
        startNextAnimationPhaseWithProgress(0.0);
}

// Takes back the offset of phase 1 if it is still in force. The flag makes repeated calls harmless
// to the position.
void ITItemViewRemoveAnimation::undoPreposition()
{
    if (m_isGroupPrepositioned && m_group)
        m_group->moveByItemCount(-static_cast<double>(m_removedItemViews.size()), false, nullptr, 0.0);
    m_isGroupPrepositioned = false;
}

// Ends in phase 3 without telling the delegate. The group stays split until dispose merges it.
void ITItemViewRemoveAnimation::stopAnimation()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    resetGroupAnimations(m_group.get());
    undoPreposition();
    m_animationPhase = 3;
}

double ITItemViewRemoveAnimation::animationProgress() const
{
    return phaseProgress(m_group.get(), m_animationPhase);
}

// Hands rows and group over so that an insertion can bring the rows back from where the removal
// stands. It must have been started, as a memento refuses phase 0 and a missing group.
ITItemViewAnimationMemento ITItemViewRemoveAnimation::stopAnimationAndSaveToMemento()
{
    // Built before anything is reset, as it copies the present state. The progress is mirrored: a
    // fade-out 30% done becomes a fade-in that starts at 0.7. A finished removal gives 1 - 1 = 0,
    // a full insertion.
    ITItemViewAnimationMemento memento(m_removedItemViews, m_group, m_animationPhase, 1.0 - animationProgress());
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    undoPreposition();
    resetGroupAnimations(m_group.get());
    // Let go without merging: the split lives on in the memento. A later dispose finds neither
    // group nor rows here and leaves that split alone.
    m_group.reset();
    m_animationPhase = 3;
    for (const auto& row : m_removedItemViews)
        row->setTransient(false);
    m_removedItemViews.clear();
    return memento;
}

uint64_t ITItemViewRemoveAnimation::firstRemovedItemIndex() const
{
    return m_group ? m_group->itemRange().location : ITRange::NotFound;
}

bool ITItemViewRemoveAnimation::isEmpty() const
{
    return isGroupEmpty(m_group.get(), m_removedItemViews);
}

// Tells whether closing the gap would show any movement. A child group is enough, even if this
// group's own range is empty; otherwise there must be rows below and removed rows.
bool ITItemViewRemoveAnimation::isMovable() const
{
    // isEmpty is true for a missing group, so it has to be tested before the group is used.
    if (isEmpty() || !m_group->parentGroup())
        return false;
    if (m_group->childGroup())
        return true;
    return m_group->itemRange().length != 0 && !m_removedItemViews.empty();
}

// Ghosts are placed one run above the group's start, to be carried by the group's offset. With the
// group at 5 and 3 ghosts they get 2, 3 and 4, and the offset of +3 shows them at 5, 6 and 7.
void ITItemViewRemoveAnimation::updateRemovedItemsPositions()
{
    if (!m_group)
        return;
    // Computed in doubles because the result can be negative: a group at 1 with 3 ghosts gives -2,
    // which would wrap around in unsigned numbers.
    const double base = static_cast<double>(m_group->itemRange().location) - static_cast<double>(m_removedItemViews.size());
    for (size_t k = 0; k < m_removedItemViews.size(); ++k)
        m_removedItemViews[k]->setFrameOriginYByIndex(base + static_cast<double>(k));
}

void ITItemViewRemoveAnimation::updateRemovedItemsLayersForVisibleItemRange(const ITRange& window)
{
    lendGhostLayers(m_group.get(), m_removedItemViews, *m_itemLayerPool, window);
}

// Ends the animation for good: merges the group into its parent, then returns the ghosts' layers
// to the pool. The rows are gone from the list, so their layers are not transferred to the parent.
void ITItemViewRemoveAnimation::dispose()
{
    auto keep = shared_from_this();
    stopAnimation();
    if (m_group) {
        if (ITItemGroup* parent = m_group->parentGroup())
            parent->mergeChildTransferringTransientLayers(false);
        m_group.reset();
    }
    for (const auto& row : m_removedItemViews) {
        row->setTransient(false);
        if (row->layer()) {
            ITItemGroup::popItemLayer(row->layer());
            m_itemLayerPool->disposeLayerOfItemView(*row);
        }
    }
}

// ---- Insertion ----------------------------------------------------------------

ITItemViewInsertAnimation::ITItemViewInsertAnimation(ITItemGroupPtr rootGroup,
                                                     std::shared_ptr<ITItemLayerPool> itemLayerPool,
                                                     IITItemViewInsertAnimationDelegate* delegate)
    : m_rootGroup(std::move(rootGroup)), m_delegate(delegate), m_itemLayerPool(std::move(itemLayerPool))
{
}

// Makes room for the new rows in the root group, then lets phase 2 open the gap and phase 1 fade
// them in. As with a removal, a second start is ignored.
void ITItemViewInsertAnimation::startAnimationWithInsertedItemViews(ITItemViewArray itemViews,
                                                                    uint64_t firstInsertedItemIndex)
{
    if (m_animationPhase != 0)
        return;
    m_insertedItemViews = std::move(itemViews);
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // Split before the insertion, which is given the child of the new group if there is one. A
        // split that yields no group leaves m_group null, and the animation then does not advance
        // beyond phase 2.
        ITItemGroupPtr group = m_rootGroup->splitChildOnItemIndex(firstInsertedItemIndex, true);
        m_rootGroup->insertItemRange({firstInsertedItemIndex, m_insertedItemViews.size()},
                                     group ? group->childGroup().get() : nullptr);
        m_group = group;
    }
    for (const auto& row : m_insertedItemViews)
        row->setTransient(true);
    startNextAnimationPhaseWithProgress(0.0, false);
}

// Continues a stopped removal, or with `isSplit` takes over the rear part of another insertion.
// The group comes ready split from the memento, so just the item range is inserted again.
void ITItemViewInsertAnimation::startAnimationWithMemento(const ITItemViewAnimationMemento& memento, bool isSplit)
{
    if (isSplit) {
        // Kept so that splitAtIndex can pass the same starting point on if this part is split once
        // more.
        m_isSplitAnimation = true;
        m_splitAnimationInitialPhase = memento.phase();
        m_splitAnimationInitialProgress = memento.progress();
    }
    if (m_animationPhase != 0)
        return;
    m_insertedItemViews = memento.itemViews();
    // Has to precede the insertion, which reads the index from the group.
    setGroup(memento.group());
    m_rootGroup->insertItemRange({m_group->itemRange().location, m_insertedItemViews.size()}, nullptr);
    for (const auto& row : m_insertedItemViews)
        row->setTransient(true);
    bool fadeOnly = false;
    switch (memento.phase()) {
    case 3:
    case 2:
        break;
    case 1:
        // A memento from the fade means the gap is already open. Posing as phase 2 makes the next
        // call skip the move and fade in from the saved progress, for example 0.7. Phases 2 and 3
        // start from 0 and run the move first.
        m_animationPhase = 2;
        fadeOnly = true;
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for memento phase", memento.phase());
        return;
    }
    startNextAnimationPhaseWithProgress(memento.progress(), fadeOnly);
}

// The reverse of a removal: open the gap, fade in, done. `progress` lets a continued animation
// begin part of the way through; completions pass 0.
void ITItemViewInsertAnimation::startNextAnimationPhaseWithProgress(double progress, bool fadeOnly)
{
    auto keep = shared_from_this();
    const double count = static_cast<double>(m_insertedItemViews.size());
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    switch (m_animationPhase) {
    case 0:
        m_animationPhase = 2;
        if (!m_group)
            return;
        // The new rows are hidden at once, so they do not show while the gap is still opening.
        m_group->setTransientHidden(true, false, nullptr, 0.0);
        if (m_isSplitAnimation) {
            // A move by 0 items shifts nothing. It runs for its timing and its completion call,
            // which leads on to the fade.
            m_group->moveByItemCount(0, true, this, progress);
        } else if (isMovable()) {
            // The rows below already have their final index. With 3 rows inserted at 5, the former
            // row 5 is now 8: -3 shows it at 5 again, and +3 slides it to 8. The two moves add up
            // to zero, so no offset remains.
            m_group->moveByItemCount(-count, false, nullptr, 0.0);
            m_group->moveByItemCount(count, true, this, progress);
        } else {
            startNextAnimationPhaseWithProgress(0.0, false);
        }
        break;
    case 2:
        if (auto* d = m_delegate.get())
            d->insertAnimationDidUnheal(*this, fadeOnly);
        // Checked again because the delegate may have stopped or disposed this animation during
        // the call.
        if (m_animationPhase != 2 || !m_group)
            return;
        m_animationPhase = 1;
        m_group->setTransientHidden(false, true, this, progress);
        break;
    case 1:
        stopAnimation();
        if (auto* d = m_delegate.get())
            d->insertAnimationDidFadeIn(*this);
        break;
    default:
        break;
    }
}

void ITItemViewInsertAnimation::itemGroupMoveAnimationDidComplete(ITItemGroup& group)
{
    if (&group == m_group.get())
        startNextAnimationPhaseWithProgress(0.0, false);
}

void ITItemViewInsertAnimation::itemGroupOpacityAnimationDidComplete(ITItemGroup& group)
{
    if (&group == m_group.get())
        startNextAnimationPhaseWithProgress(0.0, false);
}

// Unlike a removal it has no lasting offset to take back, so resetting the group's animations is
// enough.
void ITItemViewInsertAnimation::stopAnimation()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    resetGroupAnimations(m_group.get());
    m_animationPhase = 3;
}

double ITItemViewInsertAnimation::animationProgress() const
{
    return phaseProgress(m_group.get(), m_animationPhase);
}

// Cuts the animation in two at an item index, for instance when something has to happen in the
// middle of the inserted run. This object keeps the front rows; the returned one animates the rest
// with the same delegate.
std::shared_ptr<ITItemViewInsertAnimation> ITItemViewInsertAnimation::splitAtIndex(uint64_t index)
{
    const uint64_t first = firstInsertedItemIndex();
    const uint64_t count = m_insertedItemViews.size();
    // The index must lie strictly inside, so that both parts have rows. For 4 rows from 5 on, 6 to
    // 8 are accepted and 5 and 9 refused. An animation without a group is refused too.
    if (first == ITRange::NotFound || !(first < index && index < first + count))
        return nullptr;
    ITItemGroupPtr group = m_rootGroup->splitChildOnItemIndex(index, true);
    if (!group)
        return nullptr;
    auto animation = std::make_shared<ITItemViewInsertAnimation>(m_rootGroup, m_itemLayerPool, m_delegate.get());
    const auto splitAt = m_insertedItemViews.begin() + static_cast<std::ptrdiff_t>(index - first);
    ITItemViewArray moved(splitAt, m_insertedItemViews.end());
    m_insertedItemViews.erase(splitAt, m_insertedItemViews.end());
    // The rear rows are taken out of the root here and put back by startAnimationWithMemento, so
    // the total stays the same. Splitting the run 5 to 8 at 7 removes 5 + 4 - 7 = 2 items.
    m_rootGroup->removeItemRange({index, first + count - index});
    // A part that came from a split passes on the phase and progress it was started with, not its
    // present ones.
    const int phase = m_isSplitAnimation ? m_splitAnimationInitialPhase : m_animationPhase;
    const double progress = m_isSplitAnimation ? m_splitAnimationInitialProgress : animationProgress();
    ITItemViewAnimationMemento memento(std::move(moved), group, phase, progress);
    animation->startAnimationWithMemento(memento, true);
    return animation;
}

uint64_t ITItemViewInsertAnimation::firstInsertedItemIndex() const
{
    return m_group ? m_group->itemRange().location : ITRange::NotFound;
}

// `index` counts within the inserted rows, not within the list; at or beyond their end nothing
// happens. The root group's range is not touched, so that is left to the caller.
void ITItemViewInsertAnimation::removeInsertedItemViewsStartingFromIndex(size_t index)
{
    if (index < m_insertedItemViews.size())
        m_insertedItemViews.erase(m_insertedItemViews.begin() + static_cast<std::ptrdiff_t>(index),
                                  m_insertedItemViews.end());
}

bool ITItemViewInsertAnimation::isEmpty() const
{
    return isGroupEmpty(m_group.get(), m_insertedItemViews);
}

bool ITItemViewInsertAnimation::isMovable() const
{
    if (isEmpty() || !m_group->parentGroup() || m_group->itemRange().length == 0 || m_insertedItemViews.empty())
        return false;
    // The range includes the inserted rows, so it must be longer than their number for any row to
    // follow. With 3 inserted and length 3 there is nothing to slide; with length 5, two rows are.
    return m_group->itemRange().length > m_insertedItemViews.size();
}

void ITItemViewInsertAnimation::updateInsertedItemsLayersForVisibleItemRange(const ITRange& window)
{
    lendGhostLayers(m_group.get(), m_insertedItemViews, *m_itemLayerPool, window);
}

// The inserted rows stay in the list, so their layers are transferred to the parent group instead
// of going back to the pool.
void ITItemViewInsertAnimation::dispose()
{
    auto keep = shared_from_this();
    stopAnimation();
    for (const auto& row : m_insertedItemViews)
        row->setTransient(false);
    if (m_group) {
        if (ITItemGroup* parent = m_group->parentGroup())
            parent->mergeChildTransferringTransientLayers(true);
        m_group.reset();
    }
}

// ---- Groups -------------------------------------------------------------------

void ITItemViewRemoveAnimationGroup::removeAnimationDidFadeOut(ITItemViewRemoveAnimation& animation)
{
    auto keep = shared_from_this();
    // An animation that is not in the list, or has reported before, is ignored, so the delegate
    // hears of each one once. The flag passed on is true when none is left fading.
    if (!forget(m_fadingAnimations, &animation))
        return;
    if (auto* d = m_delegate.get())
        d->removeAnimationGroupDidFadeOut(*this, m_fadingAnimations.empty());
}

void ITItemViewRemoveAnimationGroup::removeAnimationDidHeal(ITItemViewRemoveAnimation& animation)
{
    auto keep = shared_from_this();
    if (!forget(m_healingAnimations, &animation))
        return;
    if (auto* d = m_delegate.get())
        d->removeAnimationGroupDidHeal(*this, m_healingAnimations.empty());
}

void ITItemViewInsertAnimationGroup::insertAnimationDidUnheal(ITItemViewInsertAnimation& animation, bool fadeOnly)
{
    auto keep = shared_from_this();
    if (!forget(m_healingAnimations, &animation))
        return;
    // `fadeOnly` tells the delegate that the gap was already open and no move has been shown.
    if (auto* d = m_delegate.get())
        d->insertAnimationGroupDidUnheal(*this, m_healingAnimations.empty(), fadeOnly);
}

void ITItemViewInsertAnimationGroup::insertAnimationDidFadeIn(ITItemViewInsertAnimation& animation)
{
    auto keep = shared_from_this();
    // A member still held in m_animations is removed by its index, any other just from the fading
    // list. The delegate is told in both cases, even if the animation was in neither list.
    auto it = std::find_if(m_animations.begin(), m_animations.end(),
                           [&](const AnimationPtr& a) { return a.get() == &animation; });
    if (it != m_animations.end())
        removeAnimationAtIndex(static_cast<size_t>(it - m_animations.begin()));
    else
        forget(m_fadingAnimations, &animation);
    if (auto* d = m_delegate.get())
        d->insertAnimationGroupDidFadeIn(*this, m_fadingAnimations.empty());
}

} // namespace qv
