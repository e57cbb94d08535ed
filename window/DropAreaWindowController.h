#pragma once
// The overlay shown while something is dragged over the main window: marching
// ants with an icon and a hint where a drop starts a new scan, or a spotlight
// on the row of a source that already exists. It lies over the window's
// content, lets every mouse and drag event through, and fades in and out.

#include <QRectF>
#include <QString>

#include <memory>

#include "uikit/styles/StylesValue.h"
#include "window/OverlayWindowController.h"

namespace qv {

class DropAreaWindowControllerStyles;

namespace window {

class DropAreaMarchingAntsView;
class DropAreaSpotlightView;

class DropAreaWindowController {
public:
    enum class Face { None, MarchingAnts, Spotlight };

    explicit DropAreaWindowController(std::shared_ptr<const DropAreaWindowControllerStyles> styles);
    ~DropAreaWindowController();

    void showDropAreaWithMarchingAnts(QWidget* superWindow, ImageRef icon, double iconCenterVertOffset,
                                      const QString& message, bool withFadeAnimation);
    // `frame` in the super window's coordinates.
    void showDropAreaWithSpotlight(QWidget* superWindow, const QRectF& frame, bool withFadeAnimation);
    void hideWithFadeAnimation(bool withFadeAnimation);

    Face face() const;
    OverlayWindowController& overlayWindowController() { return overlay_; }
    DropAreaMarchingAntsView* marchingAntsView() const { return ants_; }
    DropAreaSpotlightView* spotlightView() const { return spotlight_; }

private:
    std::shared_ptr<const DropAreaWindowControllerStyles> styles_;
    OverlayWindowController overlay_;
    DropAreaMarchingAntsView* ants_;
    DropAreaSpotlightView* spotlight_;
};

} // namespace window
} // namespace qv
