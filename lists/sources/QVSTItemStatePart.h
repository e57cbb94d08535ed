#pragma once
// What the parts of a source row state (description, gauge, progress, error)
// share: the state they draw for, the protocol the state drives them through,
// and the text drawing of the row styles.

#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"
#include "platform/layers/TextDrawing.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class IXHostProtocol;
class QVSTTableViewStyles;
class ShadowStyles;
class TextStyles;

// What a part asks of its state; each answer is forwarded from the row.
class QVSTItemStatePartContext : public virtual Trackable {
public:
    virtual const QVSTTableViewStyles* partStyles() const = 0;
    virtual uint16_t sizeMathBase() const = 0;
    virtual double backingScaleFactor() const = 0;

protected:
    ~QVSTItemStatePartContext() = default;
};

class QVSTItemStatePartProtocol {
public:
    virtual ~QVSTItemStatePartProtocol() = default;
    virtual void addToSuperlayer(Layer& superlayer) = 0;
    virtual void removeFromSuperlayer() = 0;
    virtual void connectToIxHost(IXHostProtocol& host) = 0;
    virtual void disconnectFromIxHost(IXHostProtocol& host) = 0;
    virtual QRectF frame() const = 0;
    // In the state layer's coordinates.
    virtual void setFrame(const QRectF& frame) = 0;
    virtual bool hidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
};

// Texts of the table "SourcePageView".
QString SourcePageText(const char* key);

// The text in a style; `alpha` below 1 fades its colour.
AttributedText StyledText(const QString& text, const TextStyles* style, double alpha = 1.0);
// Size of one line of `text` in the style (the height of "0" for a line's height).
QSizeF StyledTextSize(const QString& text, const TextStyles* style);
// One line in a rectangle, not centred, with the row's text shadow; `fade`
// fades out a text too long for the rectangle.
void DrawRowText(QPainter& painter, const QRectF& rect, const AttributedText& text, const ShadowStyles* shadow,
                 bool fade);
void DrawRowText(QPainter& painter, const QRectF& rect, const AttributedText& text, const ShadowStyles* shadow,
                 TextOverflow overflow);
void DrawRowTextAt(QPainter& painter, const QPointF& point, const AttributedText& text, const ShadowStyles* shadow);

// Rounds halves away from zero, as every geometry of the rows.
double RowRound(double value);

// A layer delegate that hands drawing to its owner, so that owners which are
// tracked as other delegates too need not be layer delegates themselves.
class LayerDrawer final : public LayerDelegate {
public:
    explicit LayerDrawer(std::function<void(Layer&, QPainter&)> draw) : draw_(std::move(draw)) {}
    void drawLayer(Layer& layer, QPainter& painter) override { draw_(layer, painter); }

private:
    std::function<void(Layer&, QPainter&)> draw_;
};

// A layer named and anchored at its corner, drawn on demand by `delegate`.
LayerPtr MakePartLayer(const char* name, LayerDelegate* delegate);

// A part drawn into one layer of its own, redrawn when its size changes.
class QVSTDrawnPart : public QVSTItemStatePartProtocol {
public:
    QVSTDrawnPart(QVSTItemStatePartContext* context, const char* layerName);
    ~QVSTDrawnPart() override;

    void addToSuperlayer(Layer& superlayer) override;
    void removeFromSuperlayer() override;
    void connectToIxHost(IXHostProtocol&) override {}
    void disconnectFromIxHost(IXHostProtocol&) override {}
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override;
    bool hidden() const override { return hidden_; }
    void setHidden(bool hidden) override;
    const LayerPtr& layer() const { return layer_; }

protected:
    // Draws the part's layer; nothing without styles.
    virtual void draw(QPainter& painter, const QVSTTableViewStyles& styles) = 0;
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }
    const QVSTTableViewStyles* partStyles() const;
    uint16_t sizeMathBase() const;
    double backingScaleFactor() const;

private:
    WeakPtr<QVSTItemStatePartContext> context_;
    LayerDrawer drawer_;
    LayerPtr layer_;
    bool hidden_ = false;
    QRectF frame_;
};

} // namespace qv
