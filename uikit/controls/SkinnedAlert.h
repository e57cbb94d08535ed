#pragma once
// The application's own alert, for places where the desktop's dialog would
// look out of place in the dark window: a frameless window-modal panel over the
// top centre of its parent, with the application icon, a bold message, an
// informative text and a right-aligned row of skinned buttons; the first
// button is the default one and the rightmost.
//
// The handler is called exactly once per showing: with 1000 + i for button i,
// with -1001 when Escape, the window manager's close or a new showing ends it.
// An alert that is shown keeps itself alive until it ends.

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace qv {

class SimpleButton;
class SkinnedAlertStyles;

// Where everything of an alert goes, in the panel's coordinates (y down).
struct SkinnedAlertLayout {
    double textWidth = 0;
    QSizeF size;
    QRectF icon;
    std::vector<QRectF> buttons; // in the order added; the first is rightmost
    std::optional<QRectF> message;
    std::optional<QRectF> informative;
};

// The text column's width: the message's one-line width or the button row's,
// whichever is wider, kept between the styles' minimum and maximum.
double SkinnedAlertTextWidth(const SkinnedAlertStyles& styles, const std::vector<QSizeF>& buttonSizes,
                             double messageWidth);
// The layout for texts of those heights at `textWidth` (no height: no text).
SkinnedAlertLayout SkinnedAlertLayoutFor(const SkinnedAlertStyles& styles, const std::vector<QSizeF>& buttonSizes,
                                         double textWidth, std::optional<double> messageHeight,
                                         std::optional<double> informativeHeight);

class SkinnedAlert : public std::enable_shared_from_this<SkinnedAlert> {
public:
    static constexpr int FirstButtonReturn = 1000;
    static constexpr int AbortReturn = -1001;
    using CompletionHandler = std::function<void(int returnCode)>;

    static std::shared_ptr<SkinnedAlert> create(std::shared_ptr<const SkinnedAlertStyles> styles);
    ~SkinnedAlert();

    void addButtonWithTitle(const QString& title) { buttonTitles_.append(title); }
    QStringList buttonTitles() const { return buttonTitles_; }
    QString messageText() const { return messageText_; }
    void setMessageText(const QString& text) { messageText_ = text; }
    QString informativeText() const { return informativeText_; }
    // `keptWhole`: names in the text (commands, packages) that a narrow
    // alert wraps before, never inside. What the user copies from the alert
    // is the text as given, whatever was done to keep the names whole.
    void setInformativeText(const QString& text, const QStringList& keptWhole = {})
    {
        informativeText_ = text;
        informativeKeptWhole_ = keptWhole;
    }

    // Ends a showing that is still up with -1001, then shows the panel.
    void beginSheetModalForWindow(QWidget* parent, CompletionHandler handler);
    // Ends the showing with the code; nothing when not shown.
    void cancelSheet(int returnCode);
    void buttonDidClick(SimpleButton* button);
    // The panel is being destroyed without closing (its parent window went):
    // the showing ends with -1001, as with Escape, leaving the panel alone.
    void sheetWindowWillBeDestroyed(QDialog* window);

    // The panel while shown, else null; and where its parts went.
    QDialog* window() const { return window_; }
    const SkinnedAlertLayout& layout() const { return layout_; }
    std::vector<SimpleButton*> buttons() const;

    // Alerts being shown.
    static const std::vector<std::shared_ptr<SkinnedAlert>>& globalInstances();

private:
    explicit SkinnedAlert(std::shared_ptr<const SkinnedAlertStyles> styles);
    void addGlobalInstance();
    void removeGlobalInstance();
    // Forgets the showing and tells the handler, once.
    void endSheet(int returnCode);

    std::shared_ptr<const SkinnedAlertStyles> styles_;
    QStringList buttonTitles_;
    QPointer<QDialog> window_;
    QPointer<QWidget> parentWindow_;
    CompletionHandler handler_;
    QString messageText_;
    QString informativeText_;
    QStringList informativeKeptWhole_;
    SkinnedAlertLayout layout_;
};

} // namespace qv
