/*
 * Switches one overlay window between two stacked views, of which at most one is shown. Both show
 * calls follow the same path: quiet and hide the other view, show their own, put the overlay over
 * the given window, then hand over the content and start the motion. Hiding leaves the chosen view
 * in place, so what face() reports depends on the overlay's super window as well as on the views.
 */
#include "window/DropAreaWindowController.h"

#include <QGridLayout>

#include "uikit/styles/DropAreaWindowControllerStyles.h"
#include "window/DropAreaViews.h"

namespace qv::window {

DropAreaWindowController::DropAreaWindowController(std::shared_ptr<const DropAreaWindowControllerStyles> styles)
    : styles_(std::move(styles))
{
    auto* window = new OverlayWindow();
    window->setObjectName(QStringLiteral("DropAreaWindow"));
    ants_ = new DropAreaMarchingAntsView(styles_->marchingAnts(), window);
    spotlight_ = new DropAreaSpotlightView(styles_->spotlight(), window);
    // Both views fill the overlay.
    auto* stack = new QGridLayout(window);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(ants_, 0, 0);
    stack->addWidget(spotlight_, 0, 0);
    overlay_.setOverlayWindow(window);
}

DropAreaWindowController::~DropAreaWindowController() = default;

void DropAreaWindowController::showDropAreaWithMarchingAnts(QWidget* superWindow, ImageRef icon,
                                                            double iconCenterVertOffset, const QString& message,
                                                            bool withFadeAnimation)
{
    spotlight_->stopPulsating();
    spotlight_->hide();
    ants_->show();
    overlay_.showOnSuperWindow(superWindow, false, withFadeAnimation, true);
    ants_->setIcon(std::move(icon), iconCenterVertOffset, message);
    ants_->startMarchingAnts();
}

void DropAreaWindowController::showDropAreaWithSpotlight(QWidget* superWindow, const QRectF& frame,
                                                         bool withFadeAnimation)
{
    ants_->stopMarchingAnts();
    ants_->hide();
    spotlight_->show();
    overlay_.showOnSuperWindow(superWindow, false, withFadeAnimation, true);
    spotlight_->setSpotlightFrame(frame);
    spotlight_->startPulsating();
}

void DropAreaWindowController::hideWithFadeAnimation(bool withFadeAnimation)
{
    // The view itself isn't hidden here, so it stays in the picture during a fade, though its ants
    // stop moving at once.
    overlay_.hideWithFadeAnimation(withFadeAnimation);
    ants_->stopMarchingAnts();
    spotlight_->stopPulsating();
}

DropAreaWindowController::Face DropAreaWindowController::face() const
{
    // Checked first because a view keeps its shown state after the overlay goes.
    if (!overlay_.superWindow())
        return Face::None;
    // isVisibleTo asks about the view within the overlay, so the answer doesn't depend on the
    // overlay being on screen.
    if (ants_->isVisibleTo(overlay_.overlayWindow()))
        return Face::MarchingAnts;
    return spotlight_->isVisibleTo(overlay_.overlayWindow()) ? Face::Spotlight : Face::None;
}

} // namespace qv::window
