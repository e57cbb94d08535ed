#pragma once
// A plain text area that shows a grey hint while it is empty and not being
// typed into.

#include <QPlainTextEdit>

namespace qv {

class DFPlaceholderTextView final : public QPlainTextEdit {
public:
    explicit DFPlaceholderTextView(QWidget* parent = nullptr);

    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return placeholder_; }
    // Whether the hint is drawn now.
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString placeholder_;
    bool wasEmpty_ = true;
};

} // namespace qv
