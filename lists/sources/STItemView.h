/*
 * Ties table, row and state together through two narrow interfaces: a row reaches the shared
 * layers, styles and host through STItemViewContext, and a state asks its row for styles and scale
 * through STItemStateContext. Geometry, opacity and visibility flow downwards from row to state to
 * layer. The row shares ownership of its states through two lists, one per plane, but contexts,
 * hosts and the current state are plain pointers, so whatever they point to has to outlive their
 * use.
 */
#pragma once
// A row of the source table: not a widget but a controller of layers with one
// or more visual states (STItemState), one of them current. The row stacks its
// states' layers into the table's shared "items background", "items shadow"
// and "items foreground" layers, switches between states without animation,
// with a fade, a cross-fade or a horizontal slide, and moves, sizes, hides and
// fades all its states together. Main thread only.

#include "platform/core/Weak.h"
#include "platform/layers/Animation.h"
#include "platform/layers/Layer.h"
#include "uikit/controls/IXMouseViewProtocol.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <memory>
#include <vector>

namespace qv {

class IXHostProtocol;
class STItemView;
class STTableViewStyles;

// What a row asks of its table.
class STItemViewContext {
public:
    virtual Layer& itemsBackgroundLayer() = 0;
    virtual Layer& itemsForegroundLayer() = 0;
    virtual Layer& itemsShadowLayer() = 0;
    virtual const STTableViewStyles* stylesForItems() const = 0;
    virtual IXHostProtocol* ixHostForItems() = 0;

protected:
    // Protected and not virtual: a row borrows its table through this interface and cannot delete
    // it.
    ~STItemViewContext() = default;
};

// What a state asks of its row.
class STItemStateContext {
public:
    virtual const STTableViewStyles* styles() const = 0;
    virtual double backingScaleFactor() const = 0;

protected:
    // Protected for the same reason, as a state does not own its row.
    ~STItemStateContext() = default;
};

// The largest possible value, so no other state sorts above it; addItemState appends such a state
// without a search.
constexpr uint64_t STZOrderTop = std::numeric_limits<uint64_t>::max();

// One visual state of a row, with a content layer and an optional shadow layer that follows it in
// position, size, opacity and visibility. It starts at opacity 0 and takes the row's values in
// addItemState.
class STItemState : public IXMouseViewProtocol {
public:
    STItemState(STItemStateContext* context, bool hasShadow);
    virtual ~STItemState();
    STItemState(const STItemState&) = delete;
    STItemState& operator=(const STItemState&) = delete;

    STItemStateContext* context() const { return context_; }
    const LayerPtr& stateLayer() const { return stateLayer_; }
    const LayerPtr& shadowLayer() const { return shadowLayer_; }
    IXHostProtocol* ixHost() const { return ixHost_; }

    virtual void connectToIxHost(IXHostProtocol* host);
    virtual void disconnectFromIxHost(IXHostProtocol* host);

    bool hidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Applies the row's visibility to the layers without touching hidden(), which remains the
    // state's own setting.
    void setParentHidden(bool hidden);
    bool waitingToHide() const { return waitingToHide_; }
    // Marks a state that is fading out beneath its successor; the fade's completion hides it only
    // if the mark is still set.
    void setWaitingToHide(bool waiting) { waitingToHide_ = waiting; }
    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    bool slidedOut() const { return slidedOut_; }
    // Sets the mark only. The row reads it when it moves or resizes, and the caller places the
    // layer itself.
    void setSlidedOut(bool slidedOut) { slidedOut_ = slidedOut; }
    bool hot() const { return hot_; }
    void setHot(bool hot) { hot_ = hot; }
    uint64_t zOrder() const { return zOrder_; }
    // Set it before addItemState, which reads it once to find the place in the list; a later
    // change does not reorder anything.
    void setZOrder(uint64_t zOrder) { zOrder_ = zOrder; }

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    void setOpacity(double opacity, double duration, AnimationDelegate* delegate);

    // The target origin; during a slide the layer is seen elsewhere.
    QPointF frameOrigin() const { return frame_.topLeft(); }
    QSizeF frameSize() const { return frame_.size(); }
    void setFrameOrigin(const QPointF& origin);
    // A state caught mid-slide and sent elsewhere takes the share of the
    // duration that its remaining distance needs.
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate);
    void setFrameSize(const QSizeF& size);
    // A subclass lays out its content here.
    virtual void frameSizeDidChange() {}
    // Called each time the row has put the state's layers into the table's layers, including for a
    // state added to a row already there.
    virtual void didAddToSuperlayer() {}

    QRectF calculateShadowLayerFrame() const;
    void drawLayer(Layer& layer, QPainter& painter);

