/*
 * Moves, fades and swaps the visual states of a table row by writing values to their layers. The
 * row holds the target frame and opacity and passes each change to its states, and a state applies
 * it to its content layer and, if it has one, its shadow layer. Timed changes start from the
 * values now on screen and set the layer to its final value before the animation is added. A
 * switch of states first brings them to a common hidden base with resetAllStates, then shows the
 * ones that the transition needs. Switches animate only after addToSuperlayer and with a current
 * state to leave; otherwise they take effect at once.
 */
#include "lists/sources/STItemView.h"

#include "platform/layers/Transaction.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace qv {

namespace {

// A style without this slice counts as zero thickness, so frame and drawing code need no separate
// case for it.
double sliceHeight(const SlicedImageRef& image)
{
    return image ? image->imageHeight() : 0.0;
}

// The layer gets its final position before the animation is added, so it rests at the target once
// the animation is over. STItemState::setFrameOrigin removes a running slide by the same
// "position" key.
void animatePosition(Layer& layer, const QPointF& from, const QPointF& to, double duration,
                     AnimationDelegate* delegate)
{
    auto animation = BasicAnimation::make(QStringLiteral("position"), AnimationValue(from), AnimationValue(to), duration);
    animation->setTimingFunction(TimingFunction::Linear);
    animation->setDelegate(delegate);
    layer.setPosition(to);
    layer.addAnimation(*animation, QStringLiteral("position"));
}

// Draws a state's shadow layer through the state.
class ShadowDrawer final : public LayerDelegate {
public:
    explicit ShadowDrawer(STItemState* state) : state_(state) {}
    void drawLayer(Layer& layer, QPainter& painter) override { state_->drawLayer(layer, painter); }

private:
    // Plain pointer back to the owner: the state holds this drawer and clears the layer's delegate
    // in its destructor.
    STItemState* state_;
};

} // namespace

// ---- STItemState ----------------------------------------------------------------

STItemState::STItemState(STItemStateContext* context, bool hasShadow)
    : context_(context)
    , stateLayer_(makeNamedLayer("item state"))
{
    // Setting up the new layers must not set off implicit animations.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Matches the initial opacity_ of 0. setOpacity skips equal values, so the layer and the field
    // have to start out the same.
    stateLayer_->setOpacity(0);
    if (hasShadow) {
        shadowLayer_ = makeNamedLayer("item state shadow");
        drawer_ = std::make_shared<ShadowDrawer>(this);
        shadowLayer_->setDelegate(drawer_.get());
        shadowLayer_->setOpacity(0);
        shadowLayer_->setNeedsDisplay();
    }
}

STItemState::~STItemState()
{
    // The shadow layer is shared and may outlive the state, while its delegate is a plain pointer
    // to a drawer that goes away with the state.
    if (shadowLayer_)
        shadowLayer_->setDelegate(nullptr);
}

void STItemState::connectToIxHost(IXHostProtocol* host)
{
    // A state belongs to one host at a time: while it is connected, a second call is ignored, even
    // with another host, so it is registered with the mouse view manager once.
    if (!host || ixHost_)
        return;
    ixHost_ = host;
    host->mouseViewManager().addMouseView(this);
}

void STItemState::disconnectFromIxHost(IXHostProtocol* host)
{
    // A null host means "whichever one is connected"; a host other than the connected one changes
    // nothing.
    if (!ixHost_ || (host && host != ixHost_))
        return;
    ixHost_->mouseViewManager().removeMouseView(this);
    ixHost_ = nullptr;
}

void STItemState::setHidden(bool hidden)
{
    // Records the state's own wish, which setParentHidden reads later to decide whether the state
    // may show again with its row.
    hidden_ = hidden;
    stateLayer_->setHidden(hidden);
    if (shadowLayer_)
        shadowLayer_->setHidden(hidden);
}

void STItemState::setParentHidden(bool hidden)
{
    // A state hidden by itself stays hidden when its row shows again.
    if (!hidden && hidden_)
        return;
    stateLayer_->setHidden(hidden);
    if (shadowLayer_)
        shadowLayer_->setHidden(hidden);
}

void STItemState::setOpacity(double opacity)
{
    // Compares with the target opacity, not with the value on screen, so repeating the target of a
    // running fade does nothing.
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    stateLayer_->setOpacity(opacity);
    if (shadowLayer_)
        shadowLayer_->setOpacity(opacity);
}

