/*
 * Places a popup beside a rectangle of another view and, for messages, fills it with a title, text
 * and a button. A message show stores the user data, lays out the content, which sets the popup's
 * size, and only then positions it, because the position is worked out from that size. The button
 * hides the popup before the delegate is called.
 */
#include "window/PopoverController.h"

#include <QCursor>

#include <cmath>

#include "uikit/controls/SimpleButton.h"
#include "uikit/controls/SimpleTextView.h"
#include "uikit/styles/MessagePopoverStyles.h"

namespace qv::window {

PopoverController::PopoverController() : view_(new QWidget(nullptr, Qt::Popup)), contentView_(new QWidget(view_))
{
    view_->setObjectName(QStringLiteral("Popover"));
    // A click elsewhere closes the popup; the widget must survive that to be shown again.
    view_->setAttribute(Qt::WA_DeleteOnClose, false);
    view_->resize(0, 0);
    contentView_->setGeometry(0, 0, 0, 0);
}

PopoverController::~PopoverController()
{
    // The popup has no parent, so it is deleted here, and the content view and its children go
    // with it.
    delete view_.data();
}

// Uses the popup's current size, so any layout must be done before. With a global rectangle at
// (100, 50) of 80 by 20 and a popup of 200 by 60, MaxX gives x = 179 + 1 = 180 and y = 59 - 30 =
// 29. The 1 is there because QRect's right() and bottom() name the last pixel inside. MaxY is the
// lower side, as y runs down.
void PopoverController::showWithExternalFrame(const QRect& frame, QWidget* externalView, Edge preferredEdge)
{
    if (!view_ || !externalView)
        return;
    const QPoint topLeft = externalView->mapToGlobal(frame.topLeft());
    const QRect global(topLeft, frame.size());
    const QSize size = view_->size();
    QPoint at;
    switch (preferredEdge) {
    case Edge::MaxX:
        at = QPoint(global.right() + 1, global.center().y() - size.height() / 2);
        break;
    case Edge::MinX:
        at = QPoint(global.left() - size.width(), global.center().y() - size.height() / 2);
        break;
    case Edge::MaxY:
        at = QPoint(global.center().x() - size.width() / 2, global.bottom() + 1);
        break;
    case Edge::MinY:
        at = QPoint(global.center().x() - size.width() / 2, global.top() - size.height());
        break;
    }
    view_->move(at);
    view_->show();
}

// The popup goes at once whatever the argument says.
void PopoverController::hideWithAnimation(bool)
{
    if (view_)
        view_->hide();
}

bool PopoverController::isShowing() const
{
    return view_ && view_->isVisible();
}

MessagePopoverController::MessagePopoverController()
    : titleView_(new SimpleTextView(contentView())), textView_(new SimpleTextView(contentView())),
      button_(new SimpleButton(contentView()))
{
    titleView_->setShouldSmoothFonts(false);
    textView_->setShouldSmoothFonts(false);
    button_->setCanBecomeKeyView(false);
    // The controller is no QObject, so the button serves as the connection's context and the
    // connection ends with it.
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { buttonDidClick(button_); });
}

MessagePopoverController::~MessagePopoverController() = default;

void MessagePopoverController::setStyles(std::shared_ptr<const MessagePopoverStyles> styles)
{
    // Compares pointers, not contents. New styles reach the views at once, but sizes change only
    // at the next layout.
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    if (!styles_)
        return;
    titleView_->setStyles(styles_->title());
    textView_->setStyles(styles_->text());
    button_->setStyles(styles_->button());
}

void MessagePopoverController::showWithTitle(const QString& title, const QString& message, const QString& buttonTitle,
                                             const QRect& frame, QWidget* externalView, const QVariant& userData)
{
    if (!styles_)
        return;
    userData_ = userData;
    performLayoutWithTitle(title, message, buttonTitle);
    showWithExternalFrame(frame, externalView, Edge::MaxX);
}

// Stacks title, message and button from the top and sizes the popup around them. Take a style size
// of 200 by 40, a title 18 high, a message 30 high with padding 6, and a button 22 high with top
// padding 8. Then b is 30, below is max(40, 36) + 30 = 70 and the content is 88 high. After
// flipping, the title starts at 0, the message at 24 and the button at 66.
void MessagePopoverController::performLayoutWithTitle(const QString& title, const QString& message,
                                                      const QString& buttonTitle)
{
    if (!styles_)
        return;
    titleView_->setStringValue(title);
    textView_->setStringValue(message);
    button_->setText(buttonTitle);

    // Laid out with y up from the bottom, then placed with y down.
    const QSizeF s = styles_->size();
    const QSizeF titleSize = titleView_->calculateSingleLineTextSize();
    // A title wider than the style's width widens the whole popover.
    const double w = std::max(s.width(), std::ceil(titleSize.width()));
    const double th = std::round(titleSize.height());

    const QSizeF buttonSize = button_->cellSize();
    const double bw = std::ceil(buttonSize.width());
    const double bh = std::ceil(buttonSize.height());
    const double bx = std::round((w - bw) * 0.5);
    const double b = styles_->buttonTopPadding() + bh;

    // The text gets its final width before its height is measured; the height given here is
    // provisional and replaced below.
    textView_->resize(int(w), int(s.height()));
    const double t = std::round(textView_->calculateTextHeight());
    // The style's height is a minimum for message and padding together; the title and the button
    // come on top of it.
    const double below = std::max(s.height(), t + styles_->textVertPadding()) + b;
    const double contentHeight = below + th;
    const double textY = below - t - styles_->textVertPadding();

    // Turns a bottom edge measured upwards into a top edge measured downwards: in a content 88
    // high, y = 34 with height 30 becomes 24.
    const auto flip = [contentHeight](double x, double y, double width, double height) {
        return QRect(int(x), int(std::lround(contentHeight - y - height)), int(width), int(height));
    };
    button_->setGeometry(flip(bx, 0, bw, bh));
    textView_->setGeometry(flip(0, textY, w, t));
    titleView_->setGeometry(flip(0, below, w, th));

    const QPointF margins = styles_->borderMargins();
    contentView()->setGeometry(int(margins.x()), int(margins.y()), int(w), int(contentHeight));
    // The margins count on both sides, so the popup is larger than its content by twice each.
    view()->resize(int(w + 2 * margins.x()), int(contentHeight + 2 * margins.y()));
}

void MessagePopoverController::buttonDidClick(QObject* sender)
{
    if (sender != button_)
        return;
    // Hidden before the delegate is called, so a popover the delegate shows in reply stays up.
    hide();
    if (delegate_)
        delegate_->messagePopoverButtonDidClick(*this, userData_);
}

} // namespace qv::window
