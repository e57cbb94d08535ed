#pragma once
// Keeps the main window's close button enabled while a flag is set, whatever
// the window's own flags would say: while forced, the window carries the close
// button hint; when the flag is cleared, the window's flags are put back. The
// flag is kept on the window as the property "isForcedEnabled".

#include <QPointer>
#include <QWidget>

namespace qv {

class WindowButtons {
public:
    explicit WindowButtons(QWidget* window);

    void setCloseButtonForcedEnabled(bool forced);
    bool isCloseButtonForcedEnabled() const;
    // Whether the window's close button is enabled now.
    bool isCloseButtonEnabled() const;

private:
    QPointer<QWidget> window_;
    bool addedCloseHint_ = false;
};

} // namespace qv
