#pragma once
// The two faces of the drop overlay. Marching ants: a veil over the window, a
// dashed rounded frame inset in it whose dashes crawl along the outline, and
// an icon with a one-line message in the middle (stacked when the frame is
// tall enough, side by side otherwise). Spotlight: the veil with a clear
// rectangular hole over one region; a zero hole leaves the veil whole.

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

#include "uikit/styles/StylesValue.h"

class QVariantAnimation;

namespace qv {

class DropAreaMarchingAntsViewStyles;
class DropAreaSpotlightViewStyles;

namespace window {

class DropAreaMarchingAntsView final : public QWidget {
    Q_OBJECT
public:
    struct IconAndMessageLayout {
        QRectF icon;
        QRectF message;
    };

    DropAreaMarchingAntsView(std::shared_ptr<const DropAreaMarchingAntsViewStyles> styles, QWidget* parent);
    ~DropAreaMarchingAntsView() override;

    void setIcon(ImageRef icon, double iconCenterVertOffset, const QString& message);
    void startMarchingAnts();
    void stopMarchingAnts();
    bool isMarching() const;
    // The dash phase now (0 up to dash + gap).
    double dashPhase() const { return dashPhase_; }
    void setDashPhase(double phase);

    // The dashed frame, in the view's coordinates.
    QRectF antsFrame() const;
    // Where icon and message go inside the frame `bounds`.
    IconAndMessageLayout performMessageAndIconLayoutInBounds(const QRectF& bounds) const;
    QSizeF messageSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const DropAreaMarchingAntsViewStyles> styles_;
    ImageRef icon_;
    double iconCenterVertOffset_ = 0;
    QString message_;
    double dashPhase_ = 0;
    QVariantAnimation* ants_;
};

class DropAreaSpotlightView final : public QWidget {
    Q_OBJECT
public:
    DropAreaSpotlightView(std::shared_ptr<const DropAreaSpotlightViewStyles> styles, QWidget* parent);

    // In the view's coordinates.
    void setSpotlightFrame(const QRectF& frame);
    const QRectF& spotlightFrame() const { return spotlightFrame_; }
    // The veil: everything but the hole (everything for a zero hole).
    QPainterPath veilPath() const;
    // The veil does not pulse.
    void startPulsating() {}
    void stopPulsating() {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const DropAreaSpotlightViewStyles> styles_;
    QRectF spotlightFrame_;
};

} // namespace window
} // namespace qv
