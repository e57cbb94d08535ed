#pragma once
// What the segments and mouse modes of a segmented button (IXButton) may ask
// of it, and the records the modes pass between them. The button's mouse
// behaviour is a small state machine: the move mode (the pointer moves,
// nothing pressed) and the drag mode (a segment was pressed and the mouse is
// held).

#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXMouseEvent.h"

#include <QPointF>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

class IXButtonSegment;
class IXButtonStyles;
class IXBModeProtocol;
class Layer;

// A point given as a QPointF or as a map with numbers under "x" and "y";
// none for anything else (such entries of a skin's polygon are skipped).
std::optional<QPointF> IXBPointFromVariant(const QVariant& value);

struct IXBSegmentHitTest {
    std::shared_ptr<IXButtonSegment> segment;
    IXMouseEvent ixEvent;
    // Where in the segment the pointer was.
    QPointF mouseSlip;
};
using IXBSegmentHitTestRef = std::shared_ptr<const IXBSegmentHitTest>;

class IXBContext {
public:
    // To no mode is a programming error.
    virtual void switchMode(const std::shared_ptr<IXBModeProtocol>& mode) = 0;
    virtual void imitateMouseMove() = 0;
    // The first segment that is neither hidden nor disabled and takes the point.
    virtual IXBSegmentHitTestRef segmentsHitTest(const IXMouseEvent& event) = 0;
    virtual bool hasSegment(const IXButtonSegment* segment) const = 0;
    virtual void setKeySegment(IXButtonSegment* segment, bool shouldAnimateFocus) = 0;
    // The segment's menu or command; `press` is the mouse press the click
    // came from, none for a key.
    virtual void sendActionForSegment(IXButtonSegment* segment, std::optional<ClickPress> press) = 0;
    virtual bool isDisabled() const = 0;
    virtual void segmentDidChangeHidden(IXButtonSegment* segment) = 0;
    virtual void updateMouseCursorForSegment(IXButtonSegment* segment) = 0;
    virtual std::shared_ptr<IXBModeProtocol> defaultMoveMode() const = 0;
    virtual IXButtonSegment* hotSegment() const = 0;
    virtual void setHotSegment(IXButtonSegment* segment) = 0;
    virtual IXButtonSegment* keySegment() const = 0;
    virtual std::shared_ptr<IXButtonStyles> styles() const = 0;
    virtual Layer* layer() const = 0;
    virtual bool isHiddenOrHasHiddenAncestor() const = 0;

protected:
    ~IXBContext() = default;
};

class IXBModeProtocol {
public:
    virtual ~IXBModeProtocol() = default;
    virtual void mouseExited() = 0;
    virtual void mouseDown(const IXMouseEvent& event) = 0;
    virtual void mouseUp(const IXMouseEvent& event) = 0;
    virtual void mouseDragged(const IXMouseEvent& event) = 0;
    virtual void mouseMoved(const IXMouseEvent& event) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The segment under the pointer; on start it becomes the button's hot segment.
class IXBSegmentHotState {
public:
    IXBSegmentHotState(IXBContext& context, IXBSegmentHitTestRef hitTest);
    void start();
    // The drag mode for this segment (one that only returns to moving when
    // nothing was hit).
    std::shared_ptr<IXBModeProtocol> complete() const;

private:
    IXBContext& context_;
    IXBSegmentHitTestRef hitTest_;
};

class IXBMoveMode : public IXBModeProtocol {
public:
    explicit IXBMoveMode(IXBContext& context) : context_(context) {}
    void mouseExited() override;
    void mouseDown(const IXMouseEvent& event) override;
    void mouseUp(const IXMouseEvent&) override {}
    void mouseDragged(const IXMouseEvent&) override {}
    void mouseMoved(const IXMouseEvent& event) override;
    void start() override;
    void stop() override {}

private:
    IXBContext& context_;
    std::unique_ptr<IXBSegmentHotState> currHotState_;
};

class IXBSegmentDragMode : public IXBModeProtocol {
public:
    IXBSegmentDragMode(IXBContext& context, IXBSegmentHitTestRef hitTest);
    void mouseExited() override;
    void mouseDown(const IXMouseEvent&) override {}
    void mouseUp(const IXMouseEvent& event) override;
    void mouseDragged(const IXMouseEvent& event) override;
    void mouseMoved(const IXMouseEvent&) override {}
    void start() override;
    void stop() override;

private:
    void unpress();

    IXBContext& context_;
    IXBSegmentHitTestRef hitTest_;
};

} // namespace qv
