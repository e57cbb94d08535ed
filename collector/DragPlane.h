#pragma once
// The picture of dragged items drawn above everything on every screen, so
// that it can fade and slide back to where the drag began when the drop
// fails. One frameless, translucent window per screen that never takes
// input, stays on top and bypasses the window manager; each draws the same
// image at the pointer, so an image across two screens joins exactly.
// DragPlaneController (one per process) keeps the windows in step with the
// screens at the start of each drag, moves the image and runs the slide back.
// Main thread only.

#include "uikit/render/GenericAnimation.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QScreen;

namespace qv {

class DragPlaneView : public QWidget {
    Q_OBJECT
public:
    explicit DragPlaneView(QWidget* parent = nullptr);
    ImageProviderProtocol* imageProvider() const { return imageProvider_.get(); }
    void setImageProvider(std::shared_ptr<ImageProviderProtocol> provider);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    QPointF location() const { return location_; }
    void setLocation(const QPointF& location);
    // Where the image is drawn in the view; empty without an image.
    QRectF calculateImageFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void invalidateImageFrame();

    std::shared_ptr<ImageProviderProtocol> imageProvider_;
    double opacity_ = 1.0;
    QPointF location_;
};

class DragPlaneWindowController {
public:
    explicit DragPlaneWindowController(QScreen* screen);
    ~DragPlaneWindowController();
    QScreen* screen() const { return screen_; }
    QWidget* window() const { return window_.get(); }
    DragPlaneView* view() const { return view_; }
    double alpha() const;
    void setAlpha(double alpha);
    void open();
    void close();

private:
    QPointer<QScreen> screen_;
    std::unique_ptr<QWidget> window_;
    DragPlaneView* view_ = nullptr;
};

class DragPlaneController : public GenericAnimationDelegate {
public:
    static DragPlaneController& singleton();
    DragPlaneController();
    ~DragPlaneController();

    const std::shared_ptr<DragPlaneStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<DragPlaneStyles> styles);

    // Screen points: the pointer where the drag starts and the pointer's
    // offset from the image's origin.
    void prepareForOpening(std::shared_ptr<ImageProviderProtocol> provider, const QPointF& initialLocation,
                           const QPointF& mouseSlip);
    void open();
    // The pointer's screen point; stops a slide back.
    void setLocation(const QPointF& pointer);
    QPointF location() const { return location_; }
    QPointF initialLocation() const { return initialLocation_; }
    void closeAndSlideBack(bool slideBack);
    void slideToLocation(const QPointF& location);
    void reset();
    bool isSliding() const { return slideAnimation_ != nullptr; }
    const std::vector<std::unique_ptr<DragPlaneWindowController>>& windowControllers() const
    {
        return windowControllers_;
    }

    void animationDidProgress(FrameAnimation& animation, double progress) override;
    void animationDidEnd(FrameAnimation& animation) override;
    void animationDidStop(FrameAnimation& animation) override;

private:
    void doSetLocation(const QPointF& location);
    void stopSlide();
    void slideAnimationDidComplete();

    std::vector<std::unique_ptr<DragPlaneWindowController>> windowControllers_;
    std::unique_ptr<GenericAnimation> slideAnimation_;
    std::unique_ptr<GenericAnimation> retiredAnimation_;
    QPointF initialLocation_;
    QPointF mouseSlip_;
    QPointF slideFromLocation_;
    std::shared_ptr<DragPlaneStyles> styles_;
    QPointF location_;
};

} // namespace qv
