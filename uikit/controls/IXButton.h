#pragma once
// The application's push button: a row of segments (IXButtonSegment) drawn
// into layers inside a layer host. The button gives its segments a common
// height and style, one keyboard focus ring and one mouse state machine
// (IXBContext.h). Layouts: the normal one, where the next-to-last visible
// segment absorbs the room, and the popping one of the path button, where
// collapsible segments share the room between their least and full widths
// and the hovered one opens to its full width.
//
// A segment's command runs on the next turn of the main queue after the
// release, never inside the event; a menu segment pops its menu on the press.
// A button that takes another's place once clicked is given the guard it
// shares with that one (ClickAfterSwapGuard.h): a command runs for a click of
// the mouse only when the guard admits it, and for a key always.

#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXBContext.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/controls/IXMouseViewProtocol.h"
#include "uikit/styles/IXButtonStyles.h"

#include <QPainterPath>

#include <memory>
#include <vector>

class QObject;

namespace qv {

class AnimationDelegate;
class IXHostProtocol;
class ShapeLayer;

class IXButton : public IXBContext, public IXMouseViewProtocol {
public:
    IXButton();
    ~IXButton();
    IXButton(const IXButton&) = delete;
    IXButton& operator=(const IXButton&) = delete;

    void setStyles(std::shared_ptr<IXButtonStyles> styles);
    std::shared_ptr<IXButtonStyles> styles() const override { return styles_; }

    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    void connectToIxHost(IXHostProtocol* host, bool connectMouse, bool connectKey);
    void disconnectFromIxHost();
    IXHostProtocol* host() const { return host_; }

    // ---- Segments -----------------------------------------------------------
    const std::vector<std::shared_ptr<IXButtonSegment>>& segments() const { return segments_; }
    IXButtonSegment* addSegment();
    IXButtonSegment* insertSegmentAtIndex(size_t index);
    void removeSegmentAtIndex(size_t index);
    void removeSegment(IXButtonSegment* segment);
    void removeLastSegment();
    bool hasSegment(const IXButtonSegment* segment) const override;
    std::vector<IXButtonSegment*> visibleSegments() const;

    // ---- Geometry -------------------------------------------------------------
    QRectF frame() const override { return rootLayer_->frame(); }
    QPointF frameOrigin() const { return frame().topLeft(); }
    QSizeF frameSize() const { return frame().size(); }
    // The height is always the styles' height.
    void setFrameSize(const QSizeF& size);
    void setFrameOrigin(const QPointF& origin);
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate);
    void stopFrameAnimation();
    void sizeToFit();
    uint32_t autoresizingMask() const { return rootLayer_->autoresizingMask(); }
    void setAutoresizingMask(uint32_t mask) { rootLayer_->setAutoresizingMask(mask); }
    bool isHidden() const { return rootLayer_->isHidden(); }
    void setHidden(bool hidden, bool animated = false);
    void performLayout();

    // ---- State --------------------------------------------------------------------
    bool isDisabled() const override { return isDisabled_; }
    void setDisabled(bool disabled);
    bool isInactive() const override { return isInactive_; }
    void setInactive(bool inactive) override;
    void setFocusLevel(int64_t level);
    int64_t focusLevel() const { return focusLevel_; }
    bool isKeyboardFocusDisabled() const { return isKeyboardFocusDisabled_; }
    void setKeyboardFocusDisabled(bool disabled);
    bool isPopping() const { return isPopping_; }
    void setPopping(bool popping);
    void beginUpdateKeepFocusOnSegment(bool keep);
    void endUpdate();
    // None for a button that keeps its meaning when clicked.
    const std::shared_ptr<ClickAfterSwapGuard>& clickGuard() const { return clickGuard_; }
    void setClickGuard(std::shared_ptr<ClickAfterSwapGuard> guard) { clickGuard_ = std::move(guard); }

    // ---- Focus ring ------------------------------------------------------------------
    QRectF calculateSegmentFocusFrameWithScale(double scale) const;
    QPainterPath newFocusPathWithScale(double scale) const;
    QPainterPath newFocusMaskPath() const;
    void updateFocusLayerWithAnimation(bool animated);
    ShapeLayer* focusLayer() const { return focusLayer_.get(); }

    // ---- IXBContext -------------------------------------------------------------------
    void switchMode(const std::shared_ptr<IXBModeProtocol>& mode) override;
    void imitateMouseMove() override;
    void imitateMouseMoveByPosting();
    IXBSegmentHitTestRef segmentsHitTest(const IXMouseEvent& event) override;
    void setKeySegment(IXButtonSegment* segment, bool shouldAnimateFocus) override;
    void sendActionForSegment(IXButtonSegment* segment, std::optional<ClickPress> press) override;
    void segmentDidChangeHidden(IXButtonSegment* segment) override;
    void updateMouseCursorForSegment(IXButtonSegment* segment) override;
    std::shared_ptr<IXBModeProtocol> defaultMoveMode() const override { return defaultMoveMode_; }
    std::shared_ptr<IXBModeProtocol> currentMode() const { return currentMode_; }
    IXButtonSegment* hotSegment() const override { return hotSegment_.get(); }
    void setHotSegment(IXButtonSegment* segment) override;
    IXButtonSegment* keySegment() const override { return keySegment_.get(); }
    Layer* layer() const override { return rootLayer_.get(); }
    const LayerPtr& layerPtr() const { return rootLayer_; }
    bool isHiddenOrHasHiddenAncestor() const override;

    // ---- IXMouseViewProtocol ------------------------------------------------------------
    void mouseEntered(bool) override {}
    void mouseExited() override;
    void mouseEnteredTopmost() override {}
    void mouseExitedTopmost() override {}
    bool mouseMoved(const IXMouseEvent& event) override;
    bool mouseDown(const IXMouseEvent& event) override;
    bool scrollWheel(const IXMouseEvent&) override { return true; }
    bool rightMouseDown(const IXMouseEvent&) override { return false; }
    void mouseUp(const IXMouseEvent& event) override;
    void mouseDragged(const IXMouseEvent& event) override;
    bool isDisabledOrHasDisabledAncestor() const override { return isDisabled_; }

    // The tool tip of the segment under a point in the button's coordinates.
    QString toolTipAtPoint(const QPointF& point, QRectF* rect = nullptr) const;

private:
    void refreshVisibleSegments();
    void performNormalLayout();
    void performPoppingLayout(bool animated);
    void addToolTips();
    void removeToolTips();
    std::shared_ptr<IXButtonSegment> sharedSegment(const IXButtonSegment* segment) const;

    IXHostProtocol* host_ = nullptr;
    bool mouseConnected_ = false;
    bool keyConnected_ = false;
    std::vector<std::shared_ptr<IXButtonSegment>> segments_;
    std::shared_ptr<IXBModeProtocol> currentMode_;
    std::shared_ptr<IXBModeProtocol> defaultMoveMode_;
    std::shared_ptr<IXButtonSegment> keySegment_;
    LayerPtr rootLayer_;
    std::shared_ptr<ShapeLayer> focusLayer_;
    std::unique_ptr<QObject> toolTips_;
    bool cursorSet_ = false;
    bool isUpdating_ = false;
    bool isInactive_ = false;
    bool isDisabled_ = false;
    bool isKeyboardFocusDisabled_ = false;
    bool isPopping_ = false;
    std::shared_ptr<IXButtonSegment> hotSegment_;
    std::shared_ptr<IXButtonStyles> styles_;
    std::shared_ptr<ClickAfterSwapGuard> clickGuard_;
    int64_t focusLevel_ = 0;
};

} // namespace qv
