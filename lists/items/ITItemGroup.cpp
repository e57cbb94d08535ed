/*
 * Keeps a run of rows in one layer, so that sliding the run takes one position animation and
 * fading its ghost rows one opacity animation. splitChildOnItemIndex opens a group at a row,
 * moveByItemCount and setTransientHidden move and fade it, and
 * mergeChildTransferringTransientLayers folds it back into its parent. Item ranges nest: a child's
 * range is the tail of its parent's, so range edits are passed down the chain from the group they
 * start at. Splitting, merging and resetting run in transactions without actions, so that rows
 * changing layers cause no animation of their own.
 */
#include "lists/items/ITItemGroup.h"

#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/styles/ItemTableViewStyles.h"

#include <algorithm>
#include <cmath>

namespace qv {

// The ranges {2, 5} and {4, 10} give start 4 and end 7, so 3 rows. The ends are compared before
// subtracting, because the difference of ranges that lie apart would wrap around.
uint64_t ITRangeOverlap(const ITRange& a, const ITRange& b)
{
    const uint64_t start = std::max(a.location, b.location);
    const uint64_t end = std::min(a.end(), b.end());
    return end > start ? end - start : 0;
}

namespace {

// Durations of zero mean "the transaction's" to the layer kit; a part that is
// already complete still ends through its delegate, at once.
double animationDuration(double seconds)
{
    // An initial progress of 1 leaves a duration of 0, which becomes a microsecond here, so the
    // delegate still hears of the end.
    return std::max(seconds, 1e-6);
}

} // namespace

ITItemGroup::ITItemGroup(ITContext* context, double contentsScale)
    : _context(context), m_layer(makeNamedLayer("item table group")),
      m_transientItemsLayer(makeNamedLayer("item table transient items"))
{
    for (const LayerPtr& layer : {m_layer, m_transientItemsLayer}) {
        layer->setFrame({0, 0, 10, 1});
        layer->setContentsScale(contentsScale);
    }
    // The transient layer is a sublayer of the group's own, so ghost rows slide with the group
    // while their opacity stays separate.
    qv::addSublayer(*m_layer, m_transientItemsLayer, true);
}

ITItemGroup::~ITItemGroup()
{
    m_layer->removeAllAnimations();
    m_transientItemsLayer->removeAllAnimations();
    m_layer->removeFromSuperlayer();
    // The child may be held elsewhere and live on, perhaps already under another parent; its raw
    // back pointer is cleared only if it still points here.
    if (m_childGroup && m_childGroup->m_parentGroup == this)
        m_childGroup->m_parentGroup = nullptr;
}

const ItemTableViewStyles* ITItemGroup::styles() const
{
    ITContext* context = _context.get();
    return context && context->styles() ? context->styles().get() : nullptr;
}

double ITItemGroup::rowHeight() const
{
    const ItemTableViewStyles* s = styles();
    return s ? s->rowHeight() : 0.0;
}

// Sets the downward link alone; the new child's parent pointer and the layer tree are left as they
// are.
void ITItemGroup::setChildGroup(ITItemGroupPtr group)
{
    m_childGroup = std::move(group);
}

void ITItemGroup::addToSuperlayer(Layer& layer)
{
    qv::addSublayer(layer, m_layer, true);
}

void ITItemGroup::removeFromSuperlayer()
{
    m_layer->removeFromSuperlayer();
}

void ITItemGroup::pushItemLayer(const LayerPtr& itemLayer)
{
    if (itemLayer->superlayer() == m_layer.get())
        return;
    qv::addSublayer(*m_layer, itemLayer, true);
    itemLayer->displayIfNeeded();
}

void ITItemGroup::popItemLayer(const LayerPtr& itemLayer)
{
    if (itemLayer)
        itemLayer->removeFromSuperlayer();
}

void ITItemGroup::addTransientItemLayer(const LayerPtr& itemLayer)
{
    if (itemLayer->superlayer() == m_transientItemsLayer.get())
        return;
    qv::addSublayer(*m_transientItemsLayer, itemLayer, true);
    itemLayer->displayIfNeeded();
}

// The loop ends because each pass takes the last layer out of the transient layer: into the given
// group's own layer, or out of the tree when there is no group.
void ITItemGroup::removeAllTransientItemLayersToGroup(ITItemGroup* group)
{
    while (!m_transientItemsLayer->sublayers().empty()) {
        LayerPtr layer = m_transientItemsLayer->sublayers().back();
        if (group)
            group->pushItemLayer(layer);
        else
            popItemLayer(layer);
    }
}

double ITItemGroup::convertYFromItemLayer(double y, const Layer& itemLayer, ValueSource source) const
{
    return m_layer->convertPointFrom({0, y}, &itemLayer, source).y();
}

// Asks the child first, so the deepest group starting at or before the index wins. With a root {0,
// 10} and a child {4, 6}, row 6 is the child's and row 2 the root's. The end isn't checked: an
// index past the last row still goes to the deepest group.
ITItemGroup* ITItemGroup::deepestGroupByItemIndex(uint64_t index)
{
    if (m_childGroup) {
        if (ITItemGroup* deeper = m_childGroup->deepestGroupByItemIndex(index))
            return deeper;
    }
    return m_itemRange.location <= index ? this : nullptr;
}

// Rows removed before the group pull its start back, rows inside shorten it. Removing {3, 4} from
// {5, 10} takes 2 rows before and 2 inside, which leaves {3, 8}.
void ITItemGroup::removeItemRange(const ITRange& range)
{
    const uint64_t before = ITRangeOverlap(range, {0, m_itemRange.location});
    const uint64_t inside = ITRangeOverlap(range, m_itemRange);
    m_itemRange.location -= before;
    m_itemRange.length -= inside;
    if (m_childGroup) {
        m_childGroup->removeItemRange(range);
        // An emptied child is parked at this group's end, so that no existing row is looked up in
        // it.
        if (m_childGroup->m_itemRange.length == 0)
            m_childGroup->m_itemRange = {m_itemRange.end(), 0};
    }
}

void ITItemGroup::shiftItemRangeByItemCount(int64_t count)
{
    m_itemRange.location = static_cast<uint64_t>(static_cast<int64_t>(m_itemRange.location) + count);
    if (m_childGroup)
        m_childGroup->shiftItemRangeByItemCount(count);
}

// An insertion at a group's very start makes the group grow, except for unstickGroup, which is
// pushed down with all its descendants. With a root {0, 10} and a child {4, 6}, inserting {4, 2}
// gives a child {4, 8}, or {6, 6} when the child is the one to unstick; the root becomes {0, 12}
// in both cases.
void ITItemGroup::insertItemRange(const ITRange& range, const ITItemGroup* unstickGroup)
{
    if (this == unstickGroup && range.location == m_itemRange.location) {
        shiftItemRangeByItemCount(static_cast<int64_t>(range.length));
        return;
    }
    if (range.location < m_itemRange.location)
        m_itemRange.location += range.length;
    else
        m_itemRange.length += range.length;
    if (m_childGroup)
        m_childGroup->insertItemRange(range, unstickGroup);
}

// Puts a new group for the rows from index on between the group that holds them and that group's
// child. An index equal to the child's start is the tie: with parentPriority the new group goes
// above the child, otherwise the child itself is split. Returns null when the index lies before
// this group.
ITItemGroupPtr ITItemGroup::splitChildOnItemIndex(uint64_t index, bool parentPriority)
{
    if (index < m_itemRange.location)
        return nullptr;
    if (m_childGroup) {
        const uint64_t childLocation = m_childGroup->m_itemRange.location;
        if (index > childLocation || (index == childLocation && !parentPriority))
            return m_childGroup->splitChildOnItemIndex(index, parentPriority);
    }
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    auto group = std::make_shared<ITItemGroup>(_context.get(), m_layer->contentsScale());
    // This group's own range stays whole, since it covers its descendants' rows too. The min keeps
    // the length from wrapping: splitting {0, 10} at 7 gives {7, 3}, at 12 gives {12, 0}.
    group->m_itemRange = {index, m_itemRange.end() - std::min(index, m_itemRange.end())};
    ITItemGroupPtr oldChild = m_childGroup;
    if (oldChild) {
        oldChild->m_parentGroup = group.get();
        group->m_childGroup = oldChild;
        // The old child's layer moves out before the sublayers are gathered below, or it would be
        // sorted by its position as if it were a row.
        oldChild->m_layer->removeFromSuperlayer();
        qv::addSublayer(*group->m_layer, oldChild->m_layer, true);
    }
    const double threshold = static_cast<double>(index) * rowHeight();
    // A copy, as the loop moves layers out of the list it walks.
    const auto sublayers = m_layer->sublayers();
    for (const LayerPtr& sublayer : sublayers) {
        if (sublayer == m_transientItemsLayer)
            continue;
        const double y = sublayer->frame().y();
        // Row positions are compared with the split row's top, with a small tolerance so that
        // rounding can't leave that very row behind.
        if (y >= threshold || std::abs(y - threshold) <= 0.001) {
            sublayer->removeFromSuperlayer();
            qv::addSublayer(*group->m_layer, sublayer, true);
        }
    }
    group->m_parentGroup = this;
    m_childGroup = group;
    qv::addSublayer(*m_layer, group->m_layer, true);
    return group;
}

// Takes over the child's rows and makes the grandchild the new child. No range changes, as this
// group's range already covers the child's. With transfer the child's ghost rows become ordinary
// row layers here; without it they leave the tree.
void ITItemGroup::mergeChildTransferringTransientLayers(bool transfer)
{
    ITItemGroupPtr child = m_childGroup;
    if (!child)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    ITItemGroupPtr grandchild = child->m_childGroup;
    child->m_childGroup.reset();
    // The grandchild's layer is a sublayer of the child's, so it is taken out before the loop
    // moves what is left there as rows.
    if (grandchild) {
        grandchild->m_parentGroup = this;
        grandchild->m_layer->removeFromSuperlayer();
    }
    child->m_layer->removeFromSuperlayer();
    const auto sublayers = child->m_layer->sublayers();
    for (const LayerPtr& sublayer : sublayers) {
        if (sublayer == child->m_transientItemsLayer)
            continue;
        sublayer->removeFromSuperlayer();
        qv::addSublayer(*m_layer, sublayer, true);
    }
    child->removeAllTransientItemLayersToGroup(transfer ? this : nullptr);
    child->m_parentGroup = nullptr;
    m_childGroup = grandchild;
    if (grandchild)
        qv::addSublayer(*m_layer, grandchild->m_layer, true);
}

// Slides the group by count rows, negative for up, starting from its model position. An
// initialProgress above 0 takes over a slide part-way: from 0 by -2 rows of height 20 at 0.25, the
// animation runs from -10 to -40 in three quarters of the full time.
void ITItemGroup::moveByItemCount(double count, bool animated, IITItemGroupAnimationDelegate* delegate,
                                  double initialProgress)
{
    const double from = m_layer->frame().y();
    const double to = from + count * rowHeight();
    const double x = m_layer->frame().x();
    if (animated) {
        const ItemTableViewStyles* s = styles();
        const double duration = (s ? s->itemHealAnimationDuration() : 0.0) * (1 - initialProgress);
        auto animation = BasicAnimation::make(QStringLiteral("position"), QPointF(x, from + (to - from) * initialProgress),
                                              QPointF(x, to), animationDuration(duration));
        animation->setTimingFunction(TimingFunction::Linear);
        if (delegate) {
            animation->setName(QStringLiteral("position"));
            animation->setDelegate(this);
            m_moveDelegate = delegate;
        }
        {
            // The model value goes to the target at once and without an action; the explicit
            // animation added next shows the way there.
            ScopedTransaction transaction(ScopedTransaction::WithoutActions);
            QRectF frame = m_layer->frame();
            frame.moveTop(to);
            m_layer->setFrame(frame);
        }
        m_layer->addAnimation(*animation, QStringLiteral("position"));
        m_isAnimatingMove = true;
    } else {
        resetMoveAnimation();
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        QRectF frame = m_layer->frame();
        frame.moveTop(to);
        m_layer->setFrame(frame);
    }
    // Set after both branches, because resetMoveAnimation in the unanimated one clears it.
    m_animatingMoveFromPosition = from;
}

void ITItemGroup::resetMoveAnimation()
{
    m_moveDelegate.reset();
    m_layer->removeAnimation(QStringLiteral("position"));
    m_isAnimatingMove = false;
    m_animatingMoveFromPosition = 0.0;
}

// The share of the distance covered on screen: from 0 to a model position of -40, a presented -10
// gives 0.25, the same scale as initialProgress in moveByItemCount.
double ITItemGroup::progressOfMoveAnimation() const
{
    if (!m_isAnimatingMove)
        return 0.0;
    const double model = m_layer->frame().y();
    const double distance = model - m_animatingMoveFromPosition;
    // A move over no distance has no progress to measure, and dividing by it must be avoided.
    if (std::abs(distance) <= 0.001)
        return 0.0;
    const double presentation = m_layer->presentation().frame().y();
    return std::abs((presentation - m_animatingMoveFromPosition) / distance);
}

void ITItemGroup::setTransientHidden(bool hidden, bool animated, IITItemGroupAnimationDelegate* delegate,
                                     double initialProgress)
{
    const double target = hidden ? 0.0 : 1.0;
    if (!animated) {
        resetTransientHiddenAnimation();
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        m_transientItemsLayer->setOpacity(target);
        return;
    }
    const ItemTableViewStyles* s = styles();
    // Hiding has target 0, so an initial progress of 0.25 starts at 1 + (0 - 1) * 0.25 = 0.75 and
    // takes three quarters of the fade time.
    const double start = (1 - target) + (target - (1 - target)) * initialProgress;
    const double duration = (s ? s->itemFadeAnimationDuration() : 0.0) * (1 - initialProgress);
    auto animation = BasicAnimation::make(QStringLiteral("opacity"), start, target, animationDuration(duration));
    animation->setTimingFunction(TimingFunction::Linear);
    if (delegate) {
        animation->setName(QStringLiteral("opacity"));
        animation->setDelegate(this);
        m_opacityDelegate = delegate;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        m_transientItemsLayer->setOpacity(target);
    }
    m_transientItemsLayer->addAnimation(*animation, QStringLiteral("opacity"));
    m_isAnimatingTransientOpacity = true;
    m_animatingFromOpacity = start;
}

void ITItemGroup::resetTransientHiddenAnimation()
{
    m_opacityDelegate.reset();
    m_transientItemsLayer->removeAnimation(QStringLiteral("opacity"));
    m_isAnimatingTransientOpacity = false;
    m_animatingFromOpacity = -1.0;
}

double ITItemGroup::progressOfTransientHiddenAnimation() const
{
    if (!m_isAnimatingTransientOpacity)
        return 0.0;
    const double model = m_transientItemsLayer->opacity();
    const double start = 1 - model;
    double current = m_transientItemsLayer->presentation().opacity;
    // Without a running animation the presented opacity says nothing about the fade, so the
    // opacity it started from is used: 0.75 on the way to 0 gives a progress of 0.25.
    if (!m_transientItemsLayer->animation(QStringLiteral("opacity")))
        current = m_animatingFromOpacity >= 0 ? m_animatingFromOpacity : model;
    if (std::abs(model - start) <= 0.001)
        return 0.0;
    return std::abs((current - start) / (model - start));
}

// Cuts off the whole chain below and empties the range, so rows must be counted in again with
// insertItemRange. Row layers directly in this group's layer stay where they are.
void ITItemGroup::reset()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    if (m_childGroup) {
        m_childGroup->m_parentGroup = nullptr;
        m_childGroup->m_layer->removeFromSuperlayer();
        m_childGroup.reset();
    }
    m_itemRange = {0, 0};
    removeAllTransientItemLayersToGroup(nullptr);
    resetMoveAnimation();
    resetTransientHiddenAnimation();
}

void ITItemGroup::animationDidStop(const Animation& animation, bool finished)
{
    // An animation that was removed or replaced before its end reports nothing to the delegate.
    if (!finished)
        return;
    // The delegate may drop the last hold on this group.
    auto keep = shared_from_this();
    if (animation.name() == QLatin1String("position")) {
        // A copy of the weak pointer, since the callback may reset or replace the member while it
        // runs.
        WeakPtr<IITItemGroupAnimationDelegate> delegate = m_moveDelegate;
        if (auto* d = delegate.get())
            d->itemGroupMoveAnimationDidComplete(*this);
    } else if (animation.name() == QLatin1String("opacity")) {
        WeakPtr<IITItemGroupAnimationDelegate> delegate = m_opacityDelegate;
        if (auto* d = delegate.get())
            d->itemGroupOpacityAnimationDidComplete(*this);
    }
}

} // namespace qv
