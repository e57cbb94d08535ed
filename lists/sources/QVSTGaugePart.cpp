/*
 * Draws a source's capacity bar with a line of text under it and answers tool-tip requests over
 * it. The setters store figures and request a redraw; draw then works out the bar widths and fill
 * colour and takes the texts from calculateTextLine. Used and free space are held both as bytes
 * and as formatters tied to the capacity's unit, and drawing relies on the formatters. Hovering
 * only flips a flag that adds the used text, while tool tips come from an event filter that sits
 * on the host's view between connecting and disconnecting.
 */
#include "lists/sources/QVSTGaugePart.h"

#include "platform/core/Locale.h"
#include "platform/core/LocalizedText.h"
#include "platform/layers/Drawing.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/GradientStyles.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace qv {

namespace {

// Answers the host view's tool-tip question over the gauge's layer.
class GaugeToolTipFilter : public QObject {
public:
    GaugeToolTipFilter(QVSTGaugePart& gauge, IXHostProtocol& host) : gauge_(gauge), host_(host) {}

    // Returns true only when a tip was shown; otherwise the event goes on to the view and its
    // other filters.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || watched != host_.view() || gauge_.layer()->isHidden())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        Layer* layer = gauge_.layer().get();
        // The event's position is in the view, so it is brought into the layer's coordinates
        // before it is compared with the layer's bounds.
        const QPointF point = host_.coordinateTransformer().viewPointFromRootPoint(help->pos(), layer, true);
        const QRectF bounds = layer->bounds();
        const QString text = gauge_.toolTipText();
        if (!bounds.contains(point) || text.isEmpty())
            return false;
        const QRectF rect = host_.coordinateTransformer().rootRectFromViewRect(bounds, layer, true);
        // Qt hides the tip once the pointer leaves this rectangle, which must be in the view's
        // coordinates, hence the conversion back. Rounding outward keeps partly covered edge
        // pixels inside.
        QToolTip::showText(help->globalPos(), text, host_.view(), rect.toAlignedRect());
        return true;
    }

private:
    // Plain references: the gauge owns the filter, and the host has to stay alive until
    // disconnectFromIxHost or a change of host drops it.
    QVSTGaugePart& gauge_;
    IXHostProtocol& host_;
};

} // namespace

QVSTGaugePart::QVSTGaugePart(QVSTItemStatePartContext* context)
    : QVSTDrawnPart(context, "gauge")
    , hoverableArea_(true, true)
{
    hoverableArea_.setDelegate(this);
    hoverableArea_.addToSuperlayer(*layer());
}

QVSTGaugePart::~QVSTGaugePart()
{
    hoverableArea_.setDelegate(nullptr);
}

void QVSTGaugePart::connectToIxHost(IXHostProtocol& host)
{
    hoverableArea_.connectToIxHost(host);
    // Connecting again to the same host keeps the filter. A different host first takes it off the
    // old view, then gets a new one bound to itself.
    if (host_ != &host) {
        if (host_ && host_->view() && toolTips_)
            host_->view()->removeEventFilter(toolTips_.get());
        host_ = &host;
        toolTips_ = std::make_unique<GaugeToolTipFilter>(*this, host);
        if (host.view())
            host.view()->installEventFilter(toolTips_.get());
    }
}

void QVSTGaugePart::disconnectFromIxHost(IXHostProtocol& host)
{
    hoverableArea_.disconnectFromIxHost(host);
    // A host other than the current one loses the hover area's connection but doesn't affect the
    // filter.
    if (host_ == &host) {
        if (host.view() && toolTips_)
            host.view()->removeEventFilter(toolTips_.get());
        toolTips_.reset();
        host_ = nullptr;
    }
}

void QVSTGaugePart::setFrame(const QRectF& frame)
{
    // The hover area lives inside the gauge's layer, so it starts at zero: a frame at x 310 that
    // is 168 wide gives an area from 0 to 168.
    hoverableArea_.setFrame(QRectF(QPointF(0, 0), frame.size()));
    QVSTDrawnPart::setFrame(frame);
}

void QVSTGaugePart::setHidden(bool hidden)
{
    QVSTDrawnPart::setHidden(hidden);
    hoverableArea_.setDisabled(hidden);
}

void QVSTGaugePart::setCapacityBytes(uint64_t bytes)
{
    if (bytes == capacityBytes_)
        return;
    // The used and free formatters aren't rebuilt here. They keep the unit of the earlier capacity
    // until their own setters run, so those belong after this call.
    capacityBytes_ = bytes;
    setNeedsDisplay();
}

void QVSTGaugePart::setReservedBytes(uint64_t bytes)
{
    if (bytes == reservedBytes_)
        return;
    reservedBytes_ = bytes;
    setNeedsDisplay();
}

void QVSTGaugePart::setOverflow(bool overflow)
{
    if (overflow == overflow_)
        return;
    overflow_ = overflow;
    setNeedsDisplay();
}

