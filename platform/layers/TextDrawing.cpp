/*
 * Measures and draws text from one kind of layout, so a size reported here matches what is later
 * painted. Drawing in a rectangle first handles the shadow, then lays the text out whole and
 * checks whether it overflows. An overflowing text is either shortened and laid out again, faded
 * through an offscreen drawing, or left to run past the edge. The middle cut is worked out by
 * textElidedInMiddle, which in turn asks textOverflows about each candidate.
 */
#include "platform/layers/TextDrawing.h"

#include <QFontMetricsF>
#include <QTextCharFormat>

#include <cmath>
#include <memory>

namespace qv {

namespace {

QTextCharFormat formatOf(const TextAttributes& attributes)
{
    QTextCharFormat format;
    format.setForeground(attributes.color);
    format.setFontUnderline(attributes.underline);
    format.setFontStrikeOut(attributes.strikeOut);
    return format;
}

// A laid-out single line (or wrapped lines when width > 0).
struct Layout {
    // Held by pointer because a QTextLayout can be neither copied nor moved, and makeLayout
    // returns this struct by value.
    std::unique_ptr<QTextLayout> layout;
    QSizeF size;
};

Layout makeLayout(const AttributedText& text, double wrapWidth = -1.0)
{
    Layout result;
    result.layout = std::make_unique<QTextLayout>(text.text, text.attributes.font);
    QTextLayout& layout = *result.layout;
    QTextOption option;
    option.setWrapMode(wrapWidth > 0.0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // The whole-text format has to come first: where ranges overlap, the later one's properties
    // win, so the runs override it.
    formats.append({0, int(text.text.size()), formatOf(text.attributes)});
    formats.append(text.runs);
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0.0, width = 0.0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping the line is made practically endless; the natural width below then
        // gives the real extent of the text.
        line.setLineWidth(wrapWidth > 0.0 ? wrapWidth : 1e7);
        line.setPosition(QPointF(0.0, y));
        // Lines are stacked by ascent and descent alone, without the font's leading.
        y += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        // Only one line is taken here, even if the text contains a line separator.
        if (wrapWidth <= 0.0)
            break;
    }
    layout.endLayout();
    result.size = QSizeF(width, y);
    return result;
}

AttributedText truncatedWithEllipsis(const AttributedText& text, double width)
{
    const QFontMetricsF metrics(text.attributes.font);
    const QString elided = metrics.elidedText(text.text, Qt::ElideRight, width);
    AttributedText result = text;
    result.text = elided;
    // Counts the ellipsis too, so a run reaching past the cut also formats the ellipsis. With 8
    // units kept, a run at 5 of length 10 is shortened to 3, and one starting at 8 is dropped.
    const int kept = int(elided.size());
    result.runs.clear();
    for (auto run : text.runs) {
        if (run.start >= kept)
            continue;
        run.length = std::min(run.length, kept - run.start);
        result.runs.append(run);
    }
    return result;
}

// Rounding sets the limit at half a point: in a width of 100, a text of 100.4 fits and one of
// 100.5 overflows.
bool overflowsBy(double textWidth, double width)
{
    return std::round(textWidth - width) >= 1.0;
}

void drawPlain(QPainter& painter, const QRectF& rect, const AttributedText& text, const TextDrawOptions& options)
{
    AttributedText shown = text;
    Layout layout = makeLayout(shown);
    // Decided on the full text and not updated after shortening; the fade test below relies on it.
    const bool tooWide = overflowsBy(layout.size.width(), rect.width());
    if (tooWide && options.overflow == TextOverflow::Ellipsis) {
        shown = truncatedWithEllipsis(text, rect.width());
        layout = makeLayout(shown);
    } else if (tooWide && options.overflow == TextOverflow::MiddleEllipsis) {
        shown = textElidedInMiddle(text, rect.width());
        layout = makeLayout(shown);
    }
    double x = rect.x();
    // A text wider than the rectangle stays at the left edge, so that its start remains visible.
    if (options.centerHorizontally && layout.size.width() < rect.width())
        x += (rect.width() - layout.size.width()) / 2.0;
    const QPointF origin(x, rect.y() + (rect.height() - layout.size.height()) / 2.0);

    // With overflow None a text that is too wide is drawn here as well, unclipped past the right
    // edge.
    if (!tooWide || options.overflow != TextOverflow::Fade) {
        layout.layout->draw(&painter, origin);
        return;
    }
    // Clipped to the rectangle and faded out over the last points.
    OffscreenDrawing offscreen(painter, rect);
    if (offscreen.isEmpty())
        return;
    layout.layout->draw(&offscreen.painter(), origin);
    offscreen.maskWith([&](QPainter& mask) {
        // A rectangle narrower than the fade length fades over its whole width.
        const double fade = std::min(TextFadeLength, rect.width());
        // Left of its start the gradient stays opaque black: in a rectangle 100 wide the first 88
        // points are kept in full.
        QLinearGradient gradient(QPointF(rect.right() - fade, 0), QPointF(rect.right(), 0));
        gradient.setColorAt(0.0, Qt::black);
        gradient.setColorAt(1.0, Qt::transparent);
        mask.fillRect(rect, gradient);
    });
    offscreen.compositeInto(painter);
}

} // namespace

AttributedText AttributedText::withColor(const QColor& color) const
{
    AttributedText copy = *this;
    copy.attributes.color = color;
    // Only runs with a colour of their own need changing; the others take the new colour from the
    // whole.
    for (auto& run : copy.runs)
        if (run.format.hasProperty(QTextFormat::ForegroundBrush))
            run.format.setForeground(color);
    return copy;
}

QSizeF textSize(const AttributedText& text)
{
    // An empty text has no height either, not that of an empty line.
    if (text.isEmpty())
        return {0.0, 0.0};
    return makeLayout(text).size;
}

bool textOverflows(const AttributedText& text, double width)
{
    return !text.isEmpty() && overflowsBy(makeLayout(text).size.width(), width);
}

QSizeF wrappedTextSize(const AttributedText& text, double width)
{
    // A width of 0 or less would make makeLayout lay out a single unwrapped line, so it is caught
    // here.
    if (text.isEmpty() || width <= 0.0)
        return {0.0, 0.0};
    return makeLayout(text, width).size;
}

void drawText(QPainter& painter, const QRectF& rect, const AttributedText& text, const TextDrawOptions& options)
{
    if (text.isEmpty() || rect.width() <= 0.0 || rect.height() <= 0.0)
        return;
    if (options.shadow && options.shadow->isVisible()) {
        TextDrawOptions plain = options;
        plain.shadow.reset();
        const Shadow& shadow = *options.shadow;
        const AttributedText copy = text.withColor(shadow.color);
        // The rectangle is moved but keeps its size, so the shadow is cut and centred exactly like
        // the text drawn over it.
        drawPlain(painter, rect.translated(shadow.offset), copy, plain);
        drawPlain(painter, rect, text, plain);
        return;
    }
    drawPlain(painter, rect, text, options);
}

// Nothing is shortened or clipped here; callers that need the text to fit must check its width
// first.
void drawTextAt(QPainter& painter, const QPointF& point, const AttributedText& text, const std::optional<Shadow>& shadow)
{
    if (text.isEmpty())
        return;
    const Layout layout = makeLayout(text);
    if (shadow && shadow->isVisible())
        makeLayout(text.withColor(shadow->color)).layout->draw(&painter, point + shadow->offset);
    layout.layout->draw(&painter, point);
}

} // namespace qv
