#pragma once
// A thin separator line between the messages of a list panel, drawn like the
// item list's separator row, in a layer of its own.

#include "platform/layers/Layer.h"

#include <memory>

namespace qv {

class ItemTableViewStyles;

class ISSeparatorLine : public LayerDelegate {
public:
    explicit ISSeparatorLine(std::shared_ptr<ItemTableViewStyles> styles);
    ~ISSeparatorLine();
    ISSeparatorLine(const ISSeparatorLine&) = delete;
    ISSeparatorLine& operator=(const ISSeparatorLine&) = delete;

    void recreateLayer(Layer& parent);
    void removeAndDisconnect();
    void performLayoutForWidth(double width);
    // One row of the list.
    double calculateHeight() const;
    void setFrameOrigin(const QPointF& origin);
    void display();

    const LayerPtr& layer() const { return layer_; }
    void drawLayer(Layer& layer, QPainter& painter) override;

private:
    std::shared_ptr<ItemTableViewStyles> styles_;
    LayerPtr layer_;
};

} // namespace qv
