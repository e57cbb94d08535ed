#pragma once
// The toolkit's key event record: a copy of the Qt key event (or none), the
// first character of the key and the modifier flags (Keyboard's values). Key
// codes are Qt's (Qt::Key_Tab, Qt::Key_Space, Qt::Key_Home...).

#include <QKeyEvent>

#include <cstdint>
#include <memory>

namespace qv {

class IXKeyEvent {
public:
    // With `modifierOnly` only the flags are taken, no character.
    explicit IXKeyEvent(const QKeyEvent& event, bool modifierOnly = false);
    // No Qt event; the modifiers held now.
    static IXKeyEvent withCurrentModifiers();

    const QKeyEvent* rawEvent() const { return raw_.get(); }
    char16_t keyChar() const { return keyChar_; }
    uint64_t modifierFlags() const { return modifierFlags_; }
    // Qt's key code; 0 without an event.
    int keyCode() const { return raw_ ? raw_->key() : 0; }
    bool isARepeat() const { return raw_ && raw_->isAutoRepeat(); }

private:
    IXKeyEvent() = default;

    std::shared_ptr<const QKeyEvent> raw_;
    char16_t keyChar_ = 0;
    uint64_t modifierFlags_ = 0;
};

} // namespace qv
