/*
 * Turns the state of the collector's drop area into what its ball and bar show, and passes clicks
 * back to the context. The ball and bar are shared by the states, so a newly selected state
 * (changed true) sets rings, glyph, clickability and fill over whatever its predecessor left,
 * while a refresh (changed false) mainly rewrites texts from the current parameters. Effects that
 * outlast a call, such as rotation or running text, start in stateDidBecomeReady and stop in
 * stateWillUnselect, both just on a change. The context is held weakly, so each hook tests it, and
 * the ball or bar it needs, before use. The helpers in front build messages from localized formats
 * and apply the settings that several states have in common.
 */
#include "collector/CZDropAreaStates.h"

#include "collector/CZBall.h"
#include "collector/CZBar.h"
#include "engine/items/SizeFormatter.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "platform/layers/Transaction.h"
#include "sources/InfoMessageLogic.h"

#include <QTextCharFormat>

#include <cmath>

namespace qv {

namespace collector_text {

QString localized(const char* key)
{
    // All texts looked up through this helper come from the one table "ReportPageView", so a key
    // used with it has to exist there.
    return QString::fromStdString(localizedString("ReportPageView", key));
}

// Succeeds just for a message with exactly one "%@": "In %@ now" gives "In " and " now". No marker
// yields one part and two markers yield three, and both return nullopt. A marker at either end is
// fine, because split keeps the empty side.
std::optional<std::pair<QString, QString>> splitAtMarker(const QString& message)
{
    const QStringList parts = message.split(QStringLiteral("%@"));
    if (parts.size() != 2)
        return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

// Returns three parts, plain, highlighted and plain, with the value in the middle at index 1;
// callers rely on that index for the flexible part. A message without exactly one marker comes
// back whole as a single plain part and the value is dropped, so index 1 does not exist then.
std::vector<AttributedText> twoPartMessage(const QString& message, const QString& value, const TextStyles& text,
                                           const TextStyles& high)
{
    const auto sides = splitAtMarker(message);
    QV_ASSERT(sides.has_value(), "There must be two parts in the message \"%s\", found %lld",
              message.toUtf8().constData(), (long long)message.split(QStringLiteral("%@")).size());
    const auto plain = text.attributes();
    if (!sides)
        return {plain.attributedText(message)};
    return {plain.attributedText(sides->first), high.attributes().attributedText(value),
            plain.attributedText(sides->second)};
}

// Flattens parts into one text whose formats are runs over character offsets, which is the form
// setRunningText takes. Parts "In ", "Docs" and " now" become "In Docs now" with runs at 0 length
// 3, 3 length 4 and 7 length 4. The first part's attributes become the base attributes of the
// whole.
AttributedText joined(const std::vector<AttributedText>& parts)
{
    if (parts.empty())
        return {};
    AttributedText result(QString(), parts.front().attributes);
    for (const auto& part : parts) {
        QTextLayout::FormatRange run;
        // The start has to be read before the part is appended below; afterwards it would point
        // past the part's own characters.
        run.start = int(result.text.size());
        run.length = int(part.text.size());
        run.format.setFont(part.attributes.font);
        run.format.setForeground(part.attributes.color);
        result.text += part.text;
        // An empty part, such as the left side of a message that begins with the marker, adds no
        // characters and so needs no run.
        if (run.length > 0)
            result.runs.append(run);
    }
    return result;
}

// File and volume names may contain line breaks, which would split a message meant for one line.
// They are removed without a replacement, so "a", line feed, "b" becomes "ab".
QString withoutLineBreaks(QString name)
{
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    return name;
}

} // namespace collector_text

using namespace collector_text;

namespace {

// The defaults describe a whole, uninset, visible ring, so a state passes {} for a ring that needs
// nothing special.
struct RingSetup {
    uint64_t sectors = CZBallRingLayer::SectorAll;
    double inset = 0;
    bool shown = true;
};

// The rings of a ringed state: colours and widths from its styles.
template <typename Styles>
void setUpRings(CZBall& ball, const Styles& styles, RingSetup inner, RingSetup middle, RingSetup outer)
{
    // The inner ring takes a fixed 0 where the other two take an inner width from the styles, so a
    // styles class used here needs no ringInnerInnerWidth. Colours are set on hidden rings too;
    // visibility is a separate switch.
    ball.ringInnerLayer().setColor(styles.ringInnerColor(), styles.ringInnerOuterWidth(), 0, inner.sectors, inner.inset);
    ball.ringInnerLayer().setHidden(!inner.shown);
    ball.ringMiddleLayer().setColor(styles.ringMiddleColor(), styles.ringMiddleOuterWidth(),
                                    styles.ringMiddleInnerWidth(), middle.sectors, middle.inset);
    ball.ringMiddleLayer().setHidden(!middle.shown);
    ball.ringOuterLayer().setColor(styles.ringOuterColor(), styles.ringOuterOuterWidth(),
                                   styles.ringOuterInnerWidth(), outer.sectors, outer.inset);
    ball.ringOuterLayer().setHidden(!outer.shown);
}

// For a state whose styles describe no rings. Nothing has to be restored later, because setUpRings
// sets the hidden flag of all three rings again.
void hideRings(CZBall& ball)
{
    ball.ringInnerLayer().setHidden(true);
    ball.ringMiddleLayer().setHidden(true);
    ball.ringOuterLayer().setHidden(true);
}

// Styles go in before the text, so a new text is not set while the former state's styles are still
// in place. States that show nothing on the ball pass nullptr and nullopt.
void setBallText(CZBall& ball, std::shared_ptr<TextStyles> styles, std::optional<QString> text)
{
    ball.textLayer().setTextStyles(std::move(styles));
    ball.textLayer().setText(text);
}

// Ball and bar get the same flag so that they act as one clickable surface.
void setClickable(CZBall& ball, CZBar& bar, bool clickable)
{
    ball.setNeedsClickableArea(clickable);
    bar.setNeedsClickableArea(clickable);
}

// Null styles leave the bar's present button styles alone, while a null key clears the title.
// States without a button pass both as null, so just the title changes for them.
void setButton(CZBar& bar, std::shared_ptr<IXButtonStyles> styles, const char* titleKey)
{
    if (styles)
        bar.setButtonStyles(std::move(styles));
    bar.setButtonTitle(titleKey ? localized(titleKey) : QString());
}

// In binary these are 0101 and 1010: they share no bit and together fill all four. The middle ring
// takes one and the outer ring the other, so the two rings occupy different sectors.
constexpr uint64_t SectorsFirstPair = 5;
constexpr uint64_t SectorsSecondPair = 10;

} // namespace

// ---- Empty -------------------------------------------------------------------

CZEmptyDropAreaState::CZEmptyDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.empty())
{
}

// The message is set on a refresh as well; the rest is fixed for this state and is set up once per
// change.
void CZEmptyDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        setUpRings(ball, *styles_, {}, {}, {});
        // The glyph itself is dropped here. The error state sets its glyph again whenever it is
        // newly selected, so it does not depend on the old one surviving.
        ball.glyphLayer().setGlyph(nullptr);
        setBallText(ball, nullptr, std::nullopt);
        setClickable(ball, bar, false);
        setButton(bar, nullptr, nullptr);
        bar.setFillColor(styles_->fillColor());
    }
    bar.setTextParts({styles_->text()->attributes().attributedText(localized("Report_Collector_Message_Empty"))}, 0);
}

