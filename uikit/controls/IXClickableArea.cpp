/*
 * Turns mouse callbacks into one hovered flag and a click report for a weakly held delegate.
 * Enter, exit, move and press events go through setHovered, which passes on changes alone, so
 * repeated events in the same state stay silent. The layer is optional: without one, placement
 * calls do nothing and the frame is empty. connectToIxHost registers the area with the host's
 * mouse view manager, and disconnectFromIxHost needs the same host to undo that.
 */
#include "uikit/controls/IXClickableArea.h"

#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/render/LayerExtensions.h"

namespace qv {

IXClickableArea::IXClickableArea(bool newLayer, bool activeWhenTopmostOnly)
    : activeWhenTopmostOnly_(activeWhenTopmostOnly)
{
    if (newLayer) {
        layer_ = Layer::create();
        layer_->setName(QStringLiteral("clickable area root"));
        layer_->setAnchorPoint({0.0, 0.0});
    }
}

void IXClickableArea::addToSuperlayer(Layer& superlayer)
{
    if (layer_)
        addSublayer(superlayer, layer_, true);
}

void IXClickableArea::insertToSuperlayer(Layer& superlayer, const Layer* sibling)
{
    if (!layer_)
        return;
    if (sibling)
        insertSublayerBelow(superlayer, layer_, sibling, true);
    else
        addSublayer(superlayer, layer_, true);
}

void IXClickableArea::removeFromSuperlayer()
{
    if (layer_)
        layer_->removeFromSuperlayer();
}

void IXClickableArea::connectToIxHost(IXHostProtocol& host)
{
    host.mouseViewManager().addMouseView(this);
}

void IXClickableArea::disconnectFromIxHost(IXHostProtocol& host)
{
    host.mouseViewManager().removeMouseView(this);
}

QRectF IXClickableArea::frame() const
{
    return layer_ ? layer_->frame() : QRectF();
}

void IXClickableArea::setFrame(const QRectF& frame)
{
    if (layer_)
        layer_->setFrame(frame);
}

// The walk starts at the area's own layer and ends at the first hidden one; an area without a
// layer counts as shown.
bool IXClickableArea::isHiddenOrHasHiddenAncestor() const
{
    for (const Layer* layer = layer_.get(); layer; layer = layer->superlayer())
        if (layer->isHidden())
            return true;
    return false;
}

void IXClickableArea::setHovered(bool hovered)
{
    if (hovered == hovered_)
        return;
    // Stored before the call, so the delegate can read isHovered to tell entering from leaving.
    hovered_ = hovered;
    if (auto* delegate = delegate_.get())
        delegate->clickableAreaDidHover(*this);
}

void IXClickableArea::mouseEntered(bool topmost)
{
    if (!activeWhenTopmostOnly_ || topmost)
        setHovered(true);
}

void IXClickableArea::mouseExited()
{
    setHovered(false);
}

void IXClickableArea::mouseEnteredTopmost()
{
    setHovered(true);
}

// Losing the topmost place ends the hover just for topmost-only areas; the others stay hovered
// until mouseExited.
void IXClickableArea::mouseExitedTopmost()
{
    if (activeWhenTopmostOnly_)
        setHovered(false);
}

bool IXClickableArea::mouseMoved(const IXMouseEvent&)
{
    setHovered(true);
    return false;
}

bool IXClickableArea::mouseDown(const IXMouseEvent& event)
{
    // Comes before the click, so when a press starts the hover the delegate hears of the hover
    // first.
    setHovered(true);
    if (Keyboard::isModifierDown(Keyboard::ControlModifier, event.modifierFlags()))
        return rightMouseDown(event);
    if (auto* delegate = delegate_.get())
        delegate->clickableAreaDidClick(*this);
    return false;
}

bool IXClickableArea::scrollWheel(const IXMouseEvent&)
{
    setHovered(true);
    return false;
}

bool IXClickableArea::rightMouseDown(const IXMouseEvent&)
{
    setHovered(true);
    return false;
}

void IXClickableArea::mouseUp(const IXMouseEvent&)
{
    setHovered(true);
}

void IXClickableArea::mouseDragged(const IXMouseEvent&)
{
    setHovered(true);
}

} // namespace qv
