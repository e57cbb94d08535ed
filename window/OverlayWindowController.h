#pragma once
// An overlay laid exactly over another widget's area (the super window: the
// main window's content), which it covers until hidden. It is a child widget
// above everything in that area; while it passes dragging on, it is
// transparent for the mouse, so drags and clicks reach the widgets below and
// the main window stays the drag destination. It fades in and out.
//
// The modal form blocks its super window as a sheet would: it takes the
// mouse over the area and the keys meant for the super window's widgets, and
// it ends the window-modal dialogs already stacked on that window first.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QDialog;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace qv::window {

class OverlayWindowController;

// The overlay's own widget: it paints nothing itself; its children do.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    OverlayWindow();
};

class OverlayWindowControllerDelegate {
public:
    virtual ~OverlayWindowControllerDelegate() = default;
    virtual void overlayWindowControllerDidShow(OverlayWindowController&) {}
    virtual void overlayWindowControllerDidHide(OverlayWindowController&) {}
};

class OverlayWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeDurationMs = 200;

    OverlayWindowController();
    ~OverlayWindowController() override;

    OverlayWindow* overlayWindow() const { return overlay_; }
    // The controller owns the overlay from now on.
    void setOverlayWindow(OverlayWindow* window);
    QWidget* superWindow() const { return super_; }
    bool isModal() const { return isModal_; }
    OverlayWindowControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(OverlayWindowControllerDelegate* delegate) { delegate_ = delegate; }
    // The overlay's current opacity (1 when shown, 0 when hidden).
    double opacity() const;
    bool isFading() const;
    QVariantAnimation* fadeAnimation() const { return fade_; }

    // A modal overlay takes the mouse and the keys and tells its delegate it
    // showed; otherwise everything passes through.
    void showOnSuperWindow(QWidget* super, bool isModal, bool withFadeAnimation, bool shouldPassDraggingToSuperWindow);
    void hide();
    void hideWithFadeAnimation(bool withFadeAnimation);
    void updateOverlayWindowFrame();

    // The window-modal dialog shown on `host` (its parent), if any.
    static QDialog* attachedSheet(const QWidget* host);
    // Ends `sheet` and the dialogs stacked on it, the innermost first: each
    // one above `sheet` with -1000 (stopped), `sheet` itself with `code`.
    static void endAllSheetsFromSheet(QDialog* sheet, int code);
    static constexpr int kStopResponse = -1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeAnimationDidComplete();
    void setOpacity(double opacity);

    QPointer<OverlayWindow> overlay_;
    QPointer<QWidget> super_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    bool fadingOut_ = false;
    bool isModal_ = false;
    bool isRedirectingKey_ = false;
    OverlayWindowControllerDelegate* delegate_ = nullptr;
};

} // namespace qv::window
