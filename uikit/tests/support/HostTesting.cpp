/*
 * Drives widgets with synthesized Qt events and records what arrives. The senders build an event
 * and deliver it with sendEvent, which returns only after the widget has handled it, so a test can
 * check the log straight away. The recording views and the handler append one line per call to a
 * log the test owns, and answer from public flags the test sets beforehand. Window helpers change
 * the activation, and a scope object gives the tests their own settings.
 */
#include "uikit/tests/support/HostTesting.h"

#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/Keyboard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QWheelEvent>
#include <QWidget>


namespace qv::test {

ScopedHostTestSettings::ScopedHostTestSettings()
{
    ensureApplication();
    // A QSettings made without arguments takes its organization and application from these names,
    // and setPath affects only objects made later. So the names and the path come before the first
    // QSettings below.
    QCoreApplication::setOrganizationName(QStringLiteral("QuorvantaTests"));
    QCoreApplication::setApplicationName(QStringLiteral("uikit-host-tests"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings().clear();
}

ScopedHostTestSettings::~ScopedHostTestSettings()
{
    // The temporary folder is a member and goes away only after this body has run, so it still
    // exists while the settings are cleared.
    QSettings().clear();
}

void ScopedHostTestSettings::setKeyboardUIMode(int mode)
{
    QSettings().setValue(QLatin1String(Keyboard::FullKeyboardAccessKey), mode);
}

bool showAndActivate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    // Lets the pending show and activation events arrive before the result is read. A false return
    // means the window did not become active.
    QCoreApplication::processEvents();
    return window.isActiveWindow();
}

void deactivate(QWidget& window)
{
    // Another window takes the activation, as when the user clicks elsewhere.
    static QWidget* other = [] {
        // Made on the first call and kept for the whole run, so one widget serves every later
        // call.
        auto* widget = new QWidget;
        widget->setWindowTitle(QStringLiteral("other window"));
        widget->resize(10, 10);
        return widget;
    }();
    // Acts only if the window is active or no window is. If a third window has the activation,
    // there is nothing to take away.
    if (QApplication::activeWindow() == &window || !QApplication::activeWindow())
        showAndActivate(*other);
    QCoreApplication::processEvents();
}

void sendMouse(QWidget& widget, QEvent::Type type, const QPointF& position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, quint64 timestamp)
{
    // Qt wants the position three times: in the widget, in its window and on the screen. For a
    // child widget at (10, 20) in its window, position (3, 4) gives (13, 24) as the scene
    // position.
    const QPointF global = widget.mapToGlobal(position);
    const QPointF scene = widget.window()->mapFromGlobal(global);
    QMouseEvent event(type, position, scene, global, button, buttons, modifiers);
    // The constructor used here takes no time, so it is set afterwards. Tests choose it to place
    // clicks close together or far apart.
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, const QPointF& position, quint64 timestamp, Qt::KeyboardModifiers modifiers)
{
    // The buttons argument is the state after the event, so the press includes the left button and
    // the release has none. The release comes one unit of time later.
    sendMouse(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, modifiers, timestamp);
    sendMouse(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, modifiers, timestamp + 1);
}

void secondClickOfDoubleClick(QWidget& widget, const QPointF& position, quint64 timestamp)
{
    // Send the first click with click() beforehand. With timestamp 200, the press and the
    // double-click event both carry 200 and the release 201.
    sendMouse(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, timestamp);
    sendMouse(widget, QEvent::MouseButtonDblClick, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, timestamp);
    sendMouse(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, timestamp + 1);
}

void move(QWidget& widget, const QPointF& position)
{
    // No button is held, so this is hovering. A drag needs sendMouse with the held button in
    // buttons.
    sendMouse(widget, QEvent::MouseMove, position, Qt::NoButton, Qt::NoButton);
}

void sendWheel(QWidget& widget, const QPointF& position, QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase)
{
    QWheelEvent event(position, widget.mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      phase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

bool pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&widget, &release);
    // Read from the press alone; the release is sent whether or not the press was accepted.
    return press.isAccepted();
}

RecordingMouseView::RecordingMouseView(std::string name, Log& log)
    : name_(std::move(name)), log_(log), layer_(Layer::create())
{
    layer_->setAnchorPoint({0, 0});
    layer_->setName(QString::fromStdString(name_));
}

void RecordingMouseView::note(const std::string& call)
{
    // Views and handlers given the same log write into one list, which shows the order of calls
    // between them. It is held by reference and must outlive them.
    log_.push_back(name_ + " " + call);
}

// Shared path of the handlers that get an event: logs the call, keeps the point for the test, and
// answers with the consumes flag. Handlers without a return value drop that answer.
bool RecordingMouseView::noteEvent(const std::string& call, const IXMouseEvent& event)
{
    note(call);
    lastPoint = event.point();
    return consumes;
}

void RecordingMouseView::mouseEntered(bool topmost)
{
    note(topmost ? "entered(YES)" : "entered(NO)");
}

bool RecordingMouseView::mouseMoved(const IXMouseEvent& event)
{
    return noteEvent("moved", event);
}

bool RecordingMouseView::mouseDown(const IXMouseEvent& event)
{
    return noteEvent("down", event);
}

bool RecordingMouseView::scrollWheel(const IXMouseEvent& event)
{
    return noteEvent("wheel", event);
}

bool RecordingMouseView::rightMouseDown(const IXMouseEvent& event)
{
    return noteEvent("rightDown", event);
}

void RecordingMouseView::mouseUp(const IXMouseEvent& event)
{
    noteEvent("up", event);
}

void RecordingMouseView::mouseDragged(const IXMouseEvent& event)
{
    noteEvent("dragged", event);
}

bool RecordingMouseView::isHiddenOrHasHiddenAncestor() const
{
    // Starts at the view's own layer and climbs to the root, so one hidden layer anywhere on the
    // way is enough.
    for (const Layer* layer = layer_.get(); layer; layer = layer->superlayer())
        if (layer->isHidden())
            return true;
    return false;
}

RecordingKeyView::RecordingKeyView(std::string name, Log& log, const QRectF& frame, int64_t level)
    : level(level), name_(std::move(name)), log_(log), layer_(Layer::create())
{
    layer_->setAnchorPoint({0, 0});
    layer_->setFrame(frame);
}

void RecordingKeyView::resetFocused()
{
    focused = false;
    log_.push_back(name_ + " reset");
}

void RecordingKeyView::setFocused(bool shouldAnimate)
{
    // Changes only this view's own flag. Nothing here takes the focus from another view, so
    // whoever moves it must also call resetFocused() on the old one.
    focused = true;
    log_.push_back(name_ + (shouldAnimate ? " focus(animated)" : " focus"));
}

void RecordingKeyView::pressButton()
{
    ++presses;
    log_.push_back(name_ + " press");
}

bool RecordingHandler::mouse(const std::string& call, const IXMouseEvent& event)
{
    // The click count ends the line, so a second click reads "pre down 2". The details are kept
    // for checks after the event is gone.
    log_.push_back("pre " + call + " " + std::to_string(event.clickCount()));
    lastDetails = {event.clickCount(), event.isFirstGestureEvent()};
    return consumesMouse;
}

bool RecordingHandler::keyDown(const IXKeyEvent& event)
{
    log_.push_back("post keyDown " + std::to_string(event.keyCode()));
    return consumesKeys;
}

bool RecordingHandler::keyUp(const IXKeyEvent& event)
{
    log_.push_back("post keyUp " + std::to_string(event.keyCode()));
    return consumesKeys;
}

LayerPtr addFrameLayer(Layer& superlayer, const QRectF& frame)
{
    auto layer = Layer::create();
    layer->setAnchorPoint({0, 0});
    layer->setFrame(frame);
    // Added last, so the superlayer receives the layer with its frame already in place.
    superlayer.addSublayer(layer);
    return layer;
}

} // namespace qv::test
