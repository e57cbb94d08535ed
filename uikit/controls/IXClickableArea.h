#pragma once
// The simplest mouse view: a rectangle of a layer tree that tells its delegate
// when it is hovered and when it is clicked. The click is reported on the
// press; the area never consumes the press, but the manager has captured it by
// then, so the drags and the release still come back to it. A press with the
// control flag (a Super+click on Linux) is a secondary click and reports none.

#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"
#include "uikit/controls/IXMouseViewProtocol.h"

namespace qv {

class IXClickableArea;
class IXHostProtocol;

class IXClickableAreaDelegate : public virtual Trackable {
public:
    virtual void clickableAreaDidHover(IXClickableArea& area) = 0;
    virtual void clickableAreaDidClick(IXClickableArea& area) = 0;

protected:
    ~IXClickableAreaDelegate() = default;
};

class IXClickableArea : public IXMouseViewProtocol {
public:
    // With `newLayer` the area makes its own layer ("clickable area root",
    // anchor (0, 0)); otherwise the owner gives it one with setLayer. An area
    // active only when topmost is hovered only while it is the front-most
    // control under the pointer.
    IXClickableArea(bool newLayer, bool activeWhenTopmostOnly);

    const LayerPtr& layerPtr() const { return layer_; }
    void setLayer(LayerPtr layer) { layer_ = std::move(layer); }
    void addToSuperlayer(Layer& superlayer);
    // Below `sibling`, or on top without one.
    void insertToSuperlayer(Layer& superlayer, const Layer* sibling);
    void removeFromSuperlayer();

    void connectToIxHost(IXHostProtocol& host);
    void disconnectFromIxHost(IXHostProtocol& host);

    void setFrame(const QRectF& frame);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    bool isActiveWhenTopmostOnly() const { return activeWhenTopmostOnly_; }
    IXClickableAreaDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(IXClickableAreaDelegate* delegate) { delegate_ = delegate; }

    // ---- IXMouseViewProtocol ---------------------------------------------
    void mouseEntered(bool topmost) override;
    void mouseExited() override;
    void mouseEnteredTopmost() override;
    void mouseExitedTopmost() override;
    bool mouseMoved(const IXMouseEvent& event) override;
    bool mouseDown(const IXMouseEvent& event) override;
    bool scrollWheel(const IXMouseEvent& event) override;
    bool rightMouseDown(const IXMouseEvent& event) override;
    void mouseUp(const IXMouseEvent& event) override;
    void mouseDragged(const IXMouseEvent& event) override;
    QRectF frame() const override;
    bool isDisabledOrHasDisabledAncestor() const override { return disabled_; }
    bool isHiddenOrHasHiddenAncestor() const override;
    bool isInactive() const override { return false; }
    void setInactive(bool) override {}
    Layer* layer() const override { return layer_.get(); }

private:
    LayerPtr layer_;
    bool activeWhenTopmostOnly_;
    bool hovered_ = false;
    bool disabled_ = false;
    WeakPtr<IXClickableAreaDelegate> delegate_;
};

} // namespace qv
