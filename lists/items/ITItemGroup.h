/*
 * Declares the row range arithmetic, the callbacks for finished animations and the group that
 * forms the chain. A parent owns its child through a shared pointer, while the child points back
 * with a raw one, so whoever relinks groups has to keep both directions in step. A group is its
 * own layers' animation delegate and passes completions on to the delegate given with the
 * animation.
 */
#pragma once
// A run of rows of the item list that moves as one layer. Groups form a chain
// root -> child -> grandchild; while rows are removed or inserted with
// animation, the rows after the change live in a group of their own that
// slides, and the removed or inserted rows (ghost rows) live in that group's
// transient layer, which fades.

#include "lists/items/ITContext.h"
#include "platform/layers/Animation.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace qv {

class ITItemGroup;

// A range of row indexes.
struct ITRange {
    // Marks a missing index; as a location it must not reach end(), where adding a length wraps
    // around.
    static constexpr uint64_t NotFound = std::numeric_limits<uint64_t>::max();
    uint64_t location = 0;
    uint64_t length = 0;
    uint64_t end() const { return location + length; }
    // Subtracts instead of calling end(), so it can't overflow: {5, 3} contains 7 because 2 < 3,
    // but not 8. An empty range contains nothing.
    bool contains(uint64_t index) const { return index >= location && index - location < length; }
    friend bool operator==(const ITRange&, const ITRange&) = default;
};

// Overlap of two ranges (its length, 0 when apart).
uint64_t ITRangeOverlap(const ITRange& a, const ITRange& b);

// Held weakly by the group, so a delegate that goes away simply gets no call.
class IITItemGroupAnimationDelegate : public virtual Trackable {
public:
    virtual void itemGroupMoveAnimationDidComplete(ITItemGroup& group) = 0;
    virtual void itemGroupOpacityAnimationDidComplete(ITItemGroup& group) = 0;

protected:
    // Protected and not virtual: a delegate can't be deleted through this interface.
    ~IITItemGroupAnimationDelegate() = default;
};

using ITItemGroupPtr = std::shared_ptr<ITItemGroup>;

// Has to be owned by a shared_ptr, because animationDidStop takes a hold on itself through
// shared_from_this.
class ITItemGroup : public AnimationDelegate, public std::enable_shared_from_this<ITItemGroup> {
public:
    ITItemGroup(ITContext* context, double contentsScale);
    ~ITItemGroup();
    ITItemGroup(const ITItemGroup&) = delete;
    ITItemGroup& operator=(const ITItemGroup&) = delete;

    const LayerPtr& layer() const { return m_layer; }
    const LayerPtr& transientItemsLayer() const { return m_transientItemsLayer; }
    ITRange itemRange() const { return m_itemRange; }
    void setItemRange(const ITRange& range) { m_itemRange = range; }
    ITItemGroup* parentGroup() const { return m_parentGroup; }
    void setParentGroup(ITItemGroup* group) { m_parentGroup = group; }
    const ITItemGroupPtr& childGroup() const { return m_childGroup; }
    void setChildGroup(ITItemGroupPtr group);

    void addToSuperlayer(Layer& layer);
    void removeFromSuperlayer();
    void pushItemLayer(const LayerPtr& itemLayer);
    static void popItemLayer(const LayerPtr& itemLayer);
    void addTransientItemLayer(const LayerPtr& itemLayer);
    void removeAllTransientItemLayersToGroup(ITItemGroup* group);
    double convertYFromItemLayer(double y, const Layer& itemLayer, ValueSource source) const;

    ITItemGroup* deepestGroupByItemIndex(uint64_t index);
    void removeItemRange(const ITRange& range);
    void shiftItemRangeByItemCount(int64_t count);
    void insertItemRange(const ITRange& range, const ITItemGroup* unstickGroup);
    // The new group, already linked and in the layer tree, or null when the index lies before this
    // group.
    ITItemGroupPtr splitChildOnItemIndex(uint64_t index, bool parentPriority);
    void mergeChildTransferringTransientLayers(bool transfer);

    // The delegate may be null, and then no completion is reported; initialProgress runs from 0 to
    // 1.
    void moveByItemCount(double count, bool animated, IITItemGroupAnimationDelegate* delegate,
                         double initialProgress);
    void resetMoveAnimation();
    double progressOfMoveAnimation() const;
    bool isAnimatingMove() const { return m_isAnimatingMove; }
    void setTransientHidden(bool hidden, bool animated, IITItemGroupAnimationDelegate* delegate,
                            double initialProgress);
    void resetTransientHiddenAnimation();
    double progressOfTransientHiddenAnimation() const;
    bool isAnimatingTransientOpacity() const { return m_isAnimatingTransientOpacity; }
    void reset();

    void animationDidStop(const Animation& animation, bool finished) override;

private:
    double rowHeight() const;
    const ItemTableViewStyles* styles() const;

    WeakPtr<ITContext> _context;
    LayerPtr m_layer;
    LayerPtr m_transientItemsLayer;
    ITRange m_itemRange;
    // Not owning: the parent's destructor, reset and merge clear it.
    ITItemGroup* m_parentGroup = nullptr;
    ITItemGroupPtr m_childGroup;
    // Set by an animated move and cleared by resetMoveAnimation; the end of the animation alone
    // doesn't clear it.
    bool m_isAnimatingMove = false;
    double m_animatingMoveFromPosition = 0.0;
    // The opacity the running fade started from, with -1 for none, as 0 is a real starting value.
    double m_animatingFromOpacity = -1.0;
    bool m_isAnimatingTransientOpacity = false;
    WeakPtr<IITItemGroupAnimationDelegate> m_moveDelegate;
    WeakPtr<IITItemGroupAnimationDelegate> m_opacityDelegate;
};

} // namespace qv
