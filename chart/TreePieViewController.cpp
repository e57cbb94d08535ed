/*
 * Puts the chart view under a slot for a scope bar and stands between that view and the report
 * page. The page's requests go down to the TreePieView almost unchanged; the view's delegate calls
 * come back up, pass the isOwnView test and go on to this controller's own delegate with the
 * controller as sender. Points are turned from view to window coordinates on the way where the
 * page needs them. The sizing methods convert between the column's width and height, and setWidth
 * derives the chart's diameter from the view's current height, so the scope bar's height has to be
 * set before it.
 */
#include "chart/TreePieViewController.h"

#include <algorithm>

#include <QMenu>
#include <QResizeEvent>

#include "chart/TreePieView.h"
#include "engine/items/DirectoryItem.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"

namespace qv {

// Lays out the scope-bar slot at the top and the chart view below it.
class TreePieViewController::Container final : public QWidget {
public:
    // Both widgets are children of the container and are destroyed with it, so the pointers kept
    // to them are good only as long as the container lives.
    Container()
    {
        slot = new QWidget(this);
        slot->setObjectName(QStringLiteral("scope bar slot"));
        // Qt gives a new child widget a default size that is not empty. Without this, layOut would
        // reserve that height before a scope bar height was ever set.
        slot->setGeometry(0, 0, 0, 0);
        view = new TreePieView(this);
        view->setObjectName(QStringLiteral("tree pie view"));
    }

    // Fixing the height resizes the slot at once, so layOut already reads the new value. The
    // container's own size stays the same and brings no resize event, hence the direct call.
    // Negative heights count as 0.
    void setSlotHeight(int height)
    {
        slot->setFixedHeight(std::max(0, height));
        layOut();
    }

    // The slot keeps its height and the chart takes the rest: in a container 600 high with a slot
    // of 28, the view starts at y 28 and is 572 high. A slot taller than the container leaves the
    // view a height of 0.
    void layOut()
    {
        const int slotHeight = slot->height();
        slot->setGeometry(0, 0, width(), slotHeight);
        view->setGeometry(0, slotHeight, width(), std::max(0, height() - slotHeight));
    }

    QWidget* slot = nullptr;
    TreePieView* view = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        layOut();
    }
};

// Null styles fall back to the shared ones, so the code below uses styles_ without testing it.
TreePieViewController::TreePieViewController(std::shared_ptr<const ReportPageStyles> styles)
    : styles_(styles ? std::move(styles) : std::shared_ptr<const ReportPageStyles>(ReportPageStylesShared()))
{
    // Created without a parent: until the container is placed in another widget, the controller
    // has to delete it.
    auto* container = new Container();
    container->setObjectName(QStringLiteral("tree pie container"));
    treePieContainer_ = container;
    scopeBarSlot_ = container->slot;
    treePieView_ = container->view;
    treePieView_->setDelegate(this);
    // A segment clicked drills in: its children's segments take its place.
    treePieView_->setClickGuard(std::make_shared<ClickAfterSwapGuard>());
    treePieView_->setMinVisualizableRelativeSize(styles_->minSegmentRelativeSize());
    // Moves the centre to the middle of the space between the margins. With 40 at the top and 20
    // at the bottom the offset is (20 - 40) / 2 = -10, and as y points up here, the chart sits 10
    // lower.
    treePieView_->setCenterOffset(QPointF(0.0, (styles_->treePieBottomMargin() - styles_->treePieTopMargin()) * 0.5));
}

TreePieViewController::~TreePieViewController()
{
    if (!treePieContainer_)
        return;
    // A container that has a parent outlives the controller together with its view, which would go
    // on calling a destroyed delegate.
    treePieView_->setDelegate(nullptr);
    if (!treePieContainer_->parent())
        delete treePieContainer_.data();
}

QWidget* TreePieViewController::view() const
{
    return treePieView_;
}

void TreePieViewController::setScopeBarHeight(double height)
{
    // The cast holds because the constructor stores a Container here. Heights are rounded to whole
    // units, so 27.6 becomes 28.
    static_cast<Container*>(treePieContainer_.data())->setSlotHeight(int(std::lround(height)));
}

// ----- The page's requests

void TreePieViewController::setTopmostDirectory(DirectoryItem* directory, double treePieAngle, bool hasBeenViewedOnce)
{
    treePieView_->setTopmostDirectory(directory);
    treePieView_->setDisplaySpanPosition(treePieAngle);
    // A directory seen for the first time starts as an empty chart that blossomOut() later fills;
    // a null directory has nothing to wait for.
    if (!hasBeenViewedOnce && directory)
        treePieView_->showEmptyUntilBlossom();
}

