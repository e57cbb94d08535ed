#pragma once
// The highlight of the item list's selected row: a layer placed inside the
// row's own layer that fills it, draws the row's icon (or a small button in
// its place) and size in the selected colours, and shows the name as running
// text. It zooms briefly to acknowledge an action on the row.

#include "lists/items/ITContext.h"

#include <QObject>

#include <cstdint>
#include <limits>
#include <memory>

namespace qv {

class IXButton;
class RunningStringPresenter;
class ITSelection;

class ITSelectionDelegate : public virtual Trackable {
public:
    virtual void selectionButtonDidClick(ITSelection& selection) = 0;

protected:
    ~ITSelectionDelegate() = default;
};

// The selection button's command target (commands call slots of QObjects).
class ITSelectionButtonTarget : public QObject {
    Q_OBJECT
public:
    explicit ITSelectionButtonTarget(ITSelection& selection) : selection_(selection) {}
    Q_INVOKABLE void buttonDidClick(QObject* sender);

private:
    ITSelection& selection_;
};

class ITSelection : public LayerDelegate {
public:
    static constexpr uint64_t NotFound = std::numeric_limits<uint64_t>::max();

    explicit ITSelection(ITContext* context);
    ~ITSelection();
    ITSelection(const ITSelection&) = delete;
    ITSelection& operator=(const ITSelection&) = delete;

    void stylesDidChange();
    void connectToIxHost(IXHostProtocol* host);
    void disconnectFromIxHost();
    void addToSuperlayer(Layer& layer);
    void removeFromSuperlayer();
    Layer* superlayer() const;

    // Only the table calls it.
    void setItemView(ITItemViewPtr itemView, uint64_t itemViewIndex);
    // Rows call it when they gain or lose their layer.
    void itemViewLayerDidChangeAvailability();

    QRectF frame() const;
    void setFrame(const QRectF& frame);
    void refreshFrame();
    void widthDidChange() { refreshFrame(); }
    QRectF calculateRunningStringFrame() const;
    void refreshText();
    void resetRunningString();
    void chargeRunningString();
    void zoom();
    void resetZoom();
    void buttonDidClick();

    const ITItemViewPtr& itemView() const { return itemView_; }
    uint64_t itemViewIndex() const { return itemViewIndex_; }
    ITSelectionDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(ITSelectionDelegate* delegate) { delegate_ = delegate; }
    const LayerPtr& backgroundLayer() const { return backgroundLayer_; }
    RunningStringPresenter& runningString() const { return *runningString_; }
    IXButton* button() const { return button_.get(); }

    void drawLayer(Layer& layer, QPainter& painter) override;

private:
    void drawBackgroundInBounds(QPainter& painter, const QRectF& bounds);
    void redisplayBackground();

    WeakPtr<ITContext> context_;
    IXHostProtocol* ixHost_ = nullptr;
    LayerPtr backgroundLayer_;
    std::unique_ptr<RunningStringPresenter> runningString_;
    std::unique_ptr<IXButton> button_;
    ITSelectionButtonTarget buttonTarget_;
    ITItemViewPtr itemView_;
    uint64_t itemViewIndex_ = NotFound;
    WeakPtr<ITSelectionDelegate> delegate_;
};

} // namespace qv
