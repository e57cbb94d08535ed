/*
 * Carries a run of rows through two stages and passes each finished stage upwards: an ITItemGroup
 * calls back into the animation, the animation reports to the group object that holds it, and that
 * object reports to the list. Ownership runs the other way: a group keeps shared pointers to its
 * animations, while animations and groups refer to their delegates through WeakPtr, so these links
 * form no ownership cycle. The memento is the bridge between the two directions, taking rows, item
 * group, phase and progress out of a removal and into an insertion.
 */
#pragma once
// The animated removal and insertion of rows of the item list. Removed rows
// fade out where they stood, then the rows below slide up and close the gap
// (the heal); inserted rows first open a gap by pushing the rows below down
// (the unheal), then fade in. One animation handles one run of consecutive
// rows; the runs of one call form a group that tells the list when all of
// them passed each stage. A running removal can be reversed: it saves its
// state in a memento that an insertion continues from.

#include "lists/items/ITItemGroup.h"
#include "lists/items/ITItemLayerPool.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qv {

class ITItemViewRemoveAnimation;
class ITItemViewInsertAnimation;
class ITItemViewRemoveAnimationGroup;
class ITItemViewInsertAnimationGroup;

// The base is virtual so that an object implementing several of these delegate interfaces has one
// Trackable part in common, not one for each interface.
class IITItemViewRemoveAnimationDelegate : public virtual Trackable {
public:
    virtual void removeAnimationDidFadeOut(ITItemViewRemoveAnimation& animation) = 0;
    virtual void removeAnimationDidHeal(ITItemViewRemoveAnimation& animation) = 0;

protected:
    // Protected and not virtual: nobody can delete a delegate through this interface, so holding
    // one never means owning it.
    ~IITItemViewRemoveAnimationDelegate() = default;
};

class IITItemViewInsertAnimationDelegate : public virtual Trackable {
public:
    virtual void insertAnimationDidUnheal(ITItemViewInsertAnimation& animation, bool fadeOnly) = 0;
    virtual void insertAnimationDidFadeIn(ITItemViewInsertAnimation& animation) = 0;

protected:
    ~IITItemViewInsertAnimationDelegate() = default;
};

// What the groups tell the list.
class IITItemViewAnimationGroupDelegate : public virtual Trackable {
public:
    // One call can cover several runs, so isLastAnimation separates the report of a single run
    // from the one that completes the stage for the whole group.
    virtual void removeAnimationGroupDidFadeOut(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation) = 0;
    virtual void removeAnimationGroupDidHeal(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation) = 0;
    virtual void insertAnimationGroupDidUnheal(ITItemViewInsertAnimationGroup& group, bool isLastAnimation,
                                               bool fadeOnly) = 0;
    virtual void insertAnimationGroupDidFadeIn(ITItemViewInsertAnimationGroup& group, bool isLastAnimation) = 0;

protected:
    ~IITItemViewAnimationGroupDelegate() = default;
};

using ITItemViewArray = std::vector<ITItemViewPtr>;

// A snapshot with no setters: phase and progress stay as they were when it was built, whatever the
// animation does later. The rows and the group are handed out by const reference, so these
// references must not outlive the memento.
class ITItemViewAnimationMemento {
public:
    ITItemViewAnimationMemento(ITItemViewArray itemViews, ITItemGroupPtr group, int phase, double progress);
    const ITItemViewArray& itemViews() const { return m_itemViews; }
    const ITItemGroupPtr& group() const { return m_group; }
    int phase() const { return m_phase; }
    double progress() const { return m_progress; }

private:
    ITItemViewArray m_itemViews;
    ITItemGroupPtr m_group;
    int m_phase;
    double m_progress;
};

