#pragma once
// Scan progress on the application's icon. While scans run the main window's
// icon carries the progress overlay (DockProgressView), which fades in when
// the first scan starts and out when the last one ends; a fade that reverses
// starts from the opacity reached, so the overlay never jumps. The same
// progress goes to docks as the launcher-entry signal.
//
// Fed by the scan queues' setCurrentProgress: a fraction 0..1, or a negative
// value (or not a number) when no scan runs or waits. Main thread only.

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "sources/PageServices.h"
#include "uikit/render/GenericAnimation.h"
#include "window/DockProgressView.h"
#include "window/LauncherEntry.h"

namespace qv {

class DockProgressStyles;

namespace window {

class DockProgressController final : public qv::DockProgressController, public GenericAnimationDelegate {
public:
    DockProgressController();
    ~DockProgressController() override;
    // Made on first use and installed as the sources' dock progress.
    static DockProgressController& singleton();

    void setStyles(std::shared_ptr<const DockProgressStyles> styles);
    const std::shared_ptr<const DockProgressStyles>& styles() const { return styles_; }
    // The window whose icon is the tile; its own icon returns when the overlay
    // has faded out.
    void setTileWindow(QWidget* window);
    LauncherEntry& launcherEntry() { return launcherEntry_; }

    void setCurrentProgress(double progress) override;

    DockProgressView& view() { return view_; }
    bool isShowingProgress() const { return isShowingProgress_; }
    bool isFadingIn() const { return isFadingOutOrIn_; }
    GenericAnimation* fadeAnimation() const { return fadeAnimation_.get(); }
    double calculateAlpha() const;
    // Times the tile was redisplayed, and what it showed last.
    int displayCount() const { return displayCount_; }
    const QImage& lastTile() const { return lastTile_; }
    bool isTileInstalled() const { return tileInstalled_; }

    // GenericAnimationDelegate
    void animationDidProgress(FrameAnimation& animation, double progress) override;
    void animationDidEnd(FrameAnimation& animation) override;
    void animationDidStop(FrameAnimation& animation) override;

private:
    void showProgress();
    void hideProgress();
    void redrawProgress(bool themeChanged);
    std::unique_ptr<GenericAnimation> makeFadeAnimation();
    void fadeAnimationDidComplete();
    void display();
    void setTileInstalled(bool installed);

    std::unique_ptr<GenericAnimation> fadeAnimation_;
    DockProgressView view_;
    DockTheme theme_;
    bool isFadingOutOrIn_ = false;
    bool isShowingProgress_ = false;
    bool needsDisplay_ = false;
    bool tileInstalled_ = false;
    std::shared_ptr<const DockProgressStyles> styles_;
    QPointer<QWidget> tileWindow_;
    QIcon ownIcon_;
    QIcon fallbackIcon_;
    QImage lastTile_;
    int displayCount_ = 0;
    LauncherEntry launcherEntry_;
};

} // namespace window
} // namespace qv