void STItemState::setOpacity(double opacity, double duration, AnimationDelegate* delegate)
{
    // Starting from the value on screen keeps a fade that interrupts another from jumping. For
    // example, a fade-out caught at 0.4 and reversed runs from 0.4 to 1. The shadow uses the same
    // start value, so both layers stay in step.
    const double from = instantValues(*stateLayer_).opacity;
    opacity_ = opacity;
    auto fade = [&](Layer& layer, AnimationDelegate* animationDelegate) {
        auto animation = BasicAnimation::make(QStringLiteral("opacity"), AnimationValue(from),
                                              AnimationValue(opacity), duration);
        animation->setTimingFunction(TimingFunction::Linear);
        animation->setDelegate(animationDelegate);
        layer.setOpacity(opacity);
        layer.addAnimation(*animation, QStringLiteral("opacity"));
    };
    // Only the content layer reports to the delegate; with the shadow reporting too, the caller
    // would hear of one fade twice.
    fade(*stateLayer_, delegate);
    if (shadowLayer_)
        fade(*shadowLayer_, nullptr);
}

void STItemState::setFrameOrigin(const QPointF& origin)
{
    if (origin == frame_.topLeft())
        return;
    frame_.moveTopLeft(origin);
    // The content layer goes first, because calculateShadowLayerFrame derives the shadow's frame
    // from that layer's frame.
    stateLayer_->setFrame(frame_);
    if (shadowLayer_)
        shadowLayer_->setFrame(calculateShadowLayerFrame());
}

void STItemState::setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate)
{
    // The model position is where the last move was headed, while the instant value is where the
    // layer is seen now. Example: a slide from x 0 to -400 is caught at -100 and sent back to 0.
    // Then dx is 400, the gap between screen and model is 300, and k is 1 - 300/400 = 0.25, so a
    // duration of 0.2 becomes 0.05 for the remaining 100.
    const QPointF modelOrigin = stateLayer_->position();
    const QPointF screenOrigin = instantValues(*stateLayer_).position;
    const double dx = origin.x() - modelOrigin.x();
    double k = 1;
    // With no horizontal change there is nothing to divide by, so purely vertical moves keep the
    // full duration.
    if (std::abs(dx) > 0.001)
        k = 1 - std::abs((screenOrigin.x() - modelOrigin.x()) / dx);
    // A state sent back the way it came, or past its target, may compute a
    // share outside [0, 1]; no animation may run for a negative time.
    k = std::clamp(k, 0.0, 1.0);
    const double scaled = duration * k;
    // Both positions on screen are read before the plain setFrameOrigin below changes the model of
    // the two layers.
    const QPointF shadowScreen = shadowLayer_ ? instantValues(*shadowLayer_).position : QPointF();
    setFrameOrigin(origin);
    if (scaled <= 0) {
        // With no time left, a slide still running would keep the layer away from its model
        // position, so it is dropped.
        stateLayer_->removeAnimation(QStringLiteral("position"));
        if (shadowLayer_)
            shadowLayer_->removeAnimation(QStringLiteral("position"));
        if (delegate) {
            // The caller still hears of the end, once.
            auto animation = BasicAnimation::make(QStringLiteral("position"), AnimationValue(origin),
                                                  AnimationValue(origin), 0.0001);
            animation->setDelegate(delegate);
            stateLayer_->addAnimation(*animation, QStringLiteral("position"));
        }
        return;
    }
    animatePosition(*stateLayer_, screenOrigin, stateLayer_->position(), scaled, delegate);
    if (shadowLayer_) {
        const QPointF target = shadowLayer_->position();
        const QPointF from = shadowScreen;
        animatePosition(*shadowLayer_, from, target, scaled, nullptr);
    }
}

void STItemState::setFrameSize(const QSizeF& size)
{
    if (size == frame_.size())
        return;
    frame_.setSize(size);
    // The content layer is resized first, since the shadow frame is computed from it.
    stateLayer_->setFrame(frame_);
    if (shadowLayer_) {
        shadowLayer_->setFrame(calculateShadowLayerFrame());
        // The shadow's slices are stretched to the layer's size, so a new size needs a new
        // drawing, whereas a mere move does not. It is drawn at once, together with the new frame.
        shadowLayer_->setNeedsDisplay();
        shadowLayer_->displayIfNeeded();
    }
    // Called last, so that a subclass lays out its content against the new frame. An unchanged
    // size returns above and brings no layout; the row's performLayout is the way to force one.
    frameSizeDidChange();
}