// It derives from enable_shared_from_this, so an instance has to be owned by a shared_ptr before
// shared_from_this() may be called on it; a stack object would not do.
class ITItemViewRemoveAnimation : public IITItemGroupAnimationDelegate,
                                  public std::enable_shared_from_this<ITItemViewRemoveAnimation> {
public:
    ITItemViewRemoveAnimation(ITItemGroupPtr rootGroup, std::shared_ptr<ITItemLayerPool> itemLayerPool,
                              IITItemViewRemoveAnimationDelegate* delegate);

    // The rows must be consecutive, since only the index of the first is passed: with a first
    // index of 5 and three views, the rows are 5, 6 and 7.
    void startAnimationWithRemovedItemViews(ITItemViewArray itemViews, uint64_t firstRemovedItemIndex);
    void startNextAnimationPhaseWithProgress(double progress);
    // The two callbacks match the two stages: the end of a move belongs to the heal, the end of an
    // opacity change to the fade. For a removal the opacity callback therefore comes first; for an
    // insertion the move does.
    void itemGroupMoveAnimationDidComplete(ITItemGroup& group) override;
    void itemGroupOpacityAnimationDidComplete(ITItemGroup& group) override;
    void stopAnimation();
    double animationProgress() const;
    ITItemViewAnimationMemento stopAnimationAndSaveToMemento();
    uint64_t firstRemovedItemIndex() const;
    const ITItemViewArray& removedItemViews() const { return m_removedItemViews; }
    bool isEmpty() const;
    bool isMovable() const;
    void updateRemovedItemsPositions();
    void updateRemovedItemsLayersForVisibleItemRange(const ITRange& window);
    void dispose();
    int animationPhase() const { return m_animationPhase; }
    const ITItemGroupPtr& group() const { return m_group; }

private:
    void undoPreposition();

    ITItemGroupPtr m_rootGroup;
    ITItemGroupPtr m_group;
    int m_animationPhase = 0;
    // Weak because the delegate may be gone before a callback arrives; it has to be checked for
    // null at each use.
    WeakPtr<IITItemViewRemoveAnimationDelegate> m_delegate;
    ITItemViewArray m_removedItemViews;
    std::shared_ptr<ITItemLayerPool> m_itemLayerPool;
    bool m_isGroupPrepositioned = false;
};

class ITItemViewInsertAnimation : public IITItemGroupAnimationDelegate,
                                  public std::enable_shared_from_this<ITItemViewInsertAnimation> {
public:
    ITItemViewInsertAnimation(ITItemGroupPtr rootGroup, std::shared_ptr<ITItemLayerPool> itemLayerPool,
                              IITItemViewInsertAnimationDelegate* delegate);

    void startAnimationWithInsertedItemViews(ITItemViewArray itemViews, uint64_t firstInsertedItemIndex);
    void startAnimationWithMemento(const ITItemViewAnimationMemento& memento, bool isSplit = false);
    void startNextAnimationPhaseWithProgress(double progress, bool fadeOnly);
    void itemGroupMoveAnimationDidComplete(ITItemGroup& group) override;
    void itemGroupOpacityAnimationDidComplete(ITItemGroup& group) override;
    void stopAnimation();
    double animationProgress() const;
    // The part of this animation from row `index` on, as a new animation
    // running in step with it; none unless `index` lies strictly inside.
    std::shared_ptr<ITItemViewInsertAnimation> splitAtIndex(uint64_t index);
    uint64_t firstInsertedItemIndex() const;
    const ITItemViewArray& insertedItemViews() const { return m_insertedItemViews; }
    // Only swaps the pointer. It neither stops what runs on the former group nor moves rows
    // across, so the caller has to see to both.
    void setGroup(ITItemGroupPtr group) { m_group = std::move(group); }
    void removeInsertedItemViewsStartingFromIndex(size_t index);
    bool isEmpty() const;
    bool isMovable() const;
    void updateInsertedItemsLayersForVisibleItemRange(const ITRange& window);
    void dispose();
    int animationPhase() const { return m_animationPhase; }
    const ITItemGroupPtr& group() const { return m_group; }

private:
    ITItemGroupPtr m_rootGroup;
    ITItemGroupPtr m_group;
    int m_animationPhase = 0;
    WeakPtr<IITItemViewInsertAnimationDelegate> m_delegate;
    ITItemViewArray m_insertedItemViews;
    std::shared_ptr<ITItemLayerPool> m_itemLayerPool;
    bool m_isSplitAnimation = false;
    int m_splitAnimationInitialPhase = 0;
    double m_splitAnimationInitialProgress = 0.0;
};

// The animations of one call, with those that have not yet reported their
// fade and their (un)heal.
template <typename Animation>
class ITItemViewAnimationGroupBase {
public:
    using AnimationPtr = std::shared_ptr<Animation>;

