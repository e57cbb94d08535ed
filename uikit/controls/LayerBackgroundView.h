#pragma once
// A widget that shows a background colour which can change with an animation
// (the main window's pages slide over it, in its layers). It takes no focus
// and leaves every mouse event to its parent. While its tree holds nothing
// but the colour, it paints by filling, as a plain widget would.

#include "platform/layers/LayerHostWidget.h"

#include <QColor>

#include <optional>

namespace qv {

class LayerBackgroundView : public LayerHostWidget {
    Q_OBJECT
public:
    explicit LayerBackgroundView(QWidget* parent = nullptr);

    const QColor& backgroundColor() const { return backgroundColor_; }
    // At once, ending a colour animation that runs.
    void setBackgroundColor(const QColor& color);
    // From the colour on screen now to `color`, linearly over `duration` seconds.
    void setBackgroundColor(const QColor& color, double duration);

    // The value last set; false before any.
    bool mouseDownCanMoveWindow() const { return mouseDownCanMoveWindow_.value_or(false); }
    void setMouseDownCanMoveWindow(bool can) { mouseDownCanMoveWindow_ = can; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor_;
    std::optional<bool> mouseDownCanMoveWindow_;
};

} // namespace qv
