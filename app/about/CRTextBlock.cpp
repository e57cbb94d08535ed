/*
 * Wraps one text with Qt's text layout, colours its link ranges and finds the link under a point.
 * performLayout stores the width and styles, and relayout builds the lines from them;
 * setHotHyperlink flips a flag and runs relayout again with the same inputs. Link rectangles are
 * worked out from the current lines on request, so they follow the latest layout. Links are
 * identified by their address inside the block.
 */
#include "app/about/CRTextBlock.h"

#include <QPainter>
#include <QTextLine>

#include <algorithm>

namespace qv {

namespace {

QTextCharFormat formatOf(const TextStyleAttributes& attributes)
{
    QTextCharFormat format;
    const TextAttributes kit = attributes.textAttributes();
    format.setFont(kit.font);
    format.setForeground(kit.color);
    format.setFontUnderline(kit.underline);
    format.setFontStrikeOut(kit.strikeOut);
    return format;
}

} // namespace

// One hot flag per link. The flags are declared after the links, so the size is read from the
// member once it is filled.
CRTextBlock::CRTextBlock(QString text, std::vector<CRHyperlink> hyperlinks)
    : text_(std::move(text)), hyperlinks_(std::move(hyperlinks)), hot_(hyperlinks_.size(), false)
{
}

void CRTextBlock::performLayout(double width, const TextStyleAttributes& text,
                                std::shared_ptr<HyperlinkStyles> hyperlinkStyles)
{
    // The inputs are kept for later changes of a hot link. Hot flags are not reset, so a lit link
    // stays lit through a resize.
    hyperlinkStyles_ = std::move(hyperlinkStyles);
    base_ = text;
    width_ = width;
    relayout();
    laidOut_ = true;
}

void CRTextBlock::relayout()
{
    layout_.clearLayout();
    layout_.setText(text_);
    const TextAttributes kit = base_.textAttributes();
    layout_.setFont(kit.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Qt::Alignment alignment = Qt::AlignLeft;
    if (base_.paragraph)
        alignment = base_.paragraph->alignment;
    option.setAlignment(alignment);
    layout_.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    QTextLayout::FormatRange whole;
    whole.start = 0;
    whole.length = int(text_.size());
    whole.format = formatOf(base_);
    formats << whole;
    for (size_t i = 0; i < hyperlinks_.size(); ++i) {
        std::shared_ptr<TextStyles> style;
        if (hyperlinkStyles_)
            style = hot_[i] ? hyperlinkStyles_->hotText() : hyperlinkStyles_->normalText();
        // Without a link style the link keeps the look of the surrounding text.
        if (!style)
            continue;
        QTextLayout::FormatRange link;
        link.start = hyperlinks_[i].start;
        link.length = hyperlinks_[i].length;
        TextStyleAttributes attributes = style->attributes();
        // A link style may leave out the font; the link then takes the one of the text around it.
        if (!attributes.font)
            attributes.font = base_.font;
        link.format = formatOf(attributes);
        formats << link;
    }
    // Formats are set before the lines are made, because their fonts affect line breaks and
    // heights.
    layout_.setFormats(formats);
    layout_.beginLayout();
    double y = 0.0, used = 0.0;
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        // Padding can exceed a narrow view: a column of width 60 with padding 20 comes to 30 - 40
        // = -10, and the line width is held at 1.
        line.setLineWidth(std::max(1.0, width_));
        line.setPosition(QPointF(0.0, y));
        y += line.height();
        used = std::max(used, line.naturalTextWidth());
    }
    layout_.endLayout();
    // The width is that of the widest line, or 0 for an empty text; the height is the sum of the
    // line heights.
    size_ = QSizeF(text_.isEmpty() ? 0.0 : used, y);
}

void CRTextBlock::drawAtPoint(QPainter& painter, QPointF point) const
{
    if (laidOut_)
        layout_.draw(&painter, point);
}

std::vector<QRectF> CRTextBlock::rectsOf(const CRHyperlink& link) const
{
    std::vector<QRectF> rects;
    const int end = link.start + link.length;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        // A wrapped link gets one rectangle per line it touches. A link over characters 8 to 18,
        // on lines that break at 12, gives 8 to 12 and 12 to 18. A link of length 0 gives none.
        const int from = std::max(link.start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const double x1 = line.cursorToX(from), x2 = line.cursorToX(to);
        // In right-to-left text the end lies left of the start, so the two are put in order.
        rects.emplace_back(QPointF(std::min(x1, x2), line.y()), QPointF(std::max(x1, x2), line.y() + line.height()));
    }
    return rects;
}

const CRHyperlink* CRTextBlock::hyperlinkAtPoint(QPointF point) const
{
    if (!laidOut_)
        return nullptr;
    for (const CRHyperlink& link : hyperlinks_)
        for (const QRectF& rect : rectsOf(link))
            if (rect.contains(point))
                return &link;
    return nullptr;
}

void CRTextBlock::setHotHyperlink(const CRHyperlink* hyperlink, bool hot)
{
    // A null pointer or a link of another block changes no flag.
    for (size_t i = 0; i < hyperlinks_.size(); ++i)
        if (&hyperlinks_[i] == hyperlink)
            hot_[i] = hot;
    if (laidOut_)
        relayout();
}

} // namespace qv