void TreePieViewController::setCurrentDirectory(DirectoryItem* directory, const ItemArray& collapsePackageItems,
                                                const ItemArray& expandPackageItems, bool animated)
{
    // Stored before the view is told, so that callbacks arriving during the change already find
    // the new directory.
    currDir_ = directory;
    treePieView_->setCurrentDirectory(directory, collapsePackageItems, expandPackageItems, animated);
}

void TreePieViewController::blossomOut()
{
    treePieView_->blossomOut();
}

void TreePieViewController::rebuildTreePie()
{
    treePieView_->rebuild();
}

bool TreePieViewController::isManipulating() const
{
    return treePieView_->isManipulating();
}

void TreePieViewController::selectItem(Item* item)
{
    treePieView_->selectItem(item);
}

void TreePieViewController::zoomSelectedItem()
{
    treePieView_->zoomSelectedItem();
}

void TreePieViewController::removeItem(Item* item, bool isUndraggable)
{
    treePieView_->removeItem(item, isUndraggable);
}

void TreePieViewController::insertItem(Item* item, bool isUndraggable)
{
    treePieView_->insertItem(item, isUndraggable);
}

void TreePieViewController::completeManipulationAnimationsUnlessCanCancelRemovingItem(Item* item)
{
    treePieView_->completeManipulationAnimationsUnlessCanCancelRemovingItem(item);
}

void TreePieViewController::delegateWantsFirstMouseMove()
{
    treePieView_->delegateWantsFirstMouseMove();
}

void TreePieViewController::setIgnoresMouseMove(bool ignores)
{
    treePieView_->setIgnoresMouseMove(ignores);
}

void TreePieViewController::updateMouseTracking()
{
    treePieView_->updateTrackingAreas();
}

void TreePieViewController::showPackageContentsForItem(Item* item, bool animated)
{
    // A directory that still hides its children is left alone, so the item has to be opened before
    // this call for its contents to appear.
    if (!item || !item->isDirectory() || item->shouldHideChildItems())
        return;
    treePieView_->rebuildItemSegments(item, animated);
}

void TreePieViewController::setColorScheme(ColorSchemeProtocol* scheme)
{
    if (scheme == colorScheme_)
        return;
    colorScheme_ = scheme;
    treePieView_->setColorScheme(scheme);
}

double TreePieViewController::treePieAngle() const
{
    return treePieView_->displaySpanPosition();
}

QMenu* TreePieViewController::contextMenu() const
{
    return treePieView_->menu();
}

// Adds up the offsets of the parents: with the view at y 28 in a container at (200, 50) of the
// window, (10, 10) becomes (210, 88). A view that is its own window needs no conversion.
QPointF TreePieViewController::windowPointFromViewPoint(QPointF point) const
{
    QWidget* window = treePieView_->window();
    return window == treePieView_ ? point : QPointF(treePieView_->mapTo(window, point));
}

std::optional<QPointF> TreePieViewController::windowLocationOfItem(Item* item, bool) const
{
    // The view's answer already follows a running insertion.
    return windowPointFromViewPoint(treePieView_->segmentCenterForItem(item));
}

// Gives a 1 by 1 rectangle whose corner is the item's centre point, in window coordinates, not the
// bounds of the segment.
std::optional<QRectF> TreePieViewController::windowFrameOfItem(Item* item, bool accountOnAnimation) const
{
    const std::optional<QPointF> location = windowLocationOfItem(item, accountOnAnimation);
    if (!location)
        return std::nullopt;
    return QRectF(*location, QSizeF(1.0, 1.0));
}

// Unlike the two methods above, this does not convert to window coordinates, and the rectangle has
// no size.
QRectF TreePieViewController::selectedItemIconFrame() const
{
    return QRectF(treePieView_->selectedSegmentCenter(), QSizeF(0.0, 0.0));
}

// ----- Sizing

double TreePieViewController::scopebarHeight() const
{
    // Measured from the two heights, not read from the slot: 600 for the container and 572 for the
    // view give 28.
    const double container = treePieContainer_ ? treePieContainer_->height() : 0.0;
    const double view = treePieView_ ? treePieView_->height() : 0.0;
    return container - view;
}

