#pragma once
// The summary panel beside the chart: a title row (icon, name, size) for the
// item the summary describes, the item list below it (an ItemTableView in the
// panel's layers), and under the list zero or more message boxes separated by
// thin lines. Rows scrolled up end at the title's lower edge. The view
// only draws and lays out; the summary view controller decides what it shows.
// Coordinates are y-down from the top of the panel. Main thread only.

#include "platform/layers/Layer.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/styles/ButtonDescription.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class ISMessageBox;
class ISSeparatorLine;
class ItemTableView;
class IXButtonStyles;
class SummaryView;
class SummaryViewStyles;

class SummaryViewDelegate {
public:
    virtual void summaryViewUserWillRequestContextMenu(SummaryView* view, bool isOnTitle) = 0;

protected:
    ~SummaryViewDelegate() = default;
};

class SummaryView : public IXLayerHostView, public LayerDelegate {
    Q_OBJECT
public:
    explicit SummaryView(QWidget* parent = nullptr);
    ~SummaryView() override;

    ItemTableView& itemTableView() const { return *itemTableView_; }
    void setDelegate(SummaryViewDelegate* delegate) { delegate_ = delegate; }

    const std::shared_ptr<SummaryViewStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<SummaryViewStyles> styles);

    // ---- What is drawn (each marks a layout or a redraw when it changes)
    const std::optional<QString>& title() const { return title_; }
    void setTitle(const std::optional<QString>& title);
    uint64_t sizeInBytes() const { return sizeInBytes_; }
    void setSizeInBytes(uint64_t size);
    bool isSizeError() const { return isSizeError_; }
    void setSizeError(bool error);
    uint16_t sizeMathBase() const { return sizeMathBase_; }
    void setSizeMathBase(uint16_t base);
    void setIconColor(const std::optional<QColor>& color);
    void setIconType(uint8_t type);
    void setTitleColor(const std::optional<QColor>& color);
    bool isTitleMissing() const { return isTitleMissing_; }
    void setTitleMissing(bool missing);
    void setHardlink(uint8_t linkType);
    bool dropsShadowOnBackrgound() const { return dropsShadowOnBackrgound_; }
    void setDropsShadowOnBackrgound(bool drops) { dropsShadowOnBackrgound_ = drops; }

    // ---- Messages
    void removeAllMessages();
    void addMessage(const QString& message, const std::optional<ButtonDescription>& buttonDescription,
                    std::shared_ptr<IXButtonStyles> buttonStyles,
                    const std::optional<ButtonDescription>& secondaryButtonDescription,
                    std::shared_ptr<IXButtonStyles> secondaryButtonStyles);
    void setButtonDisabled(bool disabled, const QByteArray& action);
    const std::vector<std::unique_ptr<ISMessageBox>>& messageBoxes() const { return messageBoxes_; }
    const std::vector<std::unique_ptr<ISSeparatorLine>>& messageSeparators() const { return messageSeparators_; }

    // ---- Layout
    void setNeedsLayout() { needsLayout_ = true; }
    void performLayout() { performLayout(true, false); }
    void performRefresh() { performLayout(false, true); }
    void performLayoutAndRefresh() { performLayout(true, true); }
    void performLayout(bool layout, bool refresh);
    double calculateTitleHeight() const;
    double calculateItemsHeight() const;
    double calculateMaxItemsViewHeight() const;
    QRectF calculateItemsTableFrame() const;
    QRectF calculateTitleIconFrame() const;
    double calculateMessageLeftPadding() const { return calculateTitleIconFrame().x(); }
    double totalMessageHeight() const { return totalMessageHeight_; }
    bool hitTestTitle(const QPointF& point) const;
    void forceCompleteCrossFade();
    const LayerPtr& titleLayer() const { return titleLayer_; }

    void drawLayer(Layer& layer, QPainter& painter) override;
    // The size shown in the title: "?   " for a size error, "0   " for nothing.
    static QString titleSizeText(uint64_t sizeInBytes, bool isSizeError, uint16_t sizeMathBase);
    // The title row as drawn: the size right-aligned at the right edge, the
    // name from the left edge to one space before the size, cut in its
    // middle where it does not fit. Empty without a title.
    struct TitleLayout {
        AttributedText size;
        QPointF sizeOrigin;
        AttributedText name;
        QRectF nameRect;
    };
    TitleLayout calculateTitleLayout() const;

protected:
    void frameSizeDidChange() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void recreateTitleLayer();
    void recreateMessageLayers();
    void drawTitle(QPainter& painter) const;
    void drawBackgroundMask(QPainter& painter, const QRectF& bounds) const;
    void setNeedsRefresh() { needsRefresh_ = true; }

    LayerPtr titleLayer_;
    LayerPtr itemTableLayer_;
    LayerPtr itemMaskLayer_;
    std::unique_ptr<ItemTableView> itemTableView_;
    std::vector<std::unique_ptr<ISMessageBox>> messageBoxes_;
    std::vector<std::unique_ptr<ISSeparatorLine>> messageSeparators_;
    bool needsLayout_ = true;
    bool needsRefresh_ = true;
    double totalMessageHeight_ = 0.0;
    bool isSizeError_ = false;
    bool isTitleMissing_ = false;
    uint8_t iconType_ = 0;
    uint8_t isHardlink_ = 0;
    bool dropsShadowOnBackrgound_ = false;
    uint16_t sizeMathBase_ = 0;
    std::shared_ptr<SummaryViewStyles> styles_;
    SummaryViewDelegate* delegate_ = nullptr;
    std::optional<QString> title_;
    uint64_t sizeInBytes_ = 0;
    std::optional<QColor> titleColor_;
    std::optional<QColor> iconColor_;
};

} // namespace qv
