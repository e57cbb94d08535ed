#pragma once
// A plain widget that hands its mouse and key events to a delegate (the
// window's and pages' controllers). Mouse events go to QWidget first, so they
// still travel on to the parent widget as usual; the delegate hears them
// afterwards. Hover (moves and leaving) counts only while the window is active.
// A pinch and a touchpad swipe (in either form Qt delivers it,
// SwipeGestureReader) reach the delegate; a swipe's events that complete none
// travel on to the parent.
//
// Extra mouse buttons (middle, back, forward...) are seen anywhere in the
// application while tracksOtherMouseButtons is on, through an application event
// filter: a press of one reaches the delegate when this view's window is the
// active one and the view is shown. Presses in other applications are not seen.

#include "platform/core/Weak.h"
#include "uikit/controls/SwipeGestureReader.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace qv {

class DelegateView;
class IXKeyEvent;
class IXMouseEvent;

class DelegateViewDelegate : public virtual Trackable {
public:
    virtual bool viewKeyDown(DelegateView& view, const IXKeyEvent& event) { (void)view, (void)event; return false; }
    virtual void viewMouseDown(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    virtual void viewMouseUp(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    virtual void viewMouseMoved(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    virtual void viewMouseExited(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    virtual void viewScrollWheel(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    virtual void viewMagnifyWithEvent(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    virtual void viewSwipeWithEvent(DelegateView& view, const IXMouseEvent& event) { (void)view, (void)event; }
    // The mask of the buttons held (Qt::MouseButtons bits: 1 left, 2 right, 4 middle, 8 back...).
    virtual void viewOtherMouseDownWithButton(DelegateView& view, int64_t buttonMask) { (void)view, (void)buttonMask; }

protected:
    ~DelegateViewDelegate() = default;
};

class DelegateView : public QWidget {
    Q_OBJECT
public:
    explicit DelegateView(QWidget* parent = nullptr);
    ~DelegateView() override;

    DelegateViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(DelegateViewDelegate* delegate) { delegate_ = delegate; }

    bool tracksOtherMouseButtons() const { return otherButtonsFilter_ != nullptr; }
    void setTracksOtherMouseButtons(bool tracks);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class OtherButtonsFilter;
    friend class OtherButtonsFilter;
    void otherMouseDown(const QMouseEvent& event);
    bool tracksHoverNow() const;

    WeakPtr<DelegateViewDelegate> delegate_;
    std::unique_ptr<QObject> otherButtonsFilter_;
    SwipeGestureReader swipes_;
};

} // namespace qv
