/*
 * Paints a row's icon and texts from values it stores itself. Each setter compares first and asks
 * for a redraw on a change; draw then paints the icon and the text lines separately, both faded by
 * the same opacity when the error flag is set. The capacity is held twice, as a number and as a
 * formatter, and the two are set and cleared together. copyDataFrom takes over another part's
 * values, so several states of one row can show the same source.
 */
#include "lists/sources/QVSTSourceDescriptionPart.h"

#include "platform/core/Assert.h"
#include "platform/layers/Drawing.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/Image.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

QVSTSourceDescriptionPart::QVSTSourceDescriptionPart(QVSTItemStatePartContext* context)
    : QVSTDrawnPart(context, "source description")
{
}

void QVSTSourceDescriptionPart::setIcon(const QImage& icon)
{
    // A null image is ignored, so a failed icon lookup keeps the previous icon on screen.
    if (icon.isNull() || icon == icon_)
        return;
    icon_ = icon;
    setNeedsDisplay();
}

void QVSTSourceDescriptionPart::setAccessType(uint64_t type)
{
    if (type == accessType_)
        return;
    accessType_ = type;
    setNeedsDisplay();
}

void QVSTSourceDescriptionPart::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    setNeedsDisplay();
}

void QVSTSourceDescriptionPart::setSourceDescription(const QString& description)
{
    if (description == sourceDescription_)
        return;
    sourceDescription_ = description;
    setNeedsDisplay();
}

void QVSTSourceDescriptionPart::setError(bool error)
{
    if (error == error_)
        return;
    error_ = error;
    setNeedsDisplay();
}

void QVSTSourceDescriptionPart::setCapacityBytes(std::optional<uint64_t> bytes)
{
    if (!bytes) {
        // No capacity and a capacity of 0 are different things: the first removes the figure, the
        // second is kept and drawn as infinity.
        if (capacityBytes_) {
            capacityBytes_.reset();
            capacityBytesFormatter_.reset();
            setNeedsDisplay();
        }
        return;
    }
    const uint32_t base = sizeMathBase();
    SizeFormatter formatter = SizeFormatter::formatSize(*bytes, base);
    // An equal figure is not redrawn, and capacityBytes_ then keeps the earlier number.
    if (capacityBytesFormatter_ && capacityBytesFormatter_->isEqualToSizeFormatter(formatter) && capacityBytes_)
        return;
    capacityBytes_ = bytes;
    capacityBytesFormatter_ = formatter;
    setNeedsDisplay();
}

// The fields are assigned past their setters, so a null icon is taken over as well and one redraw
// is requested at the end. The capacity goes through its setter because the formatter is built
// with this part's own size base.
void QVSTSourceDescriptionPart::copyDataFrom(const QVSTSourceDescriptionPart& other)
{
    icon_ = other.icon_;
    accessType_ = other.accessType_;
    name_ = other.name_;
    sourceDescription_ = other.sourceDescription_;
    setCapacityBytes(other.capacityBytes_);
    setNeedsDisplay();
}

QString QVSTSourceDescriptionPart::capacityString() const
{
    if (!capacityBytesFormatter_)
        return {};
    if (capacityBytesFormatter_->sizeInBytes() == 0)
        return QStringLiteral("\u221E");
    return QString::fromStdString(capacityBytesFormatter_->fullString());
}

void QVSTSourceDescriptionPart::draw(QPainter& painter, const QVSTTableViewStyles& styles)
{
    if (!icon_.isNull())
        drawIcon(painter, styles);
    // The name alone does not bring up the text lines: with neither a description nor a capacity,
    // drawTexts is skipped.
    if (!sourceDescription_.isEmpty() || capacityBytes_)
        drawTexts(painter, styles);
}

