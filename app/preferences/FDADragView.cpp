/*
 * Draws the application icon, bobs it, and turns a press on it into a drag. One linear animation
 * is restarted at each end with the direction flipped, and iconFrame() turns its progress into a
 * rectangle that serves both painting and hit testing. startDragging() gets its data from the
 * delegate and waits for the drop; stopDragging() then brings the icon back and reports the
 * result.
 */
#include "app/preferences/FDADragView.h"

#include <QDrag>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "uikit/skin/SkinImages.h"

namespace qv {

namespace {

constexpr double kIconSide = 64.0;

// A cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1): the value at t.
double timing(double t, double x1, double y1, double x2, double y2)
{
    // Solve x(s) = t by bisection, then answer y(s).
    double lo = 0.0, hi = 1.0, s = t;
    auto bezier = [](double s, double a, double b) {
        const double u = 1.0 - s;
        return 3.0 * u * u * s * a + 3.0 * u * s * s * b + s * s * s;
    };
    // Forty halvings leave an interval of 2^-40, far finer than a pixel needs. Bisection relies on
    // x(s) never falling, which holds while x1 and x2 lie within 0 to 1.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2.0;
        (bezier(s, x1, x2) < t ? lo : hi) = s;
    }
    return bezier(s, y1, y2);
}

} // namespace

FDADragView::FDADragView(QWidget* parent)
    : QWidget(parent), icon_(ApplicationIconImage(QSizeF(kIconSide, kIconSide), 2.0)),
      animation_(kHalfPeriod, AnimationCurve::Linear)
{
    animation_.setBlockingMode(AnimationBlockingMode::NonBlocking);
    animation_.setDelegate(this);
    // The extra 20 leave 10 on each side of the icon, room for the rise of 5.
    setMinimumSize(int(kIconSide) + 20, int(kIconSide) + 20);
}

FDADragView::~FDADragView()
{
    // Cleared first so that stopping cannot call back into a view being destroyed.
    animation_.setDelegate(nullptr);
    animation_.stopAnimation();
}

void FDADragView::startAnimation()
{
    if (animating_)
        return;
    animating_ = true;
    rising_ = true;
    animation_.setCurrentProgress(0.0);
    animation_.startAnimation();
}

void FDADragView::stopAnimation()
{
    if (!animating_)
        return;
    // Cleared before the stop, so that an end notice arriving from it does not start the next half
    // period.
    animating_ = false;
    animation_.stopAnimation();
    animation_.setCurrentProgress(0.0);
    update();
}

void FDADragView::animationDidEnd(FrameAnimation&)
{
    if (!animating_)
        return;
    // Back and forth for as long as it runs.
    rising_ = !rising_;
    animation_.setCurrentProgress(0.0);
    animation_.startAnimation();
}

QRectF FDADragView::iconFrame() const
{
    double bob = 0.0, squash = 0.0;
    if (animating_) {
        // The way down runs the same curves backwards. In a view 84 high the resting icon spans 10
        // to 74; at t = 1 the bob is 5 and the squash 2, so it spans 6 to 68, its middle exactly 5
        // higher.
        const double t = rising_ ? animation_.currentProgress() : 1.0 - animation_.currentProgress();
        bob = kBob * t * t; // ease in
        squash = kSquash * timing(t, 0.75, 0.0, 0.95, 1.0);
    }
    const QPointF centre(std::round(width() / 2.0), std::round(height() / 2.0));
    const double height = kIconSide - squash;
    return QRectF(centre.x() - kIconSide / 2.0, centre.y() - kIconSide / 2.0 - bob + squash / 2.0, kIconSide, height);
}

void FDADragView::paintEvent(QPaintEvent*)
{
    // The drag's pixmap stands in for the icon, so the view stays empty meanwhile.
    if (dragging_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(iconFrame(), icon_);
}

void FDADragView::mousePressEvent(QMouseEvent* event)
{
    if (iconFrame().contains(event->position()))
        startDragging();
}

Qt::DropAction FDADragView::startDragging()
{
    stopAnimation();
    dragging_ = true;
    update();
    QMimeData* data = delegate_ ? delegate_->fdaDragViewWantsMimeDataForDragging(this) : nullptr;
    if (!data) {
        // Without data no drag runs, but the icon is restored and the delegate still hears of a
        // failure.
        stopDragging(Qt::IgnoreAction);
        return Qt::IgnoreAction;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(icon_).scaled(int(kIconSide), int(kIconSide), Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation));
    drag->setHotSpot(QPoint(int(kIconSide / 2), int(kIconSide / 2)));
    // Blocks until the drop or its cancelling.
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    stopDragging(action);
    return action;
}

// The animation restarts before the delegate is told, so that a delegate that finds access granted
// can stop it again.
void FDADragView::stopDragging(Qt::DropAction action)
{
    if (dragging_) {
        dragging_ = false;
        update();
        startAnimation();
    }
    if (delegate_)
        delegate_->fdaDragViewDidCompleteDragging(this, action == Qt::CopyAction);
}

} // namespace qv
