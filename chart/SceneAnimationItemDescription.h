#pragma once
// What a scene animation does with one view: move and resize it from one
// frame to another (in the host view's coordinates), optionally fading it in
// or out, drawing its children too or not, with or without a shadow.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace qv {

class SceneAnimationItemDescription {
public:
    bool shouldDrawRecursively() const { return shouldDrawRecursively_; }
    void setShouldDrawRecursively(bool recursive) { shouldDrawRecursively_ = recursive; }
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool shadow) { hasShadow_ = shadow; }
    QWidget* view() const { return view_.data(); }
    void setView(QWidget* view) { view_ = view; }
    // None: no fade; true: fade in (opacity 0 to 1); false: fade out.
    std::optional<bool> fadeOutOrIn() const { return fadeOutOrIn_; }
    void setFadeOutOrIn(std::optional<bool> fade) { fadeOutOrIn_ = fade; }
    QRectF fromFrame() const { return fromFrame_; }
    void setFromFrame(const QRectF& frame) { fromFrame_ = frame; }
    QRectF toFrame() const { return toFrame_; }
    void setToFrame(const QRectF& frame) { toFrame_ = frame; }

private:
    bool shouldDrawRecursively_ = false;
    bool hasShadow_ = false;
    QPointer<QWidget> view_;
    std::optional<bool> fadeOutOrIn_;
    QRectF fromFrame_;
    QRectF toFrame_;
};

} // namespace qv
