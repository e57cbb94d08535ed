/*
 * Keeps one overlay widget laid over a super window and runs its life from show through fade to
 * hide. Showing parents the overlay to the super window, installs event filters and starts the
 * fade; the filters then keep the overlay's size in step and, for a modal overlay, divert keys.
 * One animation serves both directions, and fadingOut_ tells its finished handler whether to tear
 * down. hide() undoes the whole show without telling the delegate, while hideWithFadeAnimation()
 * ends in the path that does tell it.
 */
#include "window/OverlayWindowController.h"

#include <QApplication>
#include <QDialog>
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
    setFocusPolicy(Qt::StrongFocus);
    // An explicit hide keeps the overlay from appearing merely because its parent is shown; only
    // showOnSuperWindow() brings it up.
    hide();
}

OverlayWindowController::OverlayWindowController() : fade_(new QVariantAnimation(this))
{
    fade_->setDuration(kFadeDurationMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOpacity(value.toDouble()); });
    // Fade-ins finish here too, so the flag decides whether the end of a fade means hiding. A fade
    // stopped midway does not emit finished.
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        if (fadingOut_)
            fadeAnimationDidComplete();
    });
}

OverlayWindowController::~OverlayWindowController()
{
    fade_->stop();
    if (isModal_)
        qApp->removeEventFilter(this);
    if (super_)
        super_->removeEventFilter(this);
    // Parenting gave the overlay to the super window, which may have deleted it already; the
    // QPointer is then null and the delete does nothing.
    delete overlay_.data();
}

void OverlayWindowController::setOverlayWindow(OverlayWindow* window)
{
    // Setting the same overlay again must stop here, or the next step would delete the widget just
    // passed in.
    if (window == overlay_)
        return;
    delete overlay_.data();
    overlay_ = window;
    // The old effect belonged to the old overlay and went with it, so the pointer must not outlive
    // that delete.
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
    // Read before the fade is stopped, since the running state decides it. Showing again on the
    // same super window during a fade-out at 0.4 continues from 0.4 to 1; in other cases the fade
    // starts at 0.
    const double from = super == super_ && fade_->state() == QAbstractAnimation::Running ? opacity() : 0.0;
    fade_->stop();
    // Moving to another super window first takes the filters and state off the old one; the
    // delegate hears nothing of this.
    if (super_ && super_ != super)
        hide();
    if (isModal)
        if (QDialog* sheet = attachedSheet(super->window()))
            endAllSheetsFromSheet(sheet, kStopResponse);
    super_ = super;
    isModal_ = isModal;
    // Qt keeps a filter only once per object, so showing again on the same super window still
    // needs just one removal.
    super->installEventFilter(this);
    overlay_->setParent(super);
    // A modal overlay blocks the window beneath it as a sheet does.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, !isModal);
    // A modal overlay must see keys sent to any widget in the window, hence the filter on the
    // application. The other branch matters when a modal overlay is shown again as non-modal.
    if (isModal)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    // Drags find the nearest widget that takes them: past the overlay to the
    // window, unless a modal overlay keeps them.
    overlay_->setAcceptDrops(isModal && !shouldPassDraggingToSuperWindow);
    updateOverlayWindowFrame();
    overlay_->show();
    overlay_->raise();
    if (isModal)
        overlay_->setFocus(Qt::OtherFocusReason);
    // Cleared before the fade starts, so that a show which interrupts a fade-out does not end in
    // hiding.
    fadingOut_ = false;
    if (withFadeAnimation) {
        setOpacity(from);
        fade_->setStartValue(from);
        fade_->setEndValue(1.0);
        fade_->start();
    } else {
        setOpacity(1.0);
    }
    // Comes when the fade-in has only started, not when it ends.
    if (isModal && delegate_)
        delegate_->overlayWindowControllerDidShow(*this);
}

void OverlayWindowController::updateOverlayWindowFrame()
{
    if (!overlay_)
        return;
    // The overlay is a child, so it takes the super window's own rectangle: one of 800 by 600
    // gives (0, 0, 800, 600).
    overlay_->setGeometry(super_ ? super_->rect() : QRect());
}

bool OverlayWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The widget already has its new size when its resize event arrives, so the rectangle read is
    // current.
    if (watched == super_ && event->type() == QEvent::Resize)
        updateOverlayWindowFrame();
    if (isModal_ && overlay_ && super_) {
        const QEvent::Type type = event->type();
        const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
        // The application filter also sees objects that are not widgets; the cast gives null for
        // them and their keys pass.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys meant for the covered window go to the overlay instead (and
        // what the overlay leaves travels no further), and the window's
        // shortcuts stay quiet.
        if (key && widget && widget->window() == super_->window()) {
            // Lets the redirected event through when it comes back to this filter on its way to
            // the overlay.
            if (widget == overlay_ || overlay_->isAncestorOf(widget))
                return false;
            // A key the overlay ignores climbs to its parent, which lands here again. The flag
            // makes that second pass swallow the key instead of sending it to the overlay without
            // end.
            if (!isRedirectingKey_) {
                isRedirectingKey_ = true;
                QCoreApplication::sendEvent(overlay_, event);
                isRedirectingKey_ = false;
            }
            return true;
        }
        if (type == QEvent::Shortcut) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->window() == super_->window())
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QDialog* OverlayWindowController::attachedSheet(const QWidget* host)
{
    if (!host)
        return nullptr;
    for (QWidget* each : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(each);
        if (dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal
            && dialog->parentWidget() == host)
            return dialog;
    }
    return nullptr;
}

void OverlayWindowController::endAllSheetsFromSheet(QDialog* sheet, int code)
{
    // The chain is gathered before any dialog closes, as attachedSheet() finds only visible ones.
    // Closing one may delete others, so each is held by a QPointer and checked before use.
    std::vector<QPointer<QDialog>> stack;
    for (QDialog* at = sheet; at; at = attachedSheet(at))
        stack.emplace_back(at);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (QDialog* dialog = it->data())
            dialog->done(dialog == sheet ? code : kStopResponse);
}

void OverlayWindowController::hide()
{
    if (!super_)
        return;
    fade_->stop();
    fadingOut_ = false;
    if (isModal_) {
        qApp->removeEventFilter(this);
        // These are dialogs parented to the overlay itself, unlike those on the window that a
        // modal show ends.
        if (QDialog* sheet = attachedSheet(overlay_))
            endAllSheetsFromSheet(sheet, kStopResponse);
    }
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
    // A fade-in cut short at 0.6 fades out from 0.6, still over the full duration. Until it ends
    // the overlay stays up, and a modal one keeps blocking.
    const double from = opacity();
    fade_->stop();
    fadingOut_ = true;
    fade_->setStartValue(from);
    fade_->setEndValue(0.0);
    fade_->start();
}

void OverlayWindowController::fadeAnimationDidComplete()
{
    // Hiding comes first, so the delegate finds no super window and may show the overlay again at
    // once. Modal or not, it is told.
    hide();
    if (delegate_)
        delegate_->overlayWindowControllerDidHide(*this);
}

} // namespace qv::window
