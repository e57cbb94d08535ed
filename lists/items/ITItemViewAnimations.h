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

#include <memory>
#include <vector>

namespace qv {

class ITItemViewRemoveAnimation;
class ITItemViewInsertAnimation;
class ITItemViewRemoveAnimationGroup;
class ITItemViewInsertAnimationGroup;

class IITItemViewRemoveAnimationDelegate : public virtual Trackable {
public:
    virtual void removeAnimationDidFadeOut(ITItemViewRemoveAnimation& animation) = 0;
    virtual void removeAnimationDidHeal(ITItemViewRemoveAnimation& animation) = 0;

protected:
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
    virtual void removeAnimationGroupDidFadeOut(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation) = 0;
    virtual void removeAnimationGroupDidHeal(ITItemViewRemoveAnimationGroup& group, bool isLastAnimation) = 0;
    virtual void insertAnimationGroupDidUnheal(ITItemViewInsertAnimationGroup& group, bool isLastAnimation,
                                               bool fadeOnly) = 0;
    virtual void insertAnimationGroupDidFadeIn(ITItemViewInsertAnimationGroup& group, bool isLastAnimation) = 0;

protected:
    ~IITItemViewAnimationGroupDelegate() = default;
};

using ITItemViewArray = std::vector<ITItemViewPtr>;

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

class ITItemViewRemoveAnimation : public IITItemGroupAnimationDelegate,
                                  public std::enable_shared_from_this<ITItemViewRemoveAnimation> {
public:
    ITItemViewRemoveAnimation(ITItemGroupPtr rootGroup, std::shared_ptr<ITItemLayerPool> itemLayerPool,
                              IITItemViewRemoveAnimationDelegate* delegate);

    void startAnimationWithRemovedItemViews(ITItemViewArray itemViews, uint64_t firstRemovedItemIndex);
    void startNextAnimationPhaseWithProgress(double progress);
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

class ITItemViewRemoveAnimationGroup : public IITItemViewRemoveAnimationDelegate,
                                       public std::enable_shared_from_this<ITItemViewRemoveAnimationGroup> {
public:
    using AnimationPtr = std::shared_ptr<ITItemViewRemoveAnimation>;
    explicit ITItemViewRemoveAnimationGroup(IITItemViewAnimationGroupDelegate* delegate) : m_delegate(delegate) {}

    void addAnimation(AnimationPtr animation);
    void insertAnimation(AnimationPtr animation, size_t index);
    void removeAnimationAtIndex(size_t index);
    void removeAllAnimations();
    const std::vector<AnimationPtr>& animations() const { return m_animations; }
    bool isEmpty() const { return m_animations.empty(); }

    void removeAnimationDidFadeOut(ITItemViewRemoveAnimation& animation) override;
    void removeAnimationDidHeal(ITItemViewRemoveAnimation& animation) override;

private:
    std::vector<AnimationPtr> m_animations;
    std::vector<AnimationPtr> m_fadingAnimations;
    std::vector<AnimationPtr> m_healingAnimations;
    WeakPtr<IITItemViewAnimationGroupDelegate> m_delegate;
};

class ITItemViewInsertAnimationGroup : public IITItemViewInsertAnimationDelegate,
                                       public std::enable_shared_from_this<ITItemViewInsertAnimationGroup> {
public:
    using AnimationPtr = std::shared_ptr<ITItemViewInsertAnimation>;
    explicit ITItemViewInsertAnimationGroup(IITItemViewAnimationGroupDelegate* delegate) : m_delegate(delegate) {}

    void addAnimation(AnimationPtr animation);
    void insertAnimation(AnimationPtr animation, size_t index);
    void removeAnimationAtIndex(size_t index);
    void removeAllAnimations();
    const std::vector<AnimationPtr>& animations() const { return m_animations; }
    bool isEmpty() const { return m_animations.empty(); }

    void insertAnimationDidUnheal(ITItemViewInsertAnimation& animation, bool fadeOnly) override;
    void insertAnimationDidFadeIn(ITItemViewInsertAnimation& animation) override;

private:
    std::vector<AnimationPtr> m_animations;
    std::vector<AnimationPtr> m_fadingAnimations;
    std::vector<AnimationPtr> m_healingAnimations;
    WeakPtr<IITItemViewAnimationGroupDelegate> m_delegate;
};

} // namespace qv
