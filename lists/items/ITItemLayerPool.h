#pragma once
// Spare row layers of the item list: rows leaving the visible window give
// theirs back, rows entering it take one, so scrolling makes no layers.

#include "lists/items/ITContext.h"

#include <vector>

namespace qv {

class ITItemLayerPool {
public:
    // The last spare layer (fully opaque, without animations), else a new one.
    LayerPtr provideItemLayer();
    void recycleItemLayer(LayerPtr layer);
    // Gives the row a layer when it has none; true when it did.
    bool allocateLayerForItemView(ITItemViewProtocol& itemView);
    // Takes the row's layer back, if it has one.
    void disposeLayerOfItemView(ITItemViewProtocol& itemView);
    size_t spareCount() const { return m_layers.size(); }
    // Layers made since the pool was created (spares included).
    size_t createdCount() const { return m_created; }

private:
    std::vector<LayerPtr> m_layers;
    size_t m_created = 0;
};

} // namespace qv
