/*
 * Draws a push button from its styles and keeps a hover state of its own. Pointer events go
 * through updateHoverFromPointer, which can only turn hover on; leaving, releasing the mouse,
 * disabling the button and switching tracking off turn it off. Painting gathers hover, press,
 * checked, enabled and window activity into one set of flags and asks the styles for the
 * background, label and icon of that set. Sizes come from the neutral state alone. Without styles
 * nothing is painted and the cell size is empty.
 */
#include "uikit/controls/SimpleButton.h"

#include "platform/layers/TextDrawing.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/styles/ButtonStyles.h"
#include "uikit/styles/FocusStyles.h"
#include "uikit/styles/IXButtonStyles.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace qv {

SimpleButton::SimpleButton(QWidget* parent) : QAbstractButton(parent) { commonInit(); }

SimpleButton::SimpleButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    commonInit();
    setText(title);
}

void SimpleButton::commonInit()
{
    // setChecked does nothing on a button that is not checkable, so this stays on although a click
    // does not toggle the button.
    setCheckable(true);
    // Moves must arrive with no mouse button held too: if the window becomes active with the
    // pointer already inside, no new enter event is needed for hover to start.
    setMouseTracking(true);
    // Hover lives in hovered_, whose setter asks for the repaint, so Qt's own repaint on enter and
    // leave is not needed.
    setAttribute(Qt::WA_Hover, false);
    setFocusPolicy(Qt::StrongFocus);
}

void SimpleButton::setStyles(std::shared_ptr<const ButtonStyles> styles)
{
    styles_ = std::move(styles);
    // The size hint depends on the background and the paddings of the styles, so a surrounding
    // layout has to ask for it again.
    updateGeometry();
    update();
}

void SimpleButton::setIconStyles(std::shared_ptr<const ButtonImageStyles> styles)
{
    iconStyles_ = std::move(styles);
    update();
}

void SimpleButton::setHovered(bool hovered)
{
    if (hovered_ != hovered) {
        hovered_ = hovered;
        update();
    }
}

void SimpleButton::setPressed(bool pressed)
{
    setDown(pressed);
    update();
}

void SimpleButton::setShouldTrackHover(bool track)
{
    shouldTrackHover_ = track;
    if (!track) {
        setHovered(false);
    }
}

void SimpleButton::setLinkCursorOnHover(bool link)
{
    if (linkCursorOnHover_ == link) {
        return;
    }
    linkCursorOnHover_ = link;
    if (link) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void SimpleButton::setCanBecomeKeyView(bool can)
{
    canBecomeKeyView_ = can;
    setFocusPolicy(can ? Qt::StrongFocus : Qt::NoFocus);
}

bool SimpleButton::isInactive() const
{
    const QWidget* top = window();
    // The application's state counts as well as the window's. Either one being inactive gives the
    // inactive look and, unless shouldTrackHoverWhenWindowInactive_ is set, keeps real pointer
    // events from starting hover.
    return !top || !top->isActiveWindow() || QGuiApplication::applicationState() != Qt::ApplicationActive;
}

ButtonStateFlags SimpleButton::stateFlags() const
{
    ButtonStateFlags flags;
    flags.disabled = !isEnabled();
    flags.checked = isChecked();
    flags.inactive = isInactive();
    flags.hovered = hovered_;
    flags.pressed = isDown();
    return flags;
}

bool SimpleButton::tracksHoverNow() const
{
    return shouldTrackHover_ && (shouldTrackHoverWhenWindowInactive_ || !isInactive());
}

void SimpleButton::updateHoverFromPointer(const QPointF& position, bool fake)
{
    // A fake move stands for a direct call: the window's state does not stop it.
    const bool tracking = fake ? shouldTrackHover_ : tracksHoverNow();
    if (tracking && isEnabled() && rect().contains(position.toPoint())) {
        setHovered(true);
    }
}

void SimpleButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    updateHoverFromPointer(event->position(), false);
}

void SimpleButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    updateHoverFromPointer(event->position(), isFakeMouseMovedEvent(*event));
}

void SimpleButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    // While the mouse button is held the press may still end on the button.
    if (shouldTrackHover_ && !isDown() && QGuiApplication::mouseButtons() == Qt::NoButton) {
        setHovered(false);
    }
}

void SimpleButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<SimpleButton> self(this);
    QAbstractButton::mouseReleaseEvent(event);
    // The click's handler may have deleted the button.
    if (!self) {
        return;
    }
    if (shouldTrackHover_) {
        setHovered(false);
    }
    // Hover follows the pointer again on the next turn of the event loop
    // (after a click the button may have moved or gone).
    postFakeMouseMovedEvent(*this);
}

void SimpleButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::ActivationChange:
        // The inactive look follows the window.
        update();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // updateHoverFromPointer refuses a disabled button but does not clear it, so hover has
            // to be dropped here. Once the button is enabled again, the next move inside brings it
            // back.
            setHovered(false);
        }
        update();
        break;
    default:
        break;
    }
}

// QAbstractButton calls this when a checkable button is clicked, to flip it; the empty body keeps
// the state that setChecked gave.
void SimpleButton::nextCheckState()
{
    // Checked is set by the owner only.
}

