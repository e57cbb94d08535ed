#pragma once
// A wrapped text of the credits with its links: laid out for a width in a
// text style (links in the hyperlink style's normal text), drawn at a point,
// hit-tested on the rectangles its links' characters occupy.

#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

#include "uikit/styles/CRCreditsViewStyles.h"

namespace qv {

struct CRHyperlink {
    int start = 0;
    int length = 0; // UTF-16 code units of the text's string value
    QString url;
};

class CRTextBlock {
public:
    CRTextBlock(QString text, std::vector<CRHyperlink> hyperlinks);

    void performLayout(double width, const TextStyleAttributes& text, std::shared_ptr<HyperlinkStyles> hyperlinkStyles);
    bool hasLaidOut() const { return laidOut_; }
    QSizeF textSize() const { return size_; }
    void drawAtPoint(QPainter& painter, QPointF point) const;
    // The first link, in list order, with a line rectangle holding the point.
    const CRHyperlink* hyperlinkAtPoint(QPointF point) const;
    void setHotHyperlink(const CRHyperlink* hyperlink, bool hot);
    const std::vector<CRHyperlink>& hyperlinks() const { return hyperlinks_; }
    const QString& text() const { return text_; }

private:
    std::vector<QRectF> rectsOf(const CRHyperlink& link) const;
    void relayout();

    QString text_;
    std::vector<CRHyperlink> hyperlinks_;
    std::shared_ptr<HyperlinkStyles> hyperlinkStyles_;
    TextStyleAttributes base_;
    std::vector<bool> hot_;
    double width_ = 0.0;
    QTextLayout layout_;
    QSizeF size_;
    bool laidOut_ = false;
};

} // namespace qv
