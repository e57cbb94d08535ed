/*
 * Shows a drag image in one shaped window that takes no input, and moves it directly or along an
 * animated slide. A drag runs through prepareForOpening, open and a series of setLocation calls,
 * then ends in reset, either at once or after a slide. Movement passes through moveTo, which keeps
 * location_ and the window in step. The running slide is held in slideAnimation_, and callbacks
 * from another animation are ignored; stopSlide detaches the animation before stopping it, so
 * cancelling a slide does not hide the window. Whether a slide fades depends on asking the X
 * server for a compositing manager.
 */
#include "collector/DragPlane.h"

#include "uikit/skin/Skins.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>

#if QV_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qv {

namespace {

// An empty function means that no answer is forced. Returning a reference lets the setter replace
// the one stored query.
std::function<bool()>& compositingQuery()
{
    static std::function<bool()> query;
    return query;
}

#if QV_HAVE_XCB
// The screen number of the display Qt connected to ("host:display.screen").
int defaultScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // Searching from the last colon keeps dots in the host name out of it: ":1.2" gives 2, while
    // "a.b:0" has no dot after the colon and gives 0.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : std::atoi(display.constData() + dot + 1);
}

bool xcbSelectionHasOwner(xcb_connection_t* connection, const std::string& name)
{
    // The 1 asks for the atom only if it already exists. A name nobody has interned comes back as
    // XCB_ATOM_NONE, and a selection of that name cannot have an owner. Replies are allocated with
    // malloc and must be freed here; a failed request gives a null reply, which counts as no
    // owner.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}
#endif

} // namespace

// ---- View --------------------------------------------------------------------

DragPlaneView::DragPlaneView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void DragPlaneView::setImageProvider(std::shared_ptr<ImageProviderProtocol> provider)
{
    if (provider == imageProvider_)
        return;
    imageProvider_ = std::move(provider);
    update();
}

void DragPlaneView::setOpacity(double opacity)
{
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

QRectF DragPlaneView::calculateImageFrame() const
{
    if (!imageProvider_)
        return {};
    const QSizeF size = imageProvider_->imageSize();
    if (size.isEmpty())
        return {};
    return QRectF(QPointF(0, 0), size);
}

void DragPlaneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode overwrites what the translucent surface held instead of blending with it, so no
    // earlier picture shines through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    const QRectF frame = calculateImageFrame();
    // The frame is empty without a provider, so this check also guards the dereference below.
    if (frame.isEmpty())
        return;
    const QImage image = imageProvider_->imageForScaleFactor(devicePixelRatioF());
    if (image.isNull())
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(std::clamp(opacity_, 0.0, 1.0));
    painter.drawImage(frame, image);
}

// ---- Controller ------------------------------------------------------------------

DragPlaneController& DragPlaneController::singleton()
{
    // Never destroyed: its window must not outlive the application object,
    // which static destruction would make it do.
    static DragPlaneController* const controller = new DragPlaneController;
    return *controller;
}

DragPlaneController::DragPlaneController() : styles_(DragPlaneStylesShared()) {}

DragPlaneController::~DragPlaneController()
{
    // Detaches the animation from this object, so it cannot call back while the members are torn
    // down.
    stopSlide();
}

bool DragPlaneController::isCompositingManagerRunning()
{
    if (compositingQuery())
        return compositingQuery()();
#if QV_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    return xcbSelectionHasOwner(x11->connection(), "_NET_WM_CM_S" + std::to_string(defaultScreenNumber()));
#else
    return false;
#endif
}

void DragPlaneController::setCompositingManagerQueryForTesting(std::function<bool()> query)
{
    compositingQuery() = std::move(query);
}

void DragPlaneController::setStyles(std::shared_ptr<DragPlaneStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    if (window_)
        window_->setWindowOpacity(styles_ ? styles_->alpha() : 1.0);
}

void DragPlaneController::ensureWindow()
{
    if (window_)
        return;
    window_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                     | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint
                                                     | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    window_->setObjectName(QStringLiteral("drag plane"));
    window_->setWindowOpacity(styles_ ? styles_->alpha() : 1.0);
    // Owned by window_ as its child; view_ is a plain pointer that is valid as long as the window
    // lives.
    view_ = new DragPlaneView(window_.get());
}

void DragPlaneController::prepareForOpening(std::shared_ptr<ImageProviderProtocol> provider,
                                            const QPointF& initialPointer, const QPointF& hotSpot)
{
    // A slide still running from the last drag would otherwise go on moving the window and hide it
    // at its end, in the middle of the new drag.
    stopSlide();
    ensureWindow();
    provider_ = std::move(provider);
    hotSpot_ = hotSpot;
    // A pointer at (500, 300) with a hot spot of (20, 10) puts the top-left corner at (480, 290).
    initialLocation_ = initialPointer - hotSpot;
    view_->setImageProvider(provider_);
    view_->setOpacity(1.0);
    applyImage(initialPointer);
    moveTo(initialLocation_);
}

