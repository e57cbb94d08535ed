#pragma once
// A control that can take the keyboard focus inside a host. The key-view
// manager holds it weakly.

#include "platform/core/Weak.h"

#include <QRectF>

#include <cstdint>

namespace qv {

class IXKeyViewManager;
class Layer;

class IXKeyViewProtocol : public virtual Trackable {
public:
    // Drops the focus look at once.
    virtual void resetFocused() = 0;
    virtual void setFocused(bool shouldAnimate) = 0;
    virtual void pressButton() = 0;
    virtual bool isFocused() const = 0;
    virtual int64_t focusLevel() const = 0;
    virtual bool isDisabledOrHasDisabledAncestor() const = 0;
    virtual bool isHiddenOrHasHiddenAncestor() const = 0;
    virtual bool isButton() const = 0;
    virtual bool isInput() const = 0;
    // In the coordinates of the layer's superlayer.
    virtual QRectF frame() const = 0;
    virtual Layer* layer() const = 0;

protected:
    ~IXKeyViewProtocol() = default;
};

class IXKeyViewManagerDelegate : public virtual Trackable {
public:
    virtual void keyViewManagerDidChangeSelectedView(IXKeyViewManager& manager) = 0;

protected:
    ~IXKeyViewManagerDelegate() = default;
};

} // namespace qv
