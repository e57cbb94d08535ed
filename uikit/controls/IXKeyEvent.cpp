#include "uikit/controls/IXKeyEvent.h"

#include "uikit/controls/Keyboard.h"

namespace qv {

namespace {

// The character the key gives without Ctrl, Alt or Super, as near as Qt tells:
// Qt's text carries those modifiers (Ctrl+A is a control character).
char16_t characterIgnoringModifiers(const QKeyEvent& event)
{
    const QString text = event.text();
    if (!text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7f)
        return text.front().unicode();
    const int key = event.key();
    if (key >= 0x20 && key < 0x7f) {
        const QChar c(key);
        return (event.modifiers() & Qt::ShiftModifier) ? c.unicode() : c.toLower().unicode();
    }
    return text.isEmpty() ? 0 : text.front().unicode();
}

} // namespace

IXKeyEvent::IXKeyEvent(const QKeyEvent& event, bool modifierOnly)
    : raw_(static_cast<QKeyEvent*>(event.clone())),
      modifierFlags_(Keyboard::modifierFlagsFromQt(event.modifiers()))
{
    if (!modifierOnly)
        keyChar_ = characterIgnoringModifiers(event);
}

IXKeyEvent IXKeyEvent::withCurrentModifiers()
{
    IXKeyEvent event;
    event.modifierFlags_ = Keyboard::currentModifierFlags();
    return event;
}

} // namespace qv
