#pragma once
// The one widget behind every layer-drawn control surface. It owns a layer
// tree under its root layer; the controls drawn into it are plain objects that
// register with its two managers: the mouse-view manager (hover, presses,
// drags, wheel) and the key-view manager (the focus loop). The host wraps Qt's
// events into IXMouseEvent and IXKeyEvent records and routes them:
//
//   mouse: the mouse pre handler, then the mouse-view manager, else QWidget
//          (which lets the event go on to the parent widget);
//   keys:  the key-view manager, then the key post handler, else QWidget.
//
// Left-button presses, moves with the left button held and releases are
// mouseDown, mouseDragged and mouseUp; the right button is rightMouseDown (a
// Super+click arrives as mouseDown with the control flag, which controls treat
// as a secondary click). Hover follows the pointer only while the window is
// active, unless shouldTrackHoverWhenWindowInactive; fake mouse moves
// (BackgroundView.h) always count. While a button is held, leaving the host
// changes nothing, so a drag keeps its hover and capture.
//
// Tab and Shift+Tab reach the key-view manager before QWidget moves the focus;
// a Tab it declines moves the focus on as usual. The host takes the Tab focus
// while its focus loop is not empty. Window activation is the window's key
// state: it switches every control between its active and inactive looks.

#include "platform/core/Weak.h"
#include "platform/layers/LayerHostWidget.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/SwipeGestureReader.h"

#include <memory>

class QKeyEvent;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

namespace qv {

class IXDefaultKeyView;
class IXKeyViewManager;
class IXMouseViewManager;

class IXLayerHostView : public LayerHostWidget, public IXHostProtocol, public IXCoordinateTransformerProtocol {
    Q_OBJECT
public:
    explicit IXLayerHostView(QWidget* parent = nullptr);
    ~IXLayerHostView() override;

    // ---- IXHostProtocol ---------------------------------------------------
    void postFakeMouseMovedEvent() override;
    void sendFakeMouseMovedEvent() override;
    IXMouseViewManager& mouseViewManager() override { return *mouseViewManager_; }
    IXKeyViewManager& keyViewManager() override { return *keyViewManager_; }
    QWidget* view() override { return this; }
    IXCoordinateTransformerProtocol& coordinateTransformer() override { return *this; }
    bool isHostDisabledOrHasDisabledAncestor() const override { return false; }
    bool isHostHiddenOrHasHiddenAncestor() const override;

    // ---- IXCoordinateTransformerProtocol ------------------------------------
    QRectF rootRectFromViewRect(const QRectF& rect, const Layer* layer, bool accountOnAnimation) const override;
    QPointF viewPointFromRootPoint(const QPointF& point, const Layer* layer, bool accountOnAnimation) const override;
    Layer* superlayerOfLayer(const Layer* layer) const override;
    uint64_t indexOfLayer(const Layer* layer) const override;

    // ---- Configuration ------------------------------------------------------
    bool mouseDownCanMoveWindow() const { return mouseDownCanMoveWindow_; }
    void setMouseDownCanMoveWindow(bool can) { mouseDownCanMoveWindow_ = can; }
    bool isMovableByViewBackground() const { return movableByViewBackground_; }
    void setMovableByViewBackground(bool movable) { movableByViewBackground_ = movable; }
    // Both managers ignore events while frozen; hover, capture and focus stay.
    bool isFrozen() const { return frozen_; }
    void setFrozen(bool frozen);
    bool isKeyboardFocusDisabled() const { return keyboardFocusDisabled_; }
    void setKeyboardFocusDisabled(bool disabled);
    // Whether the last release of a single click went to a handler or control.
    bool lastSingleClickProcessed() const { return lastSingleClickProcessed_; }
    bool shouldTrackHoverWhenWindowInactive() const { return trackHoverWhenInactive_; }
    void setShouldTrackHoverWhenWindowInactive(bool track) { trackHoverWhenInactive_ = track; }

