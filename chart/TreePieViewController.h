#pragma once
// What the report page uses of the chart: it sizes the chart's column,
// forwards the page's requests to the chart view, and turns the view's
// delegate calls into the page's generic report-view calls, so the page
// treats the chart like its other item views.
//
// Built in code: a container widget holding a slot for the scope bar at the
// top and the chart view below it. Layout values come from the report page's
// styles: the chart's centre sits (bottom margin - top margin) / 2 above the
// middle of the view, and the diameter fits inside the margins.
//
// Main thread only.

#include <memory>

#include <QPointer>
#include <QWidget>

#include "chart/ReportViewController.h"
#include "chart/TreePieViewDelegate.h"
#include "engine/items/Item.h"
#include "engine/items/ItemTypes.h"

class QMenu;

namespace qv {

class ColorSchemeProtocol;
class DirectoryItem;
class ReportPageStyles;
class TreePieView;

// What the report page implements beyond the generic item-view calls.
class TreePieViewControllerDelegate : public ReportViewControllerDelegate {
public:
    // The fade-out step of a drill-down has finished.
    virtual void treePieViewControllerDidRequestToResetExpandedPackages(ReportViewControllerProtocol* controller) = 0;
    // A navigation, animated or not, has finished.
    virtual void treePieViewControllerNavigationDidComplete(ReportViewControllerProtocol* controller) = 0;

protected:
    ~TreePieViewControllerDelegate() = default;
};

class TreePieViewController final : public ReportViewControllerProtocol, public TreePieViewDelegate {
public:
    // Builds the container and the chart view, then sets them up from the
    // styles (the skin's report-page styles when none are given).
    explicit TreePieViewController(std::shared_ptr<const ReportPageStyles> styles = {});
    ~TreePieViewController();
    TreePieViewController(const TreePieViewController&) = delete;
    TreePieViewController& operator=(const TreePieViewController&) = delete;

    // Held without owning it.
    void setDelegate(TreePieViewControllerDelegate* delegate) { delegate_ = delegate; }
    TreePieViewControllerDelegate* delegate() const { return delegate_; }

    // The container (owns the view); the page puts it into its layout.
    QWidget* rootView() const { return treePieContainer_; }
    QWidget* treePieContainer() const { return treePieContainer_; }
    TreePieView* treePieView() const { return treePieView_; }
    QWidget* view() const override;
    // The slot above the chart where the scope bar goes; its height counts as
    // the scope bar's.
    QWidget* scopeBarSlot() const { return scopeBarSlot_; }
    void setScopeBarHeight(double height);

    // ----- The page's requests
    // Gives the view the tree (which clears the chart) and its rotation; a
    // tree not viewed before stays empty until blossomOut.
    void setTopmostDirectory(DirectoryItem* directory, double treePieAngle, bool hasBeenViewedOnce);
    void setCurrentDirectory(DirectoryItem* directory, const ItemArray& collapsePackageItems,
                             const ItemArray& expandPackageItems, bool animated);
    DirectoryItem* currDir() const { return currDir_.get(); }
    void blossomOut();
    void rebuildTreePie();
    bool isManipulating() const;
    void selectItem(Item* item);
    void zoomSelectedItem() override;
    void removeItem(Item* item, bool isUndraggable);
    void insertItem(Item* item, bool isUndraggable);
    void completeManipulationAnimationsUnlessCanCancelRemovingItem(Item* item);
    void delegateWantsFirstMouseMove();
    void setIgnoresMouseMove(bool ignores);
    void updateMouseTracking();
    // Only for a directory that does not hide its children.
    void showPackageContentsForItem(Item* item, bool animated) override;
    // Held without owning it (the page owns the scheme).
    void setColorScheme(ColorSchemeProtocol* scheme);
    ColorSchemeProtocol* colorScheme() const { return colorScheme_; }
    double treePieAngle() const;
    QMenu* contextMenu() const;
    std::optional<QPointF> windowLocationOfItem(Item* item, bool accountOnAnimation) const override;
    std::optional<QRectF> windowFrameOfItem(Item* item, bool accountOnAnimation) const override;
    QRectF selectedItemIconFrame() const;

    // ----- Sizing of the chart's column
    double scopebarHeight() const;
    double calculateWidthForHeight(double height) const;
    double calculateHeightForWidth(double width) const;
    double width() const;
    // Both frames take the width; the chart the largest diameter that fits
    // inside the margins (never below 0).
    void setWidth(double width);

    // ----- TreePieViewDelegate: each passes on only calls from its own view
    void treePieViewUserDidSelectItem(TreePieView* view, Item* item) override;
    void treePieViewDidRequestRefreshSelection(TreePieView* view) override;
    void treePieViewUserDidClickItem(TreePieView* view, Item* item) override;
    void treePieViewUserDidCommandClickItem(TreePieView* view, Item* item) override;
    void treePieViewUserDidStartDraggingItem(TreePieView* view, Item* item, QPointF initialLocation,
                                             const QEvent* event) override;
    void treePieViewUserWillRequestContextMenu(TreePieView* view) override;
    void treePieViewMouseDidExit(TreePieView* view) override;
    void treePieViewMouseDidFirstMove(TreePieView* view) override;
    void treePieViewDrillDownAnimationDidFadeOut(TreePieView* view) override;
    void treePieViewNavigationAnimationDidComplete(TreePieView* view) override;
    void treePieViewWantsBlockUserInput(TreePieView* view) override;
    void treePieViewWantsUnblockUserInput(TreePieView* view) override;

private:
    class Container;

    bool isOwnView(const TreePieView* view) const { return delegate_ && view && view == treePieView_; }
    QPointF windowPointFromViewPoint(QPointF point) const;

    std::shared_ptr<const ReportPageStyles> styles_;
    Ref<DirectoryItem> currDir_;
    ColorSchemeProtocol* colorScheme_ = nullptr;
    TreePieViewControllerDelegate* delegate_ = nullptr;
    QPointer<QWidget> treePieContainer_;
    QPointer<QWidget> scopeBarSlot_;
    TreePieView* treePieView_ = nullptr;
};

} // namespace qv
