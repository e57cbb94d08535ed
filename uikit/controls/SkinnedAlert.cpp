/*
 * Builds, shows and ends a modal alert panel with an icon, up to two texts and a row of buttons.
 * beginSheetModalForWindow measures the buttons and texts, has the layout functions turn the sizes
 * into rectangles, places the child widgets and shows the window. A button click, Escape, a close
 * and the window's destruction all lead to endSheet, which hands the return code to the completion
 * handler. While the panel is up, a global list owns the alert; the window and the button
 * connections hold it only weakly.
 */
#include "uikit/controls/SkinnedAlert.h"

#include "platform/layers/TextDrawing.h"
#include "uikit/controls/SimpleButton.h"
#include "uikit/skin/SkinImages.h"
#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/SkinnedAlertStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace qv {

// The text column is as wide as the wider of the message and the button row, then held between the
// style's limits. Two buttons of 80 with a spacing of 10 need 170, so a message of 150 still gives
// 170. The maximum is applied last and wins over the minimum.
double SkinnedAlertTextWidth(const SkinnedAlertStyles& styles, const std::vector<QSizeF>& buttonSizes,
                             double messageWidth)
{
    double buttons = 0;
    for (const QSizeF& size : buttonSizes) {
        buttons += size.width();
    }
    // With no buttons, size() - 1 would wrap round to a huge unsigned number.
    if (!buttonSizes.empty()) {
        buttons += styles.buttonSpacingHorz() * double(buttonSizes.size() - 1);
    }
    double width = std::max(messageWidth, buttons);
    width = std::max(width, styles.textMinWidth());
    return std::min(width, styles.textMaxWidth());
}

SkinnedAlertLayout SkinnedAlertLayoutFor(const SkinnedAlertStyles& styles, const std::vector<QSizeF>& buttonSizes,
                                         double textWidth, std::optional<double> messageHeight,
                                         std::optional<double> informativeHeight)
{
    SkinnedAlertLayout layout;
    layout.textWidth = textWidth;
    double buttonsHeight = 0;
    for (const QSizeF& size : buttonSizes) {
        buttonsHeight = std::max(buttonsHeight, size.height());
    }
    // Across: icon padding 20, icon 64, text padding 16, text 300 and right padding 20 make a
    // panel 420 wide, with the text starting at 100.
    const double width = styles.iconSize() + styles.iconPaddingLeft() + styles.textPaddingLeft() + textWidth
                         + styles.textPaddingRight();
    double textHeight = messageHeight.value_or(0) + informativeHeight.value_or(0);
    // The gap belongs between the two texts, so it counts only when both are there.
    if (messageHeight && informativeHeight) {
        textHeight += styles.textSpacingVert();
    }
    // The icon and the text stand side by side, so the taller one sets the height: an icon ending
    // at 84 next to text ending at 115 gives 115.
    const double topBlock =
        std::max(styles.iconPaddingTop() + styles.iconSize(), styles.textPaddingTop() + textHeight);
    const double height = buttonsHeight + styles.buttonPaddingTop() + topBlock + styles.buttonPaddingBottom();
    layout.size = QSizeF(width, height);
    layout.icon = QRectF(styles.iconPaddingLeft(), styles.iconPaddingTop(), styles.iconSize(), styles.iconSize());

    // Right to left from the text's right edge, bottoms on one line.
    double x = width - styles.textPaddingRight();
    const double bottom = height - styles.buttonPaddingBottom();
    for (const QSizeF& size : buttonSizes) {
        // The first button, the default one, ends up rightmost. In a panel 420 wide with a right
        // padding of 20, a button of 80 starts at 320, and with a spacing of 10 the next one ends
        // at 310.
        x -= size.width();
        layout.buttons.emplace_back(QPointF(x, bottom - size.height()), size);
        x -= styles.buttonSpacingHorz();
    }

    const double textX = styles.iconSize() + styles.iconPaddingLeft() + styles.textPaddingLeft();
    double y = styles.textPaddingTop();
    if (messageHeight) {
        layout.message = QRectF(textX, y, textWidth, *messageHeight);
        y += *messageHeight + styles.textSpacingVert();
    }
    if (informativeHeight) {
        layout.informative = QRectF(textX, y, textWidth, *informativeHeight);
    }
    return layout;
}

