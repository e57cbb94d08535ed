#pragma once
// A push button drawn entirely from button styles, for the places where plain
// widgets stand instead of the layer-drawn kit (the skinned alert, the main
// window's message popover). It tracks hover itself, looks inactive while its
// window is not active, and draws its own focus ring.

#include "uikit/styles/ButtonStateStyles.h"

#include <QAbstractButton>

#include <memory>

namespace qv {

class ButtonImageStyles;
class ButtonStyles;

class SimpleButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SimpleButton(QWidget* parent = nullptr);
    explicit SimpleButton(const QString& title, QWidget* parent = nullptr);

    std::shared_ptr<const ButtonStyles> styles() const { return styles_; }
    void setStyles(std::shared_ptr<const ButtonStyles> styles);
    std::shared_ptr<const ButtonImageStyles> iconStyles() const { return iconStyles_; }
    void setIconStyles(std::shared_ptr<const ButtonImageStyles> styles);

    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    bool isPressed() const { return isDown(); }
    void setPressed(bool pressed);
    // Checked is a plain look: clicking does not toggle it, and the caller
    // redraws (QAbstractButton's isChecked and setChecked).

    bool shouldTrackHover() const { return shouldTrackHover_; }
    void setShouldTrackHover(bool track);
    bool shouldTrackHoverWhenWindowInactive() const { return shouldTrackHoverWhenWindowInactive_; }
    void setShouldTrackHoverWhenWindowInactive(bool track) { shouldTrackHoverWhenWindowInactive_ = track; }
    bool linkCursorOnHover() const { return linkCursorOnHover_; }
    void setLinkCursorOnHover(bool link);
    bool canBecomeKeyView() const { return canBecomeKeyView_; }
    void setCanBecomeKeyView(bool can);

    // The code the button answers in a dialog (the alert's 1000 + index).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The state the styles are resolved for.
    ButtonStateFlags stateFlags() const;
    bool isInactive() const;

    QSize sizeHint() const override;
    // The size that fits the title and the background (fractional).
    QSizeF cellSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    void commonInit();
    void updateHoverFromPointer(const QPointF& position, bool fake);
    bool tracksHoverNow() const;
    void drawFocusRing(QPainter& painter, const QRectF& frame) const;

    std::shared_ptr<const ButtonStyles> styles_;
    std::shared_ptr<const ButtonImageStyles> iconStyles_;
    bool shouldTrackHover_ = true;
    bool shouldTrackHoverWhenWindowInactive_ = false;
    bool hovered_ = false;
    bool canBecomeKeyView_ = true;
    bool linkCursorOnHover_ = false;
    int tag_ = 0;
};

} // namespace qv
