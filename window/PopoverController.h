#pragma once
// Popovers for the application's own views. PopoverController owns one
// transient popup (it closes when the user clicks elsewhere) with a content
// view inside, shown beside a rectangle of another view. MessagePopoverController
// fills it with a title line, a message of several lines and one button: the
// button closes the popover, then tells the delegate with the user data given
// to the last show.

#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace qv {

class MessagePopoverStyles;
class SimpleButton;
class SimpleTextView;

namespace window {

class PopoverController {
public:
    enum class Edge { MinX, MaxX, MinY, MaxY };

    PopoverController();
    virtual ~PopoverController();

    QWidget* view() const { return view_; }
    QWidget* contentView() const { return contentView_; }
    // `frame` in `externalView`'s coordinates.
    void showWithExternalFrame(const QRect& frame, QWidget* externalView, Edge preferredEdge);
    void hideWithAnimation(bool animated);
    void hide() { hideWithAnimation(true); }
    bool isShowing() const;

private:
    QPointer<QWidget> view_;
    QWidget* contentView_;
};

class MessagePopoverController;

class MessagePopoverDelegate {
public:
    virtual ~MessagePopoverDelegate() = default;
    virtual void messagePopoverButtonDidClick(MessagePopoverController& controller, const QVariant& userData) = 0;
};

class MessagePopoverController final : public PopoverController {
public:
    MessagePopoverController();
    ~MessagePopoverController() override;

    const std::shared_ptr<const MessagePopoverStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<const MessagePopoverStyles> styles);
    MessagePopoverDelegate* delegate() const { return delegate_; }
    void setDelegate(MessagePopoverDelegate* delegate) { delegate_ = delegate; }

    // Nothing without styles; otherwise lays out and shows at the
    // rectangle's right-hand edge.
    void showWithTitle(const QString& title, const QString& message, const QString& buttonTitle, const QRect& frame,
                       QWidget* externalView, const QVariant& userData);
    void performLayoutWithTitle(const QString& title, const QString& message, const QString& buttonTitle);
    void buttonDidClick(QObject* sender);

    SimpleTextView* titleView() const { return titleView_; }
    SimpleTextView* textView() const { return textView_; }
    SimpleButton* button() const { return button_; }

private:
    std::shared_ptr<const MessagePopoverStyles> styles_;
    SimpleTextView* titleView_;
    SimpleTextView* textView_;
    SimpleButton* button_;
    QVariant userData_;
    MessagePopoverDelegate* delegate_ = nullptr;
};

} // namespace window
} // namespace qv
