/*
 * Shows running scans, deletions and scanned sizes in a source row. The scan part owns a layer
 * with a bar, a running label and a hover area, and hands each change straight to them. The
 * deletion and size parts keep plain values instead: their setters ask for a redraw when something
 * changed, and draw builds the text from what is stored. Styles come from the context and may be
 * missing, so the scan part checks for them before it uses them.
 */
#include "lists/sources/QVSTProgressParts.h"

#include "platform/layers/Transaction.h"
#include "sources/SourceTexts.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QPainter>

#include <algorithm>

namespace qv {


// ---- Scan progress ----------------------------------------------------------------

QVSTScanProgressPart::QVSTScanProgressPart(QVSTItemStatePartContext* context)
    : context_(context)
    , layer_(makeNamedLayer("scan progress"))
    , hoverableArea_(true, true)
{
    // Without a context or its styles the bar and the label stay unstyled here. setAdmin is the
    // one later place that gives the bar styles.
    if (const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr) {
        progressBar_.setStyles(s->progressBar());
        messageLabel_.setStyles(s->runningText());
    }
    progressBar_.addToSuperlayer(*layer_);
    messageLabel_.addToSuperlayer(*layer_);
    hoverableArea_.setDelegate(this);
    hoverableArea_.addToSuperlayer(*layer_);
}

QVSTScanProgressPart::~QVSTScanProgressPart()
{
    // The area was given a pointer to this part. Clearing it first means that no hover callback
    // can reach the part while its members are being destroyed.
    hoverableArea_.setDelegate(nullptr);
}

void QVSTScanProgressPart::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, layer_, true);
}

void QVSTScanProgressPart::removeFromSuperlayer()
{
    layer_->removeFromSuperlayer();
}

void QVSTScanProgressPart::connectToIxHost(IXHostProtocol& host)
{
    hoverableArea_.connectToIxHost(host);
}

void QVSTScanProgressPart::disconnectFromIxHost(IXHostProtocol& host)
{
    hoverableArea_.disconnectFromIxHost(host);
}

void QVSTScanProgressPart::setFrame(const QRectF& frame)
{
    layer_->setFrame(frame);
    frame_ = frame;
    // Read back after the frame is set, because the children are placed in the layer's own
    // coordinates and not in those of the row.
    const QRectF b = layer_->bounds();
    if (const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr) {
        progressBar_.setFrame({b.x(), s->progressBarTopPadding(), b.width(), s->progressBarHeight()});
        // Measured on a fixed digit, so the line keeps its height when the message is empty. With
        // a top padding of 6, a bar of 8 and a gap of 3, the message starts at y 17.
        const double lineHeight = StyledTextSize(QStringLiteral("0"), s->progressMessage().get()).height();
        messageLabel_.setFrame({b.x(), s->progressBarTopPadding() + s->progressBarHeight() + s->progressMessageTopPadding(),
                                b.width(), lineHeight});
    }
    hoverableArea_.setFrame(b);
}

void QVSTScanProgressPart::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    layer_->setHidden(hidden);
    // A hidden part must not react to the pointer, so the hover area is switched together with the
    // layer.
    hoverableArea_.setDisabled(hidden);
}

void QVSTScanProgressPart::setProgress(double progress)
{
    // A progress of -1 leaves the bar at 0 and indeterminate, while 0.4 sets 0.4 and ends that
    // state. setWaiting writes the same flag, so the later of the two calls decides.
    progressBar_.setDoubleValue(std::max(progress, 0.0));
    progressBar_.setIndeterminate(progress < 0, false);
}

void QVSTScanProgressPart::setWaiting(bool waiting)
{
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    progressBar_.setIndeterminate(waiting, false);
    updateMessage();
}

void QVSTScanProgressPart::setActiveMessage(const QString& message)
{
    activeMessage_ = message;
    updateMessage();
}

void QVSTScanProgressPart::setWaitingMessage(const QString& message)
{
    waitingMessage_ = message;
    updateMessage();
}

void QVSTScanProgressPart::setAdmin(bool admin)
{
    if (admin == admin_)
        return;
    admin_ = admin;
    if (const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr)
        progressBar_.setStyles(admin ? s->progressBarAdmin() : s->progressBar());
}

void QVSTScanProgressPart::startAnimation()
{
    progressBar_.setDoubleValue(0);
    progressBar_.startAnimation();
}

// Both messages stay stored, so a change of waiting_ swaps the text without the caller sending it
// again. An empty message clears the label.
void QVSTScanProgressPart::updateMessage()
{
    const QString& message = waiting_ ? waitingMessage_ : activeMessage_;
    const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr;
    messageLabel_.setText(message.isEmpty() ? AttributedText() : StyledText(message, s ? s->progressMessage().get() : nullptr));
}

void QVSTScanProgressPart::clickableAreaDidHover(IXClickableArea& area)
{
    // Repeated reports of the same hover state are dropped, so the label's animation does not
    // start over while the pointer stays inside.
    if (&area != &hoverableArea_ || area.isHovered() == hovered_)
        return;
    hovered_ = area.isHovered();
    if (hovered_)
        messageLabel_.startAnimationAfterDelay(true);
    else
        messageLabel_.stopAnimation();
}

// ---- Deletion progress ------------------------------------------------------------

QVSTDeletionProgressPart::QVSTDeletionProgressPart(QVSTItemStatePartContext* context)
    : QVSTDrawnPart(context, "deletion progress")
{
}

