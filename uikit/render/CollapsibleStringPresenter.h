#pragma once
// A line of several text parts side by side in one layer. When the line is
// too wide, only the flexible part gives up width: it is cut and faded out at
// its end, the other parts keep their full width.

#include "platform/layers/Layer.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/styles/CollapsibleStringPresenterStyles.h"

#include <memory>
#include <vector>

namespace qv {

class CollapsibleStringPresenter : public LayerDelegate {
public:
    CollapsibleStringPresenter();
    ~CollapsibleStringPresenter();
    CollapsibleStringPresenter(const CollapsibleStringPresenter&) = delete;
    CollapsibleStringPresenter& operator=(const CollapsibleStringPresenter&) = delete;

    const LayerPtr& layer() const { return rootLayer_; }
    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();

    // The index must name one of the parts.
    void setTextParts(std::vector<AttributedText> parts, uint64_t flexibleTextPartIndex);
    const std::vector<AttributedText>& textParts() const { return textParts_; }
    uint64_t flexibleTextPartIndex() const { return flexibleTextPartIndex_; }
    const std::vector<QSizeF>& textPartSizes() const { return textPartSizes_; }
    double entireTextWidth() const { return entireTextWidth_; }

    const std::shared_ptr<CollapsibleStringPresenterStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<CollapsibleStringPresenterStyles> styles);

    QRectF frame() const { return rootLayer_->frame(); }
    void setFrame(const QRectF& frame);
    bool isHidden() const { return rootLayer_->isHidden(); }
    void setHidden(bool hidden) { rootLayer_->setHidden(hidden); }

    // The width the line takes in `availableWidth` (more when the fixed parts
    // alone are wider); optionally each part's size after collapsing.
    double calculateTextWidthForAvailableWidth(double availableWidth,
                                               std::vector<QSizeF>* outTextPartSizes = nullptr) const;
    void performLayout();

    // What drawing gives each part within `boundsWidth`: its width and
    // whether it fades at its end.
    struct DrawnPart {
        double width = 0;
        bool fades = false;
    };
    std::vector<DrawnPart> drawnParts(double boundsWidth) const;

    void drawLayer(Layer& layer, QPainter& painter) override;

protected:
    // How wide a part is on one line (the kit's measurement).
    virtual QSizeF measurePart(const AttributedText& part) const { return textSize(part); }

private:
    void recreateRootLayer();
    void drawTextInBounds(QPainter& painter, const QRectF& bounds);

    LayerPtr rootLayer_;
    std::shared_ptr<CollapsibleStringPresenterStyles> styles_;
    double entireTextWidth_ = 0;
    std::vector<AttributedText> textParts_;
    std::vector<QSizeF> textPartSizes_;
    uint64_t flexibleTextPartIndex_ = 0;
};

} // namespace qv