// ---- Dragging ----------------------------------------------------------------

CZDraggingDropAreaState::CZDraggingDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.dragging())
{
}

// The bar's text depends on isDragOver, which can change while this state stays selected.
// Selecting the state again with changed false is what updates the hint.
void CZDraggingDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        setUpRings(ball, *styles_, {}, {}, {});
        ball.glyphLayer().setHidden(true);
        setBallText(ball, nullptr, std::nullopt);
        setClickable(ball, bar, false);
        setButton(bar, nullptr, nullptr);
        bar.setFillColor(styles_->fillColor());
    }
    // The hint says where to drop; once the drag is over the bar the dragged
    // label lies there, and the hint would only show through it.
    const QString hint = ctx->isDragOver() ? QString() : localized("Report_Collector_Message_Empty");
    bar.setTextParts({styles_->text()->attributes().attributedText(hint)}, 0);
}

// ---- Full --------------------------------------------------------------------

CZFullDropAreaState::CZFullDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.full())
{
}

// Holds the same key that stateDidSelect puts on the button; the two have to be changed together.
QStringList CZFullDropAreaState::buttonTitles()
{
    return {localized("Report_Collector_Button_Delete")};
}

// Clears the ball before stateDidSelect swaps the text styles, so that text left by another state
// is not redrawn in this state's styles. On a refresh the number stays until the new one replaces
// it.
void CZFullDropAreaState::stateWillSelect(bool changed)
{
    auto* ctx = context();
    if (changed && ctx && ctx->ball())
        ctx->ball()->textLayer().setText(std::nullopt);
}

