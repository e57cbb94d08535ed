/*
 * Assembles a source's row from a gradient background, a description, optional status parts and up
 * to two buttons, all on one state layer. The setHas functions create and destroy the optional
 * parts through a shared template, which hides the others while a new part is shown and reveals
 * them when one goes. Columns are computed from the right edge leftwards, starting with the
 * button, so a changed button or row size calls for a new layout. Styles and shared measures come
 * from the row context, and the interaction host is passed on to buttons and parts as they are
 * added or when the row itself is connected.
 */
#include "lists/sources/QVSTItemState.h"

#include "platform/core/Assert.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

namespace qv {

// ---- QVSTStateBackground ----------------------------------------------------------

QVSTStateBackground::QVSTStateBackground() : layer_(std::make_shared<GradientLayer>())
{
    layer_->setName(QStringLiteral("background"));
    layer_->setAnchorPoint({0, 0});
    // Darker below, lighter above.
    layer_->setStartPoint({0, 1});
    layer_->setEndPoint({0, 0});
}

void QVSTStateBackground::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, layer_, true);
}

void QVSTStateBackground::removeFromSuperlayer()
{
    layer_->removeFromSuperlayer();
}

void QVSTStateBackground::setFrame(const QRectF& frame)
{
    // Without this the background would animate towards its new size and lag behind the row's
    // other content.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    layer_->setFrame(frame);
    frame_ = frame;
}

// Each generated setter stores its flag and recolours at once, without comparing values. A new
// flag works only if chosenStyles or updateColors reads it as well.
#define QV_BACKGROUND_FLAG(setter, field)                                                                              \
    void QVSTStateBackground::setter(bool value)                                                                       \
    {                                                                                                                  \
        field = value;                                                                                                 \
        updateColors();                                                                                                \
    }
QV_BACKGROUND_FLAG(setEdgeTopAdjacent, edgeTopAdjacent_)
QV_BACKGROUND_FLAG(setEdgeBottomAdjacent, edgeBottomAdjacent_)
QV_BACKGROUND_FLAG(setInverted, inverted_)
QV_BACKGROUND_FLAG(setReady, ready_)
QV_BACKGROUND_FLAG(setAdmin, admin_)
#undef QV_BACKGROUND_FLAG

void QVSTStateBackground::copyEdgesFrom(const QVSTStateBackground& other)
{
    // Both setters recolour; after the second one the colours match both edges.
    setEdgeBottomAdjacent(other.edgeBottomAdjacent_);
    setEdgeTopAdjacent(other.edgeTopAdjacent_);
}

// Picks the most specific styles for the flags and falls back step by step. Inverted wins over
// ready, so an inverted, ready row uses the inverted styles. Admin and ready without styles of
// their own fall back to admin, then to normal. The result is null only if the normal styles are
// missing too.
const QVSTStateBackgroundStyles* QVSTStateBackground::chosenStyles() const
{
    const QVSTStateBackgroundStyles* first = nullptr;
    const QVSTStateBackgroundStyles* second = nullptr;
    if (inverted_ && admin_)
        first = invertedAdminStyles_.get(), second = invertedStyles_.get();
    else if (inverted_)
        first = invertedStyles_.get();
    else if (admin_ && ready_)
        first = adminReadyStyles_.get(), second = adminStyles_.get();
    else if (admin_)
        first = adminStyles_.get();
    else if (ready_)
        first = readyStyles_.get();
    return first ? first : second ? second : normalStyles_.get();
}

void QVSTStateBackground::updateColors()
{
    const QVSTStateBackgroundStyles* styles = chosenStyles();
    // With no styles yet the layer keeps its colours; a later flag change tries again.
    if (!styles)
        return;
    std::shared_ptr<GradientStyles> gradient;
    if (edgeTopAdjacent_ && edgeBottomAdjacent_)
        gradient = styles->adjacentBothFillGradient();
    else if (edgeTopAdjacent_)
        gradient = styles->adjacentTopFillGradient();
    else if (edgeBottomAdjacent_)
        gradient = styles->adjacentBottomFillGradient();
    else
        gradient = styles->normalFillGradient();
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // The first colour belongs to the start point, which is the bottom edge, and the second to the
    // top.
    layer_->setColors({gradient->fromColor(), gradient->toColor()});
}

// ---- QVSTItemState ------------------------------------------------------------------

