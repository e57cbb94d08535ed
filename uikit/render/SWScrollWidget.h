#pragma once
// Scrolling for a layer-drawn view without a platform scroll view: a scroll
// offset limited to the scrollable range, up to two scroll bars, and the
// interpretation of mouse, wheel and key events through interchangeable modes
// (SWModes.h). It draws nothing: its delegate (the view) tells it the content
// size (space) and the visible rectangle (view), converts points between them
// (view = space + offset, so the offset is zero at the start and negative when
// scrolled down or right), moves its layers when the offset changes, and
// draws the bars from their frames and flags.
//
// A host may install it as its mouse pre handler and key post handler
// (IXLayerHostView): bar hover, bar drags, wheel and scrolling keys are
// taken, everything else goes on to the controls.

#include "platform/core/Weak.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/render/SWContext.h"
#include "uikit/render/SWScrollbar.h"

#include <cstdint>
#include <memory>

namespace qv {

class SWScrollWidget;

class SWScrollWidgetDelegate : public virtual Trackable {
public:
    // A delegate answers only for its own widget.
    virtual QRectF scrollWidgetWantsSpaceBounds(const SWScrollWidget& widget) = 0;
    virtual QRectF scrollWidgetWantsViewBounds(const SWScrollWidget& widget) = 0;
    virtual QPointF scrollWidgetWantsSpacePointToView(const SWScrollWidget& widget, const QPointF& point) = 0;
    virtual QPointF scrollWidgetWantsViewPointToSpace(const SWScrollWidget& widget, const QPointF& point) = 0;
    // Re-send a mouse move at the pointer, so that hover follows a change.
    virtual void scrollWidgetWantsImitateMouseMove(SWScrollWidget& widget) = 0;
    // After every request to set the offset, also when it did not change.
    virtual void scrollWidgetOffsetDidChange(SWScrollWidget& widget, bool fromKeyboard) = 0;
    virtual void scrollWidgetScrollBarDidChangeHot(SWScrollWidget& widget, SWScrollbar& bar) = 0;
    virtual void scrollWidgetScrollBarDidChangeVisible(SWScrollWidget& widget, SWScrollbar& bar) = 0;
    virtual void scrollWidgetHorzScrollBarDidChangeEnabled(SWScrollWidget& widget) = 0;
    virtual void scrollWidgetVertScrollBarDidChangeEnabled(SWScrollWidget& widget) = 0;
    virtual void scrollWidgetScrollBarWillRebuild(SWScrollWidget& widget, SWScrollbar& bar) = 0;
    virtual void scrollWidgetScrollBarDidRebuild(SWScrollWidget& widget, SWScrollbar& bar) = 0;

protected:
    ~SWScrollWidgetDelegate() = default;
};

// The requested offset once limited, with what was clamped.
struct SWLimitedScrollOffset {
    enum Flags : uint32_t { MinX = 1, MinY = 2, MaxX = 4, MaxY = 8 };
    QPointF offset;
    uint32_t flags = 0;
};

class SWScrollWidget : public SWContext, public IXMouseHandlerProtocol, public IXKeyHandlerProtocol {
public:
    // The delegate must already answer bounds and conversions: it hears of
    // the offset during construction. No bar exists until enabled.
    explicit SWScrollWidget(SWScrollWidgetDelegate* delegate);
    ~SWScrollWidget();
    SWScrollWidget(const SWScrollWidget&) = delete;
    SWScrollWidget& operator=(const SWScrollWidget&) = delete;

    SWScrollWidgetDelegate* delegate() const { return delegate_.get(); }

    // ---- IXMouseHandlerProtocol, IXKeyHandlerProtocol (points in view) -------
    bool mouseDown(const IXMouseEvent& event) override;
    bool mouseUp(const IXMouseEvent& event) override;
    bool mouseDragged(const IXMouseEvent& event) override;
    bool mouseMoved(const IXMouseEvent& event) override;
    void mouseExited() override;
    bool scrollWheel(const IXMouseEvent& event) override;
    bool rightMouseDown(const IXMouseEvent&) override { return false; }
    bool magnifyWithEvent(const IXMouseEvent&) override { return false; }
    bool swipeWithEvent(const IXMouseEvent&) override { return false; }
    bool keyDown(const IXKeyEvent& event) override;
    bool keyUp(const IXKeyEvent& event) override;

    // ---- Offset ---------------------------------------------------------------
    void rebuild();
    void rebuildSustainingScrollOffset(bool sustain);
    void calculateMaxMinScrollOffset(QPointF* maxOffset, QPointF* minOffset) const;
    SWLimitedScrollOffset calculateDetailedLimitedScrollOffset(const QPointF& offset) const;
    QPointF calculateLimitedScrollOffset(const QPointF& offset) const;
    void scrollToBottom();
    bool hasScrollOffset() const { return hasScrollOffset_; }

    // ---- Bars, modes, styles ------------------------------------------------
    void setHorzScrollbarEnabled(bool enabled);
    void setVertScrollbarEnabled(bool enabled);
    bool isHorzScrollbarEnabled() const { return horz_ != nullptr; }
    bool isVertScrollbarEnabled() const { return vert_ != nullptr; }
    void setDisabled(bool disabled);
    bool isDisabled() const { return disabled_; }
    void setStyles(std::shared_ptr<const SWScrollWidgetStyles> styles) { styles_ = std::move(styles); }
    SWModePtr currMode() const { return currMode_; }

    // ---- SWContext ------------------------------------------------------------
    QRectF getSpaceBounds() const override;
    QRectF getViewBounds() const override;
    QPointF spacePointToView(const QPointF& point) const override;
    QPointF viewPointToSpace(const QPointF& point) const override;
    QRectF viewRectToSpace(const QRectF& rect) const override;
    QRectF spaceRectToView(const QRectF& rect) const override;
    void scrollBarDidChangeHot(SWScrollbar& bar) override;
    void scrollBarDidChangeVisible(SWScrollbar& bar) override;
    void scrollBarWillRebuild(SWScrollbar& bar) override;
    void scrollBarDidRebuild(SWScrollbar& bar) override;
    void scrollWithEvent(const IXMouseEvent& event, QPointF* outPoint) override;
    void setLimitedScrollOffset(const QPointF& offset, bool fromKeyboard, QPointF* outPoint) override;
    void switchMode(SWModePtr mode) override;
    void imitateMouseMove() override;
    const SWScrollWidgetStyles* styles() const override { return styles_.get(); }
    SWScrollbar* horzScrollbar() const override { return horz_.get(); }
    SWScrollbar* vertScrollbar() const override { return vert_.get(); }
    QPointF scrollOffset() const override { return scrollOffset_; }
    SWModePtr defaultMoveMode() const override { return defaultMoveMode_; }

private:
    // Hands the event to the current mode as a clone whose point is in space.
    bool dispatch(const IXMouseEvent& event, bool (SWModeProtocol::*method)(IXMouseEvent&));

    WeakPtr<SWScrollWidgetDelegate> delegate_;
    SWModePtr currMode_;
    SWModePtr defaultMoveMode_;
    bool disabled_ = false;
    std::shared_ptr<SWScrollbar> horz_;
    std::shared_ptr<SWScrollbar> vert_;
    QPointF scrollOffset_;
    bool hasScrollOffset_ = false;
    std::shared_ptr<const SWScrollWidgetStyles> styles_;
};

} // namespace qv
