#pragma once
// The rows of the item list: `ITItemView` shows an item's icon, its name
// (coloured by the magnitude of its size) and its size in three right-aligned
// columns; `ITSeparatorItemView` draws the separator line that the placeholder
// item stands for. Also the row geometry that the table, the selection and
// the drag image share.

#include "engine/items/ItemIconFrame.h"
#include "lists/items/ITContext.h"
#include "platform/layers/TextDrawing.h"

#include <memory>
#include <optional>
#include <string>

namespace qv {

class ItemTableViewStyles;
class TextStyles;

// A text style with what drawing it needs, measured once.
struct ITRowTextStyle {
    std::shared_ptr<TextStyles> style;
    TextAttributes attributes;
    int64_t alignment = 0;
    double lineHeight = 0;
    // Where the text's rectangle starts in a row (one below the placement).
    double top = 0;
};
ITRowTextStyle ITMakeRowTextStyle(std::shared_ptr<TextStyles> style, double rowHeight);
// Draws one line in `rect`, horizontally placed by the style's alignment.
void ITDrawAlignedText(QPainter& painter, const QRectF& rect, const QString& text, const ITRowTextStyle& style,
                       TextOverflow overflow = TextOverflow::None);

// What a row's size column shows and where: the number (integer and fraction
// as one) ends one space before the unit column, the unit starts at it. A
// zero has no unit; a size error shows "?" where numbers end.
struct ITSizeCells {
    QString number;
    QRectF numberRect;
    const ITRowTextStyle* numberStyle = nullptr;
    QString units;
    QRectF unitsRect;
    const ITRowTextStyle* unitsStyle = nullptr;
};

// Where a text of line height `lineHeight` in `font` starts in a row of
// `rowHeight`, so that rows of differently sized fonts share a baseline feel
// (whole points, halves away from zero; the drawn rectangle starts one below).
double ITTextTop(double rowHeight, double lineHeight, const QFont& font);

class ITItemView : public ITItemViewProtocol {
public:
    ITItemView(ITContext* context, Item* item);
    ~ITItemView() override;

    void setFrameOriginY(double y) override;
    void setFrameWidth(double width) override { setFrameWidth(width, true); }
    void setFrameWidth(double width, bool shouldRedraw);

    IconFrame iconFrame() const;
    void drawIcon(QPainter& painter) const override;
    std::shared_ptr<TextStyles> nameTextStylesSelected(bool selected) const;
    // The same with its measurements: the table's shared one unless the item
    // brings its own text colour.
    ITRowTextStyle nameRowTextStyle(bool selected) const;
    QRectF nameFrame() const override;
    void drawNameSelected(QPainter& painter, bool selected);
    // The name as the row draws it in its name frame: whole when it fits,
    // else cut in its middle with an ellipsis, so that the end of a name (an
    // extension, a number) stays readable.
    AttributedText nameAsShown(bool selected);
    void drawSizeValue(QPainter& painter, uint64_t sizeInBytes, bool isSelected, bool isSizeError) const override;
    // Where drawSizeValue puts the parts; empty without styles.
    ITSizeCells sizeCells(uint64_t sizeInBytes, bool isSelected, bool isSizeError) const;
    void drawSelected(QPainter& painter, bool selected);
    void drawLayer(Layer& layer, QPainter& painter) override;
    void redraw() override;
    bool hitTestX(double x, bool isScrollbarVisible) const override;
    void zoom() override;
    void resetZoom() override;

    std::string name() override;
    void setName(const std::optional<std::string>& name) override;
    uint64_t lastDrawnSizeInBytes() const override { return lastDrawnSizeInBytes_; }
    bool lastDrawnIsSizeError() const override { return lastDrawnIsSizeError_; }

    void setLayer(LayerPtr layer) override;
    // The selection when it shows this row.
    ITSelection* selection() const;

    bool isChecked() const override { return flags_ & Checked; }
    void setChecked(bool checked) override;
    bool isDimmed() const override { return flags_ & Dimmed; }
    void setDimmed(bool dimmed) override;
    bool isTransient() const override { return flags_ & (Transient | Dimmed); }
    void setTransient(bool transient) override { setFlag(Transient, transient); }
    bool isSeparator() const override { return false; }
    bool isPlain() const override;

    void setModelChanged() override;
    void redrawIfModelChanged() override;
    bool isRefreshing() const override { return flags_ & Refreshing; }
    void setRefreshing(bool refreshing) override { setFlag(Refreshing, refreshing); }
    double lastRefreshTime() const override { return lastRefreshTime_; }
    void setLastRefreshTime(double time) override { lastRefreshTime_ = time; }

    // The end of a fade-in started by undimming.
    void dimmingAnimationDidStop(bool finished);

private:
    enum Flag : uint8_t {
        Checked = 1,
        Dimmed = 2,
        Dimming = 4,
        Transient = 8,
        Refreshing = 16,
        NameCached = 32,
        ModelChanged = 64,
    };
    void setFlag(Flag flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    class DimmingDelegate;

    uint8_t flags_ = 0;
    bool lastDrawnIsSizeError_ = false;
    std::optional<std::string> name_;
    double lastRefreshTime_ = 0.0;
    uint64_t lastDrawnSizeInBytes_ = 0;
    std::unique_ptr<DimmingDelegate> dimmingDelegate_;
};

class ITSeparatorItemView : public ITItemViewProtocol {
public:
    ITSeparatorItemView(ITContext* context, Item* item);

    // The separator line of a row of `frameWidth` at `point` (the summary's
    // separator line draws through it as well).
    static void drawAtPoint(QPainter& painter, const QPointF& point, double frameWidth,
                            const ItemTableViewStyles& styles);

    void setFrameOriginY(double y) override;
    void setFrameWidth(double width) override;
    void drawIcon(QPainter&) const override {}
    QRectF nameFrame() const override { return {}; }
    void drawSizeValue(QPainter&, uint64_t, bool, bool) const override {}
    void drawLayer(Layer& layer, QPainter& painter) override;
    void redraw() override;
    bool hitTestX(double, bool) const override { return false; }
    void zoom() override {}
    void resetZoom() override {}
    std::string name() override { return {}; }
    void setName(const std::optional<std::string>&) override {}
    uint64_t lastDrawnSizeInBytes() const override { return 0; }
    bool lastDrawnIsSizeError() const override { return false; }
    void setLayer(LayerPtr layer) override;
    bool isChecked() const override { return false; }
    void setChecked(bool) override {}
    bool isDimmed() const override { return false; }
    void setDimmed(bool) override {}
    bool isTransient() const override { return false; }
    void setTransient(bool) override {}
    bool isSeparator() const override { return true; }
    void setModelChanged() override {}
    void redrawIfModelChanged() override {}
    bool isRefreshing() const override { return false; }
    void setRefreshing(bool) override {}
    double lastRefreshTime() const override { return 0.0; }
    void setLastRefreshTime(double) override {}
};

} // namespace qv
