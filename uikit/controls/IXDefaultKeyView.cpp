/*
 * Forwards visibility and layer queries to the host view, so the answers stay current.
 */
#include "uikit/controls/IXDefaultKeyView.h"

#include "uikit/controls/IXLayerHostView.h"

namespace qv {

bool IXDefaultKeyView::isHiddenOrHasHiddenAncestor() const
{
    return view_.isHostHiddenOrHasHiddenAncestor();
}

Layer* IXDefaultKeyView::layer() const
{
    return view_.rootLayer().get();
}

} // namespace qv
