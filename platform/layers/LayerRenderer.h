#pragma once
// Draws layer trees with QPainter. Layers draw in tree order: background,
// contents image, own content (shapes, gradients), sublayers, border. A layer
// whose opacity below 1 covers sublayers, a masked layer, and a layer with
// rounded corners that masks to its bounds are drawn through an offscreen image
// at device resolution and composited once; other layers fold their opacity
// into what they draw.

#include "platform/layers/Layer.h"

#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;

namespace qv {

class LayerRenderer {
public:
    // Draws `root` into the painter, whose coordinates are those of the root's
    // superlayer (for a host widget: the widget's). Displays every layer that
    // needs it first.
    static void render(Layer& root, QPainter& painter);

    // Draws into a new image of `size` logical pixels at a device pixel ratio.
    static QImage renderToImage(Layer& root, const QSize& size, double devicePixelRatio = 1.0,
                                const QColor& background = Qt::transparent);
};

} // namespace qv
