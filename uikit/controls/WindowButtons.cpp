/*
 * Forces the close button by adding the window flag when it is lacking, and remembers in
 * addedCloseHint_ whether the flag has to be taken away again.
 */
#include "uikit/controls/WindowButtons.h"

#include <QVariant>

namespace qv {

namespace {

const char* const ForcedProperty = "isForcedEnabled";

bool hasCloseButton(const QWidget& window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    // Without customisation the window manager shows the usual buttons.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
}

void setWindowFlagKeepingVisibility(QWidget& window, Qt::WindowType flag, bool on)
{
    // Changing flags re-creates the native window and hides it.
    const bool visible = window.isVisible();
    window.setWindowFlag(flag, on);
    if (visible)
        window.show();
}

} // namespace

WindowButtons::WindowButtons(QWidget* window) : window_(window) {}

void WindowButtons::setCloseButtonForcedEnabled(bool forced)
{
    QWidget* window = window_.data();
    if (!window)
        return;
    window->setProperty(ForcedProperty, forced);
    // A window that already has the button gets only the property, so clearing the force later
    // leaves its own flag alone. A repeated force also skips this branch and keeps addedCloseHint_
    // set for the eventual clear.
    if (forced && !hasCloseButton(*window)) {
        setWindowFlagKeepingVisibility(*window, Qt::WindowCloseButtonHint, true);
        addedCloseHint_ = true;
    } else if (!forced && addedCloseHint_) {
        setWindowFlagKeepingVisibility(*window, Qt::WindowCloseButtonHint, false);
        addedCloseHint_ = false;
    }
}

bool WindowButtons::isCloseButtonForcedEnabled() const
{
    const QWidget* window = window_.data();
    // A property that was never set reads as an invalid QVariant, which converts to false.
    return window && window->property(ForcedProperty).toBool();
}

bool WindowButtons::isCloseButtonEnabled() const
{
    const QWidget* window = window_.data();
    return window && (isCloseButtonForcedEnabled() || hasCloseButton(*window));
}

} // namespace qv
