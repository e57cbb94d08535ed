#pragma once
// The picture of dragged items drawn above everything, so that it can slide
// back to where the drag began when the drop fails, or slide to where moved
// items now sit. One frameless window the size of the image that never takes
// input, stays on top and bypasses the window manager; it moves with the
// pointer and along a slide, and its shape is cut from the image's alpha.
//
// Why not a translucent window over each screen: without a compositing
// manager an X server shows the transparent pixels of such a window black, so
// every screen would go dark for the whole drag. The shape keeps the desktop
// around the image visible either way; per-pixel alpha (soft edges, the fade
// of a slide) needs a compositing manager, so without one a slide moves the
// image without fading. Where no client may place its own windows (Wayland)
// the window follows the pointer only as far as the compositor lets it.
//
// DragPlaneController (one per process) owns the window, moves the image and
// runs the slide. Main thread only.

#include "uikit/render/GenericAnimation.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

// Draws the image at its origin, at the given opacity.
class DragPlaneView : public QWidget {
    Q_OBJECT
public:
    explicit DragPlaneView(QWidget* parent = nullptr);
    ImageProviderProtocol* imageProvider() const { return imageProvider_.get(); }
    void setImageProvider(std::shared_ptr<ImageProviderProtocol> provider);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    // Where the image is drawn in the view; empty without an image.
    QRectF calculateImageFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<ImageProviderProtocol> imageProvider_;
    double opacity_ = 1.0;
};

class DragPlaneController : public GenericAnimationDelegate {
public:
    static DragPlaneController& singleton();
    DragPlaneController();
    ~DragPlaneController();

    const std::shared_ptr<DragPlaneStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<DragPlaneStyles> styles);

    // Screen points: the pointer where the drag starts, and the image's point
    // that stays under the pointer, from the image's top-left corner down
    // (the drag image's hot spot).
    void prepareForOpening(std::shared_ptr<ImageProviderProtocol> provider, const QPointF& initialPointer,
                           const QPointF& hotSpot);
    void open();
    // The pointer's screen point; stops a slide.
    void setLocation(const QPointF& pointer);
    // The image's top-left corner on the screen.
    QPointF location() const { return location_; }
    // Where the image's top-left corner returns to on a slide back.
    QPointF initialLocation() const { return initialLocation_; }
    QPointF hotSpot() const { return hotSpot_; }
    void closeAndSlideBack(bool slideBack);
    // Slides the image's top-left corner to `location`, then closes.
    void slideToLocation(const QPointF& location);
    void reset();
    bool isSliding() const { return slideAnimation_ != nullptr; }
    // Whether the slide fades: decided when the plane opens, by whether a
    // compositing manager runs then.
    bool fades() const { return fades_; }
    // Null until the first drag.
    QWidget* window() const { return window_.get(); }
    DragPlaneView* view() const { return view_; }

    // Whether the X screen has a compositing manager (an owner of the
    // _NET_WM_CM_S<n> selection); no on other platforms, where the window
    // system composes on its own or not at all. Tests may force an answer.
    static bool isCompositingManagerRunning();
    static void setCompositingManagerQueryForTesting(std::function<bool()> query);

    void animationDidProgress(FrameAnimation& animation, double progress) override;
    void animationDidEnd(FrameAnimation& animation) override;
    void animationDidStop(FrameAnimation& animation) override;

private:
    void ensureWindow();
    void applyImage(const QPointF& pointer);
    void moveTo(const QPointF& location);
    void stopSlide();
    void slideAnimationDidComplete();

    std::unique_ptr<QWidget> window_;
    DragPlaneView* view_ = nullptr;
    std::shared_ptr<ImageProviderProtocol> provider_;
    std::unique_ptr<GenericAnimation> slideAnimation_;
    std::unique_ptr<GenericAnimation> retiredAnimation_;
    QPointF initialLocation_;
    QPointF hotSpot_;
    QPointF slideFromLocation_;
    QPointF location_;
    std::shared_ptr<DragPlaneStyles> styles_;
    bool fades_ = false;
};

} // namespace qv
