#pragma once
// Watches the modifier keys while a menu is open and tells its delegate, so
// that items can change with them (a rescan that runs as administrator while
// Alt is held). The delegate hears once when the menu opens and again each
// time Ctrl, Alt or Super changes while it stays open. Shift held counts as
// Alt: the toolkit closes an open menu on Alt, and window managers take
// Alt with a click. A menu opened grabs the keyboard, so its own key events show every
// change; the keys' state is asked of the window system each time.

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>



namespace qv {

class MenuAlternator;

class MenuAlternatorDelegate {
public:
    virtual ~MenuAlternatorDelegate() = default;
    virtual void menuAlternatorDidTrack(MenuAlternator& alternator, bool isOptionDown, bool isCommandDown,
                                        bool isControlDown) = 0;
};

class MenuAlternator final : public QObject {
    Q_OBJECT
public:
    // The dynamic property that marks a menu as observed by an alternator.
    static constexpr const char* kObservedProperty = "qvMenuAlternator";
    // Control, Option and Command bits of the toolkit's modifier flags.
    static constexpr uint64_t kTrackedModifiers = 0x1C0000;

    MenuAlternator();
    ~MenuAlternator() override;

    QMenu* menu() const { return menu_; }
    // A menu that another alternator observes is a programming error.
    void setMenu(QMenu* menu);
    MenuAlternatorDelegate* delegate() const { return delegate_; }
    void setDelegate(MenuAlternatorDelegate* delegate) { delegate_ = delegate; }
    // Where the modifier flags come from (tests); the window system's by default.
    void setModifierSource(std::function<uint64_t()> source) { modifiers_ = std::move(source); }

    bool isObserving() const { return observing_; }
    void menuNeedsUpdate();
    void alternateMenu();
    void menuDidClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();

    QPointer<QMenu> menu_;
    MenuAlternatorDelegate* delegate_ = nullptr;
    std::function<uint64_t()> modifiers_;
    uint64_t lastModifiers_ = 0;
    bool hasNotifiedOnce_ = false;
    bool observing_ = false;
};

} // namespace qv
