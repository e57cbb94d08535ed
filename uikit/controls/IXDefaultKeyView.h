#pragma once
// An invisible key view that stands for the host itself in its focus loop (a
// view that takes keys as a whole, such as a table): it is never a button or
// an input, never disabled, hidden with the host, and draws nothing.

#include "uikit/controls/IXKeyViewProtocol.h"

namespace qv {

class IXLayerHostView;

class IXDefaultKeyView : public IXKeyViewProtocol {
public:
    explicit IXDefaultKeyView(IXLayerHostView& view) : view_(view) {}

    void setFocusLevel(int64_t level) { focusLevel_ = level; }

    void resetFocused() override { focused_ = false; }
    void setFocused(bool) override { focused_ = true; }
    void pressButton() override {}
    bool isFocused() const override { return focused_; }
    int64_t focusLevel() const override { return focusLevel_; }
    bool isDisabledOrHasDisabledAncestor() const override { return false; }
    bool isHiddenOrHasHiddenAncestor() const override;
    bool isButton() const override { return false; }
    bool isInput() const override { return false; }
    QRectF frame() const override { return {}; }
    Layer* layer() const override;

private:
    IXLayerHostView& view_;
    bool focused_ = false;
    int64_t focusLevel_ = 0;
};

} // namespace qv
