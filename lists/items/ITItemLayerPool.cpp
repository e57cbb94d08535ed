/*
 * Hands row layers out and takes them back, making a new one only when no spare is left.
 */
#include "lists/items/ITItemLayerPool.h"

#include "platform/layers/Transaction.h"
#include "uikit/render/NamedLayer.h"

namespace qv {

LayerPtr ITItemLayerPool::provideItemLayer()
{
    if (m_layers.empty()) {
        ++m_created;
        return makeNamedLayer("item table row");
    }
    LayerPtr layer = std::move(m_layers.back());
    m_layers.pop_back();
    // A recycled layer may carry a fade or a lowered opacity from its last row; both are cleared
    // without animating the change.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    layer->removeAllAnimations();
    layer->setOpacity(1.0);
    return layer;
}

void ITItemLayerPool::recycleItemLayer(LayerPtr layer)
{
    if (layer)
        m_layers.push_back(std::move(layer));
}

bool ITItemLayerPool::allocateLayerForItemView(ITItemViewProtocol& itemView)
{
    if (itemView.layer())
        return false;
    itemView.setLayer(provideItemLayer());
    return true;
}

void ITItemLayerPool::disposeLayerOfItemView(ITItemViewProtocol& itemView)
{
    if (!itemView.layer())
        return;
    // The pool takes its hold first, so the layer survives the row letting go of it.
    recycleItemLayer(itemView.layer());
    itemView.setLayer(nullptr);
}

} // namespace qv
