#pragma once
// A wrapping label whose text marks links with square brackets: "Get the
// [update] or [write to us]" shows both parts underlined in the link colour,
// without the brackets; a click on a link's line rectangles reports its
// number (from 0). An unmatched "[" is a programming error.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <vector>

class QLabel;

namespace qv {

class DFLinkLabel;

class DFLinkLabelDelegate {
public:
    virtual ~DFLinkLabelDelegate() = default;
    virtual void linkLabelDidClickLinkNo(DFLinkLabel* label, int linkNumber) = 0;
};

class DFLinkLabel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int NotFound = -1;

    explicit DFLinkLabel(QWidget* parent = nullptr);
    // Takes the place of `label` in its parent: frame, font, colour and text.
    explicit DFLinkLabel(QLabel* label);

    void setStringValue(const QString& text);
    QString shownText() const { return text_; }
    void setFont(const QFont& font);
    void setTextColor(const QColor& color);
    void setDelegate(DFLinkLabelDelegate* delegate) { delegate_ = delegate; }
    DFLinkLabelDelegate* delegate() const { return delegate_; }

    int linkCount() const { return int(linkRanges_.size()); }
    // The link at a point in the view, or NotFound.
    int hitTestLinkAtPoint(QPointF point) const;
    // The rectangles of a link's lines, at the current width.
    std::vector<QRectF> linkRects(int link) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Range {
        int start;
        int length;
    };
    QFont effectiveFont() const;
    QColor effectiveTextColor() const;
    void relayout() const;

    QString text_;
    std::vector<Range> linkRanges_;
    QFont font_;
    bool hasFont_ = false;
    QColor textColor_;
    DFLinkLabelDelegate* delegate_ = nullptr;
    mutable QTextLayout layout_;
    mutable double laidOutWidth_ = -1.0;
    mutable double laidOutHeight_ = 0.0;
};

} // namespace qv
