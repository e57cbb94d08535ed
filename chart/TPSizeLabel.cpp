#include "chart/TPSizeLabel.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "chart/ChartTuning.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/SizeFormatter.h"
#include "sources/GetVolumeSizeSourceVisitor.h"
#include "sources/Source.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/styles/ColorFromRGBA.h"
#include "uikit/styles/TextStyles.h"

namespace qv {

namespace {

// The size the text takes unwrapped, each line on its own.
QSizeF ownSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(), Qt::AlignHCenter, text).size();
}

uint16_t mathBaseOfTree(const Item* item)
{
    const DirectoryItem* top = item->topmostDirectory();
    const auto* source = top ? dynamic_cast<const Source*>(top->parentSource()) : nullptr;
    return source ? source->sizeMathBase() : 0;
}

} // namespace

void TPSizeLabel::reset()
{
    itemSize_ = 0;
    mathBase_ = 0;
    alpha_ = 1.0;
    itemColor_ = QColor();
    text_.clear();
}

void TPSizeLabel::rebuildForItem(const Item* item)
{
    if (!item) {
        reset();
        return;
    }
    GetVolumeSizeSourceVisitor visitor;
    visitor.visitItem(item);
    itemSize_ = visitor.sizeInBytes();
    mathBase_ = mathBaseOfTree(item);
    text_ = sizeStringForItemSize(itemSize_);
    if (item->topmostDirectory() == item)
        itemColor_ = SkinSizeLabelText ? SkinSizeLabelText->color() : QColor(Qt::white);
    else
        itemColor_ = ColorFromRGBA(item->color());
}

QString TPSizeLabel::sizeStringForItemSize(uint64_t bytes) const
{
    return QString::fromStdString(SizeFormatter::formatSize(bytes, mathBase_).fullStringWithUnitsSeparator("\n"));
}

bool TPSizeLabel::willRebuildForChangeInSize(uint64_t bytes, bool isIncrement) const
{
    if (text_.isEmpty())
        return true;
    const uint64_t changed = isIncrement ? itemSize_ + bytes : (bytes > itemSize_ ? 0 : itemSize_ - bytes);
    return sizeStringForItemSize(changed) != text_;
}

QFont TPSizeLabel::fittedFont(double radius, double scaleFactor) const
{
    const TextStyles* style = SkinSizeLabelText.get();
    const QFont base = style && style->font() ? *style->font() : QFont();
    const double styleSize = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize();
    // Fitted for the widest usual value, so the label keeps its size while the
    // value changes; a label longer than that is fitted for itself.
    QString sample = QString::fromLatin1(itemSize_ != 0 ? sampleText : zeroSampleText);
    if (text_.size() > sample.size())
        sample = text_;
    // Qt's text layout breaks lines at line separators, not at newlines.
    QString lines = sample;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const double width = 2.0 * radius;
    constexpr double unwrapped = 1e7;
    QFont font = base;
    for (int size = std::max(1, int(std::round(styleSize * scaleFactor)));; --size) {
        font.setPixelSize(size);
        // Measured without wrapping: the label is drawn line by line as it
        // is, so a line wrapped to fit here would overflow the disc there.
        const TextAttributes attributes{font, QColor(Qt::white)};
        if (textMeter_.measureMultilineText(lines, attributes, unwrapped).width() < width - ChartTuning::sizeLabelInset
            || size <= 1)
            break;
    }
    return font;
}

void TPSizeLabel::drawInRingWithRadius(QPainter& painter, double radius, double scaleFactor) const
{
    if (text_.isEmpty())
        return;
    const QFont font = fittedFont(radius, scaleFactor);
    QColor color = itemColor_.isValid() ? itemColor_ : QColor(Qt::white);
    color.setAlphaF(float(color.alphaF() * std::clamp(alpha_, 0.0, 1.0)));
    const QSizeF size = ownSize(text_, font);
    // One point below the middle, the rounding taken in the chart's y-up
    // space: y-up bottom edge round(-h/2) - 1.
    const double bottomUp = std::round(-size.height() / 2.0) - 1.0;
    const QRectF rect(-size.width() / 2.0, -(bottomUp + size.height()), size.width(), size.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, text_);
    painter.restore();
}

} // namespace qv
