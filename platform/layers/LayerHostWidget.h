#pragma once
// The QWidget that shows a layer tree. It owns a root layer (anchor (0, 0),
// bounds = the widget's rectangle, resized without animation), repaints when
// the tree changes or animates, renders through an image at the widget's
// device pixel ratio, and gives that ratio to the tree as its contents scale.
// Mouse, wheel and key events arrive through QWidget's handlers (hover
// tracking is on); native gestures (pinch, swipe) through
// nativeGestureEvent().

#include "platform/layers/Layer.h"

#include <QImage>
#include <QWidget>

class QNativeGestureEvent;

namespace qv {

class LayerHostWidget : public QWidget, public LayerTreeHost {
    Q_OBJECT
public:
    explicit LayerHostWidget(QWidget* parent = nullptr);
    ~LayerHostWidget() override;

    const LayerPtr& rootLayer() const { return root_; }
    void layerTreeNeedsRepaint() override { update(); }
    // Frames painted so far.
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

    // A pinch (zoom), swipe or other native gesture.
    virtual void nativeGestureEvent(QNativeGestureEvent* event);
    // After the root's bounds took the widget's new size.
    virtual void frameSizeDidChange() {}
    // The device pixel ratio differs from the root's contents scale: by default
    // every layer takes the new scale and every drawn layer is drawn again.
    virtual void devicePixelRatioDidChange(double ratio);

private:
    LayerPtr root_;
    QImage backing_;
    int paintCount_ = 0;
};

} // namespace qv
