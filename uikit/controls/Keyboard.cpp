/*
 * Translates Qt's modifier flags into the toolkit's bits and reads the full keyboard access
 * setting.
 */
#include "uikit/controls/Keyboard.h"

#include <QGuiApplication>
#include <QSettings>

namespace qv {

uint64_t Keyboard::modifierFlagsFromQt(Qt::KeyboardModifiers modifiers)
{
    uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ShiftModifier;
    if (modifiers & Qt::ControlModifier)
        flags |= CommandModifier;
    if (modifiers & Qt::MetaModifier)
        flags |= ControlModifier;
    if (modifiers & Qt::AltModifier)
        flags |= OptionModifier;
    return flags;
}

uint64_t Keyboard::currentModifierFlags()
{
    return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers());
}

bool Keyboard::isFullKeyboardAccessEnabled()
{
    const QSettings settings;
    const QVariant value = settings.value(QLatin1String(FullKeyboardAccessKey));
    // A missing value means on, but a value that is not a number means off.
    if (!value.isValid())
        return true;
    bool ok = false;
    const qlonglong mode = value.toLongLong(&ok);
    // Only bit 1 counts: 2 and 3 switch access on, 0 and 1 leave it off.
    return ok && (mode & 2) != 0;
}

} // namespace qv
