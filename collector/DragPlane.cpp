#include "collector/DragPlane.h"

#include "uikit/skin/Skins.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace qv {

// ---- View --------------------------------------------------------------------

DragPlaneView::DragPlaneView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void DragPlaneView::setImageProvider(std::shared_ptr<ImageProviderProtocol> provider)
{
    if (provider == imageProvider_)
        return;
    invalidateImageFrame();
    imageProvider_ = std::move(provider);
    invalidateImageFrame();
}

void DragPlaneView::setOpacity(double opacity)
{
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    invalidateImageFrame();
}

void DragPlaneView::setLocation(const QPointF& location)
{
    if (location == location_)
        return;
    invalidateImageFrame();
    location_ = location;
    invalidateImageFrame();
}

QRectF DragPlaneView::calculateImageFrame() const
{
    if (!imageProvider_)
        return {};
    const QSizeF size = imageProvider_->imageSize();
    if (size.isEmpty())
        return {};
    return QRectF(std::floor(location_.x()), std::floor(location_.y()), size.width(), size.height());
}

void DragPlaneView::invalidateImageFrame()
{
    const QRect frame = calculateImageFrame().toAlignedRect().intersected(rect());
    if (!frame.isEmpty())
        update(frame);
}

void DragPlaneView::paintEvent(QPaintEvent*)
{
    const QRectF frame = calculateImageFrame();
    if (frame.isEmpty() || !frame.intersects(rect()))
        return;
    const double scale = devicePixelRatioF();
    const QImage image = imageProvider_->imageForScaleFactor(scale);
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(frame, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(std::clamp(opacity_, 0.0, 1.0));
    painter.drawImage(frame, image);
}

// ---- One screen's window -------------------------------------------------------

DragPlaneWindowController::DragPlaneWindowController(QScreen* screen) : screen_(screen)
{
    window_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                     | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint
                                                     | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    window_->setObjectName(QStringLiteral("drag plane"));
    if (screen)
        window_->setGeometry(screen->geometry());
    view_ = new DragPlaneView(window_.get());
    view_->setGeometry(QRect(QPoint(0, 0), window_->size()));
}

DragPlaneWindowController::~DragPlaneWindowController() = default;

double DragPlaneWindowController::alpha() const
{
    return window_->windowOpacity();
}

void DragPlaneWindowController::setAlpha(double alpha)
{
    window_->setWindowOpacity(alpha);
}

void DragPlaneWindowController::open()
{
    if (screen_) {
        window_->setScreen(screen_);
        window_->setGeometry(screen_->geometry());
        view_->setGeometry(QRect(QPoint(0, 0), window_->size()));
    }
    view_->update();
    window_->show();
    window_->raise();
}

void DragPlaneWindowController::close()
{
    window_->hide();
    view_->update();
}

// ---- Controller ------------------------------------------------------------------

DragPlaneController& DragPlaneController::singleton()
{
    // Never destroyed: its windows must not outlive the application object,
    // which static destruction would make them do.
    static DragPlaneController* const controller = new DragPlaneController;
    return *controller;
}

DragPlaneController::DragPlaneController() : styles_(DragPlaneStylesShared()) {}

DragPlaneController::~DragPlaneController()
{
    stopSlide();
}

void DragPlaneController::setStyles(std::shared_ptr<DragPlaneStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    for (auto& controller : windowControllers_)
        controller->setAlpha(styles_ ? styles_->alpha() : 1.0);
}

void DragPlaneController::prepareForOpening(std::shared_ptr<ImageProviderProtocol> provider,
                                            const QPointF& initialLocation, const QPointF& mouseSlip)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::erase_if(windowControllers_, [&](const std::unique_ptr<DragPlaneWindowController>& controller) {
        const bool gone = !controller->screen() || !screens.contains(controller->screen());
        if (gone)
            controller->close();
        return gone;
    });
    for (QScreen* screen : screens) {
        const bool known = std::any_of(windowControllers_.begin(), windowControllers_.end(),
                                       [&](const auto& controller) { return controller->screen() == screen; });
        if (known)
            continue;
        auto controller = std::make_unique<DragPlaneWindowController>(screen);
        controller->setAlpha(styles_ ? styles_->alpha() : 1.0);
        windowControllers_.push_back(std::move(controller));
    }
    for (auto& controller : windowControllers_) {
        controller->view()->setImageProvider(provider);
        controller->view()->setOpacity(1.0);
    }
    mouseSlip_ = mouseSlip;
    initialLocation_ = initialLocation - mouseSlip;
}

void DragPlaneController::open()
{
    for (auto& controller : windowControllers_)
        controller->open();
}

void DragPlaneController::setLocation(const QPointF& pointer)
{
    stopSlide();
    doSetLocation(pointer - mouseSlip_);
}

void DragPlaneController::doSetLocation(const QPointF& location)
{
    location_ = QPointF(std::round(location.x()), std::round(location.y()));
    for (auto& controller : windowControllers_) {
        const QPointF origin = controller->window()->geometry().topLeft();
        controller->view()->setLocation(location_ - origin);
    }
}

void DragPlaneController::closeAndSlideBack(bool slideBack)
{
    if (!slideBack) {
        reset();
        return;
    }
    slideToLocation(initialLocation_);
}

void DragPlaneController::slideToLocation(const QPointF& location)
{
    stopSlide();
    slideFromLocation_ = location_;
    initialLocation_ = location;
    slideAnimation_ = std::make_unique<GenericAnimation>(styles_ ? styles_->slideDuration() : 0.25,
                                                         AnimationCurve::EaseInOut);
    slideAnimation_->setDelegate(this);
    slideAnimation_->setBlockingMode(AnimationBlockingMode::NonBlocking);
    slideAnimation_->startAnimation();
}

void DragPlaneController::animationDidProgress(FrameAnimation& animation, double)
{
    if (&animation != slideAnimation_.get())
        return;
    const double t = animation.currentValue();
    doSetLocation(slideFromLocation_ + (initialLocation_ - slideFromLocation_) * t);
    for (auto& controller : windowControllers_) {
        controller->view()->setOpacity(1.0 - t);
        controller->view()->repaint();
    }
}

void DragPlaneController::animationDidEnd(FrameAnimation& animation)
{
    if (&animation == slideAnimation_.get())
        slideAnimationDidComplete();
}

void DragPlaneController::animationDidStop(FrameAnimation& animation)
{
    if (&animation == slideAnimation_.get())
        slideAnimationDidComplete();
}

void DragPlaneController::slideAnimationDidComplete()
{
    reset();
}

void DragPlaneController::stopSlide()
{
    if (!slideAnimation_)
        return;
    // Kept until the next slide: the animation may be the caller.
    retiredAnimation_ = std::move(slideAnimation_);
    retiredAnimation_->setDelegate(nullptr);
    retiredAnimation_->stopAnimation();
}

void DragPlaneController::reset()
{
    stopSlide();
    for (auto& controller : windowControllers_)
        controller->close();
}

} // namespace qv
