/*
 * Lays out list rows and draws them into layers, for item rows and for separator lines. A row
 * keeps its origin, width and state with or without a layer; setLayer replays them onto a new
 * layer and becomes its delegate, and the layer calls back into drawLayer. An item row is measured
 * from the right edge inwards: sizeCells places unit and number, nameFrame takes what is left, and
 * nameAsShown cuts the name to fit. drawLayer reads the size from the item and remembers it, so
 * that later drawing repeats the same number. Context and styles may be absent; layout then comes
 * back empty and drawing does nothing.
 */
#include "lists/items/ITItemView.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/SizeFormatter.h"
#include "engine/items/XString.h"
#include "lists/items/ITSelection.h"
#include "lists/items/ItemIconDraw.h"
#include "lists/items/ItemTableStyles.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/SWContext.h"
#include "uikit/render/ZoomAnimationCalculator.h"
#include "uikit/styles/ColorFromRGBA.h"
#include "uikit/styles/ItemTableViewStyles.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace qv {

// ---- Shared row geometry ------------------------------------------------------

double ITTextTop(double rowHeight, double lineHeight, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // Qt's descent is positive where the other convention's descender is negative.
    return SWRound(rowHeight / 2 - lineHeight + (metrics.capHeight() + metrics.xHeight()) / 4 +
                   std::ceil(metrics.descent()));
}

// Measures a style once so that drawing needs no further measuring of line height. A null style
// gives a result whose `style` is null, which is what callers test before they draw.
ITRowTextStyle ITMakeRowTextStyle(std::shared_ptr<TextStyles> style, double rowHeight)
{
    ITRowTextStyle result;
    if (!style)
        return result;
    result.attributes = style->attributes().textAttributes();
    result.alignment = style->paragraphAlignment();
    // One letter stands for the line: its measured height serves for any text in this style.
    result.lineHeight = textSize(AttributedText(QStringLiteral("M"), result.attributes)).height();
    result.top = ITTextTop(rowHeight, result.lineHeight, result.attributes.font) + 1;
    // Moved last, because the lines above still read through the pointer.
    result.style = std::move(style);
    return result;
}

// Left-aligned text is drawn in `rect` as it is; for right and centre the left edge is moved to
// where the text has to begin, so the text must be measured first.
void ITDrawAlignedText(QPainter& painter, const QRectF& rect, const QString& text, const ITRowTextStyle& style,
                       TextOverflow overflow)
{
    if (text.isEmpty())
        return;
    const AttributedText attributed(text, style.attributes);
    QRectF target = rect;
    if (style.alignment == TextStyles::AlignmentRight || style.alignment == TextStyles::AlignmentCenter) {
        const double width = textSize(attributed).width();
        const double room = rect.width() - width;
        // In a rectangle from 100 to 160, a text 40 wide leaves room 20 and starts at 120 when
        // right-aligned, at 110 when centred. A text 80 wide starts at 80, left of the rectangle,
        // with either alignment.
        if (room > 0) {
            target.setLeft(rect.left() + (style.alignment == TextStyles::AlignmentRight ? room : room / 2));
        } else {
            // Too wide: keep the right end in place and let the start run out.
            target.setLeft(rect.right() - width);
        }
        // setLeft has shrunk the rectangle, so the width is set again, at least as wide as the
        // text. The extra point keeps rounding in the layout from cutting the last glyph.
        target.setWidth(std::max(width, rect.width()) + 1);
    }
    drawText(painter, target, attributed, TextDrawOptions{false, overflow, std::nullopt});
}

// ---- ITItemViewProtocol -------------------------------------------------------

ITItemViewProtocol::ITItemViewProtocol(ITContext* context, Item* item) : context_(context), item_(item) {}

// Gives null without a context. The pointer is not an owning one: fetch it anew in each method
// instead of storing it.
const ItemTableViewStyles* ITItemViewProtocol::styles() const
{
    ITContext* context = context_.get();
    return context ? context->styles().get() : nullptr;
}

// Without styles the height is 0, so frames collapse and setFrameOriginYByIndex puts every index
// at 0.
double ITItemViewProtocol::rowHeight() const
{
    const ItemTableViewStyles* s = styles();
    return s ? s->rowHeight() : 0.0;
}