QVSTItemState::QVSTItemState(QVSTItemStateContext* context, uint64_t stateType)
    : STItemState(context, false)
    , stateType_(stateType)
{
    QV_ASSERT(context && context->rowStyles(), "Styles for source table should already be set before creating item views");
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Added first, so that it lies beneath the description and whatever is added later.
    background_.addToSuperlayer(*stateLayer());
    sourceDescription_ = std::make_unique<QVSTSourceDescriptionPart>(this);
    sourceDescription_->addToSuperlayer(*stateLayer());
}

QVSTItemState::~QVSTItemState()
{
    // Done while the buttons and parts still exist, since disconnecting walks through them. Inside
    // a destructor the call runs this class's version, not one overridden further down.
    if (ixHost())
        disconnectFromIxHost(ixHost());
}

const QVSTTableViewStyles* QVSTItemState::partStyles() const
{
    return context() ? rowContext()->rowStyles() : nullptr;
}

uint16_t QVSTItemState::sizeMathBase() const
{
    // Without a context, sizes are counted in thousands.
    return context() ? rowContext()->sizeMathBase() : 1000;
}

double QVSTItemState::backingScaleFactor() const
{
    return context() ? context()->backingScaleFactor() : 1.0;
}

void QVSTItemState::setAdmin(bool admin)
{
    if (admin == admin_)
        return;
    // Only parts that exist now are told. Those created later receive the stored flag in their
    // setHas function, so a new part with an admin look needs both places.
    admin_ = admin;
    background_.setAdmin(admin);
    if (scanProgress_)
        scanProgress_->setAdmin(admin);
    if (scannedSize_)
        scannedSize_->setAdmin(admin);
    if (deletionProgress_)
        deletionProgress_->setAdmin(admin);
}

void QVSTItemState::setReady(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    background_.setReady(ready);
}

std::vector<QVSTItemStatePartProtocol*> QVSTItemState::allPartsIncludingSourceDescription(bool including) const
{
    std::vector<QVSTItemStatePartProtocol*> parts;
    if (including)
        parts.push_back(sourceDescription_.get());
    // Slots that are empty are skipped, so callers get only live parts and need no null checks.
    for (QVSTItemStatePartProtocol* part : std::initializer_list<QVSTItemStatePartProtocol*>{
             errorMessage_.get(), scanProgress_.get(), gauge_.get(), scannedSize_.get(), deletionProgress_.get()})
        if (part)
            parts.push_back(part);
    return parts;
}

void QVSTItemState::setHiddenForAllParts(bool hidden)
{
    // The description is left out and stays visible whichever part is showing.
    for (QVSTItemStatePartProtocol* part : allPartsIncludingSourceDescription(false))
        part->setHidden(hidden);
}

// The slot is already filled at this point, so the hiding step covers the new part too; that is
// why it is unhidden at the end, once it is placed, attached and connected.
void QVSTItemState::partDidAdd(QVSTItemStatePartProtocol& part)
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    setHiddenForAllParts(true);
    part.setFrame(calculateFrameForPart(&part));
    part.addToSuperlayer(*stateLayer());
    if (IXHostProtocol* host = rowContext()->rowIxHost())
        part.connectToIxHost(*host);
    part.setHidden(false);
}

// The part is detached while still alive. It is still in its slot and is unhidden with the rest,
// which has no visible effect off the layer. A gauge hidden by scan progress reappears this way.
void QVSTItemState::partWillRemove(QVSTItemStatePartProtocol& part)
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    if (IXHostProtocol* host = rowContext()->rowIxHost())
        part.disconnectFromIxHost(*host);
    part.removeFromSuperlayer();
    setHiddenForAllParts(false);
}

template <typename Part>
void QVSTItemState::setHasPart(std::unique_ptr<Part>& slot, bool has)
{
    // Asking for the present state does nothing, so an existing part keeps its contents.
    if (has == (slot != nullptr))
        return;
    if (has) {
        // The slot must be filled before partDidAdd, because calculateFrameForPart recognises a
        // part by comparing it with the slots. An error message not yet in its slot would get the
        // common gauge frame instead of its wider one.
        slot = std::make_unique<Part>(this);
        partDidAdd(*slot);
    } else {
        // The opposite order here: the part is taken off its layer and host first, and destroyed
        // after that.
        partWillRemove(*slot);
        slot.reset();
    }
}

void QVSTItemState::setHasErrorMessage(bool has)
{
    setHasPart(errorMessage_, has);
}

void QVSTItemState::setHasScanProgress(bool has)
{
    setHasPart(scanProgress_, has);
    // A new part knows nothing of the flag set earlier, so it is passed on here; for a part that
    // was already there this just repeats it.
    if (scanProgress_)
        scanProgress_->setAdmin(admin_);
}

void QVSTItemState::setHasGauge(bool has)
{
    setHasPart(gauge_, has);
}