// Grows the content frame by the thickness of each shadow slice. With a frame of (0, 100, 400,
// 60), left and right 8, upper 4 and lower 12, the result is (-8, 96, 416, 76). Without a shadow
// layer or styles it is an empty rectangle.
QRectF STItemState::calculateShadowLayerFrame() const
{
    if (!shadowLayer_ || !context_ || !context_->styles())
        return {};
    const STTableViewStyles& s = *context_->styles();
    // The side images are stored lying down, so their image height is the horizontal thickness of
    // the shadow.
    const double l = sliceHeight(s.shadowLeft()), r = sliceHeight(s.shadowRight());
    const double u = sliceHeight(s.shadowUpper()), d = sliceHeight(s.shadowLower());
    const QRectF f = stateLayer_->frame();
    return {f.x() - l, f.y() - u, f.width() + l + r, f.height() + u + d};
}

void STItemState::drawLayer(Layer& layer, QPainter& painter)
{
    // Draws the shadow layer alone, and nothing until the context can supply styles.
    if (&layer != shadowLayer_.get() || !context_ || !context_->styles())
        return;
    const STTableViewStyles& s = *context_->styles();
    const double l = sliceHeight(s.shadowLeft()), r = sliceHeight(s.shadowRight());
    const double u = sliceHeight(s.shadowUpper()), d = sliceHeight(s.shadowLower());
    const QSizeF size = layer.bounds().size();
    if (s.shadowUpper())
        s.shadowUpper()->drawThreeSliced(painter, {0, 0}, size.width());
    if (s.shadowLower())
        s.shadowLower()->drawThreeSliced(painter, {0, size.height() - d}, size.width());
    // The side slices lie along the edge: drawn across a turned painter.
    const double side = size.height() - u - d;
    if (s.shadowLeft() && side > 0) {
        painter.save();
        // After the quarter turn, x runs down the edge and y runs to the left. Starting at x = l,
        // the slice therefore covers the strip from l back to 0.
        painter.translate(l, u);
        painter.rotate(90);
        s.shadowLeft()->drawThreeSliced(painter, {0, 0}, side);
        painter.restore();
    }
    if (s.shadowRight() && side > 0) {
        painter.save();
        // The same turn from the right border covers the strip that ends at the full width.
        painter.translate(size.width(), u);
        painter.rotate(90);
        s.shadowRight()->drawThreeSliced(painter, {0, 0}, side);
        painter.restore();
    }
    (void)r;
}

bool STItemState::mouseMoved(const IXMouseEvent&)
{
    hot_ = true;
    return false;
}

bool STItemState::mouseDown(const IXMouseEvent&)
{
    hot_ = true;
    return false;
}

bool STItemState::scrollWheel(const IXMouseEvent&)
{
    hot_ = true;
    return false;
}

bool STItemState::rightMouseDown(const IXMouseEvent&)
{
    hot_ = true;
    return false;
}

QRectF STItemState::frame() const
{
    return frame_;
}

bool STItemState::isHiddenOrHasHiddenAncestor() const
{
    if (hidden_)
        return true;
    return ixHost_ ? ixHost_->isHostHiddenOrHasHiddenAncestor() : false;
}

// ---- STItemView -----------------------------------------------------------------

STItemView::STItemView(STItemViewContext* context) : context_(context) {}

STItemView::~STItemView()
{
    // States are held by shared pointers and may live on elsewhere, so they are unregistered from
    // the mouse view manager and their layers taken out of the table before the row goes.
    if (ixHost_)
        disconnectFromIxHost(ixHost_);
    removeFromSuperlayer();
}

// Each plane's list is copied when its turn comes. A state that the block removes from the current
// plane is still visited and kept alive by the copy, while a foreground state added during the
// background pass is visited too.
void STItemView::enumerateStates(const std::function<void(STItemState&, bool, bool&)>& block) const
{
    bool stop = false;
    for (bool foreground : {false, true}) {
        // A copy: a block may add or remove states.
        const auto list = states(foreground);
        for (const auto& state : list) {
            block(*state, foreground, stop);
            if (stop)
                return;
        }
    }
}