// Splits one size between two places: the number goes on the ball and its unit into the bar's
// message. Either a nonzero count or a nonzero size counts as content, so three empty files still
// get a number, and just zero for both gives the "no items" message and a bare ball.
void CZFullDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        setUpRings(ball, *styles_, {}, {}, {});
        ball.glyphLayer().setHidden(true);
        ball.textLayer().setTextStyles(styles_->textBall());
        setClickable(ball, bar, true);
        setButton(bar, styles_->button(), "Report_Collector_Button_Delete");
        bar.setFillColor(styles_->fillColor());
    }
    const auto text = styles_->text()->attributes();
    // Items of zero size are written as any other size ("0", "B collected").
    if (itemCount != 0 || sizeInBytes != 0) {
        // The base decides how bytes turn into units; it is narrowed to 32 bits for the formatter,
        // so it has to fit there.
        const SizeFormatter size = SizeFormatter::formatSize(sizeInBytes, uint32_t(sizeMathBase));
        std::vector<AttributedText> parts = twoPartMessage(localized("Report_Collector_Message_FullCollected"),
                                                           QString::fromStdString(size.unitsString()),
                                                           *styles_->text(), *styles_->textHigh());
        // The unit is part 1 of three. If the message had no usable marker there is a single part,
        // and the index has to be 0 to stay in range. It is worked out before the move on the next
        // line empties the vector.
        const uint64_t flexible = parts.size() > 1 ? 1 : 0;
        bar.setTextParts(std::move(parts), flexible);
        ball.textLayer().setText(QString::fromStdString(size.fullStringWithoutUnits()));
    } else {
        bar.setTextParts({text.attributedText(localized("Report_Collector_Message_FullNoItems"))}, 0);
        ball.textLayer().setText(std::nullopt);
    }
}

void CZFullDropAreaState::barButtonDidClick()
{
    if (auto* ctx = context())
        ctx->userDidClickDeleteButton();
}

// A toggle request lets the same click open and close the drawer without this state knowing which
// it is.
void CZFullDropAreaState::clickableAreaDidClick()
{
    if (auto* ctx = context())
        ctx->userDidRequestToMakeDrawerExpanded(-1, true);
}

// ---- Read-only ---------------------------------------------------------------

CZReadonlyDropAreaState::CZReadonlyDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.readonly())
{
}

// Without a source name the method returns after the set-up and leaves the bar's text untouched,
// since the message would have a gap where the name belongs.
void CZReadonlyDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        hideRings(ball);
        ball.glyphLayer().setHidden(true);
        setBallText(ball, nullptr, std::nullopt);
        setClickable(ball, bar, false);
        setButton(bar, nullptr, nullptr);
        bar.setFillColor(styles_->fillColor());
    }
    if (sourceName.isEmpty())
        return;
    // A set flag picks the folder message and an unset one the volume message. Both need exactly
    // one marker for the name.
    const char* key = volumeOrDirectory ? "Report_Collector_Message_ReadOnlyFolder"
                                        : "Report_Collector_Message_ReadOnlyVolume";
    const QString message = localized(key);
    QV_ASSERT(splitAtMarker(message).has_value(), "Message \"%s\" should contain 2 parts",
              message.toUtf8().constData());
    // Running text is one piece, so the three parts are joined, with the highlighted name kept as
    // a format run.
    bar.setRunningText(
        joined(twoPartMessage(message, withoutLineBreaks(sourceName), *styles_->text(), *styles_->textHigh())));
}

