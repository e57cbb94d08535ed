/*
 * Shows item rows in a scrolling layer tree and turns mouse and key input into delegate calls. A
 * changed scroll offset moves the scrollable layer and then tells the item list which window of
 * rows to show. Input handlers don't move the highlight themselves: they report the item to the
 * delegate, and the highlight follows when selectItem is called. Until setStyles has run, the row
 * height is 0 and the row window is empty. Offsets are negative when scrolled down: a row's place
 * in the view is its y plus the offset.
 */
#include "lists/items/ItemTableView.h"

#include "engine/items/FileItem.h"
#include "engine/items/SizeFormatter.h"
#include "lists/items/ITItemView.h"
#include "lists/items/ItemTableStyles.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/RunLoopTimer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/controls/Timer.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/styles/ItemTableViewStyles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

// Passes the scrollbar layer's draw call to the table. It keeps a plain reference, so the table
// takes it off the layer while being destroyed.
class ItemTableView::ScrollbarDrawer : public LayerDelegate {
public:
    explicit ScrollbarDrawer(ItemTableView& table) : table_(table) {}
    void drawLayer(Layer&, QPainter& painter) override { table_.drawScrollbar(painter); }

private:
    ItemTableView& table_;
};

ItemTableView::ItemTableView()
    : rootLayer_(makeNamedLayer("item table root")), clipLayer_(makeNamedLayer("item table clip")),
      scrollableLayer_(makeNamedLayer("item table scrollable")), itemsLayer_(makeNamedLayer("item table items")),
      scrollbarLayer_(makeNamedLayer("items table scrollbar")),
      scrollbarDrawer_(std::make_unique<ScrollbarDrawer>(*this)), itemLayerPool_(std::make_shared<ITItemLayerPool>())
{
    addSublayer(*rootLayer_, clipLayer_, true);
    clipLayer_->setMasksToBounds(true);
    clipLayer_->setFrame(rootLayer_->bounds());
    clipLayer_->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
    addSublayer(*clipLayer_, scrollableLayer_, true);
    for (const LayerPtr& layer : {scrollableLayer_, itemsLayer_}) {
        // The height of 1 is nominal: this class later changes only origin and width, and the
        // masking is done by the clip layer.
        layer->setFrame({0, 0, clipLayer_->bounds().width(), 1.0});
        layer->setAutoresizingMask(LayerWidthSizable | LayerMinYMargin);
    }
    addSublayer(*scrollableLayer_, itemsLayer_, true);
    // A sibling of the scrollable layer rather than its child, so the bar doesn't travel with the
    // rows.
    addSublayer(*clipLayer_, scrollbarLayer_, true);
    scrollbarLayer_->setDelegate(scrollbarDrawer_.get());

    selection_ = std::make_unique<ITSelection>(this);
    selection_->setDelegate(this);
    // The widget calls back into this table while scrollWidget_ and itemList_ are both still null,
    // which is why the handlers test for them. The list comes last because its own callbacks are
    // checked against itemList_.
    scrollWidget_ = std::make_unique<SWScrollWidget>(this);
    scrollWidget_->setVertScrollbarEnabled(true);
    itemList_ = std::make_unique<ITItemList>(this, itemsLayer_, itemLayerPool_, this);
}

ItemTableView::~ItemTableView()
{
    // The timer goes first so that it can't fire into a table that is half gone. The host is left
    // next, while the selection that has to be disconnected with it still exists.
    cancelAutoDragTimer();
    disconnectFromIxHost();
    selection_->setDelegate(nullptr);
    scrollbarLayer_->setDelegate(nullptr);
    // The selection shares ownership of its row, so it lets go of the row before the list that
    // made it is destroyed.
    selection_->setItemView(nullptr, ITSelection::NotFound);
    itemList_.reset();
}

// ---- Owner's operations -------------------------------------------------------

void ItemTableView::connectToIxHost(IXHostProtocol* host)
{
    // A table has one host at a time: a second call is ignored until disconnectFromIxHost has run.
    if (ixHost_ || !host)
        return;
    ixHost_ = host;
    host->mouseViewManager().addMouseView(this);
    host->keyViewManager().addKeyView(this);
    selection_->connectToIxHost(host);
}

void ItemTableView::disconnectFromIxHost()
{
    if (!ixHost_)
        return;
    // Undoes connectToIxHost in reverse order. The pointer is cleared last because both managers
    // are reached through it.
    selection_->disconnectFromIxHost();
    ixHost_->keyViewManager().removeKeyView(this);
    ixHost_->mouseViewManager().removeMouseView(this);
    ixHost_ = nullptr;
}

void ItemTableView::setStyles(std::shared_ptr<ItemTableViewStyles> styles)
{
    // Handing in the same object does nothing, even if its contents changed; updateColorScheme is
    // the way to apply changed colours.
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    // The cached styles derive from the old set, so they go even when the new set is null.
    rowTextStyles_.clear();
    if (!styles_)
        return;
    // Columns are measured before the sample rows are drawn, since those rows take this table as
    // their context.
    measureSizeColumns();
    prepareRowDrawing();
    prepareRowLayers();
    itemList_->stylesDidChange();
    selection_->stylesDidChange();
    scrollWidget_->setStyles(styles_->scroll());
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    scrollbarLayer_->setOpacity(styles_->scrollBarNormalAlpha());
}

