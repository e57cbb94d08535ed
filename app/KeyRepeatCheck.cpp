/*
 * Remembers the last key release, judges each press against it at ShortcutOverride, and uses that
 * verdict when the Shortcut event follows, so one object must see all three kinds of event in
 * order.
 */
#include "app/KeyRepeatCheck.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>

namespace qv::app {

namespace {

bool repeats(const QObject* receiver)
{
    if (const auto* action = qobject_cast<const QAction*>(receiver))
        return action->autoRepeat();
    if (const auto* shortcut = qobject_cast<const QShortcut*>(receiver))
        return shortcut->autoRepeat();
    // Other receivers are taken to allow repeats, so their shortcuts are never held back.
    return true;
}

} // namespace

bool KeyRepeatCheck::isUnwantedRepeat(QObject* receiver, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
        if (event->spontaneous()) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            lastRelease_ = Release{key->nativeScanCode(), key->timestamp()};
            pressIsRepeat_ = false;
        }
        return false;
    case QEvent::ShortcutOverride:
        // Sent before the shortcuts of each press are looked up.
        if (event->spontaneous()) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // After a release of code 95 at time 5000, a press of 95 at 5000 counts as a repeat;
            // at 5001 it is new unless Qt flagged it.
            pressIsRepeat_ = key->isAutoRepeat()
                             || (lastRelease_ && lastRelease_->scanCode == key->nativeScanCode()
                                 && lastRelease_->timestamp == key->timestamp());
        }
        return false;
    case QEvent::Shortcut:
        return pressIsRepeat_ && !repeats(receiver);
    default:
        return false;
    }
}

} // namespace qv::app