void QVSTGaugePart::setFreeIsAvailable(bool available)
{
    if (available == freeIsAvailable_)
        return;
    freeIsAvailable_ = available;
    setNeedsDisplay();
}

// The capacity is formatted first to find the unit, which is then imposed on the figure: beside a
// 2 TB capacity, 500 GB is expressed in TB. The result always holds a value.
std::optional<SizeFormatter> QVSTGaugePart::formatInCapacityUnits(uint64_t bytes) const
{
    const uint32_t base = sizeMathBase();
    const SizeFormatter capacity = SizeFormatter::formatSize(capacityBytes_, base);
    return SizeFormatter::formatSize(bytes, capacity.units(), capacity.sizeInUnits(), base);
}

void QVSTGaugePart::setUsedBytes(uint64_t bytes)
{
    auto formatter = formatInCapacityUnits(bytes);
    // If the new figure formats alike, the old bytes stay too, so usedBytes() can differ slightly
    // from the last value passed in. The first call always stores, even for zero.
    if (usedBytesFormatter_ && usedBytesFormatter_->isEqualToSizeFormatter(*formatter))
        return;
    usedBytes_ = bytes;
    usedBytesFormatter_ = formatter;
    setNeedsDisplay();
}

void QVSTGaugePart::setFreeBytes(uint64_t bytes)
{
    auto formatter = formatInCapacityUnits(bytes);
    // The same rule as for the used figure: freeBytes() keeps the value behind the text on
    // display.
    if (freeBytesFormatter_ && freeBytesFormatter_->isEqualToSizeFormatter(*formatter))
        return;
    freeBytes_ = bytes;
    freeBytesFormatter_ = formatter;
    setNeedsDisplay();
}

// Reserved space counts as filled: 300 used and 50 reserved of 500 give 0.7. The sum is capped at
// the capacity, so 480 and 50 give 1, and overflow gives 1 whatever the figures. An unknown
// capacity gives 0 and avoids dividing by zero.
double QVSTGaugePart::fullnessRatio() const
{
    if (capacityBytes_ == 0)
        return 0;
    const uint64_t used = usedBytesFormatter_ ? usedBytesFormatter_->sizeInBytes() : 0;
    const uint64_t full = overflow_ ? capacityBytes_ : std::min(used + reservedBytes_, capacityBytes_);
    return double(full) / double(capacityBytes_);
}

QColor QVSTGaugePart::fillColor() const
{
    if (!partStyles())
        return {};
    const QVSTTableViewStyles& s = *partStyles();
    const double r = fullnessRatio();
    // Above the threshold the hue falls in a straight line from the maximum at half full to the
    // minimum at full. With 0.3 and 0, a ratio of 0.75 gives 0.3 - 2 * 0.25 * 0.3 = 0.15. Up to
    // the threshold it is constant.
    const double hue = r > s.gaugeGrooveColoredLightEffectThreshold()
        ? s.gaugeFillHueMax() - 2 * (r - 0.5) * (s.gaugeFillHueMax() - s.gaugeFillHueMin())
        : s.gaugeFillHueConstant();
    // A threshold below one half would push the hue past its maximum, and fromHsvF accepts only 0
    // to 1.
    return QColor::fromHsvF(float(std::clamp(hue, 0.0, 1.0)), 1.0f, 1.0f, 1.0f);
}

QString QVSTGaugePart::figureText(const char* key, const std::string& figure, double units)
{
    // The noun agrees with the figure's number ("1 GB", "2 GB"), chosen before
    // the figure goes in so that nothing in the figure is read as a group.
    const std::string format = stringWithPluralFormat(SourcePageText(key).toStdString(), {units});
    return QString::fromStdString(insertIntoFormat(format, figure));
}

QString QVSTGaugePart::toolTipText() const
{
    // The empty text also keeps the event filter from showing a tip.
    if (capacityBytes_ == 0 || reservedBytes_ == 0)
        return {};
    const SizeFormatter reserved = SizeFormatter::formatSize(reservedBytes_, sizeMathBase());
    return figureText("Source_Size_Reserved", reserved.fullString(), reserved.sizeInUnits());
}

QString QVSTGaugePart::usedText() const
{
    const uint64_t used = usedBytesFormatter_ ? usedBytesFormatter_->sizeInBytes() : 0;
    // A figure not yet set counts as zero, so past this check the formatter is known to exist and
    // can be dereferenced.
    if (used == 0)
        return SourcePageText("Source_Size_Empty");
    return figureText("Source_Size_Used", usedBytesFormatter_->fullString(), usedBytesFormatter_->sizeInUnits());
}

QString QVSTGaugePart::freeText(bool withWord) const
{
    // Tested before overflow, so a missing or zero free figure reads as full even with the
    // overflow flag set.
    if (!freeBytesFormatter_ || freeBytesFormatter_->sizeInUnits() == 0)
        return SourcePageText("Source_Size_Full");
    if (overflow_)
        return SourcePageText("Source_Size_Overflow");
    const QString figure = QString::fromStdString(freeBytesFormatter_->fullString());
    // Dropping the word affects only a plain figure; the full and overflow texts above come back
    // unchanged.
    if (!withWord)
        return figure;
    return figureText(freeIsAvailable_ ? "Source_Size_Available" : "Source_Size_Free", figure.toStdString(),
                      freeBytesFormatter_->sizeInUnits());
}