// Finds the diameter that fits the height, then adds the side margins. With margins of 20 at the
// top, 30 at the bottom and 10 at each side and a bar of 28, a height of 600 leaves 522 and gives
// a width of 542. The result is not clamped, so a very small height can give a negative width.
double TreePieViewController::calculateWidthForHeight(double height) const
{
    return height - styles_->treePieTopMargin() - styles_->treePieBottomMargin() - scopebarHeight()
           + 2.0 * styles_->treePieHorzMargin();
}

// The inverse of calculateWidthForHeight: with the same margins, 542 leads back to 600. A margin
// added to one must be added to the other.
double TreePieViewController::calculateHeightForWidth(double width) const
{
    return width - 2.0 * styles_->treePieHorzMargin() + styles_->treePieTopMargin() + styles_->treePieBottomMargin()
           + scopebarHeight();
}

double TreePieViewController::width() const
{
    return treePieView_ ? treePieView_->width() : 0.0;
}

void TreePieViewController::setWidth(double width)
{
    const int newWidth = int(std::lround(width));
    treePieContainer_->resize(newWidth, treePieContainer_->height());
    // A hidden container gets its resize event only when it is about to be shown, so the view is
    // resized here too and does not wait for layOut.
    treePieView_->resize(newWidth, treePieView_->height());
    // The smaller side decides: a width of 542 less two margins of 10 allows 522, but a view 500
    // high with 50 of vertical margins allows only 450.
    const double diameter = std::min(width - 2.0 * styles_->treePieHorzMargin(),
                                     treePieView_->height() - styles_->treePieTopMargin() - styles_->treePieBottomMargin());
    // A column narrower than its margins shows no chart rather than a mirrored one.
    treePieView_->setScaledDiameter(std::max(0.0, diameter));
}

// ----- From the view

void TreePieViewController::treePieViewUserDidSelectItem(TreePieView* view, Item* item)
{
    if (isOwnView(view))
        delegate_->reportViewControllerUserDidSelectItem(this, item, false);
}

void TreePieViewController::treePieViewDidRequestRefreshSelection(TreePieView* view)
{
    // The selection is not touched here; the page is asked to look at the pointer again.
    if (isOwnView(view))
        delegate_->reportViewControllerWantsToRefreshMouse(this);
}

void TreePieViewController::treePieViewUserDidClickItem(TreePieView* view, Item* item)
{
    if (isOwnView(view))
        delegate_->reportViewControllerUserDidClickItem(this, item);
}

void TreePieViewController::treePieViewUserDidCommandClickItem(TreePieView* view, Item* item)
{
    if (isOwnView(view))
        delegate_->reportViewControllerUserDidCommandClickItem(this, item);
}

// The view reports the start of the drag in its own coordinates, while the page receives window
// coordinates.
void TreePieViewController::treePieViewUserDidStartDraggingItem(TreePieView* view, Item* item, QPointF initialLocation,
                                                                 const QEvent* event)
{
    if (isOwnView(view))
        delegate_->reportViewControllerUserDidStartDraggingItem(this, item, windowPointFromViewPoint(initialLocation),
                                                                event);
}

void TreePieViewController::treePieViewUserWillRequestContextMenu(TreePieView* view)
{
    if (isOwnView(view))
        delegate_->reportViewControllerUserWillRequestContextMenu(this);
}

void TreePieViewController::treePieViewMouseDidExit(TreePieView* view)
{
    // The pointer leaving the chart reaches the page as a reset of the selection.
    if (isOwnView(view))
        delegate_->reportViewControllerUserDidResetSelection(this);
}

void TreePieViewController::treePieViewMouseDidFirstMove(TreePieView* view)
{
    if (isOwnView(view))
        delegate_->reportViewControllerMouseDidMove(this);
}

void TreePieViewController::treePieViewDrillDownAnimationDidFadeOut(TreePieView* view)
{
    // Sent on at the fade-out stage of a drill-down; completion has its own call below.
    if (isOwnView(view))
        delegate_->treePieViewControllerDidRequestToResetExpandedPackages(this);
}

void TreePieViewController::treePieViewNavigationAnimationDidComplete(TreePieView* view)
{
    if (isOwnView(view))
        delegate_->treePieViewControllerNavigationDidComplete(this);
}

// No count or state is kept here, so each block has to be matched by an unblock from the view.
void TreePieViewController::treePieViewWantsBlockUserInput(TreePieView* view)
{
    if (isOwnView(view))
        delegate_->reportViewControllerWantsBlockUserInput(this);
}

void TreePieViewController::treePieViewWantsUnblockUserInput(TreePieView* view)
{
    if (isOwnView(view))
        delegate_->reportViewControllerWantsUnblockUserInput(this);
}

} // namespace qv