void ItemTableView::measureSizeColumns()
{
    const auto& item = *styles_->item();
    const auto width = [](const std::shared_ptr<TextStyles>& style, const QString& text) {
        return style ? textSize(style->attributes().attributedText(text)).width() : 0.0;
    };
    // Four digits and one decimal in the largest row style: no size below a
    // petabyte reaches 1000 in its unit.
    const QString widestNumber = QStringLiteral("0000") + QString::fromStdString(SizeFormatter::decimalSeparator()) +
                                 QStringLiteral("0");
    sizeNumberCellWidth_ = width(sizeIntegerTextForUnits(item, SizeFormatter::MaxUnits, false), widestNumber);
    // One space between number and unit. The rows' fonts differ (light 14
    // up to megabytes, regular 16 above), so the widest of their spaces is
    // taken: numbers' right edges and units' left edges then line up in
    // every row.
    sizeUnitGap_ = 0;
    // Both widths grow through std::max, so they start at 0 again; otherwise a change to narrower
    // fonts would keep the old columns. Units -1 needs no pass of its own, as it shares the styles
    // of 0.
    sizeUnitCellWidth_ = 0;
    for (int64_t units = 0; units <= SizeFormatter::MaxUnits; ++units) {
        if (auto number = sizeIntegerTextForUnits(item, units, false))
            sizeUnitGap_ = std::max(sizeUnitGap_,
                                    QFontMetricsF(number->attributes().textAttributes().font).horizontalAdvance(' '));
        // Every unit a size can take, petabytes included, so that no unit
        // label is wider than its column.
        const QString label = QString::fromStdString(SizeFormatter::localizedUnitsStringFromUnits(units));
        sizeUnitCellWidth_ = std::max(sizeUnitCellWidth_, width(sizeUnitsTextForUnits(item, units, false), label));
    }
    sizeCellWidth_ = sizeNumberCellWidth_ + sizeUnitGap_ + sizeUnitCellWidth_;
}

namespace {

// A row of an item no folder holds, drawn off screen; its name holds every
// printable character.
struct SampleRow {
    SampleRow(ITContext* context, double width) : row(context, item.get())
    {
        std::string name;
        // Runs from space to tilde, the 95 printable ASCII characters.
        for (char c = ' '; c <= '~'; ++c)
            name += c;
        item->setName(name);
        row.setFrameWidth(width);
    }
    // Must stay declared before the row: members are initialised in order of declaration, and the
    // row's constructor is given this item. It also outlives the row on destruction.
    const Ref<FileItem> item = makeRef<FileItem>();
    ITItemView row;
};

} // namespace

