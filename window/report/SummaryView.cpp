/*
 * Shows a title row with icon, name and size, below it a table of items, and below that message
 * boxes with separator lines. The setters only store a value and mark layout or refresh as needed;
 * performLayout then does the work and clears the marks. Layout measures the messages first, gives
 * the table what is left, and places the messages under it. The title and the table's mask are
 * painted through drawLayer, for which this view is the delegate of both layers.
 */
#include "window/report/SummaryView.h"

#include "engine/items/SizeFormatter.h"
#include "lists/items/ISSeparatorLine.h"
#include "lists/items/ItemIconDraw.h"
#include "lists/items/ItemTableView.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/ISMessageBox.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/ReportPageStyles.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

SummaryView::SummaryView(QWidget* parent)
    : IXLayerHostView(parent), itemTableLayer_(Layer::create()), itemMaskLayer_(Layer::create()),
      itemTableView_(std::make_unique<ItemTableView>())
{
    setNeedsDefaultKeyView(true);
    itemTableLayer_->setName(QStringLiteral("summary item table"));
    itemTableLayer_->setAnchorPoint(QPointF(0, 0));
    addSublayer(*rootLayer(), itemTableLayer_, true);
    // The table does not clip its own rows; the mask layer fitted in performLayout does that.
    itemTableView_->setShouldClip(false);
    addSublayer(*itemTableLayer_, itemTableView_->rootLayer(), true);
    itemTableView_->connectToIxHost(this);
    itemMaskLayer_->setName(QStringLiteral("summary item table mask"));
    itemMaskLayer_->setAnchorPoint(QPointF(0, 0));
    itemMaskLayer_->setDelegate(this);
    recreateTitleLayer();
}

// The layers and the table hold plain links back to this view, so they are cut before the members
// are destroyed.
SummaryView::~SummaryView()
{
    removeAllMessages();
    itemMaskLayer_->setDelegate(nullptr);
    if (titleLayer_)
        titleLayer_->setDelegate(nullptr);
    itemTableView_->disconnectFromIxHost();
}

// Compares the pointers only, so changes inside the same styles object are not noticed here. Null
// styles are allowed and leave the table view with the ones it had.
void SummaryView::setStyles(std::shared_ptr<SummaryViewStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    if (styles_)
        itemTableView_->setStyles(styles_->itemTable());
    needsLayout_ = true;
    performLayout();
    // Set after the layout, because a layout pass clears this mark.
    needsRefresh_ = true;
    performRefresh();
}

// ---- What is drawn

void SummaryView::setTitle(const std::optional<QString>& title)
{
    if (title != title_) {
        title_ = title;
        needsLayout_ = true;
    }
}

void SummaryView::setSizeInBytes(uint64_t size)
{
    if (size != sizeInBytes_) {
        sizeInBytes_ = size;
        needsLayout_ = true;
    }
}

void SummaryView::setSizeError(bool error)
{
    if (error != isSizeError_) {
        isSizeError_ = error;
        needsLayout_ = true;
    }
}

void SummaryView::setSizeMathBase(uint16_t base)
{
    if (base != sizeMathBase_) {
        sizeMathBase_ = base;
        needsLayout_ = true;
    }
}

// The colour also decides where the name starts, but that is worked out while drawing, so a redraw
// is enough.
void SummaryView::setIconColor(const std::optional<QColor>& color)
{
    if (color != iconColor_) {
        iconColor_ = color;
        needsRefresh_ = true;
    }
}

void SummaryView::setIconType(uint8_t type)
{
    if (type != iconType_) {
        iconType_ = type;
        needsRefresh_ = true;
    }
}

void SummaryView::setTitleColor(const std::optional<QColor>& color)
{
    if (color != titleColor_) {
        titleColor_ = color;
        needsRefresh_ = true;
    }
}

void SummaryView::setTitleMissing(bool missing)
{
    if (missing != isTitleMissing_) {
        isTitleMissing_ = missing;
        needsRefresh_ = true;
    }
}

void SummaryView::setHardlink(uint8_t linkType)
{
    if (linkType != isHardlink_) {
        isHardlink_ = linkType;
        needsRefresh_ = true;
    }
}

// ---- Messages

void SummaryView::removeAllMessages()
{
    for (auto& box : messageBoxes_)
        box->removeAndDisconnect();
    for (auto& separator : messageSeparators_)
        separator->removeAndDisconnect();
    messageBoxes_.clear();
    messageSeparators_.clear();
}