// The index is a double because a row may stand between two places or above the first: with rows
// 20 high, 2.5 gives 50 and -1 gives -20.
void ITItemViewProtocol::setFrameOriginYByIndex(double index)
{
    setFrameOriginY(index * rowHeight());
}

QRectF ITItemViewProtocol::frame() const
{
    return {0, frameOriginY_, frameWidth_, rowHeight()};
}

void ITItemViewProtocol::displayIfNeeded()
{
    if (layer_)
        layer_->displayIfNeeded();
}

namespace {

// Room kept at the right for the scroll bar, which rows never draw under.
double barRoom(const ItemTableViewStyles& styles)
{
    // A bar 7 wide with margin 2 takes 7 + 2 * 2 = 11. hitTestX leaves out one margin less, so
    // clicks count slightly further right than rows draw.
    auto scroll = styles.scroll();
    return scroll->barWidth() + 2 * scroll->barMargin();
}

} // namespace

// ---- ITItemView ---------------------------------------------------------------

class ITItemView::DimmingDelegate : public AnimationDelegate {
public:
    // Refers to the view that owns it through dimmingDelegate_, so it must not be used once that
    // view is gone.
    explicit DimmingDelegate(ITItemView& view) : view_(view) {}
    void animationDidStop(const Animation& animation, bool finished) override
    {
        if (animation.name() == QLatin1String("dimming"))
            view_.dimmingAnimationDidStop(finished);
    }

private:
    ITItemView& view_;
};

ITItemView::ITItemView(ITContext* context, Item* item) : ITItemViewProtocol(context, item) {}

// The layer can outlive the row. Its delegate is cleared only while it is still this row, so that
// a delegate set by someone else stays.
ITItemView::~ITItemView()
{
    if (layer_ && layer_->delegate() == this)
        layer_->setDelegate(nullptr);
}

void ITItemView::setFrameOriginY(double y)
{
    // Stored even without a layer; setLayer applies it when one arrives.
    frameOriginY_ = y;
    if (layer_)
        layer_->setFrame(frame());
}

// With `shouldRedraw` false the layer is resized but keeps its old contents; setLayer uses this
// because it redraws once itself after placing the layer.
void ITItemView::setFrameWidth(double width, bool shouldRedraw)
{
    frameWidth_ = width;
    if (layer_) {
        layer_->setBounds({0, 0, width, rowHeight()});
        if (shouldRedraw)
            redraw();
    }
}

// Takes over a layer, or gives the current one up when `layer` is null. A row keeps its width,
// origin and flags while it has no layer, so it can be shown again later just as it was.
void ITItemView::setLayer(LayerPtr layer)
{
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        if (layer) {
            // Stored before the calls below, since setFrameWidth, setFrameOriginY and redraw work
            // on layer_ and would skip the layer otherwise.
            layer_ = std::move(layer);
            layer_->setDelegate(this);
            setFrameWidth(frameWidth_, false);
            setFrameOriginY(frameOriginY_);
            redraw();
        } else if (layer_) {
            if (layer_->delegate() == this)
                layer_->setDelegate(nullptr);
            layer_.reset();
        }
    }
    // Told after the transaction has closed, for a gained layer and a lost one alike; by then
    // layer_ has its final value.
    if (ITSelection* s = selection())
        s->itemViewLayerDidChangeAvailability();
}

ITSelection* ITItemView::selection() const
{
    ITContext* context = context_.get();
    ITSelection* s = context ? context->selection() : nullptr;
    return s && s->itemView().get() == this ? s : nullptr;
}

// Without styles this is a default IconFrame.
IconFrame ITItemView::iconFrame() const
{
    const ItemTableViewStyles* s = styles();
    return s ? ItemIconFrameForStyles(*s) : IconFrame{};
}

void ITItemView::drawIcon(QPainter& painter) const
{
    const IconFrame icon = iconFrame();
    ItemIconDrawForItem(painter, *item_, QRectF(icon.x, icon.y, icon.width, icon.height));
}

