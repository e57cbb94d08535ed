#pragma once
// A view that draws one string, wrapped to its width, with a text style.

#include <QWidget>

#include <memory>
#include <optional>

namespace qv {

class TextStyles;

class SimpleTextView : public QWidget {
    Q_OBJECT

public:
    explicit SimpleTextView(QWidget* parent = nullptr);

    std::shared_ptr<const TextStyles> styles() const { return styles_; }
    void setStyles(std::shared_ptr<const TextStyles> styles);
    QString stringValue() const { return stringValue_; }
    void setStringValue(const QString& string);
    bool shouldSmoothFonts() const { return shouldSmoothFonts_; }
    void setShouldSmoothFonts(bool smooth);

    // Height of the text wrapped at the view's width; 0 without styles or
    // text. Measured once until the styles or the text change.
    double calculateTextHeight();
    // Size of the text on one line; empty without styles or text.
    QSizeF calculateSingleLineTextSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The measuring itself (tests count the calls).
    virtual double measureWrappedHeight(double width) const;

private:
    void forgetMeasurement();

    std::optional<double> textHeight_;
    bool shouldSmoothFonts_ = false;
    QString stringValue_;
    std::shared_ptr<const TextStyles> styles_;
};

} // namespace qv
