#pragma once
// A view whose answer to "does a press on it move the window" can be set.
// A left press that reaches it (on its own background, or one a child left
// unclaimed) moves the window through the window manager
// (QWindow::startSystemMove) when the answer is yes; any other press travels
// on to the parent as usual.

#include <QWidget>

#include <optional>

namespace qv {

class MouseDownWindowMovableView : public QWidget {
    Q_OBJECT
public:
    explicit MouseDownWindowMovableView(QWidget* parent = nullptr);

    // The value set; before any, yes for a see-through view and no for an
    // opaque one, as a plain view answers.
    bool mouseDownCanMoveWindow() const;
    void setMouseDownCanMoveWindow(bool can) { mouseDownCanMoveWindow_ = can; }
    bool didChangeMouseDownCanMoveWindow() const { return mouseDownCanMoveWindow_.has_value(); }
    virtual bool isOpaque() const { return false; }

    // Whether the last press started a window move (tests: without a window
    // manager the move itself may be refused).
    bool didAskToMoveWindow() const { return didAskToMoveWindow_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<bool> mouseDownCanMoveWindow_;
    bool didAskToMoveWindow_ = false;
};

} // namespace qv