namespace {

// Packs the item's state into the bits by which the context looks up a shared name style;
// nameRowTextStyle also unpacks them for an item with its own colour.
uint8_t nameFlags(const Item& item, bool selected, bool error)
{
    // A folder that holds one no scan read counts less than it holds: its
    // name says so the way a restricted folder's does.
    const bool unread = item.isRestricted() || DirectoryItem::isOrHoldsUnread(item);
    return (selected ? ITTextSelected : 0) | (unread ? ITTextRestricted : 0) |
           (item.isMissing() ? ITTextMissing : 0) | (error ? ITTextError : 0);
}

} // namespace

std::shared_ptr<TextStyles> ITItemView::nameTextStylesSelected(bool selected) const
{
    return nameRowTextStyle(selected).style;
}

ITRowTextStyle ITItemView::nameRowTextStyle(bool selected) const
{
    const ItemTableViewStyles* s = styles();
    ITContext* context = context_.get();
    if (!s || !context)
        return {};
    // The formatted size is needed for its units alone: they choose the name's colour, so the
    // number base of the context affects the name too.
    const auto size = SizeFormatter::formatSize(item_->fixedSizeInBytes(), context->sizeMathBase());
    const uint8_t flags = nameFlags(*item_, selected, context->errorMode());
    // An item with its own colour bypasses the context's shared styles: its style is looked up,
    // coloured and measured again on each call. The state bits still go in, as separate arguments.
    if (auto color = item_->defaultTextColor()) {
        auto style = nameTextForUnits(*s->item(), size.units(), flags & ITTextRestricted, flags & ITTextMissing,
                                      selected, flags & ITTextError);
        if (style)
            style->setColor(ColorFromRGBA(*color));
        return ITMakeRowTextStyle(std::move(style), s->rowHeight());
    }
    // The shared entry is copied out; without one the result has a null style and the name is not
    // drawn.
    const ITRowTextStyle* shared = context->rowTextStyle(ITTextKind::Name, size.units(), flags);
    return shared ? *shared : ITRowTextStyle{};
}

// The frame comes from the unselected style and the item's present size, so selecting a row does
// not move its name or change where it is cut.
QRectF ITItemView::nameFrame() const
{
    const ItemTableViewStyles* s = styles();
    ITContext* context = context_.get();
    if (!s || !context)
        return {};
    const ITRowTextStyle style = nameRowTextStyle(false);
    const double x = s->itemHorzPadding() + s->iconCellWidth();
    // The name reaches up to this row's own number: the size column is as
    // wide as the widest number any row may show, and a name is cut only
    // where its row has no room left.
    const ITSizeCells cells = sizeCells(item_->fixedSizeInBytes(), false, item_->isSizeError());
    // The number is empty when sizeCells found no styles; the name then stops at the column's full
    // reserved width.
    const double sizeLeft = cells.number.isEmpty() ? frameWidth_ - barRoom(*s) - context->sizeCellWidth()
                                                   : cells.numberRect.left();
    // With the number starting at 230, a cell margin of 8 and x at 40, the name gets 230 - 8 - 40
    // = 182. In a very narrow row the difference turns negative and is held at 0.
    const double width = std::max(0.0, sizeLeft - s->nameCellMargin() - x);
    return {x, style.top, width, style.lineHeight};
}

AttributedText ITItemView::nameAsShown(bool selected)
{
    const ITRowTextStyle style = nameRowTextStyle(selected);
    if (!style.style)
        return {};
    const std::string shown = name();
    const AttributedText whole(QString::fromStdString(shown), style.attributes);
    const double width = nameFrame().width();
    // Only a name that is cut asks what the others share with it.
    if (!textOverflows(whole, width))
        return whole;
    // The context supplies what this name has in common with others, so that the cut can take it
    // into account; without a context the name is cut with empty shared parts.
    ITContext* context = context_.get();
    return textElidedInMiddle(whole, width, context ? context->sharedNameParts(shown) : SharedNameParts());
}

void ITItemView::drawNameSelected(QPainter& painter, bool selected)
{
    const ITRowTextStyle style = nameRowTextStyle(selected);
    if (!style.style)
        return;
    // The text is already cut to the frame's width, so no overflow handling is passed on. Its
    // attributes are dropped because ITDrawAlignedText applies those of the same style again.
    ITDrawAlignedText(painter, nameFrame(), nameAsShown(selected).text, style);
}

