#pragma once
// What the chart view tells the object that drives it (the chart controller).
// Every call passes the view first. The view holds its delegate without
// owning it: the controller owns the view.

#include <QPointF>

class QEvent;

namespace qv {

class Item;
class TreePieView;

class TreePieViewDelegate {
public:
    // The hovered item changed (null: none). The delegate decides and calls
    // back selectItem.
    virtual void treePieViewUserDidSelectItem(TreePieView* view, Item* item) = 0;
    virtual void treePieViewDidRequestRefreshSelection(TreePieView* view) = 0;
    virtual void treePieViewUserDidClickItem(TreePieView* view, Item* item) = 0;
    virtual void treePieViewUserDidCommandClickItem(TreePieView* view, Item* item) = 0;
    // `initialLocation` in the view's coordinates; `event` is the raw event
    // that started the drag (a move, or the press for an automatic drag).
    virtual void treePieViewUserDidStartDraggingItem(TreePieView* view, Item* item, QPointF initialLocation,
                                                     const QEvent* event) = 0;
    // The view's menu is about to be shown: fill it now.
    virtual void treePieViewUserWillRequestContextMenu(TreePieView* view) = 0;
    virtual void treePieViewMouseDidExit(TreePieView* view) = 0;
    virtual void treePieViewMouseDidFirstMove(TreePieView* view) = 0;
    virtual void treePieViewDrillDownAnimationDidFadeOut(TreePieView* view) = 0;
    virtual void treePieViewNavigationAnimationDidComplete(TreePieView* view) = 0;
    virtual void treePieViewWantsBlockUserInput(TreePieView* view) = 0;
    virtual void treePieViewWantsUnblockUserInput(TreePieView* view) = 0;

protected:
    ~TreePieViewDelegate() = default;
};

// Told by a removal or insertion chain when it has ended.
class ITPManipulationAnimationChain;
class ITPManipulationAnimationChainDelegate {
public:
    virtual void manipulationDidEnd(ITPManipulationAnimationChain* chain) = 0;

protected:
    ~ITPManipulationAnimationChainDelegate() = default;
};

} // namespace qv
