#pragma once
// The image of an item dragged out of the chart or the item list: the item's
// icon, its name on the first line and its size on the second, as a row of
// the item list draws them. One image per device pixel ratio, laid out once.
//
// `mouseSlip` is the point that stays under the pointer, measured from the
// image's bottom-left corner upwards; `hotSpot` is the same point in Qt's
// top-down coordinates, as QDrag takes it.

#include "engine/items/SizeFormatter.h"
#include "platform/core/Ref.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/styles/ItemsDragImageStyles.h"

#include <QPoint>

#include <map>
#include <memory>

class QDrag;

namespace qv {

class Item;

class ItemsDragImageProvider : public ImageProviderProtocol {
public:
    ItemsDragImageProvider(Item* item, uint16_t sizeMathBase, std::shared_ptr<ItemsDragImageStyles> styles);
    ~ItemsDragImageProvider() override;

    QSizeF imageSize() const override;
    QPointF mouseSlip() const;
    // A caller's point wins over the computed one, also when set first.
    void setMouseSlip(const QPointF& slip);
    QPoint hotSpot() const;
    QRectF iconFrame() const;

    QImage imageForScaleFactor(double scale) override;
    QImage imageForScaleFactor(double scale, const QSizeF&) override { return imageForScaleFactor(scale); }
    bool isEqualTo(const ImageProviderProtocol& other) const override { return &other == this; }

    // The image at `scale` and the hot spot, given to a drag.
    void configureDrag(QDrag& drag, double scale);

private:
    void calculateLayout() const;
    QImage makeImage(double scale) const;

    Ref<Item> item_;
    std::shared_ptr<ItemsDragImageStyles> styles_;
    uint16_t sizeMathBase_;
    std::map<double, QImage> cachedImages_;
    mutable bool hasCalculatedLayout_ = false;
    mutable SizeFormatter sizeFormatter_;
    mutable QSizeF imageSize_;
    mutable double nameRowHeight_ = 0;
    mutable QSizeF nameSize_;
    mutable TextAttributes nameAttrs_;
    mutable TextAttributes sizeAttrs_;
    mutable QRectF iconFrame_;
    mutable QPointF mouseSlip_;
};

} // namespace qv