namespace {

// The panel: Return presses the default button; Escape and the window
// manager's close end the alert with the abort code.
class SkinnedAlertWindow : public QDialog {
public:
    SkinnedAlertWindow(QWidget* parent, std::weak_ptr<SkinnedAlert> alert)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), alert_(std::move(alert))
    {
    }

    // A parent window deletes its children without closing them.
    ~SkinnedAlertWindow() override
    {
        // After an ordinary end the alert no longer points to this window and ignores the call;
        // otherwise the handler still gets its abort code.
        if (auto alert = alert_.lock())
            alert->sheetWindowWillBeDestroyed(this);
    }

    // A child of this window, set by beginSheetModalForWindow; it stays null when the alert has no
    // buttons, and Return then goes to QDialog.
    SimpleButton* defaultButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButton
            && defaultButton->isEnabled()) {
            defaultButton->click();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    // QDialog sends Escape here. The base method is not called, because cancelSheet hides the
    // window itself.
    void reject() override { abort(); }

    void closeEvent(QCloseEvent* event) override
    {
        // The alert is ended first, which hides the window, so QDialog then handles the close of a
        // window that is no longer visible.
        abort();
        QDialog::closeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A shade above the window it covers, so the panel stands out.
        painter.fillRect(rect(), palette().window().color().lighter(112));
        painter.setPen(QColor(255, 255, 255, 31));
        // The half-pixel inset puts the middle of the one-pixel pen inside the outermost pixels,
        // so the border is not cut at the widget's edge.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    void abort()
    {
        if (auto alert = alert_.lock()) {
            alert->cancelSheet(SkinnedAlert::AbortReturn);
        }
    }

    std::weak_ptr<SkinnedAlert> alert_;
};

// `text` with the hyphens inside each of `keptWhole` made non-breaking
// (U+2011, one character for one, so a position in one is the same in the
// other): the line breaker may break after a hyphen, and a package name cut
// at its hyphen reads as two words.
QString withNamesKeptWhole(const QString& text, const QStringList& keptWhole)
{
    QString shown = text;
    for (const QString& name : keptWhole) {
        // An empty name matches at every position and would not move the search forward, so the
        // loop below would not end.
        if (name.isEmpty())
            continue;
        for (qsizetype at = shown.indexOf(name); at >= 0; at = shown.indexOf(name, at + name.size()))
            for (qsizetype i = at; i < at + name.size(); ++i)
                if (shown[i] == QLatin1Char('-'))
                    shown[i] = QChar(0x2011);
    }
    return shown;
}

// A selectable alert text that hands out what it was given, not what it
// shows: a name copied from it must work where it is pasted ("apt install"
// knows no U+2011). Every way out of the label is covered: the copy key,
// the context menu and the X11 selection a mouse selection makes.
class AlertTextLabel final : public QLabel {
public:
    // Both strings must have the same length, with each character at the same position, because
    // selectionAsGiven uses positions in the shown text to cut from copied_.
    AlertTextLabel(const QString& shown, QString copied, QWidget* parent)
        : QLabel(shown, parent)
        , copied_(std::move(copied))
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
            QGuiApplication::clipboard()->setText(selectionAsGiven());
            event->accept();
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class finishes the selection first and may put the shown text on the X11
        // selection, so the given text has to be written after it.
        QLabel::mouseReleaseEvent(event);
        if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(selectionAsGiven(), QClipboard::Selection);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        // The labels are looked up in the translation context of Qt's own text menu, so they use
        // the translations that Qt ships.
        QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
        copy->setEnabled(hasSelectedText());
        QObject::connect(copy, &QAction::triggered, this,
                         [this] { QGuiApplication::clipboard()->setText(selectionAsGiven()); });
        QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
        QObject::connect(all, &QAction::triggered, this, [this] { setSelection(0, int(text().size())); });
        menu.exec(event->globalPos());
    }

private:
    QString selectionAsGiven() const
    {
        const int start = selectionStart();
        // selectionStart is -1 when nothing is selected. Otherwise 7 characters selected from
        // position 8 give the 7 characters at position 8 of copied_.
        return start < 0 ? QString() : copied_.mid(start, selectedText().size());
    }

    QString copied_;
};

