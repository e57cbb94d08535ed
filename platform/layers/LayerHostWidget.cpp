/*
 * Hosts a layer tree in a QWidget. Each paint event renders the tree into a backing image at
 * device resolution and then copies that image to the widget. A resize goes straight into the
 * root's bounds, while a changed pixel ratio is noticed at paint time and spread through the tree
 * before anything is drawn.
 */
#include "platform/layers/LayerHostWidget.h"

#include "platform/layers/LayerRenderer.h"
#include "platform/layers/Transaction.h"

#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace qv {

LayerHostWidget::LayerHostWidget(QWidget* parent) : QWidget(parent), root_(Layer::create())
{
    root_->setName(QStringLiteral("layer host root"));
    root_->setAnchorPoint({0.0, 0.0});
    root_->setTreeHost(this);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
}

LayerHostWidget::~LayerHostWidget()
{
    // The root holds a raw pointer to this widget, so it is cleared here in case the root outlives
    // it.
    root_->setTreeHost(nullptr);
}

void LayerHostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        root_->setBounds(QRectF(QPointF(0, 0), QSizeF(size())));
    }
    frameSizeDidChange();
}

bool LayerHostWidget::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        nativeGestureEvent(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void LayerHostWidget::nativeGestureEvent(QNativeGestureEvent* event)
{
    // An ignored event is offered to the parent widget by Qt, even though event() returns true. An
    // override that uses the gesture should leave it accepted.
    event->ignore();
}

void LayerHostWidget::devicePixelRatioDidChange(double ratio)
{
    // The lambda receives itself as an argument because it cannot name itself. Masks are not among
    // the sublayers, so they are visited separately.
    const auto apply = [ratio](auto& self, Layer& layer) -> void {
        layer.setContentsScale(ratio);
        if (layer.drawsContent())
            layer.setNeedsDisplay();
        if (layer.mask())
            self(self, *layer.mask());
        for (const auto& sublayer : layer.sublayers())
            self(self, *sublayer);
    };
    apply(apply, *root_);
}

void LayerHostWidget::paintEvent(QPaintEvent*)
{
    const double ratio = devicePixelRatioF();
    if (ratio != root_->contentsScale())
        devicePixelRatioDidChange(ratio);

    // Rounding up keeps a partly covered last pixel: a width of 101 at ratio 1.5 is 151.5, so the
    // image gets 152 columns.
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (pixels.isEmpty())
        return;
    if (backing_.size() != pixels)
        backing_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    backing_.setDevicePixelRatio(ratio);
    backing_.fill(Qt::transparent);
    {
        // This painter must end before the image is drawn onto the widget, hence the inner block.
        QPainter painter(&backing_);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        LayerRenderer::render(*root_, painter);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), backing_);
    ++paintCount_;
}

} // namespace qv