namespace {

// Gives no label for an empty title, for a state without a text style and for a style whose colour
// is invalid; the callers then neither measure nor draw text.
std::optional<AttributedText> labelFor(const ButtonStyles& styles, const ButtonStateFlags& flags, const QString& title)
{
    if (title.isEmpty()) {
        return std::nullopt;
    }
    const auto text = styles.labelText()->textWhen(flags);
    if (!text || !text->color().isValid()) {
        return std::nullopt;
    }
    AttributedText label = text->attributes().attributedText(title);
    if (!styles.shouldSmoothFonts()) {
        label.attributes.font.setStyleStrategy(QFont::NoSubpixelAntialias);
    }
    return label;
}

} // namespace

// Measures with default flags, so hovering or pressing does not change the size. A fixed-width
// background decides the width alone; a stretching one takes the title plus the paddings, so a
// title 40 wide with 12 on each side gives 64. The height is the background's in both cases, and
// without a background the bare title counts.
QSizeF SimpleButton::cellSize() const
{
    if (!styles_) {
        return QSizeF();
    }
    ButtonStateFlags neutral;
    const auto label = labelFor(*styles_, neutral, text());
    if (const auto background = styles_->backgroundImage()->neutral()) {
        if (background->isWidthFixed()) {
            return QSizeF(double(background->fixedWidthRange().length), background->imageHeight());
        }
        const double titleWidth = label ? textSize(*label).width() : 0;
        return QSizeF(titleWidth + styles_->labelLeftPadding() + styles_->labelRightPadding(),
                      background->imageHeight());
    }
    return label ? textSize(*label) : QSizeF();
}

QSize SimpleButton::sizeHint() const
{
    const QSizeF size = cellSize();
    // Rounded up so that the title is not cut: 63.2 by 21.5 becomes 64 by 22.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void SimpleButton::paintEvent(QPaintEvent*)
{
    if (!styles_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ButtonStateFlags flags = stateFlags();
    const QRectF frame = rect();

    if (const auto background = styles_->backgroundImage()->slicedImageWhen(flags)) {
        painter.save();
        // A state without an opacity counts as fully opaque. The save and restore around this keep
        // the opacity away from the label and the icon drawn later.
        painter.setOpacity(styles_->backgroundImageOpacity()->numberWhen(flags).value_or(1.0));
        if (background->isWidthFixed()) {
            background->drawFixedWidth(painter, frame.topLeft());
        } else {
            background->drawThreeSliced(painter, frame.topLeft(), frame.width());
        }
        painter.restore();
    }

    if (const auto label = labelFor(*styles_, flags, text())) {
        const QRectF area = frame.adjusted(styles_->labelLeftPadding(), 0, -styles_->labelRightPadding(), 0);
        const QSizeF size = textSize(*label);
        // Centred between the paddings across, but in the whole frame down: a label 60 wide in an
        // area 100 wide starts 20 in. The top offset then moves it down from the middle.
        const QPointF at(area.x() + (area.width() - size.width()) * 0.5,
                         frame.y() + (frame.height() - size.height()) * 0.5 + styles_->labelTopOffset());
        std::optional<Shadow> shadow;
        if (const auto labelShadow = styles_->labelShadow(); labelShadow->hasColor()) {
            shadow = labelShadow->shadow();
        }
        drawTextAt(painter, at, *label, shadow);
    }

    if (iconStyles_) {
        if (const auto provider = iconStyles_->imageProviderWhen(flags)) {
            const QImage image = provider->imageForScaleFactor(devicePixelRatioF(), frame.size());
            if (!image.isNull()) {
                const QSizeF size = image.deviceIndependentSize();
                // The size is in logical units, so an image 40 pixels wide with a device pixel
                // ratio of 2 covers 20 units around the button's centre.
                painter.drawImage(QRectF(frame.center() - QPointF(size.width(), size.height()) / 2, size), image);
            }
        }
    }

    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        drawFocusRing(painter, frame);
    }
}

void SimpleButton::drawFocusRing(QPainter& painter, const QRectF& frame) const
{
    // paintEvent has already returned when there are no styles, so styles_ can be used here
    // without a check. Positive insets shrink the mask.
    const Insets inset = styles_->focusRingModification();
    const QRectF mask(frame.x() + inset.left, frame.y() + inset.top, frame.width() - inset.left - inset.right,
                      frame.height() - inset.top - inset.bottom);
    if (mask.isEmpty()) {
        return;
    }
    // The ring of an IXButton skin, else a thin light one.
    double lineWidth = 2;
    QColor color = QColor(212, 212, 212, 184);
    if (const auto* ix = dynamic_cast<const IXButtonStyles*>(styles_.get())) {
        if (const auto focus = ix->focus(); focus->lineColor().isValid()) {
            lineWidth = focus->lineWidth() / 2;
            color = focus->lineColor();
        }
    }
    // Outside the mask, so the label stays clear.
    const double grow = lineWidth / 2;
    QPainterPath ring;
    // With a line width of 2, grow is 1: the middle of the pen runs 1 outside the mask, and the
    // stroke reaches from the mask's edge to 2 beyond it. A corner radius of 6 becomes 7 to stay
    // parallel to the mask, while 0 stays 0 and keeps the corners square.
    const QRectF outline = mask.adjusted(-grow, -grow, grow, grow);
    const double radius = styles_->cornerRadius() > 0 ? styles_->cornerRadius() + grow : 0;
    ring.addRoundedRect(outline, radius, radius);
    painter.save();
    painter.setPen(QPen(color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
    painter.restore();
}

} // namespace qv
