#pragma once
// A new layer as layer-drawn views make them: named, and with anchor point
// (0, 0) so that its position is its top-left corner.

#include "platform/layers/Layer.h"

namespace qv {

inline LayerPtr makeNamedLayer(const char* name)
{
    LayerPtr layer = Layer::create();
    layer->setName(QString::fromLatin1(name));
    layer->setAnchorPoint({0, 0});
    return layer;
}

} // namespace qv
