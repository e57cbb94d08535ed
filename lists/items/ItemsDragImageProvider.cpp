/*
 * Measures an item's name and formatted size, derives the image, icon and pointer geometry from
 * them, and paints the result when asked. The geometry getters, the slip setter and the painting
 * first go through calculateLayout, which fills the mutable fields a single time, so a caller may
 * start with whichever it needs. Finished images are then kept by scale, and configureDrag hands
 * one of them to Qt with the matching hot spot.
 */
#include "lists/items/ItemsDragImageProvider.h"

#include "engine/items/Item.h"
#include "lists/items/ItemIconDraw.h"
#include "lists/items/ItemTableStyles.h"
#include "uikit/render/SWContext.h"
#include "uikit/styles/ColorFromRGBA.h"

#include <QDrag>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace qv {

ItemsDragImageProvider::ItemsDragImageProvider(Item* item, uint16_t sizeMathBase,
                                               std::shared_ptr<ItemsDragImageStyles> styles)
    : item_(item), styles_(std::move(styles)), sizeMathBase_(sizeMathBase)
{
}

ItemsDragImageProvider::~ItemsDragImageProvider() = default;

void ItemsDragImageProvider::calculateLayout() const
{
    // Without an item or styles the flag stays false, the sizes stay empty and makeImage returns a
    // null image.
    if (hasCalculatedLayout_ || !item_ || !styles_)
        return;
    hasCalculatedLayout_ = true;
    sizeFormatter_ = SizeFormatter::formatSize(item_->fixedSizeInBytes(), sizeMathBase_);
    if (auto name = dragNameTextForUnits(*styles_, sizeFormatter_.units(), item_->isRestricted())) {
        // A colour of the item's own replaces the one the text style brought.
        if (auto color = item_->defaultTextColor())
            name->setColor(ColorFromRGBA(*color));
        nameAttrs_ = name->attributes().textAttributes();
    }
    const QString displayName = QString::fromStdString(item_->displayName());
    nameSize_ = textSize(AttributedText(displayName, nameAttrs_));
    nameRowHeight_ = styles_->rowHeight();
    if (auto size = dragSizeTextForUnits(*styles_, sizeFormatter_.units()))
        sizeAttrs_ = size->attributes().textAttributes();
    const double sizeWidth =
        textSize(AttributedText(QString::fromStdString(sizeFormatter_.fullString()), sizeAttrs_)).width();
    // Two rows high and as wide as the wider text beside the icon cell. Rounding up keeps the
    // text's last fraction: 80.3 of text and a 24 cell give 105, not 104.
    imageSize_ = QSizeF(std::ceil(std::max(sizeWidth, nameSize_.width()) + styles_->iconCellWidth()),
                        styles_->rowHeight() + nameRowHeight_);
    const double iconWidth = styles_->iconWidth();
    // With a 24 cell, a 16 icon, a margin of 4 and a 20 high row, the icon lands at x 4, y 2.
    iconFrame_ = QRectF(styles_->iconCellWidth() - iconWidth - styles_->iconMargin(),
                        SWRound((nameRowHeight_ - iconWidth) / 2), iconWidth, iconWidth);
    // Continuing those numbers, the slip is x 4 + 16 - 12 = 8 and y 40 - (2 + 8) = 30, level with
    // the icon's middle.
    mouseSlip_ = QPointF(iconFrame_.x() + iconWidth - styles_->iconCellWidth() / 2,
                         imageSize_.height() - (iconFrame_.y() + iconWidth / 2));
}

QSizeF ItemsDragImageProvider::imageSize() const
{
    calculateLayout();
    return imageSize_;
}

QPointF ItemsDragImageProvider::mouseSlip() const
{
    calculateLayout();
    return mouseSlip_;
}

void ItemsDragImageProvider::setMouseSlip(const QPointF& slip)
{
    // The layout must run before the assignment; run later, it would overwrite the caller's point.
    calculateLayout();
    mouseSlip_ = slip;
}

QPoint ItemsDragImageProvider::hotSpot() const
{
    calculateLayout();
    // The slip counts from the bottom up; Qt counts from the top down.
    return QPoint(static_cast<int>(SWRound(mouseSlip_.x())),
                  static_cast<int>(SWRound(imageSize_.height() - mouseSlip_.y())));
}

QRectF ItemsDragImageProvider::iconFrame() const
{
    calculateLayout();
    return iconFrame_;
}

QImage ItemsDragImageProvider::imageForScaleFactor(double scale)
{
    // Scales match only when exactly equal, and a null image is stored like another.
    auto it = cachedImages_.find(scale);
    if (it != cachedImages_.end())
        return it->second;
    QImage image = makeImage(scale);
    cachedImages_.emplace(scale, image);
    return image;
}

QImage ItemsDragImageProvider::makeImage(double scale) const
{
    calculateLayout();
    const int width = static_cast<int>(imageSize_.width() * scale);
    const int height = static_cast<int>(imageSize_.height() * scale);
    if (width <= 0 || height <= 0 || !item_ || !styles_)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before the painter starts, the drawing below stays in layout units
    // whatever the scale.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    ItemIconDrawForItem(painter, *item_, iconFrame_);
    const QString name = QString::fromStdString(item_->displayName());
    drawText(painter, QRectF(styles_->iconCellWidth(), 0, nameSize_.width(), nameRowHeight_ - 2.0),
             AttributedText(name, nameAttrs_));
    drawTextAt(painter, QPointF(styles_->iconCellWidth(), nameRowHeight_),
               AttributedText(QString::fromStdString(sizeFormatter_.fullString()), sizeAttrs_));
    return image;
}

void ItemsDragImageProvider::configureDrag(QDrag& drag, double scale)
{
    drag.setPixmap(QPixmap::fromImage(imageForScaleFactor(scale)));
    drag.setHotSpot(hotSpot());
}

} // namespace qv
