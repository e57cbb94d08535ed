/*
 * Paints two overlay widgets that let mouse events through and start hidden. The first builds its
 * picture from a stored icon, message and dash phase: an endless animation moves the phase, a new
 * phase asks for a repaint, and the paint computes the frame and then the layout inside it. The
 * second fills one path that may have a hole. Setters store and schedule a repaint, so several
 * changes before the event loop turns can share one paint.
 */
#include "window/DropAreaViews.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

#include "platform/layers/TextDrawing.h"
#include "uikit/render/Image.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"

namespace qv::window {

namespace {

double roundAway(double value)
{
    return std::round(value); // std::round rounds halves away from zero
}

// Measuring and drawing both take the font from here, so the measured box fits the drawn text.
QFont messageFont(const DropAreaMarchingAntsViewStyles& styles)
{
    return styles.text()->effectiveFont().value_or(QFont());
}

} // namespace

DropAreaMarchingAntsView::DropAreaMarchingAntsView(std::shared_ptr<const DropAreaMarchingAntsViewStyles> styles,
                                                   QWidget* parent)
    : QWidget(parent), styles_(std::move(styles)), ants_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("DropAreaMarchingAntsView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ants_->setStartValue(0.0);
    // One dash plus one gap is a full period, so the jump from the end back to 0 can't be seen:
    // with 6 and 4, phase 10 looks like phase 0.
    ants_->setEndValue(styles_->frameStrokeDashLength() + styles_->frameStrokeGapLength());
    // Seconds to whole milliseconds, at least 1 even when the period rounds to 0.
    ants_->setDuration(std::max(1, int(std::lround(styles_->marchingAntsAnimationPeriod() * 1000))));
    ants_->setLoopCount(-1);
    connect(ants_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setDashPhase(value.toDouble()); });
    // An explicit hide keeps the view hidden when its parent is shown.
    hide();
}

DropAreaMarchingAntsView::~DropAreaMarchingAntsView()
{
    // The animation is a child, deleted after this class's members, so it is stopped while they
    // still exist.
    ants_->stop();
}

void DropAreaMarchingAntsView::setIcon(ImageRef icon, double iconCenterVertOffset, const QString& message)
{
    icon_ = std::move(icon);
    iconCenterVertOffset_ = iconCenterVertOffset;
    message_ = message;
    update();
}

void DropAreaMarchingAntsView::startMarchingAnts()
{
    ants_->start();
}

void DropAreaMarchingAntsView::stopMarchingAnts()
{
    ants_->stop();
}

bool DropAreaMarchingAntsView::isMarching() const
{
    return ants_->state() == QAbstractAnimation::Running;
}

void DropAreaMarchingAntsView::setDashPhase(double phase)
{
    dashPhase_ = phase;
    update();
}

QRectF DropAreaMarchingAntsView::antsFrame() const
{
    const double p = styles_->framePadding();
    // A padding of 20 in a width of 30 gives 0, not -10.
    return QRectF(p, p, std::max(0.0, width() - 2 * p), std::max(0.0, height() - 2 * p));
}

QSizeF DropAreaMarchingAntsView::messageSize() const
{
    if (message_.isEmpty())
        return {};
    const QFontMetricsF metrics(messageFont(*styles_));
    return QSizeF(std::ceil(metrics.horizontalAdvance(message_)), std::ceil(metrics.height()));
}

DropAreaMarchingAntsView::IconAndMessageLayout
DropAreaMarchingAntsView::performMessageAndIconLayoutInBounds(const QRectF& bounds) const
{
    const double fx = bounds.x(), fy = bounds.y(), fw = bounds.width(), fh = bounds.height();
    const QSizeF message = messageSize();
    QSizeF icon = icon_ ? icon_->size() : QSizeF();
    const bool both = !message.isEmpty() && !icon.isEmpty();
    const double margin = styles_->iconBottomMargin();
    const double needed = message.height() + icon.height() + (both ? margin : 0.0);
    IconAndMessageLayout layout;
    // Stacked, with icon, margin and message centred as one block. Frame height 200, icon 64,
    // margin 8 and message 16 need 88: the icon starts at 56 and the message at 128.
    if (fh >= needed) {
        layout.icon = QRectF(fx + roundAway((fw - icon.width()) / 2), fy + roundAway((fh - needed) / 2), icon.width(),
                             icon.height());
        layout.message = QRectF(fx + roundAway((fw - message.width()) / 2),
                                fy + roundAway((fh + needed) / 2 - message.height()), message.width(),
                                message.height());
        return layout;
    }
    // Side by side; an icon too tall for the frame shrinks with its offset.
    double offset = iconCenterVertOffset_;
    const double available = fh - 2 * margin;
    // Height 60 with margin 8 leaves 44. An icon of 80 with offset 8 takes 88, so both are halved
    // to 40 and 4, and the icon starts at (60 - 40 - 4) / 2 = 8.
    if (icon.height() + std::abs(offset) > available) {
        const double scale = std::max(0.0, available) / (icon.height() + std::abs(offset));
        icon *= scale;
        offset *= scale;
    }
    const double rowWidth = both ? message.width() + icon.width() + styles_->iconRightMargin()
                                 : (icon.isEmpty() ? message.width() : icon.width());
    // A positive offset lifts the icon's centre by half its value above the middle.
    layout.icon = QRectF(fx + roundAway((fw - rowWidth) / 2), fy + roundAway((fh - icon.height() - offset) / 2),
                         icon.width(), icon.height());
    const double messageX = icon.isEmpty() ? layout.icon.x() : layout.icon.x() + icon.width() + styles_->iconRightMargin();
    layout.message = QRectF(messageX, fy + roundAway((fh - message.height()) / 2), message.width(), message.height());
    return layout;
}

void DropAreaMarchingAntsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), styles_->backgroundColor());
    const QRectF frame = antsFrame();
    QPen pen(styles_->frameStrokeColor(), styles_->frameStrokeWidth());
    // Other caps would lengthen the dashes into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Qt measures dashes in pen widths.
    const double width = std::max(0.001, styles_->frameStrokeWidth());
    pen.setDashPattern({styles_->frameStrokeDashLength() / width, styles_->frameStrokeGapLength() / width});
    pen.setDashOffset(dashPhase_ / width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, styles_->frameCornerRadius(), styles_->frameCornerRadius());

    const IconAndMessageLayout layout = performMessageAndIconLayoutInBounds(frame);
    if (icon_ && !layout.icon.isEmpty())
        icon_->draw(painter, layout.icon);
    if (!message_.isEmpty()) {
        painter.setFont(messageFont(*styles_));
        painter.setPen(styles_->text()->color().isValid() ? styles_->text()->color() : styles_->frameStrokeColor());
        painter.drawText(layout.message, Qt::AlignLeft | Qt::AlignTop, message_);
    }
}

DropAreaSpotlightView::DropAreaSpotlightView(std::shared_ptr<const DropAreaSpotlightViewStyles> styles, QWidget* parent)
    : QWidget(parent), styles_(std::move(styles))
{
    setObjectName(QStringLiteral("DropAreaSpotlightView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void DropAreaSpotlightView::setSpotlightFrame(const QRectF& frame)
{
    spotlightFrame_ = frame;
    update();
}

QPainterPath DropAreaSpotlightView::veilPath() const
{
    QPainterPath path;
    // The hole lies inside both rectangles, so the odd-even rule leaves it unfilled.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(rect()));
    if (spotlightFrame_ != QRectF())
        path.addRect(spotlightFrame_);
    return path;
}

void DropAreaSpotlightView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillPath(veilPath(), styles_->backgroundColor());
}

} // namespace qv::window