    bool needsDefaultKeyView() const { return defaultKeyView_ != nullptr; }
    void setNeedsDefaultKeyView(bool needs);
    IXDefaultKeyView* defaultKeyView() const { return defaultKeyView_.get(); }
    int64_t defaultKeyViewFocusLevel() const { return defaultKeyViewFocusLevel_; }
    void setDefaultKeyViewFocusLevel(int64_t level);

    IXKeyViewLoopDelegate* keyViewLoopDelegate() const { return keyViewLoopDelegate_.get(); }
    void setKeyViewLoopDelegate(IXKeyViewLoopDelegate* delegate);
    IXKeyHandlerProtocol* keyPostHandler() const { return keyPostHandler_.get(); }
    void setKeyPostHandler(IXKeyHandlerProtocol* handler) { keyPostHandler_ = handler; }
    IXMouseHandlerProtocol* mousePreHandler() const { return mousePreHandler_.get(); }
    void setMousePreHandler(IXMouseHandlerProtocol* handler) { mousePreHandler_ = handler; }

    // ---- What the key-view manager asks of the window -----------------------
    // Whether the window's focus widget is the host (kept while the window is inactive).
    bool isFirstResponder() const;
    // Another widget of the window that Tab can reach, in either direction.
    bool hasAnotherValidKeyView(bool backwards) const;
    // Moves the window's focus to the next widget of its Tab chain.
    void selectNextKeyViewInWindow();
    // The loop may have changed: the host takes Tab focus while it is not empty.
    void keyViewLoopDidChange();

protected:
    // ---- Entry points, each given the Qt event; subclasses may add to them --
    virtual void mouseDown(QMouseEvent* event, int64_t clickCount);
    virtual void mouseUp(QMouseEvent* event, int64_t clickCount);
    virtual void mouseDragged(QMouseEvent* event, int64_t clickCount);
    virtual void mouseMoved(QMouseEvent* event);
    virtual void rightMouseDown(QMouseEvent* event, int64_t clickCount);
    virtual void scrollWheel(QWheelEvent* event);
    virtual void magnifyWithEvent(QNativeGestureEvent* event, bool firstGestureEvent);
    virtual void swipeWithEvent(QNativeGestureEvent* event, bool firstGestureEvent);
    virtual void mouseExited(QEvent* event);
    virtual void keyDown(QKeyEvent* event);
    virtual void keyUp(QKeyEvent* event);
    virtual void windowDidBecomeKey();
    virtual void windowDidResignKey();

    // ---- Qt -----------------------------------------------------------------
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nativeGestureEvent(QNativeGestureEvent* event) override;
    void devicePixelRatioDidChange(double ratio) override;

private:
    bool tracksHoverNow() const;
    void press(QMouseEvent* event);
    bool routeMouse(const IXMouseEvent& event, bool (IXMouseHandlerProtocol::*handler)(const IXMouseEvent&),
                    bool (IXMouseViewManager::*manager)(const IXMouseEvent&));

    std::unique_ptr<IXMouseViewManager> mouseViewManager_;
    std::unique_ptr<IXKeyViewManager> keyViewManager_;
    std::unique_ptr<IXDefaultKeyView> defaultKeyView_;
    bool mouseDownCanMoveWindow_ = false;
    bool movableByViewBackground_ = false;
    bool frozen_ = false;
    bool keyboardFocusDisabled_ = false;
    bool lastSingleClickProcessed_ = false;
    bool trackHoverWhenInactive_ = false;
    int64_t defaultKeyViewFocusLevel_ = 0;
    WeakPtr<IXKeyViewLoopDelegate> keyViewLoopDelegate_;
    WeakPtr<IXKeyHandlerProtocol> keyPostHandler_;
    WeakPtr<IXMouseHandlerProtocol> mousePreHandler_;
    ClickCounter clicks_;
    bool gestureBegan_ = false;
    SwipeGestureReader swipes_;
    // Whether the key-view manager counts the host as the focus widget: Qt
    // takes the focus away while the window is inactive, the host does not.
    bool responder_ = false;
    // The Tab key event the managers were offered before QWidget's focus
    // switch, so that it is not offered twice when Qt hands it on.
    const QKeyEvent* offeredTab_ = nullptr;
};

} // namespace qv