// Works from the right edge: bar room, unit column, gap, then the number's own width. nameFrame
// depends on the result, so a change here also moves the point where names are cut.
ITSizeCells ITItemView::sizeCells(uint64_t sizeInBytes, bool isSelected, bool isSizeError) const
{
    ITSizeCells cells;
    const ItemTableViewStyles* s = styles();
    ITContext* context = context_.get();
    if (!s || !context)
        return cells;
    const auto size = SizeFormatter::formatSize(sizeInBytes, context->sizeMathBase());
    const int64_t units = size.units();
    // Selection is the one state that changes the size's look; the restricted, missing and error
    // bits colour the name alone.
    const uint8_t flags = isSelected ? ITTextSelected : 0;
    const ITRowTextStyle* unitStyle = context->rowTextStyle(ITTextKind::SizeUnits, units, flags);
    const ITRowTextStyle* numberStyle = context->rowTextStyle(ITTextKind::SizeInteger, units, flags);
    if (!unitStyle || !numberStyle)
        return cells;
    // Number and unit share the unit style's top and height, which keeps them on one line even if
    // their fonts differ.
    const double h = unitStyle->lineHeight;
    const double y = unitStyle->top;
    // In a row 300 wide with bar room 11, unit column 25 and gap 4, the unit starts at 264 and the
    // number ends at 260. A number 30 wide then starts at 230. Units line up at their left edge,
    // numbers at their right.
    const double unitsX = frameWidth_ - barRoom(*s) - context->sizeUnitCellWidth();
    const double numberRight = unitsX - context->sizeUnitGap();
    cells.number = isSizeError ? QStringLiteral("?") : QString::fromStdString(size.fullStringWithoutUnits());
    const double numberWidth = textSize(AttributedText(cells.number, numberStyle->attributes)).width();
    cells.numberRect = QRectF(numberRight - numberWidth, y, numberWidth, h);
    // Points at the context's style instead of copying it, so the cells are meant for use at once,
    // not for keeping.
    cells.numberStyle = numberStyle;
    // When there is no unit, its text stays empty and its style null, which makes drawSizeValue
    // skip it; the number keeps its place.
    if (!isSizeError && !size.unitsString().empty()) {
        cells.units = QString::fromStdString(size.unitsString());
        const double unitsWidth = textSize(AttributedText(cells.units, unitStyle->attributes)).width();
        cells.unitsRect = QRectF(unitsX, y, unitsWidth, h);
        cells.unitsStyle = unitStyle;
    }
    return cells;
}

void ITItemView::drawSizeValue(QPainter& painter, uint64_t sizeInBytes, bool isSelected, bool isSizeError) const
{
    const ITSizeCells cells = sizeCells(sizeInBytes, isSelected, isSizeError);
    // Each rectangle is exactly its text's width: drawn from its left edge,
    // one point of slack against rounding in the layout.
    const auto draw = [&](const QString& text, const QRectF& rect, const ITRowTextStyle* style) {
        // The null check covers both a missing unit and cells that came back empty for want of
        // styles.
        if (style && !text.isEmpty())
            drawText(painter, rect.adjusted(0, 0, 1, 0), AttributedText(text, style->attributes));
    };
    draw(cells.number, cells.numberRect, cells.numberStyle);
    draw(cells.units, cells.unitsRect, cells.unitsStyle);
}

void ITItemView::drawSelected(QPainter& painter, bool selected)
{
    const ItemTableViewStyles* s = styles();
    if (!s)
        return;
    // The fill comes first, since it covers the whole row and would hide icon and text if painted
    // later.
    if (isChecked())
        painter.fillRect(QRectF(0, 0, frameWidth_, s->rowHeight()), s->checkedFillColor());
    drawIcon(painter);
    drawNameSelected(painter, selected);
    // Uses the size remembered by drawLayer, not the item's present one, so a selected drawing
    // agrees with the number already in the row's layer.
    drawSizeValue(painter, lastDrawnSizeInBytes_, selected, lastDrawnIsSizeError_);
}