QVSTGaugePart::TextLine QVSTGaugePart::calculateTextLine(const QVSTTableViewStyles& s) const
{
    TextLine line;
    const double w = layer()->bounds().width();
    const auto numberStyle = s.gaugeNumber();
    // A single digit stands for the line height, which keeps the line in place whatever the
    // figures.
    const double h = StyledTextSize(QStringLiteral("0"), numberStyle.get()).height();
    const double y = s.rowHeight() - h - s.textBottomPadding();
    // The colour goes onto a copy, as the description style belongs to the table's styles and is
    // used elsewhere.
    auto freeStyle = s.description()->copyAs<TextStyles>();
    if (fullnessRatio() >= s.gaugeGrooveColoredLightEffectThreshold())
        freeStyle->setColor(fillColor());
    line.free = StyledText(freeText(), freeStyle.get());
    line.freeWidth = textSize(line.free).width();
    if (hovered_) {
        line.used = StyledText(usedText(), numberStyle.get());
        line.usedRect = QRectF(0, y, w, h);
        const double usedWidth = textSize(line.used).width();
        const double gap = QFontMetricsF(line.free.attributes.font).horizontalAdvance(QLatin1Char(' '));
        // In a width of 150, used 80, gap 4 and free 90 make 174, so the word goes; a bare figure
        // of 50 makes 134 and fits. In a width of 120 it still doesn't, and the second check
        // removes the free text.
        if (usedWidth + gap + line.freeWidth > w) {
            line.free.text = freeText(false);
            line.freeWidth = textSize(line.free).width();
        }
        if (usedWidth + gap + line.freeWidth > w) {
            line.free.text.clear();
            line.freeWidth = 0.0;
        }
    }
    // Computed last because the width may have shrunk above: 150 - 50 puts the bare figure at 100.
    line.freeOrigin = QPointF(w - line.freeWidth, y);
    return line;
}

void QVSTGaugePart::draw(QPainter& painter, const QVSTTableViewStyles& s)
{
    // The bar widths below divide by the capacity, so this check has to stay ahead of them.
    if (capacityBytes_ == 0)
        return;
    const double w = layer()->bounds().width();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF groove(0, s.gaugeTopPadding(), w, s.gaugeHeight());
    const double radius = s.gaugeGrooveCornerRadius();
    s.gaugeGrooveGradient()->fillPath(painter, roundedRectPath(groove, radius, radius));

    const QColor fill = fillColor();
    const double border = s.gaugeGrooveBorderWidth();
    const QRectF inner = groove.adjusted(border, border, -border, -border);
    const uint64_t used = usedBytesFormatter_ ? usedBytesFormatter_->sizeInBytes() : 0;
    // The clip applies to the two fills only; the restore below lifts it before the text, which
    // lies outside the groove.
    painter.save();
    // The inner corner shrinks with the border, 4 - 1 = 3, and stays at zero when the border is
    // wider than the radius.
    const double innerRadius = std::max(0.0, radius - border);
    painter.setClipPath(roundedRectPath(inner, innerRadius, innerRadius));
    // With 300 of 500 used and an inner width of 200, the fill is 120 wide.
    const double u = RowRound(double(used) / double(capacityBytes_) * inner.width());
    auto fillBar = [&](const QRectF& rect, const QColor& base) {
        GradientStyles gradient;
        gradient.calculateFromBaseColor(base, s.gaugeFillBlackAlphaMax(), s.gaugeFillBlackAlphaMin());
        gradient.setAngle(-90);
        gradient.fillRect(painter, rect);
    };
    if (u > 0)
        fillBar(QRectF(inner.x(), inner.y(), u, inner.height()), fill);
    // The reserve starts where the used fill ends: 50 of 500 adds 20, from 120 to 140. The sum
    // isn't capped here; 480 used and 50 reserved reach 212, and the clip cuts off the last 12.
    const double v = RowRound(double(reservedBytes_) / double(capacityBytes_) * inner.width());
    if (v > 0)
        fillBar(QRectF(inner.x() + u, inner.y(), v, inner.height()), s.gaugeFillReserved());
    painter.restore();

    const TextLine line = calculateTextLine(s);
    const auto shadow = s.textShadow();
    if (!line.used.isEmpty())
        DrawRowText(painter, line.usedRect, line.used, shadow.get(), false);
    if (!line.free.isEmpty())
        DrawRowTextAt(painter, line.freeOrigin, line.free, shadow.get());
}

void QVSTGaugePart::clickableAreaDidHover(IXClickableArea& area)
{
    // Reports that don't change the state cause no redraw.
    if (&area != &hoverableArea_ || area.isHovered() == hovered_)
        return;
    hovered_ = area.isHovered();
    setNeedsDisplay();
}

} // namespace qv