// ---- System ------------------------------------------------------------------

CZSystemDropAreaState::CZSystemDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.system())
{
}

// Puts the middle ring's bar into its unextended position and shows it, so that stateDidSelect has
// a start to extend from. The argument is ignored, so this happens on a refresh too.
void CZSystemDropAreaState::stateWillSelect(bool)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball())
        return;
    CZBallRingLayer& middle = ctx->ball()->ringMiddleLayer();
    middle.setBarExtended(false, styles_->ringMiddleBarAngle());
    middle.setBarHidden(false);
}

void CZSystemDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        setUpRings(ball, *styles_, {}, {}, {});
        ball.glyphLayer().setHidden(true);
        setBallText(ball, nullptr, std::nullopt);
        setClickable(ball, bar, false);
        setButton(bar, nullptr, nullptr);
        bar.setFillColor(styles_->fillColor());
    }
    ball.ringMiddleLayer().setBarExtended(true, styles_->ringMiddleBarAngle());
    // Null is passed because running text is one joined piece and has no use for the index of a
    // flexible part.
    const auto parts = formatAttributedTextParts(nullptr);
    // A status without a message leaves the bar's present text in place.
    if (!parts)
        return;
    bar.setRunningText(joined(*parts));
}

// The continuous run starts once the state is ready, and just on a change: after a refresh it is
// already going. stateWillUnselect is its counterpart.
void CZSystemDropAreaState::stateDidBecomeReady(bool changed)
{
    auto* ctx = context();
    if (changed && ctx && ctx->bar())
        ctx->bar()->startAlwaysRunningText();
}

void CZSystemDropAreaState::stateWillUnselect(bool changed)
{
    auto* ctx = context();
    if (!changed || !ctx)
        return;
    if (ctx->bar())
        ctx->bar()->stopAlwaysRunningText();
    // setUpRings does not touch the ring's bar, so it would stay visible in the next state if it
    // were not hidden here.
    if (ctx->ball())
        ctx->ball()->ringMiddleLayer().setBarHidden(true);
}

