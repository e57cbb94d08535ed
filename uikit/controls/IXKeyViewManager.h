#pragma once
// The keyboard focus loop of one host's layer-drawn controls, inside the
// window's own Tab chain: Tab and Shift+Tab move the focus ring from control to
// control in reading order (row by row, top to bottom, left to right, groups
// of lower focus level first), Space presses the focused button, and at either
// end of the loop the focus leaves the host for the window's next or previous
// focusable widget, or wraps when the host is the only one.
//
// Key views are held weakly. A control can take the focus when it is shown and
// enabled and is an input, or, with full keyboard access on (Keyboard), any
// control.

#include "platform/core/Weak.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXKeyViewProtocol.h"

#include <span>
#include <vector>

namespace qv {

class IXKeyEvent;
class IXLayerHostView;

class IXKeyViewManager {
public:
    IXKeyViewManager(IXLayerHostView& view, IXCoordinateTransformerProtocol& coordinateTransformer);
    IXKeyViewManager(const IXKeyViewManager&) = delete;
    IXKeyViewManager& operator=(const IXKeyViewManager&) = delete;

    void addKeyView(IXKeyViewProtocol* view);
    void addKeyViews(std::span<IXKeyViewProtocol* const> views);
    // A selected view leaves the selection too (without resetFocused).
    void removeKeyView(IXKeyViewProtocol* view);
    void removeKeyViews(std::span<IXKeyViewProtocol* const> views);
    std::vector<IXKeyViewProtocol*> keyViews() const;

    void setDefaultKeyView(IXKeyViewProtocol* view);
    IXKeyViewProtocol* defaultKeyView() const { return defaultKeyView_.get(); }
    void setKeyViewLoopDelegate(IXKeyViewLoopDelegate* delegate) { loopDelegate_ = delegate; }
    IXKeyViewLoopDelegate* keyViewLoopDelegate() const { return loopDelegate_.get(); }
    void setDelegate(IXKeyViewManagerDelegate* delegate) { delegate_ = delegate; }
    IXKeyViewManagerDelegate* delegate() const { return delegate_.get(); }
    void setFrozen(bool frozen) { frozen_ = frozen; }
    bool isFrozen() const { return frozen_; }
    // While disabled the manager has no key views at all.
    void setDisabled(bool disabled);
    bool isDisabled() const { return disabled_; }

    // The registered key views, or none while disabled; likewise the default key view.
    std::vector<IXKeyViewProtocol*> statefulKeyViews() const;
    IXKeyViewProtocol* statefulDefaultKeyView() const;

    bool canViewBecomeKey(const IXKeyViewProtocol* view) const;
    // Built afresh on each call, in focus order.
    std::vector<IXKeyViewProtocol*> calculateCurrentKeyViewLoop() const;
    // Neither wraps: none after the last (before the first) or for a view not in the loop.
    IXKeyViewProtocol* nextKeyViewFromView(const IXKeyViewProtocol* view) const;
    IXKeyViewProtocol* prevKeyViewFromView(const IXKeyViewProtocol* view) const;
    // Whether a view is selected afterwards.
    bool selectNextKeyView(bool backwards);
    void selectKeyView(IXKeyViewProtocol* view);
    void selectKeyView(IXKeyViewProtocol* view, const IXKeyViewProtocol* ifSelectedKeyView);
    // After key views came, went, or were hidden or disabled.
    void recalculateKeyViewLoop();

    IXKeyViewProtocol* selectedKeyView() const { return selected_.get(); }
    // Tells the delegate of a change; changes no focus look.
    void setSelectedKeyView(IXKeyViewProtocol* view);

    bool acceptsFirstResponder() const;
    bool becomeFirstResponder(bool fromEnd);
    bool resignFirstResponder();
    bool needsPanelToBecomeKey() const { return false; }
    bool isFirstResponder() const;

    void windowDidBecomeKey();
    void windowDidResignKey();
    bool isWindowKey() const;

    bool keyDown(const IXKeyEvent& event);
    bool keyUp(const IXKeyEvent& event);

    IXCoordinateTransformerProtocol& coordinateTransformer() const { return transformer_; }

private:
    using ViewRef = WeakPtr<IXKeyViewProtocol>;

    bool canViewBecomeKey(const IXKeyViewProtocol* view, bool fullKeyboardAccess) const;
    // The views of the loop in registration order; with `firstOnly`, stops at the first.
    std::vector<IXKeyViewProtocol*> unsortedKeyViewLoop(bool firstOnly) const;
    bool isOrdered(const IXKeyViewProtocol* a, const IXKeyViewProtocol* b) const;
    // Shows the focus on the view when the window is key, else drops it.
    void showFocus(IXKeyViewProtocol& view, bool animate);
    bool processTab(const IXKeyEvent& event);
    bool processSpace();

    IXLayerHostView& view_;
    IXCoordinateTransformerProtocol& transformer_;
    std::vector<ViewRef> views_;
    bool frozen_ = false;
    bool disabled_ = false;
    WeakPtr<IXKeyViewManagerDelegate> delegate_;
    ViewRef selected_;
    ViewRef defaultKeyView_;
    WeakPtr<IXKeyViewLoopDelegate> loopDelegate_;
};

} // namespace qv
