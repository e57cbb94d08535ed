/*
 * Shows wrapped text with links in it and tells a delegate which link was clicked. Setting the
 * string strips the brackets once and keeps plain text plus character ranges, and both painting
 * and hit testing work from those ranges. They share one cached text layout, rebuilt when the
 * widget's width differs from the width it was made for. Setting laidOutWidth_ to -1 drops that
 * cache, so code that changes the text or the font has to do this too, or the old lines stay on
 * screen.
 */
#include "app/feedback/DFLinkLabel.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>

#include <cmath>

#include "app/feedback/DFSharedStyles.h"
#include "platform/core/Assert.h"

namespace qv {

DFLinkLabel::DFLinkLabel(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on a plain hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

DFLinkLabel::DFLinkLabel(QLabel* label) : DFLinkLabel(label->parentWidget())
{
    setGeometry(label->geometry());
    setFont(label->font());
    setTextColor(label->palette().color(QPalette::WindowText));
    setStringValue(label->text());
    // replaceWidget hands the old layout item to the caller, hence the delete. Without a parent
    // layout, the geometry copied above keeps the label in place.
    if (QLayout* layout = label->parentWidget() ? label->parentWidget()->layout() : nullptr)
        delete layout->replaceWidget(label, this);
    label->hide();
    label->deleteLater();
    show();
}

void DFLinkLabel::setFont(const QFont& font)
{
    font_ = font;
    hasFont_ = true;
    laidOutWidth_ = -1.0;
    update();
}

void DFLinkLabel::setTextColor(const QColor& color)
{
    textColor_ = color;
    update();
}

QFont DFLinkLabel::effectiveFont() const
{
    // A QFont has no invalid state to test, unlike the colour below, so a flag records whether one
    // was set.
    if (hasFont_)
        return font_;
    const DFSharedStyles* styles = DFSharedStylesShared();
    return styles ? styles->linkLabelFont : QWidget::font();
}

QColor DFLinkLabel::effectiveTextColor() const
{
    if (textColor_.isValid())
        return textColor_;
    const DFSharedStyles* styles = DFSharedStylesShared();
    return styles ? styles->linkLabelTextColor : palette().color(QPalette::WindowText);
}

// Scans from bracket to bracket. "Get the [update] now" finds them at 8 and 15, stores the range
// {8, 6} and shows "Get the update now"; the scan resumes at 16.
void DFLinkLabel::setStringValue(const QString& value)
{
    text_.clear();
    linkRanges_.clear();
    qsizetype position = 0;
    while (!value.isNull() && position < value.size()) {
        const qsizetype open = value.indexOf(u'[', position);
        if (open < 0) {
            text_ += value.mid(position);
            break;
        }
        text_ += value.mid(position, open - position);
        const qsizetype close = value.indexOf(u']', open + 1);
        QV_ASSERT(close >= 0, "Link label error: open bracket unmatched with close bracket");
        // Where the assertion does not stop the program, the stray bracket is dropped and the rest
        // is kept as plain text.
        if (close < 0) {
            text_ += value.mid(open + 1);
            break;
        }
        const QString link = value.mid(open + 1, close - open - 1);
        // The start is the length of the text so far, so the range must be stored before the link
        // is appended.
        linkRanges_.push_back({int(text_.size()), int(link.size())});
        text_ += link;
        position = close + 1;
    }
    laidOutWidth_ = -1.0;
    updateGeometry();
    update();
}

void DFLinkLabel::relayout() const
{
    // At least 1, so the width can never equal the -1 that marks a dropped layout.
    const double width = std::max(1, this->width());
    if (width == laidOutWidth_)
        return;
    laidOutWidth_ = width;
    layout_.clearLayout();
    layout_.setText(text_);
    layout_.setFont(effectiveFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.beginLayout();
    double y = 0.0;
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0.0, y));
        y += line.height();
    }
    layout_.endLayout();
    laidOutHeight_ = y;
}

int DFLinkLabel::heightForWidth(int width) const
{
    QTextLayout measure(text_, effectiveFont());
    measure.beginLayout();
    double y = 0.0;
    for (QTextLine line = measure.createLine(); line.isValid(); line = measure.createLine()) {
        line.setLineWidth(std::max(1, width));
        y += line.height();
    }
    measure.endLayout();
    return int(std::ceil(y));
}

QSize DFLinkLabel::sizeHint() const
{
    // The floor of 200 keeps a label that is still narrow from asking for a tall, thin column.
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

std::vector<QRectF> DFLinkLabel::linkRects(int link) const
{
    std::vector<QRectF> rects;
    if (link < 0 || link >= linkCount())
        return rects;
    relayout();
    const Range range = linkRanges_[size_t(link)];
    const int end = range.start + range.length;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        // Clips the link to this line. A link over characters 8 to 14, with a line break at 11,
        // gives 8 to 11 here and 11 to 14 on the next line. An empty link gives no rectangle but
        // still keeps its number.
        const int from = std::max(range.start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const double x1 = line.cursorToX(from);
        const double x2 = line.cursorToX(to);
        // In right-to-left text the end lies left of the start, so the two are ordered first.
        rects.emplace_back(QPointF(std::min(x1, x2), line.y()), QPointF(std::max(x1, x2), line.y() + line.height()));
    }
    return rects;
}

int DFLinkLabel::hitTestLinkAtPoint(QPointF point) const
{
    for (int link = 0; link < linkCount(); ++link)
        for (const QRectF& rect : linkRects(link))
            if (rect.contains(point))
                return link;
    return NotFound;
}

void DFLinkLabel::paintEvent(QPaintEvent*)
{
    relayout();
    QPainter painter(this);
    const DFSharedStyles* styles = DFSharedStylesShared();
    QList<QTextLayout::FormatRange> formats;
    for (const Range& range : linkRanges_) {
        QTextLayout::FormatRange format;
        format.start = range.start;
        format.length = range.length;
        format.format.setForeground(styles ? styles->linkLabelLinkColor : palette().color(QPalette::Link));
        format.format.setFontUnderline(styles ? styles->linkUnderline : true);
        formats.append(format);
    }
    // The pen colours the text outside the links; each link's own format overrides it.
    painter.setPen(effectiveTextColor());
    layout_.draw(&painter, QPointF(0.0, 0.0), QList<QTextLayout::FormatRange>(formats));
}

void DFLinkLabel::resizeEvent(QResizeEvent*)
{
    laidOutWidth_ = -1.0;
    update();
}

void DFLinkLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (hitTestLinkAtPoint(event->position()) != NotFound)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void DFLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const int link = hitTestLinkAtPoint(event->position());
    if (link != NotFound && delegate_)
        delegate_->linkLabelDidClickLinkNo(this, link);
}

} // namespace qv
