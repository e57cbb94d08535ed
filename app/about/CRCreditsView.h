#pragma once
// The credits of the about window: a small markup (<credits> with header,
// spacer, onecol and twocol/col rows, <a href> links, "&nbsp;" to keep names
// together) read into records, laid out for the view's width, drawn once into
// one tall layer that drifts up in an endless loop and fades out at the top
// and bottom edges. Links light up under the pointer (also while the text
// moves under a still pointer) and report clicks to the delegate.

#include <QTimer>

#include <memory>
#include <vector>

#include "app/about/CRTextBlock.h"
#include "platform/layers/LayerHostWidget.h"
#include "uikit/styles/CRCreditsViewStyles.h"

namespace qv {

class CRCreditsView;

class CRCreditsViewDelegate {
public:
    virtual ~CRCreditsViewDelegate() = default;
    virtual void creditsViewUserDidClickHyperlink(CRCreditsView* view, const QString& url) = 0;
};

class CRRecord {
public:
    virtual ~CRRecord() = default;
    virtual void performLayout(double width, const CRCreditsViewStyles& styles) = 0;
    virtual void draw(QPainter& painter) const = 0;
    // In the record's coordinates; the block holding the link comes back too.
    virtual const CRHyperlink* hyperlinkAtPoint(QPointF point, CRTextBlock** block) const = 0;
    virtual double textHeight() const = 0;
    // Its text blocks, left to right.
    virtual std::vector<const CRTextBlock*> textBlocks() const = 0;
};

class CRCreditsView final : public LayerHostWidget, private LayerDelegate {
    Q_OBJECT
public:
    explicit CRCreditsView(QWidget* parent = nullptr);
    ~CRCreditsView() override;

    void setStyles(std::shared_ptr<CRCreditsViewStyles> styles);
    void setDelegate(CRCreditsViewDelegate* delegate) { delegate_ = delegate; }
    // Appends the records of the markup; a markup that does not parse is
    // logged ("credits xml parsing error: ...") and adds nothing.
    void loadCreditsFromMarkupString(const QString& markup);
    void performLayout();
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return isAnimating_; }

    const std::vector<std::unique_ptr<CRRecord>>& records() const { return records_; }
    const LayerPtr& textLayer() const { return textLayer_; }
    // The link under a point of the view, made hot (none clears it).
    void hitTestHyperlinkAtViewPoint(QPointF point);
    const CRHyperlink* hotHyperlink() const { return hotHyperlink_; }
    bool isHyperlinkCursorSet() const { return isHyperlinkCursorSet_; }

protected:
    void frameSizeDidChange() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void drawLayer(Layer& layer, QPainter& painter) override;
    void setHotHyperlink(const CRHyperlink* hyperlink, CRTextBlock* block);
    void setMouseCursorToHyperlink(bool hyperlink);
    void startTrackingMouse();
    void stopTrackingMouse();

    LayerPtr clipMaskLayer_;
    LayerPtr textLayer_;
    std::vector<std::unique_ptr<CRRecord>> records_;
    std::shared_ptr<CRCreditsViewStyles> styles_;
    CRCreditsViewDelegate* delegate_ = nullptr;
    QTimer mouseTrackingTimer_;
    const CRHyperlink* hotHyperlink_ = nullptr;
    CRTextBlock* hotTextBlock_ = nullptr;
    bool isHyperlinkCursorSet_ = false;
    bool isAnimating_ = false;
};

} // namespace qv