// Sizes the window to the image and cuts its shape from the image's alpha,
// at the pixel ratio of the screen under the pointer.
void DragPlaneController::applyImage(const QPointF& pointer)
{
    const QSizeF logical = provider_ ? provider_->imageSize() : QSizeF();
    const QSize size = logical.toSize().expandedTo(QSize(1, 1));
    // The screen is set before the image is fetched, because the window's pixel ratio follows its
    // screen. A pointer outside every screen leaves the window on the screen it has.
    if (QScreen* screen = QGuiApplication::screenAt(pointer.toPoint()); screen && window_->screen() != screen)
        window_->setScreen(screen);
    window_->resize(size);
    view_->setGeometry(QRect(QPoint(0, 0), size));
    QImage image = provider_ ? provider_->imageForScaleFactor(window_->devicePixelRatioF()) : QImage();
    if (image.isNull()) {
        window_->setMask(QRegion(0, 0, 1, 1));
        return;
    }
    // The mask is measured in logical pixels: if a 64x64 image arrives as 128x128 pixels for a
    // ratio of 2, it is scaled back to 64x64 before its shape is cut.
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Pixels at least half opaque belong to the shape: without a compositing
    // manager the rest would show black.
    const QBitmap shape = QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither));
    window_->setMask(shape.isNull() ? QRegion(0, 0, 1, 1) : QRegion(shape));
}

void DragPlaneController::open()
{
    ensureWindow();
    fades_ = isCompositingManagerRunning();
    moveTo(location_);
    view_->update();
    window_->show();
    window_->raise();
}

void DragPlaneController::setLocation(const QPointF& pointer)
{
    stopSlide();
    moveTo(pointer - hotSpot_);
}

void DragPlaneController::moveTo(const QPointF& location)
{
    // Whole points keep location() equal to the position the window is given.
    location_ = QPointF(std::round(location.x()), std::round(location.y()));
    if (window_)
        window_->move(location_.toPoint());
}

void DragPlaneController::closeAndSlideBack(bool slideBack)
{
    if (!slideBack) {
        reset();
        return;
    }
    slideToLocation(initialLocation_);
}

void DragPlaneController::slideToLocation(const QPointF& location)
{
    stopSlide();
    slideFromLocation_ = location_;
    // The target replaces the corner where the drag began, because animationDidProgress reads the
    // end of the path from here; the next prepareForOpening sets it again.
    initialLocation_ = location;
    slideAnimation_ = std::make_unique<GenericAnimation>(styles_ ? styles_->slideDuration() : 0.25,
                                                         AnimationCurve::EaseInOut);
    slideAnimation_->setDelegate(this);
    slideAnimation_->setBlockingMode(AnimationBlockingMode::NonBlocking);
    slideAnimation_->startAnimation();
}

void DragPlaneController::animationDidProgress(FrameAnimation& animation, double)
{
    if (&animation != slideAnimation_.get())
        return;
    const double t = animation.currentValue();
    // Computed from the two fixed ends, so the rounding in moveTo does not add up over the frames.
    // From (100, 100) to (200, 50), t = 0.25 gives (125, 87.5), rounded to (125, 88), with an
    // opacity of 0.75 when the slide fades.
    moveTo(slideFromLocation_ + (initialLocation_ - slideFromLocation_) * t);
    if (view_ && fades_) {
        view_->setOpacity(1.0 - t);
        view_->repaint();
    }
}

void DragPlaneController::animationDidEnd(FrameAnimation& animation)
{
    if (&animation == slideAnimation_.get())
        slideAnimationDidComplete();
}

// Reached when something other than stopSlide stops the slide, since stopSlide clears the delegate
// first; the window is then hidden as at a normal end.
void DragPlaneController::animationDidStop(FrameAnimation& animation)
{
    if (&animation == slideAnimation_.get())
        slideAnimationDidComplete();
}

void DragPlaneController::slideAnimationDidComplete()
{
    reset();
}

void DragPlaneController::stopSlide()
{
    if (!slideAnimation_)
        return;
    // Kept until the next slide: the animation may be the caller.
    retiredAnimation_ = std::move(slideAnimation_);
    // Clearing the delegate first keeps stopAnimation from coming back through animationDidStop
    // and hiding the window.
    retiredAnimation_->setDelegate(nullptr);
    retiredAnimation_->stopAnimation();
}

void DragPlaneController::reset()
{
    stopSlide();
    if (window_)
        window_->hide();
}

} // namespace qv
