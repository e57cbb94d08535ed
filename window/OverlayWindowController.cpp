#include "window/OverlayWindowController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVariantAnimation>

#include "platform/core/Assert.h"

namespace qv::window {

OverlayWindow::OverlayWindow()
{
    setObjectName(QStringLiteral("OverlayWindow"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(false);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

OverlayWindowController::OverlayWindowController() : fade_(new QVariantAnimation(this))
{
    fade_->setDuration(kFadeDurationMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOpacity(value.toDouble()); });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        if (fadingOut_)
            fadeAnimationDidComplete();
    });
}

OverlayWindowController::~OverlayWindowController()
{
    fade_->stop();
    if (super_)
        super_->removeEventFilter(this);
    delete overlay_.data();
}

void OverlayWindowController::setOverlayWindow(OverlayWindow* window)
{
    if (window == overlay_)
        return;
    delete overlay_.data();
    overlay_ = window;
    effect_ = nullptr;
    if (!window)
        return;
    effect_ = new QGraphicsOpacityEffect(window);
    effect_->setOpacity(0.0);
    window->setGraphicsEffect(effect_);
    // Images on the overlay never catch drags.
    for (QLabel* image : window->findChildren<QLabel*>())
        image->setAcceptDrops(false);
}

double OverlayWindowController::opacity() const
{
    return effect_ ? effect_->opacity() : 0.0;
}

bool OverlayWindowController::isFading() const
{
    return fade_->state() == QAbstractAnimation::Running;
}

void OverlayWindowController::setOpacity(double opacity)
{
    if (effect_)
        effect_->setOpacity(opacity);
}

void OverlayWindowController::showOnSuperWindow(QWidget* super, bool isModal, bool withFadeAnimation,
                                                bool shouldPassDraggingToSuperWindow)
{
    QV_ASSERT(super != nullptr, "Cannot show overlay window on nil super window");
    if (!super || !overlay_)
        return;
    const double from = super == super_ && fade_->state() == QAbstractAnimation::Running ? opacity() : 0.0;
    fade_->stop();
    if (super_ && super_ != super)
        hide();
    super_ = super;
    isModal_ = isModal;
    super->installEventFilter(this);
    overlay_->setParent(super);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, !isModal || shouldPassDraggingToSuperWindow);
    updateOverlayWindowFrame();
    overlay_->show();
    overlay_->raise();
    fadingOut_ = false;
    if (withFadeAnimation) {
        setOpacity(from);
        fade_->setStartValue(from);
        fade_->setEndValue(1.0);
        fade_->start();
    } else {
        setOpacity(1.0);
    }
    if (isModal && delegate_)
        delegate_->overlayWindowControllerDidShow(*this);
}

void OverlayWindowController::updateOverlayWindowFrame()
{
    if (!overlay_)
        return;
    overlay_->setGeometry(super_ ? super_->rect() : QRect());
}

bool OverlayWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == super_ && event->type() == QEvent::Resize)
        updateOverlayWindowFrame();
    return QObject::eventFilter(watched, event);
}

void OverlayWindowController::hide()
{
    if (!super_)
        return;
    fade_->stop();
    fadingOut_ = false;
    if (overlay_)
        overlay_->hide();
    setOpacity(0.0);
    super_->removeEventFilter(this);
    super_.clear();
    isModal_ = false;
}

void OverlayWindowController::hideWithFadeAnimation(bool withFadeAnimation)
{
    if (!super_)
        return;
    if (!withFadeAnimation) {
        fadeAnimationDidComplete();
        return;
    }
    const double from = opacity();
    fade_->stop();
    fadingOut_ = true;
    fade_->setStartValue(from);
    fade_->setEndValue(0.0);
    fade_->start();
}

void OverlayWindowController::fadeAnimationDidComplete()
{
    hide();
    if (delegate_)
        delegate_->overlayWindowControllerDidHide(*this);
}

} // namespace qv::window
