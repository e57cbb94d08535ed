#pragma once
// A layer that draws one line of text from the top of its bounds, aligned
// left, centred or right, cut with an ellipsis when it does not fit. It redraws
// itself when its text, font, colour or size change.

#include "platform/layers/Layer.h"
#include "platform/layers/TextDrawing.h"

namespace qv {

enum class TextAlignment { Left, Center, Right };

class TextLayer : public Layer {
public:
    TextLayer();
    static std::shared_ptr<TextLayer> create() { return std::make_shared<TextLayer>(); }

    const QString& string() const { return text_.text; }
    void setString(const QString& string);
    const QFont& font() const { return text_.attributes.font; }
    void setFont(const QFont& font);
    const QColor& foregroundColor() const { return text_.attributes.color; }
    void setForegroundColor(const QColor& color);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    // The size the text needs on one line.
    QSizeF preferredSize() const { return textSize(text_); }

    bool drawsContent() const override { return !text_.isEmpty(); }

protected:
    void drawInContext(QPainter& painter) override;

private:
    AttributedText text_;
    TextAlignment alignment_ = TextAlignment::Left;
};

} // namespace qv
