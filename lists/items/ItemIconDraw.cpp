/*
 * Paints an item's small icon into the caller's rectangle with plain QPainter calls.
 * ItemIconDrawForItem reads type, link and colour from the item and passes them on to
 * ItemIconDraw. That function turns away invisible colours and unknown types before it touches the
 * painter, and draws between save and restore so that the caller's pen, brush and hints survive.
 */
#include "lists/items/ItemIconDraw.h"

#include "engine/items/Item.h"
#include "platform/core/Log.h"
#include "uikit/render/Image.h"
#include "uikit/styles/ColorFromRGBA.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

void ItemIconDraw(QPainter& painter, uint8_t iconType, LinkType linkType, const QColor& color, const QRectF& rect)
{
    if (!color.isValid() || color.alphaF() <= 0.0)
        return;
    if (iconType > 3) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            QV_LOG_ERROR("Item icon type %u is unknown; the item is shown without an icon",
                         static_cast<unsigned>(iconType));
        }
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One inset, taken from the width, serves both directions: in a 14 by 14 rectangle it is 4,
    // which leaves a centre of 6 by 6.
    const double inset = rect.width() / 3.5;
    switch (iconType) {
    case 0: {
        QPainterPath path;
        // Under the odd-even rule the second ellipse cuts a hole, which turns the disc into a
        // ring.
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(rect);
        if (linkType == LinkType::Secondary)
            path.addEllipse(rect.adjusted(inset, inset, -inset, -inset));
        painter.fillPath(path, color);
        if (linkType == LinkType::Primary)
            painter.fillRect(rect.adjusted(inset, inset, -inset, -inset), Qt::white);
        break;
    }
    case 1:
        painter.setPen(QPen(color, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(rect);
        break;
    // A valid type without a picture, so it must not reach the error log above.
    case 2:
        break;
    case 3: {
        static const ImageRef tilde = Image::named(QStringLiteral("ITTilde"));
        if (tilde) {
            // The image keeps its own size, centred, and takes no notice of the colour.
            const QSizeF size = tilde->size();
            const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                                size.width(), size.height());
            tilde->draw(painter, target);
        }
        break;
    }
    }
    painter.restore();
}

void ItemIconDrawForItem(QPainter& painter, const Item& item, const QRectF& rect)
{
    ItemIconDraw(painter, item.iconType(), item.combinedLinkType(), ColorFromRGBA(item.color()), rect);
}

} // namespace qv