    // ---- IXMouseViewProtocol --------------------------------------------------
    void mouseEntered(bool) override { hot_ = true; }
    // Among the mouse handlers only this one clears the hot mark; losing the topmost place alone
    // keeps it.
    void mouseExited() override { hot_ = false; }
    void mouseEnteredTopmost() override { hot_ = true; }
    void mouseExitedTopmost() override {}
    bool mouseMoved(const IXMouseEvent&) override;
    bool mouseDown(const IXMouseEvent&) override;
    bool scrollWheel(const IXMouseEvent&) override;
    bool rightMouseDown(const IXMouseEvent&) override;
    void mouseUp(const IXMouseEvent&) override { hot_ = true; }
    void mouseDragged(const IXMouseEvent&) override { hot_ = true; }
    QRectF frame() const override;
    bool isDisabledOrHasDisabledAncestor() const override { return disabled_; }
    bool isHiddenOrHasHiddenAncestor() const override;
    bool isInactive() const override { return false; }
    void setInactive(bool) override {}
    Layer* layer() const override { return stateLayer_.get(); }

private:
    STItemStateContext* context_;
    // Owns the shadow layer's delegate, because the layer is given just a plain pointer to it.
    std::shared_ptr<LayerDelegate> drawer_;
    LayerPtr stateLayer_;
    LayerPtr shadowLayer_;
    // The state's own visibility, apart from that of its row.
    bool hidden_ = false;
    bool waitingToHide_ = false;
    bool disabled_ = false;
    bool slidedOut_ = false;
    bool hot_ = false;
    IXHostProtocol* ixHost_ = nullptr;
    // Target value, not the one on screen during a fade.
    double opacity_ = 0;
    uint64_t zOrder_ = 0;
    QRectF frame_;
};

// Owns the list order and the choice of the current state, and passes its frame, opacity and
// visibility to all states. Trackable supplies the weak pointer by which a fade's completion
// notices that the row is gone.
class STItemView : public STItemStateContext, public virtual Trackable {
public:
    explicit STItemView(STItemViewContext* context);
    virtual ~STItemView();
    STItemView(const STItemView&) = delete;
    STItemView& operator=(const STItemView&) = delete;

    STItemViewContext* context() const { return context_; }
    IXHostProtocol* ixHost() const { return ixHost_; }

    // Background states in order, then foreground states; the block may stop the walk.
    void enumerateStates(const std::function<void(STItemState&, bool foreground, bool& stop)>& block) const;
    // Refers to the live list, which addItemState and removeState change; use enumerateStates
    // where a walk may do either.
    const std::vector<std::shared_ptr<STItemState>>& states(bool foreground) const
    {
        return foreground ? foregroundStates_ : backgroundStates_;
    }
    void addItemState(std::shared_ptr<STItemState> state, bool foreground);
    void removeState(STItemState* state, bool foreground);

    // Does nothing if repeated. States added afterwards attach their layers by themselves, and the
    // same holds for the host.
    void addToSuperlayer();
    void removeFromSuperlayer();
    bool addedToSuperLayer() const { return addedToSuperLayer_; }
    void connectToIxHost(IXHostProtocol* host);
    void disconnectFromIxHost(IXHostProtocol* host);

    // A row subclass moves its keyboard focus to the new state's controls.
    virtual void switchKeyboardFocusToState(STItemState* state) { (void)state; }
    void resetAllStates();
    void setCurrentStateWithoutAnimation(STItemState* state);
    void setCurrentStateWithFadeAnimation(STItemState* state, bool fadeDirection, bool suppressAnimation);
    void setCurrentStateWithCrossFadeAnimation(STItemState* state);
    void setCurrentStateWithSlideAnimation(STItemState* state, bool slideDirection, bool suppressAnimation = false);
    STItemState* currentState() const { return currentState_; }
    // Only stores the pointer: nothing is shown, hidden or focused, unlike with the calls above.
    void setCurrentState(STItemState* state) { currentState_ = state; }

    QRectF frame() const { return frame_; }
    QPointF frameOrigin() const { return frame_.topLeft(); }
    QSizeF frameSize() const { return frame_.size(); }
    void setFrameOrigin(const QPointF& origin);
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate);
    void setFrameSize(const QSizeF& size);
    void performLayout();

    bool hidden() const { return hidden_; }
    void setHidden(bool hidden);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    void setOpacity(double opacity, double duration, AnimationDelegate* delegate);

    bool sticksToBottom() const { return sticksToBottom_; }
    void setSticksToBottom(bool sticks) { sticksToBottom_ = sticks; }

    // ---- STItemStateContext -----------------------------------------------------
    const STTableViewStyles* styles() const override;
    double backingScaleFactor() const override;

private:
    void insertStateLayers(STItemState& state, const std::vector<std::shared_ptr<STItemState>>& list, size_t index,
                           bool foreground);

    // Not owned; the destructor does not use it, but moving states into layers does.
    STItemViewContext* context_;
    QRectF frame_;
    bool addedToSuperLayer_ = false;
    std::vector<std::shared_ptr<STItemState>> backgroundStates_;
    std::vector<std::shared_ptr<STItemState>> foregroundStates_;
    // Not owned. removeState clears it when the current state leaves the row.
    STItemState* currentState_ = nullptr;
    bool hidden_ = false;
    bool sticksToBottom_ = false;
    // Rows start out transparent, and states added later take over this value.
    double opacity_ = 0;
    IXHostProtocol* ixHost_ = nullptr;
};

} // namespace qv