// The message is placed only by the next layout pass, so several can be added before one layout.
void SummaryView::addMessage(const QString& message, const std::optional<ButtonDescription>& buttonDescription,
                             std::shared_ptr<IXButtonStyles> buttonStyles,
                             const std::optional<ButtonDescription>& secondaryButtonDescription,
                             std::shared_ptr<IXButtonStyles> secondaryButtonStyles)
{
    // A separator goes in front of each message except one that would stand first with no rows
    // above it. Two messages get two separators under a list with rows, but one under an empty
    // list.
    if (!messageBoxes_.empty() || calculateItemsHeight() > 0.0) {
        auto separator = std::make_unique<ISSeparatorLine>(styles_ ? styles_->itemTable() : nullptr);
        separator->recreateLayer(*rootLayer());
        messageSeparators_.push_back(std::move(separator));
    }
    auto box = std::make_unique<ISMessageBox>(message, buttonDescription, std::move(buttonStyles),
                                              secondaryButtonDescription, std::move(secondaryButtonStyles),
                                              styles_ ? styles_->message() : nullptr);
    box->connectToHost(this);
    box->recreateLayer(*rootLayer());
    messageBoxes_.push_back(std::move(box));
    needsLayout_ = true;
}

void SummaryView::setButtonDisabled(bool disabled, const QByteArray& action)
{
    for (auto& box : messageBoxes_)
        box->setButtonDisabled(disabled, action);
}

// ---- Layout

double SummaryView::calculateTitleHeight() const
{
    if (!title_ || !styles_)
        return 0.0;
    return styles_->topPadding() + styles_->titleRowHeight() + styles_->bottomPadding();
}

double SummaryView::calculateItemsHeight() const
{
    return itemTableView_->calculateFullHeight();
}

// The room between title and messages, however many rows there are. It uses the message height
// from the last layout, so it is current only after one.
double SummaryView::calculateMaxItemsViewHeight() const
{
    return std::max(0.0, rootLayer()->bounds().height() - calculateTitleHeight() - totalMessageHeight_);
}

QRectF SummaryView::calculateItemsTableFrame() const
{
    const QRectF bounds = rootLayer()->bounds();
    const double title = calculateTitleHeight();
    double height = bounds.height() - title - totalMessageHeight_;
    // With messages the table shrinks to its rows so that they follow directly below. In a view
    // 500 high with a title of 40 and messages of 100, rows of 200 give a table of 200 and
    // messages from y 240; rows of 600 are held to 360 and messages start at 400.
    if (totalMessageHeight_ > 0.0)
        height = std::min(height, calculateItemsHeight());
    return QRectF(bounds.x(), bounds.y() + title, bounds.width(), std::max(0.0, height));
}

QRectF SummaryView::calculateTitleIconFrame() const
{
    if (!styles_ || !styles_->itemTable())
        return {};
    const ItemTableViewStyles& table = *styles_->itemTable();
    const double side = styles_->titleIconWidth();
    // Centres the title icon on the same vertical line as the icons of the rows. With padding 10,
    // cell 40, icon 16, margin 4 and a title icon of 24, that line is at 10 + 40 - 4 - 8 = 38 and
    // x is 26.
    const double x = table.itemHorzPadding() + table.iconCellWidth() - table.iconWidth() * 0.5 - table.iconMargin() -
                     side * 0.5;
    const double y = styles_->topPadding() + (styles_->titleRowHeight() - side) * 0.5;
    // Rounded so that the icon starts on whole coordinates.
    return QRectF(std::round(x), std::round(y), side, side);
}

bool SummaryView::hitTestTitle(const QPointF& point) const
{
    return styles_ && point.y() >= 0.0 && point.y() <= styles_->titleRowHeight();
}

// Also called by the constructor, when there is no earlier layer to replace. Name and delegate
// must be set on each new layer, or the title would not be painted.
void SummaryView::recreateTitleLayer()
{
    titleLayer_ = ReplaceLayerWithFreshLayer(titleLayer_, *rootLayer(), this);
    titleLayer_->setName(QStringLiteral("summary title"));
    titleLayer_->setMasksToBounds(true);
}

void SummaryView::recreateMessageLayers()
{
    for (auto& separator : messageSeparators_)
        separator->recreateLayer(*rootLayer());
    for (auto& box : messageBoxes_)
        box->recreateLayer(*rootLayer());
}

