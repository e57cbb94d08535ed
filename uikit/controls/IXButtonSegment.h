#pragma once
// One segment of a segmented button: label, image, drop-down menu or command,
// tool tip, and the states hovered, pressed, checked, disabled, inactive and
// hidden. It draws into a small layer tree under the button's root layer: a
// sliced background chosen by state, and the content (label, image, arrow)
// behind a mask that fades it out at the right edge when it does not fit. It
// is a key view whose focus ring the button draws. Only a button makes
// segments (IXButton::addSegment); callers configure them and then size the
// button.
//
// The segment is the sender of its command: handlers may qobject_cast it to
// read the represented object.

#include "platform/layers/FrameAnimation.h"
#include "platform/layers/Layer.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXKeyViewProtocol.h"
#include "uikit/render/SlicedLayer.h"
#include "uikit/styles/ButtonStateStyles.h"
#include "uikit/styles/IXButtonStyles.h"

#include <QMenu>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

class Command;
class IXBContext;

class IXButtonSegment : public QObject, public std::enable_shared_from_this<IXButtonSegment>, public IXKeyViewProtocol {
    Q_OBJECT
public:
    explicit IXButtonSegment(IXBContext& context);
    ~IXButtonSegment() override;

    const LayerPtr& layerPtr() const { return rootLayer_; }
    void addToSuperlayer();
    void removeFromSuperlayer();
    void recreateContentLayer();

    // Own styles; none means the button's.
    const std::shared_ptr<IXButtonStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<IXButtonStyles> styles);
    std::shared_ptr<IXButtonStyles> anyStyles() const;
    void updateStyles();

    const QString& label() const { return label_; }
    void setLabel(const QString& label);
    const std::shared_ptr<ButtonImageStyles>& image() const { return image_; }
    void setImage(std::shared_ptr<ButtonImageStyles> image);
    QMenu* menu() const { return menu_.data(); }
    void setMenu(QMenu* menu);
    const QVariant& representedObject() const { return representedObject_; }
    void setRepresentedObject(const QVariant& object) { representedObject_ = object; }
    const QString& toolTip() const { return toolTip_; }
    void setToolTip(const QString& toolTip) { toolTip_ = toolTip; }
    const std::shared_ptr<Command>& command() const { return command_; }
    void setCommand(std::shared_ptr<Command> command) { command_ = std::move(command); }
    bool isToggle() const { return isToggle_; }
    void setIsToggle(bool toggle) { isToggle_ = toggle; }
    bool isCollapsible() const { return isCollapsible_; }
    void setCollapsible(bool collapsible) { isCollapsible_ = collapsible; }
    void setFocusLevel(int64_t level) { focusLevel_ = level; }

    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame);
    bool isFirst() const { return isFirst_; }
    void setFirst(bool first);
    bool isLast() const { return isLast_; }
    void setLast(bool last);

    bool isHovered() const { return isHovered_; }
    void setHovered(bool hovered);
    bool isPressed() const { return isPressed_; }
    // Pressing a toggle segment flips its checked state.
    void setPressed(bool pressed);
    bool isChecked() const { return isChecked_; }
    void setChecked(bool checked);
    bool isDisabled() const { return isDisabled_; }
    void setDisabled(bool disabled);
    bool isInactive() const { return isInactive_; }
    void setInactive(bool inactive);
    bool isHidden() const { return isHidden_; }
    void setHidden(bool hidden);
    bool appearsEnabledWhenDisabled() const { return appearsEnabledWhenDisabled_; }
    void setAppearsEnabledWhenDisabled(bool appears);
    bool appearsDisabled() const;
    ButtonStateFlags stateFlags() const;

    void redraw();
    void refresh();
    // The button lets go of the segment (removed, or the button is going away):
    // a running keyboard press ends, and the segment asks the button nothing more.
    void detachFromButton();

    // A point in the button's root-layer coordinates.
    bool hitTestAtLocation(const QPointF& point) const;
    // The outline with the styles' slanted joints, in the button's coordinates;
    // empty without a joint path.
    QPainterPath calculatePath() const;

    double calculateLeftPadding() const;
    double calculateRightPadding() const;
    double calculateContentWidth() const;
    double calculateMinWidth() const;
    double calculateFullWidth() const;

    // Layers, for tests and the button.
    SlicedImageLayer& backgroundLayer() { return background_; }
    const LayerPtr& contentContainerLayer() const { return contentContainer_; }
    const LayerPtr& contentLayer() const { return contentLayer_; }
    SlicedLayer& contentMaskLayer() { return contentMask_; }

    // ---- IXKeyViewProtocol ------------------------------------------------
    void resetFocused() override;
    void setFocused(bool shouldAnimate) override;
    // A press as a key makes it: the press shown for its duration, then the
    // action, which a key always gets.
    void pressButton() override;
    bool isFocused() const override;
    int64_t focusLevel() const override { return focusLevel_; }
    bool isDisabledOrHasDisabledAncestor() const override;
    bool isHiddenOrHasHiddenAncestor() const override;
    bool isButton() const override { return true; }
    bool isInput() const override { return false; }
    Layer* layer() const override { return rootLayer_.get(); }

    // ---- Drawing (through the delegates object) ---------------------------------
    void drawLayer(Layer& layer, QPainter& painter);
    void drawSolidMaskInBounds(const QRectF& bounds, QPainter& painter);
    void drawFadeMaskInBounds(const QRectF& bounds, QPainter& painter);
    // The keyboard press ended or was stopped.
    void pressAnimationDidFinish();
    // The same press for a click of the mouse from `mousePress` (a double
    // click beside a row's button): the button's guard judges it.
    void pressButtonForClickFromPress(const ClickPress& mousePress);

private:
    void press(std::optional<ClickPress> mousePress);
    // The segment as delegate of its layers, its mask and its press animation.
    class Delegates;

    void updateBackground();
    void updateContentMask();
    void frameSizeDidChange();
    void updateContentLayerFrame();
    void redrawContent();
    void stateDidChange();
    void drawContentInBounds(QPainter& painter, const QRectF& bounds, double contentsScale);
    std::shared_ptr<const TextStyles> neutralLabelStyle() const;
    ImageProviderRef neutralImage() const;
    SlicedImageRef neutralBackground() const;

    // None once the button is gone (a queued command may outlive it).
    IXBContext* context_;
    std::unique_ptr<Delegates> delegates_;
    LayerPtr rootLayer_;
    SlicedImageLayer background_;
    SlicedLayer contentMask_;
    LayerPtr contentContainer_;
    LayerPtr contentLayer_;
    std::unique_ptr<FrameAnimation> pressAnimation_;
    bool isDisabled_ = false;
    bool isChecked_ = false;
    bool isHidden_ = false;
    bool appearsEnabledWhenDisabled_ = false;
    bool isCollapsible_ = false;
    bool isToggle_ = false;
    bool isHovered_ = false;
    bool isPressed_ = false;
    bool isInactive_ = false;
    bool isFirst_ = false;
    bool isLast_ = false;
    std::shared_ptr<IXButtonStyles> styles_;
    std::shared_ptr<ButtonImageStyles> image_;
    QString label_;
    QPointer<QMenu> menu_;
    QVariant representedObject_;
    QString toolTip_;
    std::shared_ptr<Command> command_;
    int64_t focusLevel_ = 0;
    QRectF frame_;
};

} // namespace qv
