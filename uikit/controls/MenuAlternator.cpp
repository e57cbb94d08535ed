/*
 * Reports modifier changes to a delegate while a menu is open. The menu's aboutToShow signal
 * starts a session with a first report, the event filter checks the keys again on key and pointer
 * events, and aboutToHide ends the session. The remembered flags hold back repeated reports within
 * a session.
 */
#include "uikit/controls/MenuAlternator.h"

#include <QEvent>
#include <QMenu>

#include "platform/core/Assert.h"
#include "uikit/controls/Keyboard.h"

namespace qv {

MenuAlternator::MenuAlternator() : modifiers_([] { return Keyboard::currentModifierFlags(); }) {}

MenuAlternator::~MenuAlternator()
{
    detach();
}

void MenuAlternator::detach()
{
    // Runs even if the menu has been destroyed, so that the session state is reset in that case
    // too.
    menuDidClose();
    if (!menu_)
        return;
    menu_->removeEventFilter(this);
    disconnect(menu_, nullptr, this, nullptr);
    // An invalid value removes the mark, and another alternator can then take the menu.
    menu_->setProperty(kObservedProperty, QVariant());
    menu_.clear();
}

void MenuAlternator::setMenu(QMenu* menu)
{
    if (menu == menu_)
        return;
    // Checked before detach(), so a refused menu leaves the current one in place.
    if (menu && menu->property(kObservedProperty).isValid()) {
        QV_ASSERT(false, "Menu alternator cannot observe a menu that already has an assigned menu delegate");
        return;
    }
    detach();
    menu_ = menu;
    if (!menu)
        return;
    menu->setProperty(kObservedProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    menu->installEventFilter(this);
    connect(menu, &QMenu::aboutToShow, this, &MenuAlternator::menuNeedsUpdate);
    connect(menu, &QMenu::aboutToHide, this, &MenuAlternator::menuDidClose);
}

void MenuAlternator::menuNeedsUpdate()
{
    // Clears hasNotifiedOnce_, so the delegate hears at each opening even if the keys are as they
    // were last time.
    menuDidClose();
    alternateMenu();
    observing_ = true;
}

void MenuAlternator::alternateMenu()
{
    uint64_t modifiers = modifiers_();
    // Shift stands in for Alt: the toolkit closes an open menu when Alt is
    // pressed and window managers take Alt with a click, so the alternates
    // would be out of reach with Alt alone.
    if (modifiers & Keyboard::ShiftModifier)
        modifiers |= Keyboard::OptionModifier;
    // Shift's own bit is dropped here: 0x20000 became 0xA0000 above and is now 0x80000, the same
    // as Alt alone. Adding Alt to a held Shift therefore causes no second report.
    modifiers &= kTrackedModifiers;
    if (modifiers == lastModifiers_ && hasNotifiedOnce_)
        return;
    // Stored before the delegate is called, so a nested call with the same keys returns early.
    lastModifiers_ = modifiers;
    hasNotifiedOnce_ = true;
    if (delegate_)
        delegate_->menuAlternatorDidTrack(*this, modifiers & Keyboard::OptionModifier,
                                          modifiers & Keyboard::CommandModifier, modifiers & Keyboard::ControlModifier);
}

void MenuAlternator::menuDidClose()
{
    if (!observing_)
        return;
    observing_ = false;
    hasNotifiedOnce_ = false;
}

bool MenuAlternator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == menu_ && observing_) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseMove:
        case QEvent::Enter:
            alternateMenu();
            break;
        default:
            break;
        }
    }
    // The filter only watches; the menu still gets the event.
    return QObject::eventFilter(watched, event);
}

} // namespace qv