// Without a badge, or with one but no error, everything is painted directly. A badged icon in
// error is first composed offscreen and then faded once.
void QVSTSourceDescriptionPart::drawIcon(QPainter& painter, const QVSTTableViewStyles& s)
{
    const double fraction = error_ ? s.errorOpacity() : 1.0;
    const QRectF iconRect(0, RowRound((s.rowHeight() - s.iconSize()) / 2), s.iconSize(), s.iconSize());
    QV_ASSERT(accessType_ <= AccessRestricted, "Unknown access type %llu", (unsigned long long)accessType_);
    const ImageRef badge = s.readOnlyIcon();
    if (accessType_ != AccessReadOnly || !badge) {
        drawImage(painter, iconRect, icon_, fraction);
        return;
    }
    const QSizeF badgeSize = badge->size();
    // The badge hangs on the icon's lower right corner, moved by the offsets. An icon of 32 at (0,
    // 4) with a badge of 12 and offsets 3 and 2 puts the badge at (23, 26), so it reaches past the
    // icon.
    const QRectF badgeRect(iconRect.right() - badgeSize.width() + s.readOnlyIconOffsetX(),
                           iconRect.bottom() - badgeSize.height() + s.readOnlyIconOffsetY(), badgeSize.width(),
                           badgeSize.height());
    if (!error_) {
        drawImage(painter, iconRect, icon_, 1.0);
        badge->draw(painter, badgeRect);
        return;
    }
    // Faded as one picture, so that the icon does not show through the badge.
    const QRectF local = badgeRect.translated(-iconRect.topLeft());
    // The picture has to cover the overhang too. In icon coordinates that badge lies at (23, 22),
    // so the union is 35 by 34, or 70 by 68 pixels at a scale of 2.
    const QRectF united = QRectF(QPointF(0, 0), iconRect.size()).united(local);
    double scale = backingScaleFactor();
    if (scale <= 0)
        scale = 1;
    QImage picture(int(united.width() * scale), int(united.height() * scale), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter offscreen(&picture);
        offscreen.setRenderHint(QPainter::SmoothPixmapTransform);
        offscreen.scale(scale, scale);
        // Moves the union's corner to the picture's origin, which matters when the badge reaches
        // above or left of the icon.
        offscreen.translate(-united.topLeft());
        drawImage(offscreen, QRectF(QPointF(0, 0), iconRect.size()), icon_, 1.0);
        badge->draw(offscreen, local);
    }
    // Set after painting: a painter opened on an image that already has this ratio would apply the
    // scale a second time.
    picture.setDevicePixelRatio(scale);
    drawImage(painter, QRectF(iconRect.topLeft() + united.topLeft(), united.size()), picture, fraction);
}

void QVSTSourceDescriptionPart::drawTexts(QPainter& painter, const QVSTTableViewStyles& s)
{
    const double alpha = error_ ? s.errorOpacity() : 1.0;
    const double w = frame().width();
    double x0 = s.iconCellWidth();
    const QString capacity = capacityString();
    const auto capacityStyle = s.capacity();
    // Without a capacity the height of a digit stands in, so the lower line keeps its place.
    QSizeF capacitySize = capacity.isEmpty() ? QSizeF(0, StyledTextSize(QStringLiteral("0"), capacityStyle.get()).height())
                                             : StyledTextSize(capacity, capacityStyle.get());
    const auto shadow = s.textShadow();
    const auto nameStyle = s.name();
    const double nameHeight = StyledTextSize(name_, nameStyle.get()).height();
    // The texts end at the part's right edge, where the layer ends: a width
    // of the whole part from x0 on would cut them there, past their fade.
    // A name too long is cut in its middle.
    const double nameX = RowRound(x0);
    DrawRowText(painter, QRectF(nameX, RowRound(s.textTopPadding()), std::max(0.0, w - nameX), nameHeight),
                StyledText(name_, nameStyle.get(), alpha), shadow.get(), TextOverflow::MiddleEllipsis);
    // This is the top of the capacity text, not a typographic baseline. A row of 40, a bottom
    // padding of 5 and a text of 14 give 21; a description 12 high then starts at 23, so that both
    // end at 35.
    const double baseline = s.rowHeight() - s.textBottomPadding() - capacitySize.height();
    if (!capacity.isEmpty()) {
        DrawRowText(painter, QRectF(RowRound(x0), RowRound(baseline), w, capacitySize.height()),
                    StyledText(capacity, capacityStyle.get(), alpha), shadow.get(), false);
        x0 += capacitySize.width() + s.descriptionHorzPadding();
    }
    // Measured from the same rounded-up x at which the description starts: x0 of 48.3 in a part
    // 200 wide leaves 151. With nothing left the description is skipped.
    const double available = w - std::ceil(x0);
    if (!sourceDescription_.isEmpty() && available > 0) {
        const auto style = s.description();
        const double d = StyledTextSize(sourceDescription_, style.get()).height();
        DrawRowText(painter, QRectF(std::ceil(x0), RowRound(baseline + capacitySize.height() - d), available, d),
                    StyledText(sourceDescription_, style.get(), alpha), shadow.get(), true);
    }
}

} // namespace qv