// Expects the state to be in the list at the given index already. Each layer goes right above the
// nearest lower neighbour present in the same superlayer, else right below the nearest higher one,
// else it is simply added. Content and shadow are placed separately, as a neighbour may lack a
// shadow: if the state below has none, the search goes on to the others.
void STItemView::insertStateLayers(STItemState& state, const std::vector<std::shared_ptr<STItemState>>& list,
                                   size_t index, bool foreground)
{
    Layer& plane = foreground ? context_->itemsForegroundLayer() : context_->itemsBackgroundLayer();
    Layer& shadows = context_->itemsShadowLayer();
    auto place = [&](Layer& superlayer, const LayerPtr& layer, const LayerPtr& (STItemState::*which)() const) {
        if (!layer)
            return;
        for (size_t i = index; i-- > 0;) {
            if (const LayerPtr& neighbour = ((*list[i]).*which)(); neighbour && neighbour->superlayer() == &superlayer) {
                insertSublayerAbove(superlayer, layer, neighbour.get(), true);
                return;
            }
        }
        for (size_t i = index + 1; i < list.size(); ++i) {
            if (const LayerPtr& neighbour = ((*list[i]).*which)(); neighbour && neighbour->superlayer() == &superlayer) {
                insertSublayerBelow(superlayer, layer, neighbour.get(), true);
                return;
            }
        }
        addSublayer(superlayer, layer, true);
    };
    place(plane, state.stateLayer(), &STItemState::stateLayer);
    place(shadows, state.shadowLayer(), &STItemState::shadowLayer);
}

void STItemView::addItemState(std::shared_ptr<STItemState> state, bool foreground)
{
    if (!state)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    auto& list = foreground ? foregroundStates_ : backgroundStates_;
    // Keeps the list in ascending z-order, with equal values in order of arrival. With 1, 5, 5 in
    // the list, a new 3 goes to index 1 and a new 5 to index 3. STZOrderTop skips the search and
    // goes to the end.
    size_t index = list.size();
    if (state->zOrder() != STZOrderTop && !list.empty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i]->zOrder() > state->zOrder()) {
                index = i;
                break;
            }
        }
    }
    list.insert(list.begin() + static_cast<ptrdiff_t>(index), state);
    // For a row not yet in the table's layers, addToSuperlayer attaches the state later.
    if (addedToSuperLayer_) {
        insertStateLayers(*state, list, index, foreground);
        state->didAddToSuperlayer();
    }
    if (ixHost_)
        state->connectToIxHost(ixHost_);
    // A new state starts with an empty frame and zero opacity, so it has to catch up with the row.
    // It is neither hidden nor made current here; that is left to the setCurrentState calls.
    state->setFrameSize(frame_.size());
    state->setFrameOrigin({0, frame_.y()});
    state->setOpacity(opacity_);
}

// The flag has to name the list that holds the state, since only that list is searched for the
// entry to erase.
void STItemView::removeState(STItemState* state, bool foreground)
{
    if (!state)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    auto& list = foreground ? foregroundStates_ : backgroundStates_;
    state->disconnectFromIxHost(ixHost_);
    state->stateLayer()->removeFromSuperlayer();
    if (state->shadowLayer())
        state->shadowLayer()->removeFromSuperlayer();
    // The current state is a plain pointer and must be cleared before the erase, which may release
    // the last reference to the state.
    if (currentState_ == state)
        currentState_ = nullptr;
    std::erase_if(list, [&](const auto& s) { return s.get() == state; });
}

void STItemView::addToSuperlayer()
{
    if (addedToSuperLayer_ || !context_)
        return;
    addedToSuperLayer_ = true;
    // The walk follows z-order within each plane, so adding the layers one after another stacks
    // them as insertStateLayers would.
    enumerateStates([&](STItemState& state, bool foreground, bool&) {
        addSublayer(foreground ? context_->itemsForegroundLayer() : context_->itemsBackgroundLayer(),
                    state.stateLayer(), true);
        if (state.shadowLayer())
            addSublayer(context_->itemsShadowLayer(), state.shadowLayer(), true);
        state.didAddToSuperlayer();
    });
}

void STItemView::removeFromSuperlayer()
{
    if (!addedToSuperLayer_)
        return;
    addedToSuperLayer_ = false;
    enumerateStates([&](STItemState& state, bool, bool&) {
        state.stateLayer()->removeFromSuperlayer();
        if (state.shadowLayer())
            state.shadowLayer()->removeFromSuperlayer();
    });
}

