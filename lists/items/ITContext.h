#pragma once
// What the rows of the item list and its selection ask of the table that
// holds them, and the protocols every row answers.

#include "engine/items/Item.h"
#include "platform/core/Ref.h"
#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"
#include "platform/layers/MiddleCut.h"

#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class IXHostProtocol;
class Item;
class ITSelection;
class ItemTableViewStyles;
struct ITRowTextStyle;

// The text styles of a row's parts.
enum class ITTextKind : uint8_t { Name, SizeInteger, SizeFraction, SizeUnits };
// Flags of a row's text style.
enum ITTextFlags : uint8_t { ITTextSelected = 1, ITTextRestricted = 2, ITTextMissing = 4, ITTextError = 8 };

// The table as its rows and its selection see it.
class ITContext : public virtual Trackable {
public:
    virtual ITSelection* selection() const = 0;
    virtual bool errorMode() const = 0;
    virtual IXHostProtocol* ixHost() const = 0;
    virtual const std::shared_ptr<ItemTableViewStyles>& styles() const = 0;
    // The size column: a number (integer and fraction as one, right-aligned),
    // one space, then the unit left-aligned in a column of its own.
    virtual double sizeNumberCellWidth() const = 0;
    virtual double sizeUnitGap() const = 0;
    virtual double sizeUnitCellWidth() const = 0;
    virtual double sizeCellWidth() const = 0;
    virtual uint16_t sizeMathBase() const = 0;
    // A row text style made once per table styles (rows draw often); none
    // without styles.
    virtual const ITRowTextStyle* rowTextStyle(ITTextKind kind, int64_t units, uint8_t flags) const = 0;
    // What a row's shown name shares with the other rows' names, so that its
    // cut reads apart from theirs; nothing where the table lists no others.
    virtual SharedNameParts sharedNameParts(const std::string&) const { return {}; }

protected:
    ~ITContext() = default;
};

// A row whose size the owner refreshes while it is on screen.
class IRefreshableItemView {
public:
    virtual void setModelChanged() = 0;
    virtual void redrawIfModelChanged() = 0;
    virtual bool isRefreshing() const = 0;
    virtual void setRefreshing(bool refreshing) = 0;
    virtual double lastRefreshTime() const = 0;
    virtual void setLastRefreshTime(double time) = 0;
    virtual bool isVisible() const = 0;
    virtual Item* item() const = 0;

protected:
    ~IRefreshableItemView() = default;
};

// One row of the list: an item's row or a separator. Rows are light: they
// hold a layer only while the list lends them one.
class ITItemViewProtocol : public LayerDelegate, public IRefreshableItemView {
public:
    virtual ~ITItemViewProtocol() = default;

    void setFrameOriginYByIndex(double index);
    virtual void setFrameOriginY(double y) = 0;
    double frameOriginY() const { return frameOriginY_; }
    virtual void setFrameWidth(double width) = 0;
    double frameWidth() const { return frameWidth_; }
    QRectF frame() const;

    virtual void drawIcon(QPainter& painter) const = 0;
    virtual QRectF nameFrame() const = 0;
    virtual void drawSizeValue(QPainter& painter, uint64_t sizeInBytes, bool isSelected, bool isSizeError) const = 0;
    virtual void redraw() = 0;
    void displayIfNeeded();
    virtual bool hitTestX(double x, bool isScrollbarVisible) const = 0;
    virtual void zoom() = 0;
    virtual void resetZoom() = 0;

    virtual std::string name() = 0;
    virtual void setName(const std::optional<std::string>& name) = 0;
    virtual uint64_t lastDrawnSizeInBytes() const = 0;
    virtual bool lastDrawnIsSizeError() const = 0;

    const LayerPtr& layer() const { return layer_; }
    virtual void setLayer(LayerPtr layer) = 0;

    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual bool isDimmed() const = 0;
    virtual void setDimmed(bool dimmed) = 0;
    virtual bool isTransient() const = 0;
    virtual void setTransient(bool transient) = 0;
    virtual bool isSeparator() const = 0;
    // Nothing of its own a row made afresh for the same item would lack
    // (checked, dimmed, transient, a decorated name, a refresh under way):
    // the list may drop it while it is off screen.
    virtual bool isPlain() const { return true; }

    Item* item() const override { return item_.get(); }
    bool isVisible() const override { return layer_ != nullptr; }

protected:
    ITItemViewProtocol(ITContext* context, Item* item);
    ITContext* context() const { return context_.get(); }
    // The styles, or none while the table has none.
    const ItemTableViewStyles* styles() const;
    double rowHeight() const;

    WeakPtr<ITContext> context_;
    double frameOriginY_ = 0.0;
    double frameWidth_ = 0.0;
    Ref<Item> item_;
    LayerPtr layer_;
};

using ITItemViewPtr = std::shared_ptr<ITItemViewProtocol>;

} // namespace qv
