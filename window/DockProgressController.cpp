/*
 * Turns a stream of progress values into a drawn window icon and a launcher entry. A valid value
 * while hidden starts a fade-in, a negative one while shown starts a fade-out, and the fade's
 * delegate calls update the view's opacity until the fade completes. Two flags and the presence of
 * a fade animation together give the state: shown or not, and which way the last fade ran. Changes
 * raise needsDisplay_, and redrawProgress draws only when it is set.
 */
#include "window/DockProgressController.h"

#include <QApplication>
#include <QPixmap>

#include <cmath>

#include "uikit/skin/SkinImages.h"
#include "uikit/styles/DockProgressStyles.h"

namespace qv::window {

DockProgressController::DockProgressController()
{
    view_.setTheme(&theme_);
}

DockProgressController::~DockProgressController()
{
    // The delegate goes first, so stopping the fade doesn't call back into an object being
    // destroyed.
    if (fadeAnimation_) {
        fadeAnimation_->setDelegate(nullptr);
        fadeAnimation_->stopAnimation();
    }
    setTileInstalled(false);
    if (qv::DockProgressController::singleton() == this)
        qv::DockProgressController::setSingleton(nullptr);
}

DockProgressController& DockProgressController::singleton()
{
    static DockProgressController* shared = [] {
        auto* controller = new DockProgressController();
        qv::DockProgressController::setSingleton(controller);
        return controller;
    }();
    return *shared;
}

void DockProgressController::setStyles(std::shared_ptr<const DockProgressStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    view_.setStyles(styles_);
    needsDisplay_ = true;
}

void DockProgressController::setTileWindow(QWidget* window)
{
    if (window == tileWindow_)
        return;
    // Must run before the window and icon are replaced, since it gives the old window its old icon
    // back.
    setTileInstalled(false);
    tileWindow_ = window;
    ownIcon_ = window ? window->windowIcon() : QIcon();
}

void DockProgressController::setCurrentProgress(double progress)
{
    const bool changed = theme_.fetch();
    // Written as a negation so that not-a-number, which fails the comparison, also hides.
    if (!(progress >= 0)) {
        if (isShowingProgress_)
            hideProgress();
        return;
    }
    // Comes before setProgress because reversing a fade-out resets the view, which would wipe the
    // new value.
    if (!isShowingProgress_)
        showProgress();
    if (view_.setProgress(progress))
        needsDisplay_ = true;
    redrawProgress(changed);
}

void DockProgressController::showProgress()
{
    if (isShowingProgress_)
        return;
    double start = 0;
    if (!isFadingOutOrIn_ && fadeAnimation_) {
        const double value = fadeAnimation_->currentValue();
        // Stopping it completes the fade-out first (view reset, tile removed).
        fadeAnimation_->stopAnimation();
        fadeAnimation_.reset();
        // A fade-out at 0.3 shows opacity 0.7, and a fade-in shows 0.7 at progress 0.7.
        start = 1 - value;
    }
    // Set only after the stop above, whose completion must still see a fade-out.
    isFadingOutOrIn_ = true;
    if (!fadeAnimation_) {
        fadeAnimation_ = makeFadeAnimation();
        fadeAnimation_->setCurrentProgress(start);
    }
    fadeAnimation_->startAnimation();
    if (!theme_.transparent())
        setTileInstalled(true);
    isShowingProgress_ = true;
    needsDisplay_ = true;
}

void DockProgressController::hideProgress()
{
    if (!isShowingProgress_)
        return;
    double value = 1.0;
    if (isFadingOutOrIn_) {
        if (fadeAnimation_) {
            value = fadeAnimation_->currentValue();
            fadeAnimation_->stopAnimation();
            fadeAnimation_.reset();
        }
        // Cleared after the stop, so the interrupted fade-in completes as a fade-in and the tile
        // stays installed.
        isFadingOutOrIn_ = false;
    }
    if (!fadeAnimation_) {
        fadeAnimation_ = makeFadeAnimation();
        // A fade-in cut at 0.4 leads to a fade-out entered at 0.6, where the opacity is again 0.4.
        fadeAnimation_->setCurrentProgress(1 - value);
        fadeAnimation_->startAnimation();
    }
    isShowingProgress_ = false;
}

// Fading in uses the animation's value and fading out its complement; without an animation the
// opacity is 1 while shown and 0 when hidden.
double DockProgressController::calculateAlpha() const
{
    if (!isShowingProgress_ && !fadeAnimation_)
        return 0.0;
    if (!fadeAnimation_)
        return 1.0;
    const double value = fadeAnimation_->currentValue();
    return isFadingOutOrIn_ ? value : 1 - value;
}

std::unique_ptr<GenericAnimation> DockProgressController::makeFadeAnimation()
{
    auto animation = std::make_unique<GenericAnimation>(styles_ ? styles_->fadeAnimationDuration() : 0.3,
                                                        AnimationCurve::Linear);
    animation->setBlockingMode(AnimationBlockingMode::NonBlocking);
    animation->setDelegate(this);
    return animation;
}

void DockProgressController::animationDidProgress(FrameAnimation& animation, double)
{
    if (&animation != fadeAnimation_.get())
        return;
    if (view_.setAlpha(calculateAlpha()))
        needsDisplay_ = true;
    redrawProgress(theme_.fetch());
}

void DockProgressController::animationDidEnd(FrameAnimation& animation)
{
    if (&animation == fadeAnimation_.get())
        fadeAnimationDidComplete();
}

void DockProgressController::animationDidStop(FrameAnimation& animation)
{
    if (&animation == fadeAnimation_.get())
        fadeAnimationDidComplete();
}

void DockProgressController::fadeAnimationDidComplete()
{
    // Dropped after this call returns: the animation is still reporting.
    std::unique_ptr<GenericAnimation> finished = std::move(fadeAnimation_);
    // With the delegate gone and fadeAnimation_ already empty, this stop can't start the
    // completion a second time.
    finished->setDelegate(nullptr);
    finished->stopAnimation();
    if (isFadingOutOrIn_) {
        if (view_.setAlpha(1.0))
            needsDisplay_ = true;
        redrawProgress(false);
    } else {
        view_.reset();
        setTileInstalled(false);
        launcherEntry_.update(0, false);
    }
    // The stopped animation may be the caller: release it on the next turn.
    if (GenericAnimation* raw = finished.release())
        QMetaObject::invokeMethod(qApp, [raw] { delete raw; }, Qt::QueuedConnection);
}

void DockProgressController::redrawProgress(bool themeChanged)
{
    (void)themeChanged; // the desktop has no icon appearance to follow
    if (!needsDisplay_)
        return;
    display();
    needsDisplay_ = false;
}

// Installing only sets the flag; the tile reaches the window at the next display(). Removing
// restores the icon at once.
void DockProgressController::setTileInstalled(bool installed)
{
    if (installed == tileInstalled_)
        return;
    tileInstalled_ = installed;
    if (!installed && tileWindow_)
        tileWindow_->setWindowIcon(ownIcon_);
}

void DockProgressController::display()
{
    ++displayCount_;
    if (tileInstalled_) {
        // A window without an icon of its own (none installed in the theme)
        // still shows the application's icon under the progress.
        if (ownIcon_.isNull() && fallbackIcon_.isNull())
            fallbackIcon_ = QIcon(QPixmap::fromImage(
                ApplicationIconImage(QSizeF(DockProgressView::kTileSize, DockProgressView::kTileSize), 1.0)));
        lastTile_ = view_.drawTile(ownIcon_.isNull() ? fallbackIcon_ : ownIcon_);
        if (tileWindow_)
            tileWindow_->setWindowIcon(QIcon(QPixmap::fromImage(lastTile_)));
    }
    // During a fade-out the flag is already false, so the launcher entry changes at the first
    // redrawn frame, before the icon's overlay is gone.
    launcherEntry_.update(std::clamp(view_.progress(), 0.0, 1.0), isShowingProgress_);
}

} // namespace qv::window