void ItemTableView::prepareRowDrawing()
{
    // The first list a process draws pays once for what every later list
    // finds ready: the row text styles, the fonts they name, the glyphs of
    // names and sizes, a row layer's composition. The table gets its styles
    // while its page is built; paid here, none of it falls into the frame
    // that shows the first folder.
    const double height = rowHeight();
    if (height <= 0)
        return;
    // The frame may still be empty while the page is being built, so at least 400 is assumed.
    const double width = std::max(frame_.width(), 400.0);
    const double scale = itemsLayer_->contentsScale();
    SampleRow sample(this, width);
    LayerPtr layer = makeNamedLayer("item table row");
    layer->setContentsScale(scale);
    sample.row.setLayer(layer);
    // The canvas is counted in device pixels: 400 by 24 at scale 2 makes 800 by 48. The pixel
    // ratio set next lets the painter go on working in layer units.
    QImage canvas((QSizeF(width, height) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    QPainter painter(&canvas);
    // A size in each unit, in the row and as the selection draws it.
    for (const uint64_t size : {uint64_t(0), uint64_t(999), uint64_t(999'000), uint64_t(999'000'000),
                                uint64_t(999'000'000'000), uint64_t(999'000'000'000'000)}) {
        sample.item->setSizeInBytes(size);
        // Marks the layer stale for every size, so that render draws the new text instead of
        // showing the previous image again.
        layer->setNeedsDisplay();
        LayerRenderer::render(*layer, painter);
        sample.row.drawSelected(painter, true);
    }
    painter.end();
    sample.row.setLayer(nullptr);
}

void ItemTableView::prepareRowLayers()
{
    // A window of rows holds an image per row, and fresh memory is paid for
    // page by page at its first touch (a few milliseconds per window on a
    // virtual machine). The pool is given a window of layers with their
    // images while the page is built: a row that takes one draws into a new
    // image and frees the old one, which the next row's image reuses.
    const double height = rowHeight();
    if (height <= 0 || frame_.width() <= 0)
        return;
    // A frame 500 high with rows of 24 gives 21 rounded up, plus 2, so 23 layers. That is one more
    // than windowItemRangeFromTop asks for at this height.
    const size_t window = static_cast<size_t>(std::ceil(frame_.height() / height)) + 2;
    // Compares layers ever created, not those free now, so repeated calls from setFrame only top
    // the pool up when the window has grown.
    if (itemLayerPool_->createdCount() >= window)
        return;
    // Only the images matter: nothing is drawn into them.
    class Blank final : public LayerDelegate {
    public:
        void drawLayer(Layer&, QPainter&) override {}
    } blank;
    const QRectF bounds(0, 0, frame_.width(), height);
    // The layers are held back until the loop ends. Recycled at once, a layer could be handed out
    // again by the pool, and the created count the loop waits for might never rise.
    std::vector<LayerPtr> layers;
    while (itemLayerPool_->createdCount() < window) {
        LayerPtr layer = itemLayerPool_->provideItemLayer();
        layer->setContentsScale(itemsLayer_->contentsScale());
        layer->setBounds(bounds);
        layer->setDelegate(&blank);
        layer->setNeedsDisplay();
        layer->displayIfNeeded();
        // The delegate is a local object, so no layer may leave this function still pointing to
        // it.
        layer->setDelegate(nullptr);
        layers.push_back(std::move(layer));
    }
    for (LayerPtr& layer : layers)
        itemLayerPool_->recycleItemLayer(std::move(layer));
}

SharedNameParts ItemTableView::sharedNameParts(const std::string& name) const
{
    return itemList_ ? itemList_->sharedNameParts(name) : SharedNameParts();
}

// Finds or builds the style for one combination of text kind, unit and flags. The returned pointer
// leads into the cache, which setStyles and updateColorScheme empty, so callers must not keep it
// across either of them.
const ITRowTextStyle* ItemTableView::rowTextStyle(ITTextKind kind, int64_t units, uint8_t flags) const
{
    if (!styles_ || units < SizeFormatter::NoUnits || units > SizeFormatter::MaxUnits)
        return nullptr;
    // Packs the three values into separate bits: kind in the lowest four, units + 1 in the next
    // four, flags from bit 8. Adding 1 makes units -1 a plain 0. Units 2 with flags 1 gives 48 +
    // 256 plus the kind. A kind of 16 or more would run into the units.
    const uint32_t key = static_cast<uint32_t>(kind) | static_cast<uint32_t>(units + 1) << 4 |
                         static_cast<uint32_t>(flags) << 8;
    auto it = rowTextStyles_.find(key);
    if (it != rowTextStyles_.end())
        return &it->second;
    const auto& item = *styles_->item();
    const bool selected = flags & ITTextSelected;
    std::shared_ptr<TextStyles> style;
    switch (kind) {
    case ITTextKind::Name:
        style = nameTextForUnits(item, units, flags & ITTextRestricted, flags & ITTextMissing, selected,
                                 flags & ITTextError);
        break;
    case ITTextKind::SizeInteger:
        style = sizeIntegerTextForUnits(item, units, selected);
        break;
    case ITTextKind::SizeFraction:
        style = sizeFractionTextForUnits(item, units, selected);
        break;
    case ITTextKind::SizeUnits:
        style = sizeUnitsTextForUnits(item, units, selected);
        break;
    }
    // A failed lookup isn't cached, so it is tried again on the next call.
    if (!style)
        return nullptr;
    return &rowTextStyles_.emplace(key, ITMakeRowTextStyle(std::move(style), styles_->rowHeight())).first->second;
}

double ItemTableView::rowHeight() const
{
    // Callers rely on 0 to mean that there is nothing to lay out: the row window becomes empty and
    // the preparation steps return.
    return styles_ ? styles_->rowHeight() : 0.0;
}

void ItemTableView::setFrame(const QRectF& frame)
{
    const auto differs = [](double a, double b) { return std::abs(a - b) > 1e-6; };
    const QRectF rootBounds = rootLayer_->bounds();
    // The last frame is compared with the root layer's bounds as well, so a root layer resized by
    // someone else since the last call also counts as a change.
    const bool widthChanged = differs(frame_.width(), frame.width()) || differs(frame_.width(), rootBounds.width());
    const bool heightChanged =
        differs(frame_.height(), frame.height()) || differs(frame_.height(), rootBounds.height());
    // Lasts to the end of the function when the size changes, so nothing below animates. A mere
    // move stays under the caller's own transaction.
    std::optional<ScopedTransaction> transaction;
    if (widthChanged || heightChanged)
        transaction.emplace(ScopedTransaction::WithoutActions);
    frame_ = frame;
    // Resizing the root layer can shift the scrollable layer through its autoresizing mask. Its y
    // is the scroll position, so it is saved here and put back below.
    const double scrollableY = scrollableLayer_->frame().y();
    rootLayer_->setFrame(frame);
    clipLayer_->setFrame({QPointF(0, 0), frame.size()});
    QRectF scrollable = scrollableLayer_->frame();
    scrollable.moveTop(scrollableY);
    scrollable.setWidth(frame.width());
    scrollableLayer_->setFrame(scrollable);
    itemsLayer_->setFrame({QPointF(0, 0), scrollable.size()});
    // Comes after the layer frames, because the widget asks this table for its bounds, and they
    // are read from frame_ and the clip layer.
    if (widthChanged || heightChanged)
        updateScrollbarsSustainingScrollOffset(true, false);
    if (widthChanged) {
        itemList_->widthDidChange();
        selection_->widthDidChange();
    }
    if (styles_ && (widthChanged || heightChanged))
        prepareRowLayers();
}

void ItemTableView::rebuildWithItems(std::span<Item* const> items, bool partialOrFull,
                                     const DuplicateNameDecoration* decoration, bool isScrollable, ChildItemsPin pin,
                                     ITRange pinnedRows)
{
    // Brackets the whole exchange of rows, including the scrollbar rebuild, so that the list knows
    // the changes in between belong together. True in partialOrFull means a full rebuild.
    itemList_->setUpdating(true);
    if (partialOrFull)
        itemList_->rebuildFullWithItems(items, decoration, std::move(pin), pinnedRows);
    else
        itemList_->rebuildPartialWithItems(items, decoration, std::move(pin), pinnedRows);
    scrollWidget_->setDisabled(!isScrollable);
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        scrollbarLayer_->setHidden(!isScrollable);
    }
    // A partial rebuild asks to keep the scroll position; a full one doesn't.
    updateScrollbarsSustainingScrollOffset(!partialOrFull, true);
    itemList_->setUpdating(false);
    // Called explicitly because the offset may be the same as before, and the new rows still need
    // their window.
    updateItemListVisibleRange();
}

void ItemTableView::insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes)
{
    itemList_->insertSortedItems(items, indexes);
}

void ItemTableView::removeSortedItems(std::span<Item* const> items)
{
    itemList_->removeSortedItems(items);
}

void ItemTableView::cancelLastRemove()
{
    itemList_->cancelLastRemove();
}

void ItemTableView::selectItem(Item* item)
{
    uint64_t index = NotFound;
    // A null or unknown item gives a null row, which clears the selection. If the row is already
    // selected nothing happens, not even scrolling.
    ITItemViewPtr row = item ? itemList_->itemViewForItem(item, &index) : nullptr;
    if (row == selection_->itemView())
        return;
    // A transient row can't be selected, and the previous selection stays.
    if (row && row->isTransient())
        return;
    selection_->setItemView(row, index);
    scrollToItemView(row);
}

void ItemTableView::scrollToItemView(const ITItemViewPtr& itemView)
{
    if (!itemView)
        return;
    const QRectF rowFrame = itemView->frame();
    const double offsetY = scrollWidget_->scrollOffset().y();
    const double clipHeight = clipLayer_->bounds().height();
    // Moves just far enough to bring the whole row into view. With offset -100, a row at 40 lies
    // above the top, so the offset becomes -40. In a clip 200 high, a row of 20 at 400 ends at
    // 320, so the offset becomes 200 - 400 - 20 = -220, which puts its lower edge at 200.
    double newY = offsetY;
    if (offsetY + rowFrame.y() < 0)
        newY = -rowFrame.y();
    else if (rowFrame.y() + rowFrame.height() + offsetY > clipHeight)
        newY = clipHeight - rowFrame.y() - rowFrame.height();
    scrollWidget_->setLimitedScrollOffset({0, newY}, true, nullptr);
}

void ItemTableView::checkItem(Item* item)
{
    if (!isCheckingItemsEnabled_)
        return;
    // Items without a row and transient rows are passed over silently.
    if (auto row = itemList_->itemViewForItem(item); row && !row->isTransient())
        row->setChecked(true);
}

void ItemTableView::uncheckItem(Item* item)
{
    if (!isCheckingItemsEnabled_)
        return;
    if (auto row = itemList_->itemViewForItem(item); row && !row->isTransient())
        row->setChecked(false);
}

void ItemTableView::uncheckAllItems()
{
    if (!isCheckingItemsEnabled_)
        return;
    // Rows not made yet are unchecked.
    for (const auto& row : itemList_->madeItemViews())
        row->setChecked(false);
}

void ItemTableView::dimItem(Item* item)
{
    // Unlike checking, dimming applies to transient rows too and doesn't depend on
    // isCheckingItemsEnabled_.
    if (auto row = itemList_->itemViewForItem(item))
        row->setDimmed(true);
}

void ItemTableView::undimItem(Item* item)
{
    if (auto row = itemList_->itemViewForItem(item))
        row->setDimmed(false);
}

std::vector<Item*> ItemTableView::selectableItemsInRange(const ITRange& range) const
{
    return itemList_->nonTransientItemsInRange(range);
}

ITRange ItemTableView::windowItemRangeFromTop(double top, double height, double rowHeight)
{
    if (rowHeight <= 0)
        return {0, 0};
    // For top 50, height 100 and rows of 20 this gives location 2 and length 6, rows 2 to 7. The
    // extra row is needed when the top cuts through a row: the view ends at 150, inside row 7. The
    // range isn't limited to the rows that exist.
    const double location = std::floor(std::max(0.0, top) / rowHeight);
    const double length = std::ceil(std::max(0.0, height) / rowHeight) + 1;
    return {static_cast<uint64_t>(location), static_cast<uint64_t>(length)};
}

ITRange ItemTableView::visibleItemRangeFromTop(double top, double height) const
{
    return itemList_->itemRangeFromWindowRange(windowItemRangeFromTop(top, height, rowHeight()));
}

void ItemTableView::setClipMarginTop(double margin)
{
    if (margin == clipMarginTop_)
        return;
    clipMarginTop_ = margin;
    updateItemListVisibleRange();
}

void ItemTableView::zoomSelectedItem()
{
    selection_->zoom();
}

void ItemTableView::updateColorScheme()
{
    // Cached styles carry the colours they were made with, so they go before the rows and
    // selection ask again. Column widths aren't measured anew here.
    rowTextStyles_.clear();
    itemList_->stylesDidChange();
    selection_->stylesDidChange();
}

void ItemTableView::cancelAutoDragTimer()
{
    if (autoDragTimer_) {
        autoDragTimer_->invalidate();
        autoDragTimer_.reset();
    }
    // Also clears the flag of a drag started by holding, so a caller that wants it set must set it
    // after this call.
    isAutoDragging_ = false;
}

QRectF ItemTableView::rootRectFromLayerRect(const QRectF& rect, const Layer* layer, bool accountOnAnimation) const
{
    if (ixHost_)
        return ixHost_->coordinateTransformer().rootRectFromViewRect(rect, layer, accountOnAnimation);
    // Without a host the topmost superlayer stands in for the root. Presentation values give the
    // place on screen during an animation, model values the place where it ends.
    const ValueSource source = accountOnAnimation ? ValueSource::Presentation : ValueSource::Model;
    Layer* top = rootLayer_.get();
    while (top->superlayer())
        top = top->superlayer();
    return layer->convertRectTo(rect, top, source);
}

QRectF ItemTableView::itemFrameForItem(Item* item, bool onlyIcon, bool accountOnAnimation) const
{
    ITItemViewPtr row = itemList_->itemViewForItem(item);
    if (!row || !styles_)
        return {};
    const IconFrame icon = ItemIconFrameForStyles(*styles_);
    const QRectF iconRect(icon.x, icon.y, icon.width, icon.height);
    QRectF rect = onlyIcon ? iconRect : QRectF(0, 0, row->frameWidth(), rowHeight());
    QRectF result;
    if (row->layer()) {
        result = rootRectFromLayerRect(rect, row->layer().get(), accountOnAnimation);
    } else {
        // A row without a layer has nothing to convert from, so its place is worked out from its
        // position in the list and the scroll offset, relative to the root layer.
        rect.translate(0, row->frameOriginY() + scrollWidget_->scrollOffset().y());
        result = rootRectFromLayerRect(rect, rootLayer_.get(), accountOnAnimation);
    }
    // Rows outside the visible part fly from or to the edge they lie beyond.
    const QRectF bounds = rootRectFromLayerRect(rootLayer_->bounds(), rootLayer_.get(), false);
    // Past either edge the result is an icon-sized rectangle just outside the view, even if the
    // whole row was asked for.
    if (result.y() > bounds.y() + bounds.height())
        return rootRectFromLayerRect(iconRect.translated(0, bounds.height()), rootLayer_.get(), false);
    if (result.y() + result.height() < bounds.y())
        return rootRectFromLayerRect(iconRect.translated(0, -rowHeight()), rootLayer_.get(), false);
    return result;
}

// ---- Visible rows and scrolling -------------------------------------------------

void ItemTableView::updateItemListVisibleRange()
{
    // The scroll widget reports its offset while it is being made.
    if (!itemList_ || !scrollWidget_)
        return;
    const double offsetY = scrollWidget_ ? scrollWidget_->scrollOffset().y() : 0.0;
    // The margin stretches the window upwards and leaves its lower end alone: offset -300, margin
    // 40 and clip height 200 give top 260 and height 240, which still ends at 500.
    const double top = -offsetY - clipMarginTop_;
    const double height = clipLayer_->bounds().height() + clipMarginTop_;
    itemList_->setVisibleWindowRange(windowItemRangeFromTop(top, height, rowHeight()));
}

void ItemTableView::updateScrollbarsSustainingScrollOffset(bool sustain, bool suppressSelectionUpdateOnScroll)
{
    suppressSelectionUpdateOnScroll_ = suppressSelectionUpdateOnScroll;
    scrollWidget_->rebuildSustainingScrollOffset(sustain);
    suppressSelectionUpdateOnScroll_ = false;
}

void ItemTableView::updateScrollableLayer(bool)
{
    if (!scrollWidget_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // The layers take the rounded offset, while the visible range is worked out from the exact
    // one.
    const QPointF offset = SWRoundPoint(scrollWidget_->scrollOffset());
    QRectF scrollable = scrollableLayer_->frame();
    scrollable.moveTopLeft(offset);
    scrollableLayer_->setFrame(scrollable);
    itemsLayer_->setFrame({QPointF(0, 0), scrollable.size()});
    SWScrollbar* bar = scrollWidget_->vertScrollbar();
    QRectF barLayer = scrollbarLayer_->frame();
    // The layer itself sits at the bar's y, so moving the bar needs no new drawing.
    barLayer.moveTopLeft({offset.x(), bar ? SWRound(bar->barFrame().y()) : 0.0});
    scrollbarLayer_->setFrame(barLayer);
    scrollbarLayer_->setHidden(!(bar && bar->isVisible()) || scrollWidget_->isDisabled());
}

bool ItemTableView::isScrollbarVisible() const
{
    SWScrollbar* bar = scrollWidget_->vertScrollbar();
    return bar && bar->isVisible() && !scrollWidget_->isDisabled();
}

QRectF ItemTableView::scrollWidgetWantsSpaceBounds(const SWScrollWidget&)
{
    // The total counts rows whose views aren't made yet, so the bar has its true proportions from
    // the start: 1000 rows of 24 make a space 24000 high. Before the list exists the height is 0.
    return {0, 0, frame_.width(), rowHeight() * static_cast<double>(itemList_ ? itemList_->itemViewsTotalCount() : 0)};
}

QRectF ItemTableView::scrollWidgetWantsViewBounds(const SWScrollWidget&)
{
    return clipLayer_->bounds();
}

QPointF ItemTableView::scrollWidgetWantsSpacePointToView(const SWScrollWidget& widget, const QPointF& point)
{
    // With offset -100, y 150 in the list appears at 50 in the view. The function below is the
    // exact inverse, and the two must change together.
    return point + widget.scrollOffset();
}

QPointF ItemTableView::scrollWidgetWantsViewPointToSpace(const SWScrollWidget& widget, const QPointF& point)
{
    return point - widget.scrollOffset();
}

void ItemTableView::scrollWidgetWantsImitateMouseMove(SWScrollWidget&)
{
    imitateMouseMove();
}

void ItemTableView::scrollWidgetOffsetDidChange(SWScrollWidget& widget, bool)
{
    // Also drops the calls the widget makes while it is being constructed, when scrollWidget_ is
    // still null.
    if (&widget != scrollWidget_.get())
        return;
    // Layers move first, then the rows are provided, so the delegate finds both up to date.
    updateScrollableLayer(false);
    updateItemListVisibleRange();
    if (auto* d = delegate_.get())
        d->itemTableViewDidScoll(*this);
}

void ItemTableView::scrollWidgetScrollBarDidChangeHot(SWScrollWidget& widget, SWScrollbar& bar)
{
    if (&widget != scrollWidget_.get() || bar.orientation() != SWScrollbar::Vertical || !styles_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    scrollbarLayer_->setOpacity(bar.isHot() ? styles_->scrollBarHotAlpha() : styles_->scrollBarNormalAlpha());
}

void ItemTableView::scrollWidgetScrollBarDidChangeVisible(SWScrollWidget& widget, SWScrollbar& bar)
{
    if (&widget != scrollWidget_.get() || bar.orientation() != SWScrollbar::Vertical)
        return;
    {
        // The block closes the transaction before the delegate is called, so whatever the delegate
        // does in response can still animate.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        scrollbarLayer_->setHidden(!bar.isVisible());
    }
    if (auto* d = delegate_.get())
        d->itemTableViewDidChangeScollbarVisibility(*this);
}

void ItemTableView::scrollWidgetVertScrollBarDidChangeEnabled(SWScrollWidget& widget)
{
    // Uses the widget passed in rather than scrollWidget_, so it also works during that widget's
    // construction.
    SWScrollbar* bar = widget.vertScrollbar();
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    scrollbarLayer_->setHidden(!(bar && bar->isVisible()));
}

void ItemTableView::scrollWidgetScrollBarDidRebuild(SWScrollWidget& widget, SWScrollbar& bar)
{
    if (&widget != scrollWidget_.get() || bar.orientation() != SWScrollbar::Vertical)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    QRectF frame = scrollbarLayer_->frame();
    // The layer is as wide as the table and only as high as the bar; drawScrollbar finds the bar's
    // x inside it. It must be redrawn here because the drawn shape depends on this height.
    frame.setSize({frame_.width(), bar.barFrame().height()});
    scrollbarLayer_->setFrame(frame);
    scrollbarLayer_->setNeedsDisplay();
    scrollbarLayer_->displayIfNeeded();
}

void ItemTableView::drawScrollbar(QPainter& painter)
{
    SWScrollbar* bar = scrollWidget_ ? scrollWidget_->vertScrollbar() : nullptr;
    if (!bar || !bar->isVisible() || !styles_)
        return;
    const QRectF barFrame = bar->barFrame();
    QPainterPath path;
    const double radius = styles_->scrollBarRadius();
    // The y is 0 because the layer already stands at the bar's y; using barFrame.y() would shift
    // the bar twice.
    path.addRoundedRect(QRectF(barFrame.x(), 0, barFrame.width(), barFrame.height()), radius, radius);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, styles_->scrollBarFillColor());
}

// ---- Mouse --------------------------------------------------------------------

bool ItemTableView::isDisabledOrHasDisabledAncestor() const
{
    return ixHost_ && ixHost_->isHostDisabledOrHasDisabledAncestor();
}

bool ItemTableView::isHiddenOrHasHiddenAncestor() const
{
    return ixHost_ && ixHost_->isHostHiddenOrHasHiddenAncestor();
}

void ItemTableView::imitateMouseMove()
{
    if (ixHost_)
        ixHost_->mouseViewManager().imitateMouseMoveBySending();
}

IXMouseEvent ItemTableView::scrollViewEvent(const IXMouseEvent& event) const
{
    return event.cloneWithPoint(event.point() - QPointF(0, clipLayer_->bounds().y()));
}

QPointF ItemTableView::listPointFromHostPoint(const QPointF& point) const
{
    // With clip bounds starting at 0 and offset -100, a host y of 50 becomes 150 in the list.
    return scrollWidget_->viewPointToSpace(point - QPointF(0, clipLayer_->bounds().y()));
}

void ItemTableView::reportFirstMove()
{
    if (!delegateWantsFirstMouseMove_)
        return;
    // Cleared before the call, so a delegate that asks for the next first move from inside it
    // isn't overruled.
    delegateWantsFirstMouseMove_ = false;
    if (auto* d = delegate_.get())
        d->itemTableViewMouseDidFirstMove(*this);
}

Item* ItemTableView::selectedItem() const
{
    const ITItemViewPtr& row = selection_->itemView();
    return row ? row->item() : nullptr;
}

void ItemTableView::mouseEntered(bool)
{
    cancelAutoDragTimer();
}

void ItemTableView::mouseExited()
{
    cancelAutoDragTimer();
    scrollWidget_->mouseExited();
    // The highlight isn't removed here: the null item asks the delegate to do so, and only if a
    // row is selected.
    if (selection_->itemView()) {
        if (auto* d = delegate_.get())
            d->itemTableViewUserDidSelectItem(*this, nullptr, false);
    }
}

bool ItemTableView::mouseMoved(const IXMouseEvent& event)
{
    cancelAutoDragTimer();
    reportFirstMove();
    // When the scroll widget claims the pointer, no row counts as pointed at, so the selection is
    // offered as null.
    if (scrollWidget_->mouseMoved(scrollViewEvent(event))) {
        if (auto* d = delegate_.get())
            d->itemTableViewUserDidSelectItem(*this, nullptr, false);
        return true;
    }
    ITItemViewPtr row = itemList_->itemViewAtPoint(listPointFromHostPoint(event.point()), isScrollbarVisible(), nullptr);
    // Transient rows and separators count as empty space, which clears the selection instead of
    // keeping the previous row.
    Item* item = row && !row->isTransient() && !row->isSeparator() ? row->item() : nullptr;
    if (auto* d = delegate_.get())
        d->itemTableViewUserDidSelectItem(*this, item, false);
    return true;
}

bool ItemTableView::mouseDown(const IXMouseEvent& event)
{
    // Brings the selection to the row under the press even if no move came before. This depends on
    // the delegate calling selectItem at once, since the selected row is read a few lines below.
    mouseMoved(event);
    if (scrollWidget_->mouseDown(scrollViewEvent(event)))
        return true;
    didMouseDrag_ = false;
    cancelAutoDragTimer();
    const ITItemViewPtr row = selection_->itemView();
    if (!row) {
        // Marks the press as used up: mouseDragged then starts no drag and mouseUp reports no
        // click. The Option and Command branches below do the same.
        didMouseDrag_ = true;
        return true;
    }
    const uint64_t flags = event.modifierFlags();
    // With checking disabled, Option is ignored and the press goes on as a Command or plain one.
    // On a transient row the press is swallowed without a report.
    if (Keyboard::isModifierDown(flags, Keyboard::OptionModifier) && isCheckingItemsEnabled_) {
        if (!row->isTransient()) {
            if (auto* d = delegate_.get()) {
                if (row->isChecked())
                    d->itemTableViewUserDidUncheckItem(*this, row->item());
                else
                    d->itemTableViewUserDidCheckItem(*this, row->item());
            }
        }
        didMouseDrag_ = true;
        return true;
    }
    if (Keyboard::isModifierDown(flags, Keyboard::CommandModifier)) {
        if (auto* d = delegate_.get())
            d->itemTableViewUserDidCommandClickItem(*this, row->item());
        didMouseDrag_ = true;
        return true;
    }
    // Kept for mouseDragged and mouseUp, which measure the distance from it, and for the timer,
    // which replays it.
    lastMouseDownEvent_ = event;
    const double delay = styles_ ? styles_->dragAutoDelay() : 0.0;
    // Fires once: holding still for the delay starts a drag without any movement.
    autoDragTimer_ = scheduledProxyTimer(delay, this, &ItemTableView::autoDragTimerDidFire, false);
    return true;
}

void ItemTableView::autoDragTimerDidFire()
{
    // Must come before the flag is set, because cancelling clears it.
    cancelAutoDragTimer();
    if (lastMouseDownEvent_) {
        isAutoDragging_ = true;
        // A copy, because mouseDragged calls out to the delegate, and lastMouseDownEvent_ may be
        // reset before that call returns.
        const IXMouseEvent press = *lastMouseDownEvent_;
        mouseDragged(press);
    }
}

void ItemTableView::mouseDragged(const IXMouseEvent& event)
{
    reportFirstMove();
    if (scrollWidget_->mouseDragged(scrollViewEvent(event)))
        return;
    Item* item = selectedItem();
    if (!item)
        return;
    if (didMouseDrag_) {
        cancelAutoDragTimer();
        return;
    }
    const double threshold = styles_ ? styles_->dragThreshold() : 0.0;
    bool start = isAutoDragging_;
    if (!start && lastMouseDownEvent_) {
        const QPointF d = event.point() - lastMouseDownEvent_->point();
        // Either axis alone has to pass the threshold. With a threshold of 4, a move of (5, 0)
        // starts a drag and (3, 3) doesn't, though its length is above 4.
        start = std::abs(d.x()) > threshold || std::abs(d.y()) > threshold;
    }
    if (!start)
        return;
    // Set before the delegate is called, so one press starts at most one drag even if more drag
    // events arrive during the call.
    didMouseDrag_ = true;
    cancelAutoDragTimer();
    // Taken from the presentation state, so the drag starts from where the icon is seen while rows
    // are still animating.
    const QRectF icon = itemFrameForItem(item, true, true);
    if (auto* d = delegate_.get())
        d->itemTableViewUserDidStartDraggingItem(*this, item, icon.center(), event.rawMouseEvent());
}

void ItemTableView::mouseUp(const IXMouseEvent& event)
{
    cancelAutoDragTimer();
    if (scrollWidget_->mouseUp(scrollViewEvent(event))) {
        mouseMoved(event);
        return;
    }
    // Updates the selection to the row under the release, and that row's item is the one clicked
    // below.
    mouseMoved(event);
    if (!didMouseDrag_) {
        bool moved = false;
        if (lastMouseDownEvent_) {
            const QPointF d = event.point() - lastMouseDownEvent_->point();
            const double threshold = styles_ ? styles_->dragThreshold() : 0.0;
            // The same test as in mouseDragged, repeated because the pointer may have moved
            // without a drag event having come in between.
            moved = std::abs(d.x()) > threshold || std::abs(d.y()) > threshold;
        }
        if (!moved) {
            // The guard judges the press, not the release; the release stands in only when no
            // press was stored. Without a guard every click is let through.
            const ClickPress press = ClickPress::of(lastMouseDownEvent_ ? *lastMouseDownEvent_ : event);
            Item* item = selectedItem();
            if (item && (!clickGuard_ || clickGuard_->admitsClickFromPress(press))) {
                if (auto* d = delegate_.get())
                    d->itemTableViewUserDidClickItem(*this, item, false);
            }
            didMouseDrag_ = false;
        }
    }
    lastMouseDownEvent_.reset();
    // Handling the click may have changed the rows, so the one now under the pointer is looked up
    // again.
    mouseMoved(event);
}

bool ItemTableView::scrollWheel(const IXMouseEvent& event)
{
    cancelAutoDragTimer();
    return scrollWidget_->scrollWheel(scrollViewEvent(event));
}

bool ItemTableView::rightMouseDown(const IXMouseEvent&)
{
    cancelAutoDragTimer();
    return false;
}

// ---- Keys ---------------------------------------------------------------------

uint64_t ItemTableView::nextSelectableItemViewIndex(uint64_t index) const
{
    const uint64_t count = itemList_->itemViewsTotalCount();
    // An index past the end skips the loop and gives NotFound, which the page down key relies on.
    for (uint64_t i = index; i < count; ++i) {
        if (itemList_->isSelectableAtIndex(i))
            return i;
    }
    return NotFound;
}

uint64_t ItemTableView::prevSelectableItemViewIndex(uint64_t index) const
{
    if (index >= itemList_->itemViewsTotalCount())
        return NotFound;
    // Counts down safely in unsigned numbers and includes both ends: index 2 visits 2, 1 and 0.
    for (uint64_t i = index + 1; i-- > 0;) {
        if (itemList_->isSelectableAtIndex(i))
            return i;
    }
    return NotFound;
}

bool ItemTableView::keyDown(const IXKeyEvent& event)
{
    const uint64_t n = itemList_->itemViewsTotalCount();
    if (n == 0)
        return false;
    uint64_t s = NotFound;
    if (const ITItemViewPtr& row = selection_->itemView())
        itemList_->itemViewForItem(row->item(), &s);
    const bool hasSelection = s != NotFound;
    const double height = rowHeight();
    // Counts whole rows only: a clip 500 high with rows of 24 gives 20.
    const uint64_t page =
        height > 0 ? static_cast<uint64_t>(std::floor(clipLayer_->bounds().height() / height)) : 0;
    uint64_t candidate = NotFound;
    switch (event.keyCode()) {
    case Qt::Key_Home:
        candidate = nextSelectableItemViewIndex(0);
        break;
    case Qt::Key_End:
        candidate = prevSelectableItemViewIndex(n - 1);
        break;
    case Qt::Key_Down:
        // On the last row the limit makes the candidate equal s, which is turned down after the
        // switch, so the key counts as unhandled. The up key does the same on row 0.
        candidate = nextSelectableItemViewIndex(hasSelection ? std::min(s + 1, n - 1) : 0);
        break;
    case Qt::Key_Up:
        candidate = prevSelectableItemViewIndex(hasSelection ? (s == 0 ? 0 : s - 1) : n - 1);
        break;
    case Qt::Key_PageUp: {
        // From row 30 with a page of 20 the search starts at 10 and goes towards 0. With no full
        // page above, it starts at row 0.
        const uint64_t start = !hasSelection || s < page ? 0 : s - page;
        candidate = prevSelectableItemViewIndex(start);
        if (candidate == NotFound) {
            candidate = nextSelectableItemViewIndex(0);
            // Falling back to the first selectable row must not move the selection down on a page
            // up.
            if (candidate != NotFound && hasSelection && candidate > s)
                return false;
        }
        break;
    }
    case Qt::Key_PageDown:
        // Without a selection there is no row to page from: nothing is chosen.
        if (!hasSelection)
            return false;
        candidate = nextSelectableItemViewIndex(s + page);
        // Fewer rows than a page remain: with 25 rows, selection 10 and page 20, index 30 finds
        // nothing and the last selectable row is taken, unless it lies above the current one.
        if (candidate == NotFound) {
            candidate = prevSelectableItemViewIndex(n - 1);
            if (candidate == NotFound || candidate < s)
                return false;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const ITItemViewPtr& row = selection_->itemView();
        if (!row || row->isTransient() || row->isSeparator())
            return false;
        if (auto* d = delegate_.get())
            d->itemTableViewUserDidClickItem(*this, row->item(), true);
        return true;
    }
    default:
        return false;
    }
    if (candidate == NotFound || candidate == s)
        return false;
    if (!itemList_->isSelectableAtIndex(candidate))
        return false;
    Item* item = itemList_->itemAtIndex(candidate);
    // Covers the delegate's call, so layer changes it makes while moving the selection don't
    // animate.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    if (auto* d = delegate_.get())
        d->itemTableViewUserDidSelectItem(*this, item, true);
    return true;
}

// ---- Item list and selection delegates ------------------------------------------

void ItemTableView::itemListRemoveAnimationDidFadeOut(ITItemList& list)
{
    // This check, repeated in the callbacks below, also drops calls the list makes during its own
    // construction or destruction, when itemList_ doesn't point to it.
    if (&list != itemList_.get())
        return;
    if (auto* d = delegate_.get())
        d->itemTableViewRemoveAnimationDidFadeOut(*this);
}

void ItemTableView::itemListRemoveAnimationDidHeal(ITItemList& list)
{
    if (&list != itemList_.get())
        return;
    // The number of rows may have changed, so the scroll space is measured again before the
    // delegate hears of it, with the position kept.
    updateScrollbarsSustainingScrollOffset(true, true);
    if (auto* d = delegate_.get())
        d->itemTableViewRemoveAnimationDidHeal(*this);
}

void ItemTableView::itemListInsertAnimationDidUnheal(ITItemList& list)
{
    if (&list != itemList_.get())
        return;
    // Inserted rows can lengthen the list, so the scroll space is brought up to date here, before
    // the delegate is told.
    updateScrollbarsSustainingScrollOffset(true, true);
    if (auto* d = delegate_.get())
        d->itemTableViewInsertAnimationDidUnheal(*this);
}

void ItemTableView::itemListInsertAnimationDidFadeIn(ITItemList& list)
{
    if (&list != itemList_.get())
        return;
    if (auto* d = delegate_.get())
        d->itemTableViewInsertAnimationDidFadeIn(*this);
}

void ItemTableView::itemListDidDisposeItem(ITItemList& list, Item* item)
{
    if (&list != itemList_.get())
        return;
    if (auto* d = delegate_.get())
        d->itemTableViewDidDisposeItem(*this, item);
}

void ItemTableView::itemListDidDisposeAllItems(ITItemList& list)
{
    if (&list != itemList_.get())
        return;
    if (auto* d = delegate_.get())
        d->itemTableViewDidDisposeAllItems(*this);
}

void ItemTableView::itemListWantsRefresh(ITItemList& list)
{
    if (&list != itemList_.get())
        return;
    if (auto* d = delegate_.get())
        d->itemTableViewWantsRefresh(*this);
}

void ItemTableView::selectionButtonDidClick(ITSelection&)
{
    if (auto* d = delegate_.get())
        d->itemTableViewUserDidClickSelectionButton(*this);
}

} // namespace qv
