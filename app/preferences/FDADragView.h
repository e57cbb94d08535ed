#pragma once
// The application's icon, bobbing to invite a drag into the system's Full
// Disk Access list: it rises 5 points and squashes 2 in 0.5 s, back and forth,
// while the no-access view shows. A drag from the icon carries the
// application and its helper as file URLs.

#include <QImage>
#include <QMimeData>
#include <QWidget>

#include "uikit/render/GenericAnimation.h"

namespace qv {

class FDADragView;

class FDADragViewDelegate {
public:
    virtual ~FDADragViewDelegate() = default;
    virtual QMimeData* fdaDragViewWantsMimeDataForDragging(FDADragView* view) = 0;
    virtual void fdaDragViewDidCompleteDragging(FDADragView* view, bool success) = 0;
};

class FDADragView final : public QWidget, private GenericAnimationDelegate {
public:
    static constexpr double kBob = 5.0;
    static constexpr double kSquash = 2.0;
    static constexpr double kHalfPeriod = 0.5;

    explicit FDADragView(QWidget* parent = nullptr);
    ~FDADragView() override;

    void setDelegate(FDADragViewDelegate* delegate) { delegate_ = delegate; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    bool isDragging() const { return dragging_; }
    // The icon's frame now (it moves while animating).
    QRectF iconFrame() const;
    // Starts the drag the way a press on the icon does; answers the drop's
    // action (tests run the drag themselves).
    Qt::DropAction startDragging();
    // How a finished drag is handled (also from tests).
    void stopDragging(Qt::DropAction action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void animationDidProgress(FrameAnimation&, double) override { update(); }
    void animationDidEnd(FrameAnimation& animation) override;

    QImage icon_;
    GenericAnimation animation_;
    bool animating_ = false;
    bool rising_ = true;
    bool dragging_ = false;
    FDADragViewDelegate* delegate_ = nullptr;
};

} // namespace qv