void ITItemView::drawLayer(Layer& layer, QPainter& painter)
{
    painter.save();
    // Drawing code counts y downwards. For an unflipped layer the two calls map y to height - y:
    // in a row 20 high, 0 becomes 20 and 20 becomes 0. The translation has to come before the
    // scaling.
    if (!layer.contentsAreFlipped()) {
        painter.translate(0, layer.bounds().height());
        painter.scale(1, -1);
    }
    // Both values must be taken before drawSelected, which reads the size from these fields and
    // not from the item.
    lastDrawnSizeInBytes_ = item_->fixedSizeInBytes();
    lastDrawnIsSizeError_ = item_->isSizeError();
    drawSelected(painter, false);
    painter.restore();
}

void ITItemView::redraw()
{
    if (!layer_)
        return;
    // Outside the tree the layer is just marked and draws later. The selection is not refreshed
    // either, because no new contents have been drawn yet.
    if (!layer_->isInTree()) {
        layer_->setNeedsDisplay();
        return;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        layer_->setNeedsDisplay();
        layer_->displayIfNeeded();
    }
    // Comes after the display, when lastDrawnSizeInBytes_ holds the new size.
    if (ITSelection* s = selection())
        s->refreshText();
}

bool ITItemView::hitTestX(double x, bool isScrollbarVisible) const
{
    const ItemTableViewStyles* s = styles();
    if (!s)
        return false;
    // Both ends count as hits. In a row 300 wide with a bar of 7 and margin 2, x up to 291 hits
    // while the bar shows, and up to 300 otherwise.
    const double room = isScrollbarVisible ? s->scroll()->barWidth() + s->scroll()->barMargin() : 0.0;
    return x >= 0 && x <= frameWidth_ - room;
}

void ITItemView::zoom()
{
    const ItemTableViewStyles* s = styles();
    if (!layer_ || !s)
        return;
    const auto calculator =
        ZoomAnimationCalculator::withZoomDiffX(layer_->bounds().size(), 2 * s->selectionZoomAnimationInset());
    zoomToFrame(*layer_, calculator.zoomParentFrame(layer_->frame()), s->selectionZoomAnimationDuration());
}

// Needs no styles, unlike zoom, so a zoomed layer can be reset even after they are gone.
void ITItemView::resetZoom()
{
    if (layer_)
        resetZoomToFrame(*layer_);
}

bool ITItemView::isPlain() const
{
    // ModelChanged is left out on purpose of the mask: a pending redraw alone does not make a row
    // other than plain.
    if (flags_ & (Checked | Dimmed | Dimming | Transient | Refreshing))
        return false;
    // A cached name is the item's own; any other was given by decoration.
    return !name_ || (flags_ & NameCached);
}

// Asks the item on first use and keeps the answer. NameCached marks it as the item's own, which
// lets setModelChanged drop it while a name passed to setName stays.
std::string ITItemView::name()
{
    if (!name_) {
        name_ = StringRemovingLineBreaks(item_->displayName());
        setFlag(NameCached, true);
    }
    return *name_;
}

void ITItemView::setName(const std::optional<std::string>& name)
{
    if (name) {
        // An equal name changes nothing, not even NameCached: a cached name set again to the same
        // text still counts as the item's own.
        if (StringsEqual(name, name_))
            return;
        name_ = name;
        setFlag(NameCached, false);
    } else {
        if (!(flags_ & NameCached) || !name_)
            return;
        name_.reset();
        setFlag(NameCached, false);
    }
    if (layer_)
        redraw();
}

void ITItemView::setChecked(bool checked)
{
    if (isChecked() == checked)
        return;
    setFlag(Checked, checked);
    if (layer_)
        redraw();
}

// Fades the row out or back in, starting from the opacity now on screen. Without a layer or styles
// nothing happens, and the flags stay as they were.
void ITItemView::setDimmed(bool dimmed)
{
    const ItemTableViewStyles* s = styles();
    if (!layer_ || !s)
        return;
    const double target = dimmed ? 0.0 : 1.0;
    if (dimmed)
        setFlag(Dimmed, true);
    else
        setFlag(Dimming, true);
    // The time is scaled to the way still to go. If a fade-out is turned round at 0.4, the model
    // is 0 and the target 1, so |(0.4 - 1) / (0 - 1)| = 0.6 of the full duration. A model already
    // at the target would divide by zero, hence the threshold and duration 0.
    const double from = layer_->presentation().opacity;
    const double model = layer_->opacity();
    const double duration = std::abs(model - target) > 0.001
                                ? std::abs((from - target) / (model - target)) * s->itemFadeAnimationDuration()
                                : 0.0;
    if (!dimmingDelegate_)
        dimmingDelegate_ = std::make_unique<DimmingDelegate>(*this);
    auto animation = BasicAnimation::make(QStringLiteral("opacity"), from, target, duration);
    animation->setName(QStringLiteral("dimming"));
    animation->setDelegate(dimmingDelegate_.get());
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // The model gets its final value at once, without an implicit animation; the explicit one
        // below shows the way there. Otherwise the row would jump back when the animation ends.
        layer_->setOpacity(target);
    }
    layer_->addAnimation(*animation, QStringLiteral("dimming"));
}

