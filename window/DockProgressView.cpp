/*
 * Paints the percentage overlay in coordinates centred on the image and combines it with an icon.
 * drawTile paints the icon and lays drawOverlay's image over it at the stored opacity, while
 * drawOverlay works from back to front: disc, halo, number, groove, arc. Diameters and font size
 * are fractions of the image width, so the drawing scales with the image. Setting a value draws
 * nothing; the caller redraws when told that it changed.
 */
#include "window/DockProgressView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "uikit/styles/DockProgressStyles.h"

namespace qv::window {

bool DockProgressView::setProgress(double progress)
{
    if (progress == progress_)
        return false;
    progress_ = progress;
    return true;
}

bool DockProgressView::setAlpha(double alpha)
{
    if (alpha == alpha_)
        return false;
    alpha_ = alpha;
    return true;
}

void DockProgressView::reset()
{
    progress_ = 0;
    alpha_ = 0;
    cache_ = QImage();
}

// 0.056 gives "06" and 1.0 gives "99", since the text has room for two digits. Infinite values and
// not-a-number give "00".
QString DockProgressView::progressText(double progress)
{
    long n = std::isfinite(progress) ? std::lround(progress * 100.0) : 0;
    n = n <= 0 ? 0 : (n >= 99 ? 99 : n);
    return QString::asprintf("%02ld", n);
}

// Needs styles_ to be set, which drawTile checks first. Each call repaints the whole image; the
// cache saves the allocation, not the drawing.
QImage DockProgressView::drawOverlay(int size)
{
    if (cache_.width() != size)
        cache_ = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    cache_.fill(Qt::transparent);
    const DockProgressStyles& styles = *styles_;
    const double w = size;
    QPainter painter(&cache_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(w / 2, w / 2);

    // The disc, which clips everything after it.
    const double d = styles.screenDiameterFactor() * w;
    const QRectF disc(-d / 2, -d / 2, d, d);
    QPainterPath clip;
    clip.addEllipse(disc);
    painter.setClipPath(clip);
    const auto gradient = theme_ && theme_->theme() == 1 ? styles.screenGradientDark() : styles.screenGradientLight();
    gradient->fillRect(painter, disc);

    // The halo: a radial gradient centred at the relative position (y up:
    // -1 is the bottom edge), stretched by the scale factor.
    painter.save();
    const QPointF scale = styles.screenHaloScaleFactor();
    painter.scale(scale.x(), scale.y());
    // Divided by the scale so that the scaled painter covers the disc again: 100 wide at scale 2
    // becomes 50, drawn as 100. The round gradient comes out as an ellipse when the two factors
    // differ.
    const QRectF haloRect(disc.x() / scale.x(), disc.y() / scale.y(), disc.width() / scale.x(),
                          disc.height() / scale.y());
    const QPointF position = styles.screenHaloPosition();
    // The painter's y runs down, hence the minus: -1 adds half the height.
    const QPointF centre(haloRect.center().x() + position.x() * haloRect.width() / 2,
                         haloRect.center().y() - position.y() * haloRect.height() / 2);
    // The radius reaches the farthest corner, as a relative-centre fill does.
    double radius = 0;
    for (const QPointF& corner : {haloRect.topLeft(), haloRect.topRight(), haloRect.bottomLeft(), haloRect.bottomRight()})
        radius = std::max(radius, std::hypot(corner.x() - centre.x(), corner.y() - centre.y()));
    QRadialGradient halo(centre, radius);
    halo.setColorAt(0.0, styles.screenHaloFromColor());
    halo.setColorAt(styles.screenHaloMidPosition(), styles.screenHaloMidColor());
    halo.setColorAt(styles.screenHaloToPosition(), styles.screenHaloToColor());
    halo.setColorAt(1.0, styles.screenHaloToColor());
    painter.fillRect(haloRect, halo);
    // Ends the halo's stretch so that number and ring keep their proportions.
    painter.restore();

    // The number: a box as wide as "88" centred on the middle.
    QFont font = styles.progressNumber()->effectiveFont().value_or(painter.font());
    // Qt rejects pixel sizes of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(styles.progressNumberFontFactor() * w))));
    painter.setFont(font);
    painter.setPen(styles.progressNumber()->color().isValid() ? styles.progressNumber()->color() : QColor(Qt::white));
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(QStringLiteral("88")), metrics.height());
    painter.drawText(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), Qt::AlignCenter,
                     progressText(progress_));

    // The groove, then the filled part of the ring from twelve o'clock
    // clockwise.
    const double ro = styles.progressOuterDiameterFactor() * w / 2;
    const double ri = styles.progressInnerDiameterFactor() * w / 2;
    QPainterPath groove;
    // Leaves the inner circle, which lies inside both ellipses, unfilled.
    groove.setFillRule(Qt::OddEvenFill);
    groove.addEllipse(QPointF(0, 0), ro, ro);
    groove.addEllipse(QPointF(0, 0), ri, ri);
    painter.fillPath(groove, styles.progressGrooveColor());
    // Qt counts angles anticlockwise, so the sweep is negative: 0.25 gives -90.
    const double sweep = -360.0 * std::clamp(std::isfinite(progress_) ? progress_ : 0.0, 0.0, 1.0);
    if (sweep != 0) {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(-ro, -ro, 2 * ro, 2 * ro), 90);
        arc.arcTo(QRectF(-ro, -ro, 2 * ro, 2 * ro), 90, sweep);
        // Back along the inner edge: for 0.25 the outer arc went from 90 to 0 and this one returns
        // from 0 to 90.
        arc.arcTo(QRectF(-ri, -ri, 2 * ri, 2 * ri), 90 + sweep, -sweep);
        arc.closeSubpath();
        styles.progressGradient()->fillPath(painter, arc);
    }
    painter.end();
    return cache_;
}

QImage DockProgressView::drawTile(const QIcon& icon, int size)
{
    QImage tile(size, size, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    if (!icon.isNull())
        icon.paint(&painter, QRect(0, 0, size, size));
    if (styles_) {
        // Set after the icon is painted, so only the overlay fades.
        painter.setOpacity(std::clamp(alpha_, 0.0, 1.0));
        painter.drawImage(QRect(0, 0, size, size), drawOverlay(size));
    }
    painter.end();
    return tile;
}

} // namespace qv::window