// Does at most one of the two jobs. A layout builds the title and message layers anew, so it also
// settles a pending refresh; a refresh repaints the existing layers and moves nothing.
void SummaryView::performLayout(bool layout, bool refresh)
{
    if (layout && needsLayout_) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        const QRectF bounds = rootLayer()->bounds();
        recreateTitleLayer();
        recreateMessageLayers();
        totalMessageHeight_ = 0.0;
        titleLayer_->setFrame(QRectF(bounds.x(), bounds.y(), bounds.width(), calculateTitleHeight()));

        const double padding = styles_ ? styles_->messageTopPadding() : 0.0;
        const double horzPadding = styles_ && styles_->itemTable() ? styles_->itemTable()->itemHorzPadding() : 0.0;
        // The left side keeps the messages' own indent, the right side the row padding: a width of
        // 300 with 50 and 10 leaves 240.
        const double boxWidth = std::max(0.0, bounds.width() - calculateMessageLeftPadding() - horzPadding);
        // Read once, so that measuring and placing hand out the separators in the same way.
        const bool listHasRows = calculateItemsHeight() > 0.0;
        double total = 0.0;
        size_t separatorCursor = 0;
        for (size_t i = 0; i < messageBoxes_.size(); ++i) {
            // Rows may have come or gone since the messages were added, so the number of
            // separators need not match; the bound keeps the cursor inside the array.
            if ((i > 0 || listHasRows) && separatorCursor < messageSeparators_.size()) {
                messageSeparators_[separatorCursor]->performLayoutForWidth(bounds.width());
                total += messageSeparators_[separatorCursor]->calculateHeight();
                ++separatorCursor;
            }
            messageBoxes_[i]->performLayoutForWidth(boxWidth);
            // With rows above, separators 1 high, padding 8 and two boxes of 40, each message
            // takes 1 + 8 + 40 + 8 = 57, together 114 before the bottom padding.
            total += padding + messageBoxes_[i]->calculateHeight() + padding;
        }
        if (!messageBoxes_.empty() && styles_)
            total += styles_->messagesBottomPadding();
        // Must be stored before the table frame is calculated, which subtracts it.
        totalMessageHeight_ = total;

        const QRectF tableFrame = calculateItemsTableFrame();
        itemTableLayer_->setFrame(tableFrame);
        itemTableView_->setFrame(QRectF(QPointF(0, 0), tableFrame.size()));
        itemTableView_->setClipMarginTop(tableFrame.y());

        const double margin = itemTableView_->clipMarginTop();
        // The mask is in the table layer's coordinates and reaches up over the title. With a title
        // of 40 and a table of 200 it starts at -40 and is 240 high; drawBackgroundMask fills it
        // from 40 down, which is exactly the table's own area.
        itemMaskLayer_->setFrame(QRectF(0, -margin, tableFrame.width(), margin + tableFrame.height()));
        // What the mask shows depends on the margin and size just set, so it is redrawn with every
        // layout before it is attached.
        itemMaskLayer_->setNeedsDisplay();
        itemMaskLayer_->displayIfNeeded();
        itemTableLayer_->setMask(itemMaskLayer_);

        // Second pass: the same steps as the measuring loop, now setting positions from the
        // table's lower edge. Changes to spacing must be made in both loops, or the messages no
        // longer fit the room kept for them.
        double y = tableFrame.y() + tableFrame.height();
        separatorCursor = 0;
        for (size_t i = 0; i < messageBoxes_.size(); ++i) {
            if ((i > 0 || listHasRows) && separatorCursor < messageSeparators_.size()) {
                messageSeparators_[separatorCursor]->setFrameOrigin(QPointF(0, y));
                y += messageSeparators_[separatorCursor]->calculateHeight();
                ++separatorCursor;
            }
            y += padding;
            messageBoxes_[i]->setFrameOrigin(QPointF(calculateMessageLeftPadding(), y));
            y += messageBoxes_[i]->calculateHeight() + padding;
        }
        needsLayout_ = false;
        // The refresh mark is cleared as well, since the layers were just rebuilt.
        needsRefresh_ = false;
        update();
    } else if (refresh && needsRefresh_) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        titleLayer_->setNeedsDisplay();
        titleLayer_->displayIfNeeded();
        for (auto& box : messageBoxes_)
            box->display();
        for (auto& separator : messageSeparators_)
            separator->display();
        needsRefresh_ = false;
        update();
    }
}

// Lays out at once, because the table, the mask and the wrapping width of the messages all come
// from the view's bounds.
void SummaryView::frameSizeDidChange()
{
    needsLayout_ = true;
    performLayout();
}

void SummaryView::forceCompleteCrossFade()
{
    rootLayer()->removeAllAnimations();
    itemTableView_->forceCompleteCrossFade();
}