QLabel* makeTextLabel(QWidget* parent, const QString& text, const TextStyles& styles, double width,
                      const QStringList& keptWhole = {})
{
    auto* label = new AlertTextLabel(withNamesKeptWhole(text, keptWhole), text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAutoFillBackground(false);
    // Markup in the text is shown as it stands. Read as rich text, it would also shift the
    // positions that copying relies on.
    label->setTextFormat(Qt::PlainText);
    if (const auto font = styles.effectiveFont()) {
        label->setFont(*font);
    }
    if (styles.color().isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, styles.color());
        label->setPalette(palette);
    }
    // The width is rounded up and the height asked for that same width, so 299.2 is wrapped and
    // measured at 300. The font must be set before this, as the height depends on it; the caller
    // feeds the height into the layout.
    label->resize(int(std::ceil(width)), label->heightForWidth(int(std::ceil(width))));
    return label;
}

// These shared pointers keep a shown alert alive even when the caller has let go of its own.
std::vector<std::shared_ptr<SkinnedAlert>>& lazyGlobalInstances()
{
    static std::vector<std::shared_ptr<SkinnedAlert>> instances;
    return instances;
}

} // namespace

std::shared_ptr<SkinnedAlert> SkinnedAlert::create(std::shared_ptr<const SkinnedAlertStyles> styles)
{
    // An alert has to be owned by a shared_ptr, since addGlobalInstance and endSheet call
    // shared_from_this and the window holds a weak pointer to it.
    return std::shared_ptr<SkinnedAlert>(new SkinnedAlert(std::move(styles)));
}

SkinnedAlert::SkinnedAlert(std::shared_ptr<const SkinnedAlertStyles> styles) : styles_(std::move(styles)) {}

SkinnedAlert::~SkinnedAlert()
{
    if (window_) {
        // No handler runs from here: the window's weak pointer has already expired, so its
        // destructor finds no alert to tell.
        window_->deleteLater();
    }
}

const std::vector<std::shared_ptr<SkinnedAlert>>& SkinnedAlert::globalInstances() { return lazyGlobalInstances(); }

void SkinnedAlert::addGlobalInstance() { lazyGlobalInstances().push_back(shared_from_this()); }

void SkinnedAlert::removeGlobalInstance()
{
    auto& instances = lazyGlobalInstances();
    std::erase_if(instances, [this](const auto& alert) { return alert.get() == this; });
}

std::vector<SimpleButton*> SkinnedAlert::buttons() const
{
    std::vector<SimpleButton*> result;
    if (window_) {
        for (SimpleButton* button : window_->findChildren<SimpleButton*>()) {
            result.push_back(button);
        }
        // The tags rise with the index of the title, so this gives the order of buttonTitles_,
        // default button first, whatever the order of the children.
        std::sort(result.begin(), result.end(), [](auto* a, auto* b) { return a->tag() < b->tag(); });
    }
    return result;
}

