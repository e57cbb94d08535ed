#pragma once
// A control that a host's mouse-view manager routes mouse events to. The
// manager holds it weakly: a control that is destroyed leaves the manager.

#include "platform/core/Weak.h"

#include <QRectF>

namespace qv {

class IXMouseEvent;
class Layer;

class IXMouseViewProtocol : public virtual Trackable {
public:
    // `topmost`: the view is the front-most of those the pointer entered.
    virtual void mouseEntered(bool topmost) = 0;
    virtual void mouseExited() = 0;
    virtual void mouseEnteredTopmost() = 0;
    virtual void mouseExitedTopmost() = 0;
    // Events come with their point in the view's layer's coordinates; true = consumed.
    virtual bool mouseMoved(const IXMouseEvent& event) = 0;
    virtual bool mouseDown(const IXMouseEvent& event) = 0;
    virtual bool scrollWheel(const IXMouseEvent& event) = 0;
    virtual bool rightMouseDown(const IXMouseEvent& event) = 0;
    virtual void mouseUp(const IXMouseEvent& event) = 0;
    virtual void mouseDragged(const IXMouseEvent& event) = 0;
    // In the coordinates of the layer's superlayer.
    virtual QRectF frame() const = 0;
    virtual bool isDisabledOrHasDisabledAncestor() const = 0;
    virtual bool isHiddenOrHasHiddenAncestor() const = 0;
    virtual bool isInactive() const = 0;
    virtual void setInactive(bool inactive) = 0;
    virtual Layer* layer() const = 0;

protected:
    ~IXMouseViewProtocol() = default;
};

} // namespace qv