// The delegate learns first whether the click was on the title, before the base class handles the
// event.
void SummaryView::contextMenuEvent(QContextMenuEvent* event)
{
    if (delegate_)
        delegate_->summaryViewUserWillRequestContextMenu(this, hitTestTitle(event->pos()));
    IXLayerHostView::contextMenuEvent(event);
}

// ---- Drawing

void SummaryView::drawLayer(Layer& layer, QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (&layer == titleLayer_.get())
        drawTitle(painter);
    else if (&layer == itemMaskLayer_.get())
        drawBackgroundMask(painter, layer.bounds());
}

// Works from right to left: the size is set against the right edge, and the name gets what
// remains. Without a title or styles the result is empty.
SummaryView::TitleLayout SummaryView::calculateTitleLayout() const
{
    TitleLayout layout;
    if (!title_ || !styles_ || !styles_->itemTable())
        return layout;
    const ItemTableViewStyles& table = *styles_->itemTable();
    double left = table.itemHorzPadding() + table.iconCellWidth();
    // With no visible icon the name lines up with the messages below instead of leaving the icon
    // column blank.
    if ((!iconColor_ || iconColor_->alpha() == 0) && !messageBoxes_.empty())
        left = calculateMessageLeftPadding();
    double right = titleLayer_->bounds().width();
    // Keeps the size clear of the table's scroll bar: a width of 300 with a bar of 8 and margins
    // of 2 ends at 288.
    if (table.scroll())
        right -= table.scroll()->barWidth() + 2 * table.scroll()->barMargin();

    layout.size =
        styles_->titleNumber()->attributes().attributedText(titleSizeText(sizeInBytes_, isSizeError_, sizeMathBase_));
    const QSizeF sizeSize = textSize(layout.size);
    const double rowTop = styles_->topPadding();
    const double rowHeight = styles_->titleRowHeight();
    layout.sizeOrigin = QPointF(right - sizeSize.width(), rowTop + (rowHeight - sizeSize.height()) * 0.5);

    TextStyleAttributes attributes = styles_->title()->attributes();
    // A colour set by the caller takes precedence over the one from the styles.
    if (titleColor_)
        attributes.color = *titleColor_;
    attributes.strikethroughStyle = isTitleMissing_ ? styles_->missingStrikethroughStyle() : 0;
    QString name = *title_;
    // A file name may contain line breaks, but the title has just one row.
    name.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // One space of the name's font between name and size, so that a long
    // name never runs into its size.
    const AttributedText whole = attributes.attributedText(name);
    const double gap = QFontMetricsF(whole.attributes.font).horizontalAdvance(QLatin1Char(' '));
    right -= std::ceil(sizeSize.width()) + gap;
    // Ending at 288 with a size 49.3 wide and a gap of 4, the name may reach 288 - 50 - 4 = 234;
    // from a left edge of 50 that is 184. A very long size leaves a width of 0, never a negative
    // one.
    layout.nameRect = QRectF(left, rowTop, std::max(0.0, right - left), rowHeight);
    layout.name = textElidedInMiddle(whole, layout.nameRect.width());
    return layout;
}

void SummaryView::drawTitle(QPainter& painter) const
{
    if (!title_ || !styles_ || !styles_->itemTable())
        return;
    // No colour means no icon, for example when the title stands for nothing that has one.
    if (iconColor_)
        ItemIconDraw(painter, iconType_, LinkType(isHardlink_), *iconColor_, calculateTitleIconFrame());
    const TitleLayout layout = calculateTitleLayout();
    drawTextAt(painter, layout.sizeOrigin, layout.size);
    drawText(painter, layout.nameRect, layout.name);
}

// With an error the byte count is ignored. Otherwise the number's parts are joined without
// anything between them, so the fraction string has to bring its own decimal separator.
QString SummaryView::titleSizeText(uint64_t sizeInBytes, bool isSizeError, uint16_t sizeMathBase)
{
    if (isSizeError)
        return QStringLiteral("?   ");
    // Zero too, in the unit the rows beside it give it: "0 B".
    const SizeFormatter size = SizeFormatter::formatSize(sizeInBytes, uint32_t(sizeMathBase));
    return QString::fromStdString(size.integerString() + size.fractionString() + " " + size.unitsString());
}

void SummaryView::drawBackgroundMask(QPainter& painter, const QRectF& bounds) const
{
    // Rows scrolled up end at the title's lower edge: the band over the
    // title stays clear, so no row shows through the title's text.
    const double margin = itemTableView_->clipMarginTop();
    painter.fillRect(QRectF(0, margin, bounds.width(), bounds.height() - margin), QColor(0, 0, 0));
}

} // namespace qv