void QVSTItemState::setHasScannedSize(bool has)
{
    setHasPart(scannedSize_, has);
    if (scannedSize_)
        scannedSize_->setAdmin(admin_);
}

void QVSTItemState::setHasDeletionProgress(bool has)
{
    setHasPart(deletionProgress_, has);
    if (deletionProgress_)
        deletionProgress_->setAdmin(admin_);
}

void QVSTItemState::relayOut()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    frameSizeDidChange();
}

void QVSTItemState::setButton(std::shared_ptr<IXButton> button)
{
    if (button != button_) {
        if (button_) {
            button_->disconnectFromIxHost();
            button_->removeFromSuperlayer();
        }
        button_ = std::move(button);
        if (button_) {
            // The guard is in place before the button is connected and can receive clicks.
            button_->setClickGuard(buttonClickGuard());
            button_->addToSuperlayer(*stateLayer());
            if (ixHost())
                button_->connectToIxHost(ixHost(), true, true);
        }
    }
    // Runs even for the same button, whose size may have changed since the last layout.
    relayOut();
}

void QVSTItemState::setStarButton(std::shared_ptr<IXButton> button)
{
    // Unlike setButton, setting the same button again skips the layout.
    if (button == starButton_)
        return;
    if (starButton_) {
        starButton_->disconnectFromIxHost();
        starButton_->removeFromSuperlayer();
    }
    starButton_ = std::move(button);
    if (starButton_) {
        starButton_->addToSuperlayer(*stateLayer());
        if (ixHost())
            starButton_->connectToIxHost(ixHost(), true, true);
    }
    relayOut();
}

IXButtonSegment* QVSTItemState::defaultButtonSegment() const
{
    return button_ && !button_->segments().empty() ? button_->segments()[0].get() : nullptr;
}

IXButtonSegment* QVSTItemState::dropDownButtonSegment() const
{
    // The second segment holds the drop-down menu; a button with a single segment has none, and
    // the result is null.
    return button_ && button_->segments().size() >= 2 ? button_->segments()[1].get() : nullptr;
}

IXButtonSegment* QVSTItemState::starButtonSegment() const
{
    return starButton_ && !starButton_->segments().empty() ? starButton_->segments()[0].get() : nullptr;
}

// The calculate functions use the styles unchecked, so they need a context that has them. In a row
// 600 wide and 48 high, an 80 by 24 button with padding 10 lands at x 510, y 12.
QRectF QVSTItemState::calculateButtonFrame() const
{
    const QVSTTableViewStyles* s = partStyles();
    const QSizeF b = button_ ? button_->frameSize() : QSizeF();
    const double w = frameSize().width();
    return {w - b.width() - s->buttonCellPadding(), RowRound((s->rowHeight() - b.height()) / 2), b.width(), b.height()};
}

// The common cell uses the width shared through the row context, the other this row's own button.
// With a common width of 100 the cell starts at 490, with the button of 80 at 510.
QRectF QVSTItemState::calculateButtonCellFrameCommon(bool common) const
{
    const QVSTTableViewStyles* s = partStyles();
    const double bw = common ? rowContext()->commonButtonWidth() : (button_ ? button_->frameSize().width() : 0.0);
    const double c = bw + s->buttonCellPadding();
    return {frameSize().width() - c, 0, c, frameSize().height()};
}

QRectF QVSTItemState::calculateGaugeFrameCommon(bool common) const
{
    const QVSTTableViewStyles* s = partStyles();
    const double g = RowRound(s->gaugeCellWidthRatio() * frameSize().width());
    const QRectF bigK = calculateButtonCellFrameCommon(true);
    // A ratio of 0.3 gives a 180 wide cell starting at 490 - 180 = 310; a margin of 12 leaves 168.
    // Rows with the same width and common button width line up.
    if (common)
        return {bigK.x() - g, 0, g - s->gaugeHorzMargin(), frameSize().height()};
    const QRectF k = calculateButtonCellFrameCommon(false);
    // Same left edge, but the right one follows this row's own button: 180 - 10 + 110 - 90 = 190
    // ends at 500, one padding before the button's cell at 510.
    return {bigK.x() - g, 0, g - s->buttonCellPadding() + bigK.width() - k.width(), frameSize().height()};
}

QRectF QVSTItemState::calculateGaugeIconFrame() const
{
    const QVSTTableViewStyles* s = partStyles();
    const QSizeF i = s->errorIcon() ? s->errorIcon()->size() : QSizeF();
    const QRectF g = calculateGaugeFrameCommon(true);
    // The icon column ends one margin before the gauge: with a 32 wide icon and a margin of 8, it
    // starts at 310 - 32 - 8 = 270.
    return {g.x() - i.width() - s->errorIconRightMargin(), 0, i.width(), frameSize().height()};
}