void QVSTDeletionProgressPart::setAdmin(bool admin)
{
    if (admin != admin_)
        admin_ = admin, setNeedsDisplay();
}

void QVSTDeletionProgressPart::setShowPercents(bool show)
{
    if (show != showPercents_)
        showPercents_ = show, setNeedsDisplay();
}

void QVSTDeletionProgressPart::setProgress(double progress)
{
    // Compared exactly: a change too small to alter the printed percentage still causes a redraw.
    if (progress != progress_)
        progress_ = progress, setNeedsDisplay();
}

void QVSTDeletionProgressPart::setPhase(uint8_t phase)
{
    if (phase != phase_)
        phase_ = phase, setNeedsDisplay();
}

void QVSTDeletionProgressPart::setHeld(bool held)
{
    if (held != held_)
        held_ = held, setNeedsDisplay();
}

// Being held outranks the phase. Phases 1 and 2 share a label and differ in percentText, and a
// phase above 3 reads like phase 0.
QString QVSTDeletionProgressPart::labelText() const
{
    if (held_)
        return SourcePageText("Source_DeletionOnHold");
    switch (phase_) {
    case 1:
    case 2:
        return SourcePageText("Source_Purging");
    case 3:
        return SourcePageText("Source_ScanningSnapshots");
    default:
        return SourcePageText("Source_Deleting");
    }
}

// With percentages on, 0.5 in phase 2 gives "50%", while the same value in phase 1 or on hold
// gives nothing. The value is not clamped: 1.5 would print "150%".
QString QVSTDeletionProgressPart::percentText() const
{
    if (phase_ == 1 || !showPercents_ || held_)
        return {};
    return QStringLiteral("%1%").arg(qlonglong(RowRound(progress_ * 100)));
}

void QVSTDeletionProgressPart::draw(QPainter& painter, const QVSTTableViewStyles& styles)
{
    const QVSTTableViewStyles* s = &styles;
    const auto style = admin_ ? s->deletionProgressAdmin() : s->deletionProgress();
    const AttributedText label = StyledText(labelText(), style.get());
    const QSizeF size = textSize(label);
    // Centred in the row and then raised by one: a row of 40 and a text of 16 give 12, then 11.
    const double y = RowRound((s->rowHeight() - size.height()) / 2) - 1;
    const auto shadow = s->textShadow();
    DrawRowText(painter, QRectF(0, y, size.width(), size.height()), label, shadow.get(), true);
    const QString percent = percentText();
    if (percent.isEmpty())
        return;
    // A slot as wide as " 00%": the label does not move as the digits change.
    const double slot = textSize(StyledText(QStringLiteral(" 00%"), style.get())).width();
    const AttributedText number = StyledText(percent, style.get());
    // The number is aligned to the right end of the slot. After a label of 60 and with a slot of
    // 30, a number 14 wide starts at 76 and one 22 wide at 68; both end at 90.
    const double p = textSize(number).width();
    DrawRowText(painter, QRectF(size.width() + slot - p, y, p, size.height()), number, shadow.get(), false);
}

// ---- Scanned size -----------------------------------------------------------------

QVSTScannedSizePart::QVSTScannedSizePart(QVSTItemStatePartContext* context)
    : QVSTDrawnPart(context, "scanned size label")
{
}

void QVSTScannedSizePart::setAdmin(bool admin)
{
    if (admin == admin_)
        return;
    admin_ = admin;
    setNeedsDisplay();
}

void QVSTScannedSizePart::setScannedBytes(uint64_t bytes)
{
    const SizeFormatter formatter = SizeFormatter::formatSize(bytes, sizeMathBase());
    // When the formatters count as equal, scannedBytes_ keeps its earlier value too, so
    // scannedBytes() can differ slightly from the last count passed in.
    if (scannedBytesFormatter_ && scannedBytesFormatter_->isEqualToSizeFormatter(formatter))
        return;
    scannedBytes_ = bytes;
    scannedBytesFormatter_ = formatter;
    setNeedsDisplay();
}

void QVSTScannedSizePart::setUnreadBelow(bool unreadBelow)
{
    if (unreadBelow == unreadBelow_)
        return;
    unreadBelow_ = unreadBelow;
    setNeedsDisplay();
}

QString QVSTScannedSizePart::text() const
{
    QString figure = scannedBytes_ == 0 || !scannedBytesFormatter_
                         ? SourcePageText("Source_Size_Empty")
                         : QString::fromStdString(scannedBytesFormatter_->fullString());
    // The note wraps whatever figure was chosen above, the text for an empty size included.
    if (unreadBelow_)
        figure = QString::fromStdString(
            FormatWithArgument(SourcePageText("Source_Size_UnreadBelow").toStdString(), figure.toStdString()));
    return figure;
}

void QVSTScannedSizePart::draw(QPainter& painter, const QVSTTableViewStyles& styles)
{
    const QVSTTableViewStyles* s = &styles;
    // A copy, because its colour is changed next and the style object shared through the table's
    // styles has to keep its own.
    auto style = s->gaugeNumber()->copyAs<TextStyles>();
    style->setColor(admin_ ? s->directorySizeColorAdmin() : s->directorySizeColor());
    const AttributedText label = StyledText(text(), style.get());
    const QSizeF size = textSize(label);
    const auto shadow = s->textShadow();
    DrawRowText(painter, QRectF(0, RowRound((s->rowHeight() - size.height()) / 2) - 1, size.width(), size.height()),
                label, shadow.get(), false);
}

} // namespace qv