// Chooses the message for the item's collectable status and returns it as parts ready for the bar.
// The out parameter is optional and receives 0 for a plain message, 1 for one with the item's name
// in the middle, and NotFound along with nullopt when the status has no message.
std::optional<std::vector<AttributedText>> CZSystemDropAreaState::formatAttributedTextParts(
    uint64_t* outFlexibleTextPart) const
{
    constexpr uint64_t NotFound = uint64_t(INT64_MAX);
    // The question marks stand in for a name that was not set; a name that is set but empty stays
    // empty.
    const QString name = itemName ? withoutLineBreaks(*itemName) : QStringLiteral("???");
    const auto plain = styles_->text()->attributes();
    auto single = [&](const QString& message) -> std::optional<std::vector<AttributedText>> {
        if (outFlexibleTextPart)
            *outFlexibleTextPart = 0;
        return std::vector<AttributedText>{plain.attributedText(message)};
    };
    auto twoPart = [&](const QString& message) -> std::optional<std::vector<AttributedText>> {
        if (outFlexibleTextPart)
            *outFlexibleTextPart = 1;
        return twoPartMessage(message, name, *styles_->text(), *styles_->textHigh());
    };
    switch (collectableStatus) {
    case 2:
        return twoPart(localized("Report_Collector_Message_System"));
    case 3: {
        // The first placeholder stays the marker, the second takes the service.
        QString message = localized("Report_Collector_Message_CloudRequired");
        // With creatorName "Drive", "%@ is kept by %@" becomes "%@ is kept by Drive", which leaves
        // the single marker twoPartMessage needs for the item's name. The second search starts at
        // first + 2 to step over the first marker. With fewer than two markers the message is
        // passed on unchanged.
        const qsizetype first = message.indexOf(QStringLiteral("%@"));
        const qsizetype second = first < 0 ? -1 : message.indexOf(QStringLiteral("%@"), first + 2);
        if (second >= 0)
            message.replace(second, 2, creatorName);
        return twoPart(message);
    }
    case 5:
        return twoPart(localized("Report_Collector_Message_ReadOnlyItem"));
    case 6:
        return single(localized("Report_Collector_Message_SmallerItems"));
    case 7:
        return single(localized("Report_Collector_Message_TimeMachine"));
    case 8:
        return single(QString::fromStdString(InfoMessageLogic::freeSpaceCollectorMessage()));
    case 9:
        return single(QString::fromStdString(InfoMessageLogic::availableSpaceCollectorMessage()));
    case 10:
        return single(QString::fromStdString(InfoMessageLogic::hiddenSpaceCollectorMessage()));
    case 11:
        return single(QString::fromStdString(InfoMessageLogic::reservedSpaceCollectorMessage(manyVolumes, isCloud)));
    case 12:
        return single(QString::fromStdString(InfoMessageLogic::purgeableSpaceCollectorMessage()));
    case 13:
        return single(QString::fromStdString(InfoMessageLogic::unknownSpaceCollectorMessage(canElevateAccess)));
    case 14: {
        // Without a creator's name the item's own name is used, which may itself be the question
        // marks.
        const QString creator = creatorName.isEmpty() ? name : creatorName;
        return single(QString::fromStdString(InfoMessageLogic::snapshotThirdPartyCollectorMessage(creator.toStdString())));
    }
    case 0:
    case 1:
    case 4:
        // These statuses are known but do not belong to this state, whereas the default branch
        // catches unknown numbers. The two differ just in the assertion text; both leave the
        // switch and end at nullopt.
        QV_ASSERT(false, "Wrong item collectable state %lld for the system state of collector drop area",
                  (long long)collectableStatus);
        break;
    default:
        QV_ASSERT(false, "Invalid case of item collectable state %lld for the system state of collector drop area",
                  (long long)collectableStatus);
        break;
    }
    if (outFlexibleTextPart)
        *outFlexibleTextPart = NotFound;
    return std::nullopt;
}

// ---- Countdown ---------------------------------------------------------------

CZCountdownDropAreaState::CZCountdownDropAreaState(CZDropAreaStateContext* context,
                                                   const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.countdown())
{
}

// Covers both titles stateDidSelect can choose from, the running one and the held one.
QStringList CZCountdownDropAreaState::buttonTitles()
{
    return {localized("Report_Collector_Button_Stop"), localized("Report_Collector_Button_OnHold")};
}

// Removes the previous state's text from the ball. stateDidSelect does not put a number there, so
// the ball stays bare until refreshBall writes the first count.
void CZCountdownDropAreaState::stateWillSelect(bool changed)
{
    auto* ctx = context();
    if (changed && ctx && ctx->ball())
        ctx->ball()->textLayer().setText(std::nullopt);
}

void CZCountdownDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        // The cut width insets the middle and outer rings, which also take complementary sectors,
        // while the inner ring stays whole.
        const double cut = styles_->ringCutWidth();
        setUpRings(ball, *styles_, {}, {SectorsFirstPair, cut, true}, {SectorsSecondPair, cut, true});
        ball.glyphLayer().setHidden(true);
        ball.textLayer().setTextStyles(styles_->textBall());
        setClickable(ball, bar, false);
        bar.setFillColor(styles_->fillColor());
    }
    // Outside the changed block because held can flip while the countdown stays selected; a
    // refresh then swaps title and message.
    setButton(bar, styles_->button(), held ? "Report_Collector_Button_OnHold" : "Report_Collector_Button_Stop");
    if (held) {
        // The emphasis is reversed against the running countdown: here the first part is
        // highlighted and the second plain. The space between them is added in code, so the
        // localized halves need none at the seam.
        bar.setTextParts({styles_->textHigh()->attributes().attributedText(
                              localized("Report_Collector_Message_CountDownHeldPart1") + QLatin1Char(' ')),
                          styles_->text()->attributes().attributedText(
                              localized("Report_Collector_Message_CountDownHeldPart2"))},
                         1);
        return;
    }
    bar.setTextParts({styles_->text()->attributes().attributedText(
                          localized("Report_Collector_Message_CountDownPart1") + QLatin1Char(' ')),
                      styles_->textHigh()->attributes().attributedText(
                          localized("Report_Collector_Message_CountDownPart2"))},
                     1);
}

