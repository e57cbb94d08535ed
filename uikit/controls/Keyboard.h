#pragma once
// The keyboard as the toolkit sees it: modifier flags in the toolkit's own bit
// values, the modifier keys held now, and whether every control takes the
// keyboard focus.
//
// Linux keys map to the flags by role: Ctrl is the command key (shortcuts),
// Super the control key (the secondary click), Alt the option key.

#include <Qt>

#include <cstdint>

namespace qv {

class Keyboard {
public:
    static constexpr uint64_t ShiftModifier = 0x20000;
    static constexpr uint64_t ControlModifier = 0x40000;
    static constexpr uint64_t OptionModifier = 0x80000;
    static constexpr uint64_t CommandModifier = 0x100000;

    // The settings value whose bit 1 (value 2) switches full keyboard access on.
    static constexpr const char* FullKeyboardAccessKey = "AppleKeyboardUIMode";

    // Whether the two share a bit.
    static bool isModifierDown(uint64_t mask, uint64_t flags) { return (mask & flags) != 0; }
    static uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);
    // The modifier keys held now, asked of the window system.
    static uint64_t currentModifierFlags();
    static bool isOptionDown() { return isModifierDown(OptionModifier, currentModifierFlags()); }
    // Linux desktops let Tab reach every control, so this is on unless the
    // user's settings hold the value without bit 1.
    static bool isFullKeyboardAccessEnabled();
};

} // namespace qv
