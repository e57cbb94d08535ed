#pragma once
// What the tests of layer hosts share: an isolated settings folder, shown and
// activated offscreen windows, synthesized Qt events, and mouse and key views
// that write what they receive into a log.

#include "platform/layers/Layer.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXKeyViewProtocol.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/IXMouseViewProtocol.h"

#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qv {
class IXLayerHostView;
}

namespace qv::test {

// The application, and user settings in a temporary folder for the scope.
class ScopedHostTestSettings {
public:
    ScopedHostTestSettings();
    ~ScopedHostTestSettings();
    // Writes the full keyboard access value (absent by default).
    void setKeyboardUIMode(int mode);

private:
    QTemporaryDir dir_;
};

// Shows the window and makes it the active one.
bool showAndActivate(QWidget& window);
// Makes another window active, so that `window` is not.
void deactivate(QWidget& window);

// Sends a synthesized mouse event to the widget (position in its coordinates).
void sendMouse(QWidget& widget, QEvent::Type type, const QPointF& position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint64 timestamp = 0);
void click(QWidget& widget, const QPointF& position, quint64 timestamp = 0,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The second click of a double click as Qt delivers it: the press, the
// double-click event at the same time, the release.
void secondClickOfDoubleClick(QWidget& widget, const QPointF& position, quint64 timestamp);
void move(QWidget& widget, const QPointF& position);
void sendWheel(QWidget& widget, const QPointF& position, QPoint pixelDelta, QPoint angleDelta,
               Qt::ScrollPhase phase = Qt::NoScrollPhase);
// Sends a key press and release; returns whether the press was accepted.
bool pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

using Log = std::vector<std::string>;

// A mouse view on its own layer; every call is logged as "name call".
class RecordingMouseView : public IXMouseViewProtocol {
public:
    RecordingMouseView(std::string name, Log& log);

    const LayerPtr& layerPtr() const { return layer_; }
    bool disabled = false;
    bool consumes = false;
    bool inactive = false;

    void mouseEntered(bool topmost) override;
    void mouseExited() override { note("exited"); }
    void mouseEnteredTopmost() override { note("enteredTopmost"); }
    void mouseExitedTopmost() override { note("exitedTopmost"); }
    bool mouseMoved(const IXMouseEvent& event) override;
    bool mouseDown(const IXMouseEvent& event) override;
    bool scrollWheel(const IXMouseEvent& event) override;
    bool rightMouseDown(const IXMouseEvent& event) override;
    void mouseUp(const IXMouseEvent& event) override;
    void mouseDragged(const IXMouseEvent& event) override;
    QRectF frame() const override { return layer_->frame(); }
    bool isDisabledOrHasDisabledAncestor() const override { return disabled; }
    bool isHiddenOrHasHiddenAncestor() const override;
    bool isInactive() const override { return inactive; }
    void setInactive(bool value) override { inactive = value; }
    Layer* layer() const override { return layer_.get(); }

    // The point of the last event handed to the view, in its layer's coordinates.
    QPointF lastPoint;

private:
    void note(const std::string& call);
    bool noteEvent(const std::string& call, const IXMouseEvent& event);

    std::string name_;
    Log& log_;
    LayerPtr layer_;
};

// A key view on its own layer; a button unless told otherwise.
class RecordingKeyView : public IXKeyViewProtocol {
public:
    RecordingKeyView(std::string name, Log& log, const QRectF& frame, int64_t level = 0);

    const std::string& name() const { return name_; }
    const LayerPtr& layerPtr() const { return layer_; }
    bool disabled = false;
    bool button = true;
    bool input = false;
    bool focused = false;
    int presses = 0;
    int64_t level;

    void resetFocused() override;
    void setFocused(bool shouldAnimate) override;
    void pressButton() override;
    bool isFocused() const override { return focused; }
    int64_t focusLevel() const override { return level; }
    bool isDisabledOrHasDisabledAncestor() const override { return disabled; }
    bool isHiddenOrHasHiddenAncestor() const override { return layer_->isHidden(); }
    bool isButton() const override { return button; }
    bool isInput() const override { return input; }
    QRectF frame() const override { return layer_->frame(); }
    Layer* layer() const override { return layer_.get(); }

private:
    std::string name_;
    Log& log_;
    LayerPtr layer_;
};

// A mouse pre handler and key post handler that logs "pre <call>" / "post <call>"
// with the click count and consumes what it is told to.
class RecordingHandler : public IXMouseHandlerProtocol, public IXKeyHandlerProtocol {
public:
    explicit RecordingHandler(Log& log) : log_(log) {}
    bool consumesMouse = false;
    bool consumesKeys = false;
    IXMouseEventDetails lastDetails;

    void mouseExited() override { log_.push_back("pre exited"); }
    bool mouseMoved(const IXMouseEvent& event) override { return mouse("moved", event); }
    bool mouseDown(const IXMouseEvent& event) override { return mouse("down", event); }
    bool mouseUp(const IXMouseEvent& event) override { return mouse("up", event); }
    bool mouseDragged(const IXMouseEvent& event) override { return mouse("dragged", event); }
    bool scrollWheel(const IXMouseEvent& event) override { return mouse("wheel", event); }
    bool rightMouseDown(const IXMouseEvent& event) override { return mouse("rightDown", event); }
    bool magnifyWithEvent(const IXMouseEvent& event) override { return mouse("magnify", event); }
    bool swipeWithEvent(const IXMouseEvent& event) override { return mouse("swipe", event); }
    bool keyDown(const IXKeyEvent& event) override;
    bool keyUp(const IXKeyEvent& event) override;

private:
    bool mouse(const std::string& call, const IXMouseEvent& event);
    Log& log_;
};

// A layer with anchor (0, 0) at `frame`, added to `superlayer`.
LayerPtr addFrameLayer(Layer& superlayer, const QRectF& frame);

} // namespace qv::test