void CZCountdownDropAreaState::barButtonDidClick()
{
    // Held, the question answers for the countdown.
    if (held)
        return;
    if (auto* ctx = context())
        ctx->userDidClickStopCountdownButton();
}

// Writes the current count to the ball and, unless held, starts a fade-out lasting the interval. A
// count or interval of zero returns early, which leaves the last number as it is. It has to be
// called for each new count, as setting the fields does not redraw the ball.
void CZCountdownDropAreaState::refreshBall()
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || countdown == 0 || interval == 0)
        return;
    // Implicit layer animations are off until the method returns, so the new number replaces the
    // old at once and the explicit fade is the one visible effect.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    CZBallTextLayer& text = ctx->ball()->textLayer();
    text.setText(QString::number(qulonglong(countdown)));
    // Held, the number stays as it is: nothing counts.
    if (held)
        text.showTextSteadily();
    else
        text.resetTextAfterFadeOutAnimation(interval);
}

// ---- Deleting ----------------------------------------------------------------

CZDeletingDropAreaState::CZDeletingDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.deleting())
{
}

QStringList CZDeletingDropAreaState::buttonTitles()
{
    return {localized("Report_Collector_Button_Stop")};
}

// Stores the raw fraction and a whole percentage: 0.426 gives 43. Negative, infinite and NaN
// values give 0, because converting them to an unsigned integer is undefined or meaningless. There
// is no upper limit, so 1.2 gives 120. The bar shows the new value at the next stateDidSelect.
void CZDeletingDropAreaState::setProgress(double progress)
{
    progress_ = progress;
    const double percent = std::round(progress * 100.0);
    currProgressPercent_ = std::isfinite(percent) && percent > 0 ? uint64_t(percent) : 0;
}

QString CZDeletingDropAreaState::message() const
{
    // The leading space separates the number from the message, and the last % is literal: 43 gives
    // " 43%".
    const QString percent = QStringLiteral(" %1%").arg(qulonglong(currProgressPercent_));
    // Phases 1 and 2 share their words, but phase 1 shows no percentage. Any value other than 1, 2
    // or 3 is reported as ordinary deletion progress.
    switch (progressPhase) {
    case 1:
        return localized("Report_Collector_Message_DeletionPurging");
    case 2:
        return localized("Report_Collector_Message_DeletionPurging") + percent;
    case 3:
        return localized("Report_Collector_Message_DeletionScanningSnapshots") + percent;
    default:
        return localized("Report_Collector_Message_DeletionProgress") + percent;
    }
}

void CZDeletingDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        const double cut = styles_->ringCutWidth();
        setUpRings(ball, *styles_, {}, {SectorsFirstPair, cut, true}, {SectorsSecondPair, cut, true});
        ball.glyphLayer().setHidden(true);
        setBallText(ball, nullptr, std::nullopt);
        setClickable(ball, bar, false);
        setButton(bar, styles_->button(), "Report_Collector_Button_Stop");
        bar.setFillColor(styles_->fillColor());
    }
    // Runs on a refresh as well, which is how progress reaches the bar without setting up the
    // rings again.
    bar.setTextParts({styles_->text()->attributes().attributedText(message())}, 0);
}

// Rotation begins on a change alone, so the frequent progress refreshes do not restart it. Each
// ring has its own period.
void CZDeletingDropAreaState::stateDidBecomeReady(bool changed)
{
    auto* ctx = context();
    if (!changed || !ctx || !ctx->ball())
        return;
    ctx->ball()->ringMiddleLayer().startRotationAnimationWithPeriod(styles_->ringMiddleAnimationPeriod());
    ctx->ball()->ringOuterLayer().startRotationAnimationWithPeriod(styles_->ringOuterAnimationPeriod());
}

