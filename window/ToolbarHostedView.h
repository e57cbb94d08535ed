#pragma once
// The main window's title strip: a layer-drawn host view that shows the
// title item of the current page. Each page contributes one item; all items
// stand side by side in one clipping layer, the current one at x 0 and the
// other parked one view width to the left or right, faded out. A page slide
// slides and cross-fades the two items in step with the pages. Only the
// current item takes mouse and key events; a double click on empty strip
// space goes to the delegate. Main thread only.

#include <memory>
#include <vector>

#include "platform/layers/Layer.h"
#include "uikit/controls/IXLayerHostView.h"

namespace qv {

class IXHostProtocol;
class ToolbarHostedView;

class ToolbarHostedViewItem {
public:
    ToolbarHostedViewItem();
    virtual ~ToolbarHostedViewItem() = default;

    const LayerPtr& layer() const { return layer_; }
    bool isTemporarilyDisconnected() const { return isTemporarilyDisconnected_; }
    void setIsTemporarilyDisconnected(bool disconnected) { isTemporarilyDisconnected_ = disconnected; }
    bool isDisabled() const { return isDisabled_; }
    virtual void setDisabled(bool disabled) { isDisabled_ = disabled; }

    // The layer has the host's whole size now; lay the content out inside it
    // (always when `forceLayout`).
    virtual void layerSizeDidChange(ToolbarHostedView* host, bool forceLayout) { (void)host, (void)forceLayout; }
    virtual void connectToIxHost(IXHostProtocol* host) { (void)host; }
    virtual void disconnectFromIxHost() {}

private:
    LayerPtr layer_;
    bool isTemporarilyDisconnected_ = false;
    bool isDisabled_ = false;
};

class ToolbarHostedViewDelegate {
public:
    virtual void toolbarHostedViewDidDoubleClick(ToolbarHostedView* view) = 0;

protected:
    ~ToolbarHostedViewDelegate() = default;
};

class ToolbarHostedView : public IXLayerHostView {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;

    explicit ToolbarHostedView(QWidget* parent = nullptr);
    ~ToolbarHostedView() override;

    void setDelegate(ToolbarHostedViewDelegate* delegate) { delegate_ = delegate; }
    ToolbarHostedViewDelegate* delegate() const { return delegate_; }

    void performLayout();
    void updateFrameSizeForItem(ToolbarHostedViewItem* item, bool forceLayout);
    void addItem(ToolbarHostedViewItem* item);
    void removeItem(ToolbarHostedViewItem* item);
    const std::vector<ToolbarHostedViewItem*>& items() const { return items_; }

    // Parks `from` one width to the left (toRight) or right and brings `to`
    // to x 0, fading both when asked; animated over `duration` or at once.
    void slideFromItem(ToolbarHostedViewItem* from, ToolbarHostedViewItem* to, bool toRight, bool shouldFade,
                       bool withAnimation, double duration);
    void setItemTemporarilyDisconnected(ToolbarHostedViewItem* item, bool disconnected);

    bool isDisabled() const { return isDisabled_; }
    void setDisabled(bool disabled);
    void toolbarItemsDidChange() { toolbarItemsChanged_ = true; }
    const LayerPtr& clippingLayer() const { return clippingLayer_; }

protected:
    void frameSizeDidChange() override;
    void mouseUp(QMouseEvent* event, int64_t clickCount) override;

private:
    std::vector<ToolbarHostedViewItem*> items_;
    LayerPtr clippingLayer_;
    bool toolbarItemsChanged_ = false;
    bool isDisabled_ = false;
    ToolbarHostedViewDelegate* delegate_ = nullptr;
};

// A title item: one line of text, centred in the strip.
class TitleToolbarHostedViewItem : public ToolbarHostedViewItem {
public:
    explicit TitleToolbarHostedViewItem(const QString& title = {});
    void setTitle(const QString& title);
    QString title() const;
    void layerSizeDidChange(ToolbarHostedView* host, bool forceLayout) override;

private:
    std::shared_ptr<class TextLayer> text_;
};

} // namespace qv
