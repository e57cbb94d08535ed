/*
 * Draws an icon whose size and opacity follow one linear animation. showWithAnimation and
 * hideWithAnimation set the direction and call restart; each progress step then repaints, and
 * paintEvent asks currentOpacity and currentSizeFactor for the values of that moment. isShowing_
 * stays true while the icon is being hidden and drops once that has finished, so the shrinking
 * icon is still painted.
 */
#include "app/feedback/DFBounceIconView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

DFBounceIconView::DFBounceIconView(QWidget* parent)
    : QWidget(parent), animation_(kDuration, AnimationCurve::Linear)
{
    setAttribute(Qt::WA_TranslucentBackground);
    animation_.setBlockingMode(AnimationBlockingMode::NonBlocking);
    animation_.setDelegate(this);
}

DFBounceIconView::~DFBounceIconView()
{
    // The delegate goes first, so that stopping cannot call back into a view that is being
    // destroyed.
    animation_.setDelegate(nullptr);
    animation_.stopAnimation();
}

void DFBounceIconView::setIcon(ImageRef icon)
{
    icon_ = std::move(icon);
    update();
}

void DFBounceIconView::showWithAnimation(bool animate)
{
    isShowing_ = true;
    isAnimatingForward_ = true;
    restart(animate);
}

void DFBounceIconView::hideWithAnimation(bool animate)
{
    if (!isShowing_)
        return;
    isAnimatingForward_ = false;
    restart(animate);
}

void DFBounceIconView::restart(bool animate)
{
    // Without animation the end state is reached at once, through the same complete call that a
    // finished animation makes.
    if (!animate) {
        animation_.stopAnimation();
        complete(true);
        return;
    }
    // Where the running animation stands is where the new one starts.
    fromOpacity_ = currentOpacity();
    fromSizeFactor_ = currentSizeFactor();
    // Resetting the progress may report a step, and repaint draws immediately; the flag keeps such
    // a half-prepared frame off the screen.
    suppressRefreshDuringAnimation_ = true;
    animation_.stopAnimation();
    animation_.setDuration(kDuration);
    animation_.setCurrentProgress(0.0);
    suppressRefreshDuringAnimation_ = false;
    animation_.startAnimation();
}

void DFBounceIconView::animationDidProgress(FrameAnimation&, double)
{
    if (!suppressRefreshDuringAnimation_)
        repaint();
}

void DFBounceIconView::animationDidEnd(FrameAnimation&)
{
    complete(true);
}

void DFBounceIconView::animationDidStop(FrameAnimation&)
{
    complete(false);
}

// A stopped animation passes false and leaves isShowing_ alone, because a restart stops the old
// run while the icon is still wanted.
void DFBounceIconView::complete(bool finished)
{
    if (finished && !isAnimatingForward_)
        isShowing_ = false;
    update();
}

double DFBounceIconView::currentOpacity() const
{
    if (!isShowing_)
        return 0.0;
    if (!animation_.isAnimating())
        return 1.0;
    const double target = isAnimatingForward_ ? 1.0 : 0.0;
    return fromOpacity_ + (target - fromOpacity_) * animation_.currentValue();
}

// The largest factor at which the whole icon fits the view. A missing or empty icon gives 1, which
// also avoids a division by zero.
double DFBounceIconView::maximumSizeFactor() const
{
    if (!icon_ || icon_->size().width() <= 0 || icon_->size().height() <= 0)
        return 1.0;
    return std::min(width() / icon_->size().width(), height() / icon_->size().height());
}

double DFBounceIconView::currentSizeFactor() const
{
    if (!isShowing_ || !animation_.isAnimating())
        return 1.0;
    const double t = animation_.currentValue();
    if (!isAnimatingForward_)
        return fromSizeFactor_ + (1.0 - fromSizeFactor_) * t;
    // A 16 by 16 icon in a 32 by 32 view has a maximum of 2. Starting from 1, the factor is 1.5 at
    // t = 0.25, 2 at 0.5, 1.5 again at 0.75 and 1 at the end.
    const double max = maximumSizeFactor();
    if (t <= 0.5)
        return fromSizeFactor_ + (max - fromSizeFactor_) * 2.0 * t;
    return max + (1.0 - max) * (2.0 * t - 1.0);
}

void DFBounceIconView::paintEvent(QPaintEvent*)
{
    if (!icon_ || !isShowing_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(currentOpacity());
    // A whole-number centre keeps the icon from sitting on half pixels: a width of 25 gives 13,
    // not 12.5.
    const QPointF centre(std::round(width() / 2.0), std::round(height() / 2.0));
    const QSizeF size = icon_->size() * currentSizeFactor();
    icon_->draw(painter, QRectF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0, size.width(),
                                size.height()));
}

} // namespace qv
