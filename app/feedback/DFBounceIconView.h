#pragma once
// An icon that pops up with a bounce to draw the eye (the warning beside an
// invalid e-mail address): shown, it grows to fill the view in the first half
// of 0.25 s and settles back to its natural size while fading in; hidden, it
// shrinks back and fades out.

#include <QWidget>

#include "uikit/render/GenericAnimation.h"
#include "uikit/render/Image.h"

namespace qv {

class DFBounceIconView final : public QWidget, private GenericAnimationDelegate {
public:
    static constexpr double kDuration = 0.25;

    explicit DFBounceIconView(QWidget* parent = nullptr);
    ~DFBounceIconView() override;

    void setIcon(ImageRef icon);
    const ImageRef& icon() const { return icon_; }
    void showWithAnimation(bool animate);
    void hideWithAnimation(bool animate);
    bool isShowing() const { return isShowing_; }

    double currentOpacity() const;
    double currentSizeFactor() const;
    double maximumSizeFactor() const;
    // The animation, for tests that step it.
    GenericAnimation& animation() { return animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animationDidProgress(FrameAnimation&, double) override;
    void animationDidEnd(FrameAnimation&) override;
    void animationDidStop(FrameAnimation&) override;
    void restart(bool animate);
    void complete(bool finished);

    ImageRef icon_;
    GenericAnimation animation_;
    bool isShowing_ = false;
    bool isAnimatingForward_ = false;
    double fromOpacity_ = 0.0;
    double fromSizeFactor_ = 1.0;
    bool suppressRefreshDuringAnimation_ = false;
};

} // namespace qv
