#pragma once
// What layer-drawn controls and their managers ask of the view that hosts them
// (IXLayerHostView), and the handlers a host offers events to before and after
// its managers.

#include "platform/core/Weak.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>

class QWidget;

namespace qv {

class IXKeyEvent;
class IXKeyViewManager;
class IXMouseEvent;
class IXMouseViewManager;
class Layer;

// Converts geometry between the layers of a host's tree.
class IXCoordinateTransformerProtocol {
public:
    // A rect in `layer`'s coordinates, in root-layer coordinates; with
    // `accountOnAnimation` where things are on screen now.
    virtual QRectF rootRectFromViewRect(const QRectF& rect, const Layer* layer, bool accountOnAnimation) const = 0;
    // A root-layer point in `layer`'s coordinates.
    virtual QPointF viewPointFromRootPoint(const QPointF& point, const Layer* layer, bool accountOnAnimation) const = 0;
    virtual Layer* superlayerOfLayer(const Layer* layer) const = 0;
    virtual uint64_t indexOfLayer(const Layer* layer) const = 0;

protected:
    ~IXCoordinateTransformerProtocol() = default;
};

class IXHostProtocol {
public:
    virtual void postFakeMouseMovedEvent() = 0;
    virtual void sendFakeMouseMovedEvent() = 0;
    virtual IXMouseViewManager& mouseViewManager() = 0;
    virtual IXKeyViewManager& keyViewManager() = 0;
    virtual QWidget* view() = 0;
    virtual IXCoordinateTransformerProtocol& coordinateTransformer() = 0;
    virtual bool isHostDisabledOrHasDisabledAncestor() const = 0;
    virtual bool isHostHiddenOrHasHiddenAncestor() const = 0;

protected:
    ~IXHostProtocol() = default;
};

// Sees a host's mouse events before its controls; true = consumed.
class IXMouseHandlerProtocol : public virtual Trackable {
public:
    virtual void mouseExited() = 0;
    virtual bool mouseMoved(const IXMouseEvent& event) = 0;
    virtual bool mouseDown(const IXMouseEvent& event) = 0;
    virtual bool mouseUp(const IXMouseEvent& event) = 0;
    virtual bool mouseDragged(const IXMouseEvent& event) = 0;
    virtual bool scrollWheel(const IXMouseEvent& event) = 0;
    virtual bool rightMouseDown(const IXMouseEvent& event) = 0;
    virtual bool magnifyWithEvent(const IXMouseEvent& event) = 0;
    virtual bool swipeWithEvent(const IXMouseEvent& event) = 0;

protected:
    ~IXMouseHandlerProtocol() = default;
};

// Key events; true = consumed.
class IXKeyHandlerProtocol : public virtual Trackable {
public:
    virtual bool keyDown(const IXKeyEvent& event) = 0;
    virtual bool keyUp(const IXKeyEvent& event) = 0;

protected:
    ~IXKeyHandlerProtocol() = default;
};

// Consulted by a host's key-view manager on Space and told of Tab.
class IXKeyViewLoopDelegate : public virtual Trackable {
public:
    // Never sent by the toolkit.
    virtual void keyViewLoopMouseDidMove(QWidget* host) { (void)host; }
    virtual bool keyViewLoopShouldProcessSpaceKey(QWidget* host) = 0;
    virtual void keyViewLoopTabKeyDidPress(QWidget* host) = 0;

protected:
    ~IXKeyViewLoopDelegate() = default;
};

} // namespace qv
