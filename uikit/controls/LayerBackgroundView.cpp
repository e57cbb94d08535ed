#include "uikit/controls/LayerBackgroundView.h"

#include "platform/layers/Animation.h"

namespace qv {

LayerBackgroundView::LayerBackgroundView(QWidget* parent) : LayerHostWidget(parent)
{
    rootLayer()->setName(QStringLiteral("layer background root"));
    setFocusPolicy(Qt::NoFocus);
}

void LayerBackgroundView::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    rootLayer()->setBackgroundColor(color);
}

void LayerBackgroundView::setBackgroundColor(const QColor& color, double duration)
{
    const QColor onScreen = rootLayer()->presentation().backgroundColor;
    auto animation = BasicAnimation::make("backgroundColor", onScreen, color, duration);
    backgroundColor_ = color;
    rootLayer()->setBackgroundColor(color);
    rootLayer()->addAnimation(*animation, QStringLiteral("backgroundColor"));
}

} // namespace qv