void STItemView::connectToIxHost(IXHostProtocol* host)
{
    if (ixHost_ || !host)
        return;
    ixHost_ = host;
    enumerateStates([&](STItemState& state, bool, bool&) { state.connectToIxHost(host); });
}

// The states get the host from the caller and ignore one they are not connected to, but the row
// forgets its host in any case. Pass the connected host, or null.
void STItemView::disconnectFromIxHost(IXHostProtocol* host)
{
    if (!ixHost_)
        return;
    enumerateStates([&](STItemState& state, bool, bool&) { state.disconnectFromIxHost(host); });
    ixHost_ = nullptr;
}

// Common starting point of the switches: each state is back at the row's origin, hidden and free
// of leftovers from earlier transitions. Clearing the waiting flag also makes a fade completion
// still to come leave the state alone.
void STItemView::resetAllStates()
{
    enumerateStates([&](STItemState& state, bool, bool&) {
        state.setSlidedOut(false);
        state.setFrameOrigin(frame_.topLeft());
        state.setWaitingToHide(false);
        state.setHidden(true);
    });
}

// Passing null leaves the row with all its states hidden and no current state.
void STItemView::setCurrentStateWithoutAnimation(STItemState* state)
{
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        resetAllStates();
        if (state)
            state->setHidden(false);
    }
    // The focus moves before currentState_ changes, here as in the other switches, so an override
    // of switchKeyboardFocusToState can still read the outgoing state from currentState().
    switchKeyboardFocusToState(state);
    currentState_ = state;
}

// With fadeDirection true the new state appears over the old one, which stays visible until the
// transaction completes. With false the new state is shown at once and the old one is then hidden.
// No animation is built here: a fade comes from the layers' own actions on the hidden change,
// which suppressAnimation turns off.
void STItemView::setCurrentStateWithFadeAnimation(STItemState* state, bool fadeDirection, bool suppressAnimation)
{
    STItemState* old = currentState_;
    if (!addedToSuperLayer_ || !old || old == state) {
        setCurrentStateWithoutAnimation(state);
        return;
    }
    {
        // Restores the picture from before the switch without visible steps, so that only the
        // changes made after this block can animate.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        resetAllStates();
        old->setHidden(false);
        if (!fadeDirection)
            state->setHidden(false);
    }
    std::optional<ScopedTransaction> suppress;
    if (suppressAnimation)
        suppress.emplace(ScopedTransaction::WithoutActions);
    if (fadeDirection) {
        Transaction::begin();
        // The old state goes only if no later switch showed it again.
        Transaction::setCompletion([old, weak = WeakPtr<Trackable>(this)] {
            if (weak && old->waitingToHide()) {
                old->setWaitingToHide(false);
                ScopedTransaction quiet(ScopedTransaction::WithoutActions);
                old->setHidden(true);
            }
        });
        // Has to come after resetAllStates, which clears this flag, and lets the completion tell
        // that the old state is still due to go.
        old->setWaitingToHide(true);
        state->setHidden(false);
        Transaction::commit();
        switchKeyboardFocusToState(state);
    } else {
        switchKeyboardFocusToState(state);
        old->setHidden(true);
    }
    currentState_ = state;
}

void STItemView::setCurrentStateWithCrossFadeAnimation(STItemState* state)
{
    STItemState* old = currentState_;
    if (!addedToSuperLayer_ || !old || old == state) {
        setCurrentStateWithoutAnimation(state);
        return;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        resetAllStates();
        old->setHidden(false);
    }
    // Both changes run with actions enabled and outside the quiet block above, so the two states
    // can fade at the same time. The old state is hidden right away, so no completion is needed.
    state->setHidden(false);
    old->setHidden(true);
    switchKeyboardFocusToState(state);
    currentState_ = state;
}