// The ring layers outlive this state, so without the stop they would go on turning under the next
// one.
void CZDeletingDropAreaState::stateWillUnselect(bool changed)
{
    auto* ctx = context();
    if (!changed || !ctx || !ctx->ball())
        return;
    ctx->ball()->ringMiddleLayer().stopRotationAnimation();
    ctx->ball()->ringOuterLayer().stopRotationAnimation();
}

void CZDeletingDropAreaState::barButtonDidClick()
{
    if (auto* ctx = context())
        ctx->userDidClickStopDeletionButton();
}

// ---- Error -------------------------------------------------------------------

CZErrorDropAreaState::CZErrorDropAreaState(CZDropAreaStateContext* context, const CZDropAreaViewStyles& styles)
    : CZDropAreaState(context), styles_(styles.error())
{
}

QStringList CZErrorDropAreaState::buttonTitles()
{
    return {localized("Report_Collector_Button_View"), localized("Report_Collector_Button_Delete")};
}

// The button and the message are renewed on every selection because hasViewButton and the reasons
// may change while the error stays shown. Just the outer ring is visible, around the glyph.
void CZErrorDropAreaState::stateDidSelect(bool changed)
{
    auto* ctx = context();
    if (!ctx || !ctx->ball() || !ctx->bar())
        return;
    CZBall& ball = *ctx->ball();
    CZBar& bar = *ctx->bar();
    if (changed) {
        setUpRings(ball, *styles_, {CZBallRingLayer::SectorAll, 0, false}, {CZBallRingLayer::SectorAll, 0, false},
                   {});
        ball.glyphLayer().setGlyph(styles_->glyph());
        // Needed because other states hide the glyph layer; setting a glyph does not by itself
        // undo that.
        ball.glyphLayer().setHidden(false);
        setBallText(ball, nullptr, std::nullopt);
        setClickable(ball, bar, true);
        bar.setFillColor(styles_->fillColor());
    }
    // hasDeleteButton_ records which button the bar shows, and barButtonDidClick acts on it. Flag
    // and title have to change together, or a click would do something other than the title says.
    if (hasViewButton) {
        hasDeleteButton_ = false;
        setButton(bar, styles_->buttonView(), "Report_Collector_Button_View");
    } else {
        hasDeleteButton_ = true;
        setButton(bar, styles_->buttonDelete(), "Report_Collector_Button_Delete");
    }
    // Without reasons the general message is used, since the other format has a place for them
    // that would stay empty.
    const auto withReasons = [](const QString& told) {
        return told.isEmpty() ? localized("Report_Collector_Message_Error")
                              : QString::fromStdString(insertIntoFormat(
                                    localizedString("ReportPageView", "Report_Collector_Message_ErrorReasons"),
                                    told.toStdString()));
    };
    // One set of attributes serves both texts below. The second text is passed just when
    // reasonWords is not empty and differs from reasons; otherwise an empty one goes in, so the
    // same words are not given twice.
    const auto attributes = styles_->text()->attributes();
    // Wrapped, so that the counts and the reasons are read without hovering.
    bar.setRunningText(attributes.attributedText(withReasons(reasons)), true,
                       reasonWords.isEmpty() || reasonWords == reasons
                           ? AttributedText()
                           : attributes.attributedText(withReasons(reasonWords)));
}

// Follows the button that was last shown. Delete first asks for the drawer to collapse and then
// requests the deletion; View expands the drawer so the items can be seen.
void CZErrorDropAreaState::barButtonDidClick()
{
    auto* ctx = context();
    if (!ctx)
        return;
    if (hasDeleteButton_) {
        ctx->userDidRequestToMakeDrawerExpanded(0, true);
        ctx->userDidClickDeleteButton();
    } else {
        ctx->userDidRequestToMakeDrawerExpanded(1, true);
    }
}

void CZErrorDropAreaState::clickableAreaDidClick()
{
    if (auto* ctx = context())
        ctx->userDidRequestToMakeDrawerExpanded(-1, true);
}

} // namespace qv
