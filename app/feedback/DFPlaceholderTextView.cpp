/*
 * A plain text editor that draws a hint over its empty viewport while it lacks the focus. Whether
 * the hint shows is worked out afresh at each paint, so the other methods only have to request a
 * repaint when the text, the hint or the focus changes.
 */
#include "app/feedback/DFPlaceholderTextView.h"

#include <QPainter>

#include "app/feedback/DFSharedStyles.h"

namespace qv {

DFPlaceholderTextView::DFPlaceholderTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The hint comes and goes only when the text turns empty or not.
        const bool empty = document()->isEmpty();
        // The first character typed needs a repaint to remove the hint; the second finds both
        // flags false and skips it.
        if (wasEmpty_ || empty)
            viewport()->update();
        wasEmpty_ = empty;
    });
}

void DFPlaceholderTextView::setPlaceholderText(const QString& text)
{
    placeholder_ = text;
    viewport()->update();
}

bool DFPlaceholderTextView::showsPlaceholder() const
{
    return document()->isEmpty() && !hasFocus() && !placeholder_.isEmpty();
}

void DFPlaceholderTextView::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!showsPlaceholder())
        return;
    // The editor is a scroll area, so its content is painted on the viewport, not on the widget
    // itself.
    QPainter painter(viewport());
    const DFSharedStyles* styles = DFSharedStylesShared();
    painter.setPen(styles ? styles->placeholderColor : QColor(128, 128, 145));
    painter.setFont(styles ? styles->placeholderFont : font());
    const double padding = document()->documentMargin();
    const QRectF area = QRectF(viewport()->rect()).adjusted(padding, padding, -padding, 0.0);
    painter.drawText(area, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), placeholder_);
}

void DFPlaceholderTextView::focusInEvent(QFocusEvent* event)
{
    viewport()->update();
    QPlainTextEdit::focusInEvent(event);
}

void DFPlaceholderTextView::focusOutEvent(QFocusEvent* event)
{
    viewport()->update();
    QPlainTextEdit::focusOutEvent(event);
}

} // namespace qv