    // Passing the current size as the index always appends.
    void addAnimation(AnimationPtr animation) { insertAnimation(std::move(animation), m_animations.size()); }
    // Appended when the index lies beyond the end.
    void insertAnimation(AnimationPtr animation, size_t index)
    {
        // Both waiting lists take their copies before the pointer is moved into m_animations
        // below; after that move it would be empty. They are filled in order of arrival whatever
        // the index, so their order can differ from that of m_animations. The pointer must not be
        // null, because removal calls dispose() through it.
        m_fadingAnimations.push_back(animation);
        m_healingAnimations.push_back(animation);
        // The index is clamped because an iterator past end() would be undefined behaviour: with
        // three animations, index 1 lands between the first and the second, while index 7 becomes
        // 3 and appends.
        m_animations.insert(m_animations.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_animations.size())),
                            std::move(animation));
    }
    // Disposes the animation and forgets it.
    void removeAnimationAtIndex(size_t index)
    {
        // An index past the end is ignored, which also covers an empty group.
        if (index >= m_animations.size())
            return;
        // This has to be a copy, not a reference. Erasing from m_animations shifts the later
        // elements down, so a reference would then name the next animation or none, and the two
        // calls after it would forget the wrong one. The copy also keeps the object alive until
        // all three lists have been searched.
        AnimationPtr animation = m_animations[index];
        animation->dispose();
        forget(m_animations, animation.get());
        // The animation may have left the waiting lists already, if it has reported that stage;
        // forget() then returns false, which does not matter here.
        forget(m_fadingAnimations, animation.get());
        forget(m_healingAnimations, animation.get());
    }
    void removeAllAnimations()
    {
        // Takes the front element each time and asks again whether any are left, so no iterator or
        // count is kept across dispose() and the erasing.
        while (!m_animations.empty())
            removeAnimationAtIndex(0);
    }
    const std::vector<AnimationPtr>& animations() const { return m_animations; }
    bool isEmpty() const { return m_animations.empty(); }

protected:
    // Not virtual, hence protected: a group can be destroyed only as its concrete type, not
    // through this base.
    ~ITItemViewAnimationGroupBase() = default;
    // Compares by address and erases at most one entry, keeping the order of the rest. The result
    // tells whether the animation was still in the list, so a second report of the same stage can
    // be told from the first.
    static bool forget(std::vector<AnimationPtr>& list, const Animation* animation)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](const AnimationPtr& a) { return a.get() == animation; });
        if (it == list.end())
            return false;
        list.erase(it);
        return true;
    }

    // Each list shares ownership, so an animation stays alive as long as any of the three holds
    // it. A new one enters all three; the lower two then serve as the sets still to report.
    std::vector<AnimationPtr> m_animations;
    std::vector<AnimationPtr> m_fadingAnimations;
    std::vector<AnimationPtr> m_healingAnimations;
};

// The group is both the owner of its animations and a delegate they can report to. That is why it
// must itself be held by a shared_ptr if a callback is to keep it alive through
// shared_from_this().
class ITItemViewRemoveAnimationGroup : public ITItemViewAnimationGroupBase<ITItemViewRemoveAnimation>,
                                       public IITItemViewRemoveAnimationDelegate,
                                       public std::enable_shared_from_this<ITItemViewRemoveAnimationGroup> {
public:
    explicit ITItemViewRemoveAnimationGroup(IITItemViewAnimationGroupDelegate* delegate) : m_delegate(delegate) {}

    void removeAnimationDidFadeOut(ITItemViewRemoveAnimation& animation) override;
    void removeAnimationDidHeal(ITItemViewRemoveAnimation& animation) override;

private:
    WeakPtr<IITItemViewAnimationGroupDelegate> m_delegate;
};

class ITItemViewInsertAnimationGroup : public ITItemViewAnimationGroupBase<ITItemViewInsertAnimation>,
                                       public IITItemViewInsertAnimationDelegate,
                                       public std::enable_shared_from_this<ITItemViewInsertAnimationGroup> {
public:
    explicit ITItemViewInsertAnimationGroup(IITItemViewAnimationGroupDelegate* delegate) : m_delegate(delegate) {}

    // Carries fadeOnly along, so that it can be passed on to the list's
    // insertAnimationGroupDidUnheal(), which takes the same flag; the later fade-in report has no
    // such flag.
    void insertAnimationDidUnheal(ITItemViewInsertAnimation& animation, bool fadeOnly) override;
    void insertAnimationDidFadeIn(ITItemViewInsertAnimation& animation) override;

private:
    WeakPtr<IITItemViewAnimationGroupDelegate> m_delegate;
};

} // namespace qv