void SkinnedAlert::beginSheetModalForWindow(QWidget* parent, CompletionHandler handler)
{
    // A sheet still open is ended first, with its own handler, before the new window and handler
    // take their places. Without styles no panel opens and the new handler is not called.
    cancelSheet(AbortReturn);
    if (!styles_) {
        return;
    }
    const std::weak_ptr<SkinnedAlert> weakSelf = weak_from_this();
    auto* window = new SkinnedAlertWindow(parent ? parent->window() : nullptr, weakSelf);
    // Closing must not delete the window, because cancelSheet schedules that itself.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // With a parent only that window is blocked; without one, the whole application.
    window->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (parent) {
        window->setPalette(parent->window()->palette());
    }

    std::vector<SimpleButton*> buttons;
    std::vector<QSizeF> buttonSizes;
    for (int i = 0; i < buttonTitles_.size(); ++i) {
        auto* button = new SimpleButton(buttonTitles_[i], window);
        button->setStyles(i == 0 ? styles_->defaultButton() : styles_->button());
        button->setTag(FirstButtonReturn + i);
        // The button is the context object, so the connection goes away with it. A shared pointer
        // captured here would keep the alert alive as long as the button exists.
        QObject::connect(button, &QAbstractButton::clicked, button, [weakSelf, button] {
            if (auto alert = weakSelf.lock()) {
                alert->buttonDidClick(button);
            }
        });
        buttons.push_back(button);
        buttonSizes.push_back(button->cellSize());
    }

    double messageWidth = 0;
    if (!messageText_.isEmpty()) {
        // Measured on one line without wrapping; a message wider than the style's maximum is
        // wrapped later by its label.
        messageWidth = textSize(styles_->messageText()->attributes().attributedText(messageText_)).width();
    }
    const double textWidth = SkinnedAlertTextWidth(*styles_, buttonSizes, messageWidth);
    QLabel* message = messageText_.isEmpty()
                          ? nullptr
                          : makeTextLabel(window, messageText_, *styles_->messageText(), textWidth);
    QLabel* informative = informativeText_.isEmpty()
                              ? nullptr
                              : makeTextLabel(window, informativeText_, *styles_->informativeText(), textWidth,
                                              informativeKeptWhole_);
    std::optional<double> messageHeight, informativeHeight;
    if (message) {
        messageHeight = message->height();
    }
    if (informative) {
        informativeHeight = informative->height();
    }
    // The labels already have their final width and wrapped height here, which is why they are
    // made before the layout and only moved after it.
    layout_ = SkinnedAlertLayoutFor(*styles_, buttonSizes, textWidth, messageHeight, informativeHeight);
    window->setFixedSize(layout_.size.toSize());

    const QImage icon = ApplicationIconImage(layout_.icon.size(), window->devicePixelRatioF());
    if (!icon.isNull()) {
        auto* iconView = new QLabel(window);
        iconView->setPixmap(QPixmap::fromImage(icon));
        iconView->setGeometry(layout_.icon.toRect());
        iconView->setAlignment(Qt::AlignCenter);
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Rounds outwards so that a fractional button is not cut: one from 320.5 to 400.5 covers
        // 320 to 401.
        buttons[i]->setGeometry(layout_.buttons[i].toAlignedRect());
    }
    if (message) {
        message->move(layout_.message->topLeft().toPoint());
    }
    if (informative) {
        informative->move(layout_.informative->topLeft().toPoint());
    }
    if (!buttons.empty()) {
        window->defaultButton = buttons.front();
        // Tab goes through the buttons from the default one leftwards.
        for (size_t i = 1; i < buttons.size(); ++i) {
            QWidget::setTabOrder(buttons[i - 1], buttons[i]);
        }
        buttons.front()->setFocus(Qt::OtherFocusReason);
    }

    if (parent) {
        const QWidget* top = parent->window();
        // Centred across on the parent's top edge: a panel 420 wide over a window 1000 wide starts
        // 290 in.
        const QPoint origin = top->mapToGlobal(QPoint((top->width() - window->width()) / 2, 0));
        window->move(origin);
    }

    // The window, the handler and the global entry are in place before show(), so an end that
    // comes as soon as the panel is up finds them.
    window_ = window;
    parentWindow_ = parent ? parent->window() : nullptr;
    handler_ = std::move(handler);
    addGlobalInstance();
    window->show();
    if (!buttons.empty()) {
        buttons.front()->setFocus(Qt::OtherFocusReason);
    }
}

void SkinnedAlert::buttonDidClick(SimpleButton* button)
{
    if (button) {
        cancelSheet(button->tag());
    }
}

void SkinnedAlert::cancelSheet(int returnCode)
{
    if (!window_) {
        return;
    }
    QDialog* window = window_;
    // Cleared before anything else happens, so a second end, from the hiding or from the window's
    // destructor, finds no window and does nothing.
    window_ = nullptr;
    window->hide();
    // The call may come from a click signal of one of the window's own buttons, so the window must
    // outlive it and is deleted from the event loop.
    window->deleteLater();
    endSheet(returnCode);
}

void SkinnedAlert::sheetWindowWillBeDestroyed(QDialog* window)
{
    // Windows already ended are ignored. If a second sheet opens before the first window is really
    // deleted, that late destruction must not end the new sheet.
    if (!window || window_ != window) {
        return;
    }
    window_ = nullptr;
    endSheet(AbortReturn);
}

void SkinnedAlert::endSheet(int returnCode)
{
    // The handler may let go of the alert; keep it until this returns.
    const auto self = shared_from_this();
    // Taken out, and the members cleared, before the call: a handler that opens this alert again
    // stores a new handler and a new global entry, which clearing afterwards would wipe.
    CompletionHandler handler = std::move(handler_);
    parentWindow_ = nullptr;
    handler_ = nullptr;
    removeGlobalInstance();
    if (handler) {
        handler(returnCode);
    }
}

} // namespace qv
