#pragma once
// The size of the current directory in the chart's centre disc: the number
// on one line, the unit on the next, white for the topmost directory and in
// the directory's own colour below it. The font is fitted once for the
// widest typical value ("888.8\nGB"), so the label keeps its size while the
// value changes; animations fade it with `alpha`.

#include <cstdint>

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

#include "uikit/render/StringMeter.h"

class QPainter;

namespace qv {

class Item;

class TPSizeLabel {
public:
    static constexpr const char* sampleText = "888.8\nGB";
    static constexpr const char* zeroSampleText = "0\nB";

    // Null resets the label (no text, size 0, alpha 1). Otherwise the size is
    // the item's shown size (a topmost directory: its source's used space).
    void rebuildForItem(const Item* item);
    void reset();
    // Number and unit on two lines.
    QString sizeStringForItemSize(uint64_t bytes) const;
    // Whether the text would change when the size moves by `bytes` (true
    // without a text): the manipulation animations fade the label only then.
    bool willRebuildForChangeInSize(uint64_t bytes, bool isIncrement) const;

    // The font the label is drawn with inside a centre disc of `radius` at the
    // chart scale `scaleFactor`: the style's 18 points scaled and rounded, then
    // made smaller, one point at a time down to 1, until the sample fits
    // within the disc less the inset.
    QFont fittedFont(double radius, double scaleFactor) const;
    // The painter's origin is the chart centre, y down. Nothing without text.
    void drawInRingWithRadius(QPainter& painter, double radius, double scaleFactor) const;

    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    const QString& text() const { return text_; }
    uint64_t itemSize() const { return itemSize_; }
    uint16_t mathBase() const { return mathBase_; }
    const QColor& itemColor() const { return itemColor_; }

private:
    QString text_;
    uint64_t itemSize_ = 0;
    uint16_t mathBase_ = 0;
    double alpha_ = 1.0;
    QColor itemColor_;
    StringMeter textMeter_;
};

} // namespace qv
