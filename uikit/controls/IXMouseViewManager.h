#pragma once
// Finds which of a host's layer-drawn controls lie under the pointer, front-most
// first, keeps their hover state, routes presses, drags and wheel events to the
// right one and captures the mouse for the control that took a press.
//
// Front-most is the drawing order of the layers, not the order of
// registration. Controls are held weakly; one whose layer no longer hangs from
// the host's root (removed from its superlayer, or with a subtree taken out)
// is left out of hit tests and hover until it is back.

#include "platform/core/Weak.h"
#include "uikit/controls/IXMouseViewProtocol.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace qv {

class IXCoordinateTransformerProtocol;
class IXLayerHostView;
class IXMouseEvent;

class IXMouseViewManager {
public:
    IXMouseViewManager(IXLayerHostView& view, IXCoordinateTransformerProtocol& coordinateTransformer);
    IXMouseViewManager(const IXMouseViewManager&) = delete;
    IXMouseViewManager& operator=(const IXMouseViewManager&) = delete;

    // Adds at the end unless registered already; after an addition the host
    // posts a fake mouse move so that hover takes the new view in.
    void addMouseView(IXMouseViewProtocol* view);
    // Also from the hover list and the capture; no exit call.
    void removeMouseView(IXMouseViewProtocol* view);
    std::vector<IXMouseViewProtocol*> mouseViews() const;

    // Points in root-layer coordinates. Front-most first.
    std::vector<IXMouseViewProtocol*> hitTestViews(const QPointF& point, bool topmostOnly) const;
    IXMouseViewProtocol* hitTestView(const QPointF& point) const;
    void refreshHoveredMouseViews(const QPointF& point);

    // Events from the host, their points in root-layer coordinates; true = consumed.
    bool mouseMoved(const IXMouseEvent& event);
    bool mouseDown(const IXMouseEvent& event);
    bool rightMouseDown(const IXMouseEvent& event);
    bool mouseUp(const IXMouseEvent& event);
    bool mouseDragged(const IXMouseEvent& event);
    bool scrollWheel(const IXMouseEvent& event);
    bool magnifyWithEvent(const IXMouseEvent& event);
    bool swipeWithEvent(const IXMouseEvent& event);
    void mouseExited();

    void windowDidBecomeKey();
    void windowDidResignKey();

    // Hover follows a change now, or on the next turn of the event loop.
    void imitateMouseMoveBySending();
    void imitateMouseMoveByPosting();

    bool isFrozen() const { return frozen_; }
    void setFrozen(bool frozen) { frozen_ = frozen; }
    IXMouseViewProtocol* mouseCapturingView() const { return capturing_.get(); }
    void setMouseCapturingView(IXMouseViewProtocol* view) { capturing_ = view; }
    // None before the first hover refresh and after the pointer left.
    std::optional<std::vector<IXMouseViewProtocol*>> mouseHoveringViews() const;
    void setMouseHoveringViews(std::optional<std::vector<IXMouseViewProtocol*>> views);
    IXCoordinateTransformerProtocol& coordinateTransformer() const { return transformer_; }

private:
    using ViewRef = WeakPtr<IXMouseViewProtocol>;

    IXMouseEvent eventForView(const IXMouseEvent& event, IXMouseViewProtocol& view) const;
    IXMouseViewProtocol* topmostHoveringView() const;
    void setViewsInactive(bool inactive);

    IXLayerHostView& view_;
    IXCoordinateTransformerProtocol& transformer_;
    std::vector<ViewRef> views_;
    bool frozen_ = false;
    ViewRef capturing_;
    std::optional<std::vector<ViewRef>> hovering_;
};

} // namespace qv
