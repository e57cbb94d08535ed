/*
 * Measures and paints one string with a text style, wrapped to the widget's width. Setting the
 * styles or the string drops the kept height, and calculateTextHeight measures again when it is
 * next asked. Measuring and painting both start from styledText, so they work with the same font.
 */
#include "uikit/controls/SimpleTextView.h"

#include "platform/layers/TextDrawing.h"
#include "uikit/styles/TextStyles.h"

#include <QPainter>

namespace qv {

namespace {

AttributedText styledText(const TextStyles& styles, const QString& string, bool smooth)
{
    AttributedText text = styles.attributes().attributedText(string);
    if (!smooth) {
        text.attributes.font.setStyleStrategy(QFont::NoSubpixelAntialias);
    }
    return text;
}

Qt::Alignment horizontalAlignment(const TextStyles& styles)
{
    // Only the horizontal bits pass, because paintEvent adds AlignTop itself. Text without a
    // paragraph style goes to the left.
    const auto paragraph = styles.paragraphStyle();
    return paragraph ? (paragraph->alignment & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
}

} // namespace

SimpleTextView::SimpleTextView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void SimpleTextView::forgetMeasurement()
{
    textHeight_.reset();
    update();
}

void SimpleTextView::setStyles(std::shared_ptr<const TextStyles> styles)
{
    styles_ = std::move(styles);
    forgetMeasurement();
}

void SimpleTextView::setStringValue(const QString& string)
{
    stringValue_ = string;
    forgetMeasurement();
}

void SimpleTextView::setShouldSmoothFonts(bool smooth)
{
    if (shouldSmoothFonts_ != smooth) {
        shouldSmoothFonts_ = smooth;
        update();
    }
}

double SimpleTextView::measureWrappedHeight(double width) const
{
    return wrappedTextSize(styledText(*styles_, stringValue_, shouldSmoothFonts_), width).height();
}

double SimpleTextView::calculateTextHeight()
{
    // measureWrappedHeight dereferences styles_, so this check has to come before it.
    if (!styles_ || stringValue_.isEmpty()) {
        return 0;
    }
    if (!textHeight_) {
        textHeight_ = measureWrappedHeight(width());
    }
    return *textHeight_;
}

QSizeF SimpleTextView::calculateSingleLineTextSize() const
{
    if (!styles_ || stringValue_.isEmpty()) {
        return QSizeF();
    }
    return textSize(styledText(*styles_, stringValue_, shouldSmoothFonts_));
}

void SimpleTextView::paintEvent(QPaintEvent*)
{
    if (!styles_ || stringValue_.isEmpty()) {
        return;
    }
    const AttributedText text = styledText(*styles_, stringValue_, shouldSmoothFonts_);
    QPainter painter(this);
    QFont font = text.attributes.font;
    // Underline and strike-out are kept beside the font in the attributes, but QPainter reads them
    // from the font it is given, so they are copied over before setFont.
    font.setUnderline(text.attributes.underline);
    font.setStrikeOut(text.attributes.strikeOut);
    painter.setFont(font);
    painter.setPen(text.attributes.color);
    painter.drawText(rect(), int(Qt::TextWordWrap | Qt::AlignTop | horizontalAlignment(*styles_)), stringValue_);
}

} // namespace qv
