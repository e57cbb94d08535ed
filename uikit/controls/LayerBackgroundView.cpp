/*
 * Keeps a background colour both in a member and on the root layer. The layer shows and animates
 * it, while the member serves the plain fill in paintEvent, so both setters must update the two
 * together.
 */
#include "uikit/controls/LayerBackgroundView.h"

#include "platform/layers/Animation.h"

#include <QPaintEvent>
#include <QPainter>

namespace qv {

LayerBackgroundView::LayerBackgroundView(QWidget* parent) : LayerHostWidget(parent)
{
    rootLayer()->setName(QStringLiteral("layer background root"));
    setFocusPolicy(Qt::NoFocus);
}

void LayerBackgroundView::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    rootLayer()->removeAnimation(QStringLiteral("backgroundColor"));
    rootLayer()->setBackgroundColor(color);
}

void LayerBackgroundView::setBackgroundColor(const QColor& color, double duration)
{
    // Read before the layer's colour changes, so that a change in mid-animation starts from the
    // blend now visible.
    const QColor onScreen = rootLayer()->presentation().backgroundColor;
    auto animation = BasicAnimation::make("backgroundColor", onScreen, color, duration);
    backgroundColor_ = color;
    // The layer takes the final colour at once; the animation only covers the way there.
    rootLayer()->setBackgroundColor(color);
    rootLayer()->addAnimation(*animation, QStringLiteral("backgroundColor"));
}

void LayerBackgroundView::paintEvent(QPaintEvent* event)
{
    // Children repaint over it all the time: a plain colour needs no render.
    const Layer& root = *rootLayer();
    if (root.sublayers().empty() && !root.hasAnimations()) {
        // With no valid colour set, nothing is painted.
        if (backgroundColor_.isValid())
            QPainter(this).fillRect(event->rect(), backgroundColor_);
        return;
    }
    LayerHostWidget::paintEvent(event);
}

} // namespace qv