// Acts on a fade-in that ran to its end. With `finished` false both flags stay as they are.
void ITItemView::dimmingAnimationDidStop(bool finished)
{
    if (finished && (flags_ & Dimming)) {
        setFlag(Dimmed, false);
        setFlag(Dimming, false);
    }
}

// Notes the change without drawing, so several changes in a row cost one redraw when
// redrawIfModelChanged is called. The cached name goes at once, and the next name() asks the item
// again.
void ITItemView::setModelChanged()
{
    setFlag(ModelChanged, true);
    if (flags_ & NameCached) {
        name_.reset();
        setFlag(NameCached, false);
    }
}

void ITItemView::redrawIfModelChanged()
{
    if (flags_ & ModelChanged) {
        setFlag(ModelChanged, false);
        redraw();
    }
}

// ---- ITSeparatorItemView ----------------------------------------------------

ITSeparatorItemView::ITSeparatorItemView(ITContext* context, Item* item) : ITItemViewProtocol(context, item) {}

void ITSeparatorItemView::drawAtPoint(QPainter& painter, const QPointF& point, double frameWidth,
                                      const ItemTableViewStyles& styles)
{
    const QColor color = styles.separatorColor();
    if (!color.isValid())
        return;
    // The line runs from the icon's left edge to the bar room: with width 300, bar room 11 and
    // icon at 6 it covers 6 to 289, so it is 283 long. Rounding down keeps its top on a whole
    // point: (21 - 2) / 2 = 9.5 becomes 9.
    const IconFrame icon = ItemIconFrameForStyles(styles);
    const double r = frameWidth - barRoom(styles);
    painter.fillRect(QRectF(point.x() + icon.x,
                            point.y() + std::floor((styles.rowHeight() - styles.separatorHeight()) / 2),
                            r - icon.x, styles.separatorHeight()),
                     color);
}

void ITSeparatorItemView::setFrameOriginY(double y)
{
    frameOriginY_ = y;
    if (layer_)
        layer_->setFrame(frame());
}

void ITSeparatorItemView::setFrameWidth(double width)
{
    frameWidth_ = width;
    if (layer_) {
        layer_->setBounds({0, 0, width, rowHeight()});
        // The line's length follows the width, so the old contents would be wrong.
        redraw();
    }
}

void ITSeparatorItemView::drawLayer(Layer& layer, QPainter& painter)
{
    const ItemTableViewStyles* s = styles();
    if (!s)
        return;
    painter.save();
    if (!layer.contentsAreFlipped()) {
        painter.translate(0, layer.bounds().height());
        painter.scale(1, -1);
    }
    drawAtPoint(painter, {0, 0}, frameWidth_, *s);
    painter.restore();
}

// Displays at once, whether or not the layer is in the tree, and has no selection to refresh.
void ITSeparatorItemView::redraw()
{
    if (!layer_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    layer_->setNeedsDisplay();
    layer_->displayIfNeeded();
}

void ITSeparatorItemView::setLayer(LayerPtr layer)
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    if (layer) {
        layer_ = std::move(layer);
        layer_->setDelegate(this);
        // Set directly and not through setFrameWidth, which would draw once more before the layer
        // is in place.
        layer_->setBounds({0, 0, frameWidth_, rowHeight()});
        layer_->setFrame(frame());
        redraw();
    } else if (layer_) {
        if (layer_->delegate() == this)
            layer_->setDelegate(nullptr);
        layer_.reset();
    }
}

} // namespace qv