void STItemView::setCurrentStateWithSlideAnimation(STItemState* state, bool slideDirection, bool suppressAnimation)
{
    STItemState* old = currentState_;
    if (!addedToSuperLayer_ || !old || old == state) {
        setCurrentStateWithoutAnimation(state);
        // Reached with a different old state only while the row is outside the table's layers. The
        // reset has hidden the old state already; the slided-out mark makes later moves of the row
        // place it one width to the left.
        if (old && old != state) {
            if (slideDirection)
                old->setHidden(true);
            else
                old->setSlidedOut(true);
        }
        return;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        const QPointF oldOnScreen = instantValues(*state->stateLayer()).position;
        resetAllStates();
        state->setHidden(false);
        old->setHidden(false);
        // A new state that was slid out comes back from where it is on screen.
        state->stateLayer()->setPosition(oldOnScreen);
    }
    std::optional<ScopedTransaction> suppress;
    if (suppressAnimation)
        suppress.emplace(ScopedTransaction::WithoutActions);
    // Zero, from suppression or missing styles, selects the plain setFrameOrigin below.
    const double duration = suppressAnimation || !styles() ? 0 : styles()->horzSlideAnimationDuration();
    switchKeyboardFocusToState(state);
    if (slideDirection) {
        old->setHidden(true);
        if (duration > 0)
            state->setFrameOrigin(frame_.topLeft(), duration, nullptr);
        else
            state->setFrameOrigin(frame_.topLeft());
    } else {
        // One row width to the left: a row at x 0 and 400 wide sends the old state to x -400. It
        // is marked as slided out rather than hidden, so the slide remains visible.
        const QPointF out(frame_.x() - frame_.width(), frame_.y());
        if (duration > 0)
            old->setFrameOrigin(out, duration, nullptr);
        else
            old->setFrameOrigin(out);
        old->setSlidedOut(true);
    }
    currentState_ = state;
}

void STItemView::setFrameOrigin(const QPointF& origin)
{
    if (origin == frame_.topLeft())
        return;
    frame_.moveTopLeft(origin);
    enumerateStates([&](STItemState& state, bool, bool&) {
        // Slided-out states keep their distance of one width: with a width of 400 and a new origin
        // of (0, 120), they go to (-400, 120).
        state.setFrameOrigin(state.slidedOut() ? QPointF(origin.x() - frame_.width(), origin.y()) : origin);
    });
}

// The delegate goes to the first state only, so one move is reported once. It hears nothing if the
// origin is unchanged or the row has no states.
void STItemView::setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate)
{
    if (origin == frame_.topLeft())
        return;
    frame_.moveTopLeft(origin);
    bool first = true;
    enumerateStates([&](STItemState& state, bool, bool&) {
        const QPointF target = state.slidedOut() ? QPointF(origin.x() - frame_.width(), origin.y()) : origin;
        state.setFrameOrigin(target, duration, first ? delegate : nullptr);
        first = false;
    });
}

void STItemView::setFrameSize(const QSizeF& size)
{
    if (size == frame_.size())
        return;
    frame_.setSize(size);
    enumerateStates([&](STItemState& state, bool, bool&) {
        state.setFrameSize(size);
        // The parking place depends on the width: when a row grows from 400 to 500, a slided-out
        // state moves from x -400 to -500, or part of it would show.
        if (state.slidedOut())
            state.setFrameOrigin({frame_.x() - size.width(), frame_.y()});
    });
}

// Forces a layout at an unchanged size, for which setFrameSize would return early.
void STItemView::performLayout()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    enumerateStates([&](STItemState& state, bool, bool&) { state.frameSizeDidChange(); });
}

void STItemView::setHidden(bool hidden)
{
    hidden_ = hidden;
    // The states' own hidden flags stay as they are, so showing the row again brings back just the
    // states that were visible before.
    enumerateStates([&](STItemState& state, bool, bool&) { state.setParentHidden(hidden); });
}

void STItemView::setOpacity(double opacity)
{
    opacity_ = opacity;
    enumerateStates([&](STItemState& state, bool, bool&) { state.setOpacity(opacity); });
}

// As with the animated move, only the first state reports to the delegate, and a row without
// states reports nothing.
void STItemView::setOpacity(double opacity, double duration, AnimationDelegate* delegate)
{
    opacity_ = opacity;
    bool first = true;
    enumerateStates([&](STItemState& state, bool, bool&) {
        state.setOpacity(opacity, duration, first ? delegate : nullptr);
        first = false;
    });
}

const STTableViewStyles* STItemView::styles() const
{
    return context_ ? context_->stylesForItems() : nullptr;
}

double STItemView::backingScaleFactor() const
{
    // Before the row is connected, the table's host stands in, so content can be prepared at the
    // right scale early; without a view the scale is 1.
    IXHostProtocol* host = ixHost_ ? ixHost_ : (context_ ? context_->ixHostForItems() : nullptr);
    if (host && host->view())
        return host->view()->devicePixelRatioF();
    return 1.0;
}

} // namespace qv
