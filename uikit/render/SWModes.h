#pragma once
// The scroll widget's interchangeable event modes:
//   SWMoveMode          hover over the bars, wheel and keys; a press on a hot
//                       bar starts a bar drag, a press elsewhere a fake drag;
//   SWScrollbarDragMode dragging a bar until the release;
//   SWFakeDragMode      a press outside the bars: passes everything on and
//                       keeps the bars from lighting up until the release;
//   SWDisabledMode      nothing.
// Modes that end return to the widget's default move mode.

#include "uikit/render/SWContext.h"
#include "uikit/render/SWScrollbar.h"

#include <memory>

namespace qv {

// The pointer over a bar.
class SWScrollbarHotState : public SWHotStateProtocol {
public:
    SWScrollbarHotState(SWContext& context, std::shared_ptr<SWScrollbarHitTest> hitTest)
        : context_(context), hitTest_(std::move(hitTest))
    {
    }
    void start() override;
    void stop() override {}
    SWModePtr complete() override;
    const SWScrollbarHitTest& hitTest() const { return *hitTest_; }

private:
    SWContext& context_;
    std::shared_ptr<SWScrollbarHitTest> hitTest_;
};

class SWMoveMode : public SWModeProtocol {
public:
    explicit SWMoveMode(SWContext& context) : context_(context) {}
    bool mouseDown(IXMouseEvent& event) override;
    bool mouseUp(IXMouseEvent&) override { return false; }
    bool mouseDragged(IXMouseEvent&) override { return false; }
    bool mouseMoved(IXMouseEvent& event) override;
    void mouseExited() override;
    bool scrollWheel(IXMouseEvent& event) override;
    bool keyDown(const IXKeyEvent& event) override;
    bool keyUp(const IXKeyEvent&) override { return false; }
    SWHotStateProtocol* currHotState() const { return currHotState_.get(); }

private:
    SWContext& context_;
    std::shared_ptr<SWHotStateProtocol> currHotState_;
};

class SWScrollbarDragMode : public SWModeProtocol {
public:
    SWScrollbarDragMode(SWContext& context, std::shared_ptr<SWScrollbarHitTest> hitTest)
        : context_(context), hitTest_(std::move(hitTest))
    {
    }
    void start() override;
    bool mouseDown(IXMouseEvent&) override { return false; }
    bool mouseUp(IXMouseEvent& event) override;
    bool mouseDragged(IXMouseEvent& event) override;
    bool mouseMoved(IXMouseEvent&) override { return false; }
    void mouseExited() override {}
    bool scrollWheel(IXMouseEvent&) override { return false; }
    bool keyDown(const IXKeyEvent&) override { return false; }
    bool keyUp(const IXKeyEvent&) override { return false; }

private:
    SWContext& context_;
    std::shared_ptr<SWScrollbarHitTest> hitTest_;
};

class SWFakeDragMode : public SWModeProtocol {
public:
    explicit SWFakeDragMode(SWContext& context) : context_(context) {}
    bool mouseDown(IXMouseEvent&) override { return end(); }
    bool mouseUp(IXMouseEvent&) override { return end(); }
    bool mouseDragged(IXMouseEvent&) override { return false; }
    bool mouseMoved(IXMouseEvent&) override { return end(); }
    void mouseExited() override {}
    bool scrollWheel(IXMouseEvent&) override { return false; }
    bool keyDown(const IXKeyEvent&) override { return false; }
    bool keyUp(const IXKeyEvent&) override { return false; }

private:
    bool end();
    SWContext& context_;
};

class SWDisabledMode : public SWModeProtocol {
public:
    bool mouseDown(IXMouseEvent&) override { return false; }
    bool mouseUp(IXMouseEvent&) override { return false; }
    bool mouseDragged(IXMouseEvent&) override { return false; }
    bool mouseMoved(IXMouseEvent&) override { return false; }
    void mouseExited() override {}
    bool scrollWheel(IXMouseEvent&) override { return false; }
    bool keyDown(const IXKeyEvent&) override { return false; }
    bool keyUp(const IXKeyEvent&) override { return false; }
};

} // namespace qv
