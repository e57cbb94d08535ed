// The main window's frame through full screen, maximising and the slide back
// to the source page (the layout controller keeps the sizes).

#include <QWidget>

#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/SourcePageController.h"
#include "window/ToolbarHostedView.h"
#include "window/WindowAspectHints.h"
#include "window/WindowManagerState.h"

namespace qv::window {

void MainWindowController::toggleFullScreen()
{
    if (isShowingSheet())
        return;
    if (window_->isFullScreen()) {
        awaitingWindowManagerFullScreen_ = false;
        layout_->windowWillExitFullScreen();
        if (layout_->wasMaximizedBeforeFullScreen())
            window_->showMaximized();
        else
            window_->showNormal();
        return;
    }
    layout_->windowWillEnterFullScreen();
    // No limit of ours may keep the window from the screen's size.
    clearWindowAspectRange(window_);
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    awaitingWindowManagerFullScreen_ = isWindowFullScreenForWindowManager(window_) == false;
    window_->showFullScreen();
}

void MainWindowController::windowDidChangeState(Qt::WindowStates oldState)
{
    if (!layout_ || !sourcePage_)
        return;
    const bool wasFullScreen = oldState.testFlag(Qt::WindowFullScreen);
    const bool isFullScreen = window_->isFullScreen();
    if (!wasFullScreen && isFullScreen) {
        layout_->windowDidEnterFullScreen();
        titlebar_->performLayout();
        titlebar_->setMovableByViewBackground(false);
        return;
    }
    if (wasFullScreen && !isFullScreen) {
        // The window manager's step between two states on its way to the
        // full screen asked of it, not a way out: restoring the normal frame
        // now would make it drop the full screen it is about to set.
        if (awaitingWindowManagerFullScreen_ && !layout_->isExitingFullScreen())
            return;
        // Qt reads the state when each of the window manager's changes
        // arrives and delivers the readings later: from maximised, openbox
        // drops the maximised state before it sets full screen, so an empty
        // reading can come after the full screen is already there, with the
        // full one behind it. Taken as a way out, it gave the window its
        // normal frame back and openbox let go of the full screen.
        if (!layout_->isExitingFullScreen() && isWindowFullScreenForWindowManager(window_).value_or(false))
            return;
        // Left by the window manager too (its own key): the same way back.
        if (!layout_->isExitingFullScreen())
            layout_->windowWillExitFullScreen();
        layout_->windowDidExitFullScreen();
        titlebar_->setMovableByViewBackground(true);
        return;
    }
    if (!isSlidingPages_)
        layout_->applySizeLimits();
}

void MainWindowController::windowDidChangeWindowManagerState()
{
    if (awaitingWindowManagerFullScreen_ && isWindowFullScreenForWindowManager(window_).value_or(true))
        awaitingWindowManagerFullScreen_ = false;
    if (!layout_ || !sourcePage_)
        return;
    const bool tiled = isWindowTiled(window_);
    if (tiled == isTiled_)
        return;
    isTiled_ = tiled;
    if (tiled)
        tiledSize_ = window_->size();
    if (isSlidingPages_)
        return;
    if (!tiled && isShowingSourceListPage()) {
        // The rows' height, from the top edge of the frame the window
        // manager gives back: that frame may come after the state, and the
        // page's limits would hold the tile's height against it.
        collapseAfterTile_ = window_->size() == tiledSize_;
        if (!collapseAfterTile_)
            sourcePage_->collapseWindowAfterWindowManagerMove();
        return;
    }
    layout_->applySizeLimits();
    layout_->updateLayout();
}

void MainWindowController::collapseWindowAfterSlideBack()
{
    if (layout_->isFullScreen())
        return;
    if (window_->isMaximized()) {
        const QRect normal = window_->normalGeometry();
        window_->showNormal();
        // The limits held the maximised height; the collapse sets them anew.
        window_->setMinimumHeight(0);
        window_->setMaximumHeight(QWIDGETSIZE_MAX);
        if (normal.isValid())
            window_->setGeometry(normal);
    }
    sourcePage_->collapseWindowWithAnimation(true, false);
}

} // namespace qv::window