QRectF QVSTItemState::calculateDescriptionFrame() const
{
    const QVSTTableViewStyles* s = partStyles();
    const QRectF i = calculateGaugeIconFrame();
    // The description takes what is left: with a margin of 6 it runs from 6 to 270, where the icon
    // column begins.
    return {s->iconCellMargin(), 0, i.x() - s->iconCellMargin(), frameSize().height()};
}

QRectF QVSTItemState::calculateFrameForPart(const QVSTItemStatePartProtocol* part) const
{
    if (part == sourceDescription_.get())
        return calculateDescriptionFrame();
    // Error text may use the room a narrow button leaves free; the other parts keep to the common
    // column.
    if (part == errorMessage_.get())
        return calculateGaugeFrameCommon(false);
    return calculateGaugeFrameCommon(true);
}

void QVSTItemState::frameSizeDidChange()
{
    if (!partStyles())
        return;
    if (button_)
        button_->setFrameOrigin(calculateButtonFrame().topLeft());
    background_.setFrame(stateLayer()->bounds());
    // Hidden parts are placed too, so they are right when revealed later without another layout.
    for (QVSTItemStatePartProtocol* part : allPartsIncludingSourceDescription(true))
        part->setFrame(calculateFrameForPart(part));
}

void QVSTItemState::connectToIxHost(IXHostProtocol* host)
{
    // The base class comes first, and it is told even when the host is null; buttons and parts are
    // then left alone.
    STItemState::connectToIxHost(host);
    if (!host)
        return;
    if (starButton_)
        starButton_->connectToIxHost(host, true, true);
    if (button_)
        button_->connectToIxHost(host, true, true);
    for (QVSTItemStatePartProtocol* part : allPartsIncludingSourceDescription(true))
        part->connectToIxHost(*host);
}

void QVSTItemState::disconnectFromIxHost(IXHostProtocol* host)
{
    // A null host stands for the current one. It is read before the base class runs, because the
    // parts need a real host to disconnect from.
    IXHostProtocol* current = host ? host : ixHost();
    if (starButton_)
        starButton_->disconnectFromIxHost();
    if (button_)
        button_->disconnectFromIxHost();
    if (current)
        for (QVSTItemStatePartProtocol* part : allPartsIncludingSourceDescription(true))
            part->disconnectFromIxHost(*current);
    // Last, mirroring connectToIxHost, where the base class goes first.
    STItemState::disconnectFromIxHost(host);
}

std::shared_ptr<ClickAfterSwapGuard> QVSTItemState::buttonClickGuard() const
{
    return context() ? rowContext()->buttonClickGuard() : nullptr;
}

bool QVSTItemState::mouseDown(const IXMouseEvent& event)
{
    const bool handled = STItemState::mouseDown(event);
    // A double click beside the button presses it too, as a click of the
    // mouse: the guard measures it against the click that put this button
    // there.
    if (event.clickCount() == 2) {
        // Without a button the double click keeps the base class's answer.
        if (IXButtonSegment* segment = defaultButtonSegment()) {
            segment->pressButtonForClickFromPress(ClickPress::of(event));
            return true;
        }
    }
    return handled;
}

bool QVSTItemState::rightMouseDown(const IXMouseEvent& event)
{
    const bool handled = STItemState::rightMouseDown(event);
    IXButtonSegment* dropDown = dropDownButtonSegment();
    QMenu* menu = dropDown ? dropDown->menu() : nullptr;
    IXHostProtocol* host = ixHost();
    if (menu && host && host->view()) {
        menu->setTitle(QStringLiteral("default"));
        // The cursor's position serves only when the event carries no mouse event to take the
        // exact point from.
        QPoint at = QCursor::pos();
        if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event.rawMouseEvent()))
            at = mouse->globalPosition().toPoint();
        // Hover states refresh once the menu is gone.
        QWidget* view = host->view();
        // The menu can be opened many times, so the connection is single-shot; otherwise each
        // opening would add another call. The view as context object ends the connection if the
        // view is destroyed first. It is made before popup, which returns without waiting for the
        // menu to close.
        QObject::connect(menu, &QMenu::aboutToHide, view, [host] { host->postFakeMouseMovedEvent(); },
                         Qt::SingleShotConnection);
        menu->popup(at);
    }
    // Opening the menu doesn't change the result, which remains the base class's.
    return handled;
}

} // namespace qv
