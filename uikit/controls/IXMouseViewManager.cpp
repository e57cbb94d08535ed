/*
 * Routes a host's mouse events to layer-drawn views by hit testing. Moves and presses first
 * refresh the hover list, which sends the enter and exit calls, and then go to views from that
 * list with the point converted to the view's own layer. A left press records the capturing view,
 * and drags and the release go straight to it without a new hit test. References are weak and
 * looked up again before calls, because a handler may add, remove or destroy views. While frozen,
 * mouse events leave hover and capture untouched.
 */
#include "uikit/controls/IXMouseViewManager.h"

#include "platform/layers/Layer.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/IXMouseEvent.h"

#include <algorithm>

namespace qv {

namespace {

// Sublayer indices from the layer up to just below the top of its tree, and
// whether that top is the host's root.
struct IndexPath {
    // Leaf first: a layer at index 1 in a parent that is sublayer 2 of the root gives {1, 2}. The
    // top layer adds no index of its own.
    std::vector<uint64_t> indices;
    bool onHost = false;
};

IndexPath indexPathOfLayer(const IXCoordinateTransformerProtocol& transformer, const Layer* layer,
                           const Layer* root)
{
    IndexPath path;
    const Layer* current = layer;
    while (current) {
        const Layer* super = transformer.superlayerOfLayer(current);
        if (!super)
            break;
        path.indices.push_back(transformer.indexOfLayer(current));
        current = super;
    }
    // The path is empty for a layer without a superlayer, so a view drawn by the root layer itself
    // does not count as on the host. With a null root the comparison fails too.
    path.onHost = !path.indices.empty() && current == root;
    return path;
}

// Front-most first: at the first level (from the root down) where the paths
// differ, the larger index; a deeper layer before the layer it lies in.
bool isInFront(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Reading from the back compares the root's level first. {0, 3} is in front of {4, 2}
        // because 3 beats 2 there; the 0 and the 4 are not looked at.
        const uint64_t ia = a[a.size() - 1 - i];
        const uint64_t ib = b[b.size() - 1 - i];
        if (ia != ib)
            return ia > ib;
    }
    // {1, 2} and {2} agree on the shared level, so the longer path, the nested layer, wins. Equal
    // paths give false both ways, as the sort's ordering requires.
    return a.size() > b.size();
}

// A point in a rect as the window system tests it: the far edges are outside.
bool rectContainsPoint(const QRectF& rect, const QPointF& point)
{
    // In a rect from 0 to 10, x = 0 is inside and x = 10 is not, so a point on the edge between
    // two adjoining views hits just one of them.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

// Keeps the order of the references and drops the expired ones. The raw pointers are good only
// until a call that may destroy a view.
std::vector<IXMouseViewProtocol*> live(const std::vector<WeakPtr<IXMouseViewProtocol>>& refs)
{
    std::vector<IXMouseViewProtocol*> views;
    views.reserve(refs.size());
    for (const auto& ref : refs)
        if (auto* view = ref.get())
            views.push_back(view);
    return views;
}

bool contains(const std::vector<IXMouseViewProtocol*>& views, const IXMouseViewProtocol* view)
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

} // namespace

// Both arguments are kept as references and must outlive the manager.
IXMouseViewManager::IXMouseViewManager(IXLayerHostView& view, IXCoordinateTransformerProtocol& coordinateTransformer)
    : view_(view), transformer_(coordinateTransformer)
{
}

void IXMouseViewManager::addMouseView(IXMouseViewProtocol* view)
{
    if (!view)
        return;
    std::erase_if(views_, [](const ViewRef& ref) { return !ref; });
    if (contains(live(views_), view))
        return;
    views_.emplace_back(view);
    // A second registration returns before this line, so it neither changes the order nor posts a
    // move.
    view_.postFakeMouseMovedEvent();
}

void IXMouseViewManager::removeMouseView(IXMouseViewProtocol* view)
{
    std::erase_if(views_, [view](const ViewRef& ref) { return !ref || ref.get() == view; });
    if (hovering_)
        std::erase_if(*hovering_, [view](const ViewRef& ref) { return !ref || ref.get() == view; });
    // From here on, drags and the release of a press this view took find no capturing view and
    // return false.
    if (capturing_.get() == view)
        capturing_.reset();
}

std::vector<IXMouseViewProtocol*> IXMouseViewManager::mouseViews() const
{
    return live(views_);
}

// Collects the layer paths, sorts them front-most first and tests geometry last, so that
// topmostOnly can stop at the first hit. Disabled views are included, and the event methods decide
// what to do with them. Without a root layer the result is empty.
std::vector<IXMouseViewProtocol*> IXMouseViewManager::hitTestViews(const QPointF& point, bool topmostOnly) const
{
    const Layer* root = view_.rootLayer().get();
    const QRectF visible = root ? transformer_.rootRectFromViewRect(root->bounds(), root, true) : QRectF();

    struct Candidate {
        IXMouseViewProtocol* view;
        std::vector<uint64_t> path;
    };
    std::vector<Candidate> candidates;
    for (auto* view : live(views_)) {
        const Layer* layer = view->layer();
        if (!layer)
            continue;
        IndexPath path = indexPathOfLayer(transformer_, layer, root);
        if (!path.onHost)
            continue;
        candidates.push_back({view, std::move(path.indices)});
    }
    // Stable, so views with equal paths stay in registration order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return isInFront(a.path, b.path); });

    std::vector<IXMouseViewProtocol*> hits;
    for (const auto& candidate : candidates) {
        IXMouseViewProtocol* view = candidate.view;
        if (view->isHiddenOrHasHiddenAncestor())
            continue;
        // The rect is in the view's own layer, so it starts at (0, 0). Only the size of frame()
        // fits here, since its origin is in the superlayer's coordinates.
        const QRectF rect = transformer_.rootRectFromViewRect(QRectF(QPointF(0, 0), view->frame().size()),
                                                              view->layer(), true);
        if (rect.intersects(visible) && rectContainsPoint(rect, point)) {
            hits.push_back(view);
            if (topmostOnly)
                break;
        }
    }
    return hits;
}

IXMouseViewProtocol* IXMouseViewManager::hitTestView(const QPointF& point) const
{
    const auto hits = hitTestViews(point, true);
    return hits.empty() ? nullptr : hits.front();
}

// Compares the new hits with the previous hover list and sends the differences, exits before
// entries. If the list was {A} and the hits are {B, A}, A gets mouseExitedTopmost but no
// mouseExited, and B gets mouseEntered(true) and then mouseEnteredTopmost.
void IXMouseViewManager::refreshHoveredMouseViews(const QPointF& point)
{
    const std::vector<IXMouseViewProtocol*> hits = hitTestViews(point, false);
    const std::vector<IXMouseViewProtocol*> before = hovering_ ? live(*hovering_) : std::vector<IXMouseViewProtocol*>();
    IXMouseViewProtocol* oldTopmost = before.empty() ? nullptr : before.front();
    IXMouseViewProtocol* newTopmost = hits.empty() ? nullptr : hits.front();

    // Calls below may register or remove views: every view is looked up again
    // through a weak reference before it is called.
    std::vector<ViewRef> hitRefs(hits.begin(), hits.end());
    // The raw lists stay in use for pointer comparison only; calls go through these references.
    std::vector<ViewRef> beforeRefs(before.begin(), before.end());
    ViewRef oldTop(oldTopmost), newTop(newTopmost);

    if (oldTopmost != newTopmost)
        if (auto* old = oldTop.get())
            old->mouseExitedTopmost();
    for (const auto& ref : beforeRefs)
        if (auto* view = ref.get(); view && !contains(hits, view))
            view->mouseExited();
    for (size_t i = 0; i < hitRefs.size(); ++i)
        if (auto* view = hitRefs[i].get(); view && !contains(before, view))
            view->mouseEntered(i == 0);
    if (newTopmost && newTopmost != oldTopmost)
        if (auto* top = newTop.get())
            top->mouseEnteredTopmost();
    // Stored last, so handlers called above still see the previous list through
    // mouseHoveringViews().
    hovering_ = std::move(hitRefs);
}

IXMouseViewProtocol* IXMouseViewManager::topmostHoveringView() const
{
    if (!hovering_)
        return nullptr;
    // A front view destroyed since the refresh is skipped, and the next live one counts as
    // topmost.
    for (const auto& ref : *hovering_)
        if (auto* view = ref.get())
            return view;
    return nullptr;
}

IXMouseEvent IXMouseViewManager::eventForView(const IXMouseEvent& event, IXMouseViewProtocol& view) const
{
    return event.cloneWithPoint(transformer_.viewPointFromRootPoint(event.point(), view.layer(), true));
}

bool IXMouseViewManager::mouseMoved(const IXMouseEvent& event)
{
    if (frozen_)
        return false;
    refreshHoveredMouseViews(event.point());
    // Read back from the hover list, because an enter or exit handler may have destroyed the view
    // that was hit.
    IXMouseViewProtocol* top = topmostHoveringView();
    // A disabled view on top ends the search: the event is not offered to the views behind it.
    if (!top || top->isDisabledOrHasDisabledAncestor())
        return false;
    return top->mouseMoved(eventForView(event, *top));
}

bool IXMouseViewManager::mouseDown(const IXMouseEvent& event)
{
    if (frozen_)
        return false;
    refreshHoveredMouseViews(event.point());
    IXMouseViewProtocol* top = topmostHoveringView();
    if (!top || top->isDisabledOrHasDisabledAncestor())
        return false;
    // Set before the call, so that a handler that removes the view or changes the capture has the
    // last word. The capture stays even if mouseDown returns false.
    capturing_ = top;
    return top->mouseDown(eventForView(event, *top));
}

bool IXMouseViewManager::rightMouseDown(const IXMouseEvent& event)
{
    if (frozen_)
        return false;
    refreshHoveredMouseViews(event.point());
    // A copy, because a handler may change the hover list during the loop. Unlike a left press, a
    // right press passes disabled views and goes on to the views behind until one consumes it.
    const std::vector<ViewRef> hovering = hovering_ ? *hovering_ : std::vector<ViewRef>();
    for (const auto& ref : hovering) {
        IXMouseViewProtocol* view = ref.get();
        if (!view || view->isDisabledOrHasDisabledAncestor())
            continue;
        if (view->rightMouseDown(eventForView(event, *view)))
            return true;
    }
    return false;
}

bool IXMouseViewManager::mouseUp(const IXMouseEvent& event)
{
    if (frozen_)
        return false;
    IXMouseViewProtocol* view = capturing_.get();
    if (!view)
        return false;
    // No hit test here: the view that took the press also hears of a release outside its area. The
    // capture is cleared only after the call, so the handler can still see it.
    view->mouseUp(eventForView(event, *view));
    capturing_.reset();
    return true;
}

bool IXMouseViewManager::mouseDragged(const IXMouseEvent& event)
{
    if (frozen_)
        return false;
    IXMouseViewProtocol* view = capturing_.get();
    if (!view)
        return false;
    view->mouseDragged(eventForView(event, *view));
    return true;
}

bool IXMouseViewManager::scrollWheel(const IXMouseEvent& event)
{
    if (frozen_)
        return false;
    // Hit-tested afresh without touching the hover list, so scrolling sends no enter or exit
    // calls.
    IXMouseViewProtocol* view = hitTestView(event.point());
    if (!view || view->isDisabledOrHasDisabledAncestor())
        return false;
    return view->scrollWheel(eventForView(event, *view));
}

bool IXMouseViewManager::magnifyWithEvent(const IXMouseEvent&)
{
    return false;
}

bool IXMouseViewManager::swipeWithEvent(const IXMouseEvent&)
{
    return false;
}

void IXMouseViewManager::mouseExited()
{
    if (frozen_ || !hovering_)
        return;
    // Taken out and reset before the calls, so handlers already see no hovering views and cannot
    // disturb the loop by changing the list.
    const std::vector<ViewRef> hovering = std::move(*hovering_);
    hovering_.reset();
    for (const auto& ref : hovering)
        if (auto* view = ref.get())
            view->mouseExited();
}

void IXMouseViewManager::setViewsInactive(bool inactive)
{
    // A copy, since setInactive may lead to views being registered or removed.
    const std::vector<ViewRef> views = views_;
    for (const auto& ref : views)
        if (auto* view = ref.get())
            view->setInactive(inactive);
}

void IXMouseViewManager::windowDidBecomeKey()
{
    setViewsInactive(false);
}

void IXMouseViewManager::windowDidResignKey()
{
    // A press still held when the window loses key status ends here without a mouseUp call to its
    // view.
    capturing_.reset();
    setViewsInactive(true);
}

void IXMouseViewManager::imitateMouseMoveBySending()
{
    view_.sendFakeMouseMovedEvent();
}

void IXMouseViewManager::imitateMouseMoveByPosting()
{
    view_.postFakeMouseMovedEvent();
}

std::optional<std::vector<IXMouseViewProtocol*>> IXMouseViewManager::mouseHoveringViews() const
{
    // None differs from an empty list, which means that the pointer was tested and lies over no
    // view.
    if (!hovering_)
        return std::nullopt;
    return live(*hovering_);
}

void IXMouseViewManager::setMouseHoveringViews(std::optional<std::vector<IXMouseViewProtocol*>> views)
{
    if (!views) {
        hovering_.reset();
        return;
    }
    // Sends no enter or exit calls. The next refresh compares its hits with this list and takes
    // the first live entry as the old topmost view.
    hovering_ = std::vector<ViewRef>(views->begin(), views->end());
}

} // namespace qv
