/*
 * Reads credits markup into a node tree, turns the tree into records and paints them into one
 * layer that moves behind a fading mask. Layout gives the records their heights; painting and
 * hit-testing then walk the records in order and add up those heights to find where a record
 * starts. So a layout has to come before a draw, a hit test or a start of the drift. Styles and
 * credits may arrive in either order, since both end in a layout. The hot link is kept as raw
 * pointers into the records, which stay in place once added.
 */
#include "app/about/CRCreditsView.h"

#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QXmlStreamReader>

#include <cmath>

#include "platform/core/Log.h"
#include "platform/layers/Animation.h"

namespace qv {

namespace {

// The markup as a small tree: elements with their attributes and children,
// and text.
struct Node {
    bool isElement = false;
    QString name;
    QString text;
    QXmlStreamAttributes attributes;
    std::vector<Node> children;

    // Text of nested elements is included in document order, so link offsets and the displayed
    // text agree even where elements sit inside each other.
    QString stringValue() const
    {
        if (!isElement)
            return text;
        QString value;
        for (const Node& child : children)
            value += child.stringValue();
        return value;
    }
};

// Builds the tree with a stack of open nodes. The document node lies at the bottom so that the
// root element has a parent to join. On failure the tree may be half filled, and the caller must
// not use it.
bool parseDocument(const QString& markup, Node& document, QString& error)
{
    QXmlStreamReader xml(markup);
    std::vector<Node*> open{&document};
    document.isElement = true;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node element;
            element.isElement = true;
            element.name = xml.name().toString();
            element.attributes = xml.attributes();
            // Growing this list may move the nodes in it, but none of them is open: the stack
            // holds the ancestors of the new node, and only the innermost one gains children. The
            // address must be taken after the push, and it then holds until the element closes.
            open.back()->children.push_back(std::move(element));
            open.push_back(&open.back()->children.back());
            break;
        }
        // The reader rejects unbalanced tags, so a reported end matches a pushed element and the
        // document node is not popped.
        case QXmlStreamReader::EndElement: open.pop_back(); break;
        case QXmlStreamReader::Characters: {
            Node text;
            text.text = xml.text().toString();
            open.back()->children.push_back(std::move(text));
            break;
        }
        default: break;
        }
    }
    if (xml.hasError()) {
        error = xml.errorString();
        return false;
    }
    return true;
}

bool named(const Node& node, const char* name)
{
    return node.isElement && node.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Links among the element's direct children; offsets count UTF-16 units of
// the element's string value.
std::vector<CRHyperlink> hyperlinksOf(const Node& element)
{
    std::vector<CRHyperlink> links;
    int offset = 0;
    // For the text "See ", a link "docs" and the text " now" the offset runs 0, 4, 8, and the link
    // gets start 4 and length 4. A link nested deeper gets no entry, though its text still moves
    // the offset. A missing href leaves the url empty.
    for (const Node& child : element.children) {
        const QString value = child.stringValue();
        if (named(child, "a"))
            links.push_back({offset, int(value.size()), child.attributes.value(QStringLiteral("href")).toString()});
        offset += int(value.size());
    }
    return links;
}

double roundHalfAway(double value)
{
    return std::round(value);
}

// Blank space between rows: it adds height and nothing else, and that height is 0 until a layout
// reads it from the styles.
class CRSpacerRecord final : public CRRecord {
public:
    void performLayout(double, const CRCreditsViewStyles& styles) override { height_ = styles.spacerHeight(); }
    void draw(QPainter&) const override {}
    const CRHyperlink* hyperlinkAtPoint(QPointF, CRTextBlock** block) const override
    {
        if (block)
            *block = nullptr;
        return nullptr;
    }
    double textHeight() const override { return height_; }
    std::vector<const CRTextBlock*> textBlocks() const override { return {}; }

private:
    double height_ = 0.0;
};

// A header (centred, full width) or a one-column row (centred, padded).
class CRSingleRecord final : public CRRecord {
public:
    CRSingleRecord(bool header, QString text, std::vector<CRHyperlink> links)
        : header_(header), block_(std::move(text), std::move(links))
    {
    }
    void performLayout(double width, const CRCreditsViewStyles& styles) override
    {
        // The attributes are copied before the alignment is changed, so the shared style keeps its
        // own. With width 300 and padding 10 a row wraps at 280 and starts at x 10, while a header
        // uses the full 300.
        TextStyleAttributes text = (header_ ? styles.headerText() : styles.text())->attributes();
        ParagraphStyle paragraph = text.paragraph.value_or(ParagraphStyle{});
        paragraph.alignment = Qt::AlignHCenter;
        text.paragraph = paragraph;
        const double padding = header_ ? 0.0 : styles.textPaddingWidth();
        origin_ = QPointF(padding, 0.0);
        block_.performLayout(width - 2.0 * padding, text, styles.hyperlink());
    }
    void draw(QPainter& painter) const override { block_.drawAtPoint(painter, origin_); }
    const CRHyperlink* hyperlinkAtPoint(QPointF point, CRTextBlock** block) const override
    {
        const CRHyperlink* link = block_.hyperlinkAtPoint(point - origin_);
        if (block)
            *block = link ? const_cast<CRTextBlock*>(&block_) : nullptr;
        return link;
    }
    double textHeight() const override { return block_.hasLaidOut() ? block_.textSize().height() : 0.0; }
    std::vector<const CRTextBlock*> textBlocks() const override { return {&block_}; }

private:
    bool header_;
    CRTextBlock block_;
    QPointF origin_;
};

// Two texts side by side, the left one aligned to the right so that both meet around the middle of
// the view.
class CRTwoColRecord final : public CRRecord {
public:
    CRTwoColRecord(QString left, std::vector<CRHyperlink> leftLinks, QString right, std::vector<CRHyperlink> rightLinks)
        : left_(std::move(left), std::move(leftLinks)), right_(std::move(right), std::move(rightLinks))
    {
    }
    void performLayout(double width, const CRCreditsViewStyles& styles) override
    {
        const double p = styles.textPaddingWidth();
        // Both halves lose the padding on either side. With width 300 and padding 10 a column is
        // 130 wide: the left one spans 10 to 140, the right one 160 to 290, with a gap of 20
        // between them.
        const double column = width * 0.5 - 2.0 * p;
        TextStyleAttributes leftText = styles.text()->attributes();
        ParagraphStyle paragraph = leftText.paragraph.value_or(ParagraphStyle{});
        paragraph.alignment = Qt::AlignRight;
        leftText.paragraph = paragraph;
        left_.performLayout(column, leftText, styles.hyperlink());
        right_.performLayout(column, styles.text()->attributes(), styles.hyperlink());
        leftOrigin_ = QPointF(p, 0.0);
        // Rounding starts the right column on a whole unit: width 301 and padding 10 give 160.5,
        // which becomes 161.
        rightOrigin_ = QPointF(roundHalfAway(width * 0.5 + p), 0.0);
        laidOut_ = true;
    }
    void draw(QPainter& painter) const override
    {
        left_.drawAtPoint(painter, leftOrigin_);
        right_.drawAtPoint(painter, rightOrigin_);
    }
    const CRHyperlink* hyperlinkAtPoint(QPointF point, CRTextBlock** block) const override
    {
        if (block)
            *block = nullptr;
        // Until a layout has run, both origins are (0, 0) and say nothing about where the columns
        // lie.
        if (!laidOut_)
            return nullptr;
        if (point.x() >= rightOrigin_.x()) {
            if (const CRHyperlink* link = right_.hyperlinkAtPoint(point - rightOrigin_)) {
                if (block)
                    *block = const_cast<CRTextBlock*>(&right_);
                return link;
            }
        }
        const CRHyperlink* link = left_.hyperlinkAtPoint(point - leftOrigin_);
        if (link && block)
            *block = const_cast<CRTextBlock*>(&left_);
        return link;
    }
    double textHeight() const override
    {
        // The taller column sets the row's height, so the next record starts below both.
        return laidOut_ ? std::max(left_.textSize().height(), right_.textSize().height()) : 0.0;
    }
    std::vector<const CRTextBlock*> textBlocks() const override { return {&left_, &right_}; }

private:
    CRTextBlock left_, right_;
    QPointF leftOrigin_, rightOrigin_;
    bool laidOut_ = false;
};

} // namespace

CRCreditsView::CRCreditsView(QWidget* parent) : LayerHostWidget(parent)
{
    // Without this, Qt sends move events only while a button is held.
    setMouseTracking(true);
    clipMaskLayer_ = Layer::create();
    clipMaskLayer_->setDelegate(this);
    rootLayer()->setMask(clipMaskLayer_);
    textLayer_ = Layer::create();
    // With the anchor in the corner, the layer's position is its top left point; startAnimation
    // and the hit test both count on that.
    textLayer_->setAnchorPoint(QPointF(0.0, 0.0));
    textLayer_->setDelegate(this);
    rootLayer()->addSublayer(textLayer_);
    // Ten checks a second, because a resting pointer sends no move events while the text drifts
    // beneath it.
    mouseTrackingTimer_.setInterval(100);
    connect(&mouseTrackingTimer_, &QTimer::timeout, this,
            [this] { hitTestHyperlinkAtViewPoint(mapFromGlobal(QCursor::pos())); });
    frameSizeDidChange();
}

CRCreditsView::~CRCreditsView()
{
    // The layers hang on the root layer of the base class, which is destroyed after this class's
    // part. Without a delegate they cannot call drawLayer on a view that is already partly gone.
    clipMaskLayer_->setDelegate(nullptr);
    textLayer_->setDelegate(nullptr);
    mouseTrackingTimer_.stop();
    if (isHyperlinkCursorSet_)
        unsetCursor();
}

void CRCreditsView::setStyles(std::shared_ptr<CRCreditsViewStyles> styles)
{
    styles_ = std::move(styles);
    performLayout();
}

void CRCreditsView::loadCreditsFromMarkupString(const QString& source)
{
    QString markup = source;
    // XML itself defines no such entity, so the reader would report an error on it; the no-break
    // character is put in before parsing.
    markup.replace(QStringLiteral("&nbsp;"), QString(QChar(0x00A0)));
    Node document;
    QString error;
    if (!parseDocument(markup, document, error)) {
        QV_LOG("credits xml parsing error: %s", qPrintable(error));
        // Records from earlier loads are kept and laid out again.
        performLayout();
        return;
    }
    const Node* credits = nullptr;
    // The credits element must be the root. It is matched in exact lower case, as col is below,
    // while row and link names match in any case.
    for (const Node& child : document.children)
        if (child.isElement && child.name == QLatin1String("credits")) {
            credits = &child;
            break;
        }
    if (credits) {
        for (const Node& child : credits->children) {
            // Line breaks and blanks between the rows arrive as text nodes and make no record.
            if (!child.isElement)
                continue;
            if (named(child, "spacer")) {
                records_.push_back(std::make_unique<CRSpacerRecord>());
            } else if (named(child, "header")) {
                // A header takes no links: the text of a link inside it shows as plain header
                // text.
                records_.push_back(std::make_unique<CRSingleRecord>(true, child.stringValue(),
                                                                    std::vector<CRHyperlink>{}));
            } else if (named(child, "onecol")) {
                records_.push_back(std::make_unique<CRSingleRecord>(false, child.stringValue(), hyperlinksOf(child)));
            } else if (named(child, "twocol")) {
                std::vector<const Node*> columns;
                for (const Node& column : child.children)
                    if (column.isElement && column.name == QLatin1String("col"))
                        columns.push_back(&column);
                // A row with fewer or more than two columns is dropped; other elements inside it
                // are not counted.
                if (columns.size() == 2)
                    records_.push_back(std::make_unique<CRTwoColRecord>(
                        columns[0]->stringValue(), hyperlinksOf(*columns[0]), columns[1]->stringValue(),
                        hyperlinksOf(*columns[1])));
            }
        }
    }
    performLayout();
}

void CRCreditsView::performLayout()
{
    // Credits loaded before the styles wait as records without a layout until setStyles calls this
    // again.
    if (!styles_)
        return;
    const double width = rootLayer()->bounds().width();
    double total = 0.0;
    // The sum becomes the height of the text layer. drawLayer steps by the same heights, so
    // records of 40, 20 and 60 fill a layer of 120 exactly.
    for (const auto& record : records_) {
        record->performLayout(width, *styles_);
        total += record->textHeight();
    }
    const double previousHeight = textLayer_->bounds().height();
    textLayer_->setFrame(QRectF(0.0, -previousHeight, width, total));
    textLayer_->setNeedsDisplay();
    textLayer_->displayIfNeeded();
    clipMaskLayer_->setFrame(rootLayer()->bounds());
    // The fade bands lie at the view's edges, so the mask is painted anew for the current size.
    clipMaskLayer_->setNeedsDisplay();
    clipMaskLayer_->displayIfNeeded();
}

void CRCreditsView::frameSizeDidChange()
{
    // Layout comes first because startAnimation reads the new height of the text layer.
    performLayout();
    // The drift spans the view's height: a new height starts it anew.
    if (isAnimating_)
        startAnimation();
}

void CRCreditsView::drawLayer(Layer& layer, QPainter& painter)
{
    const QRectF bounds = layer.bounds();
    if (&layer == textLayer_.get()) {
        double y = 0.0;
        for (const auto& record : records_) {
            painter.save();
            // Records draw from their own y of 0, so the painter is moved to the record's top;
            // save and restore keep that shift from adding to the next one.
            painter.translate(0.0, y);
            record->draw(painter);
            painter.restore();
            y += record->textHeight();
        }
    } else if (&layer == clipMaskLayer_.get() && styles_) {
        // Opacity in the mask decides how much text shows. With height 200 and fade 20, the text
        // fades in over 0 to 20, shows fully from 20 to 180 and fades out over 180 to 200.
        const double fade = styles_->textFadingWidth();
        const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
        QLinearGradient top(0.0, y + fade, 0.0, y);
        top.setColorAt(0.0, QColor(255, 255, 255, 255));
        top.setColorAt(1.0, QColor(0, 0, 0, 0));
        painter.fillRect(QRectF(x, y, w, fade), top);
        QLinearGradient bottom(0.0, y + h - fade, 0.0, y + h);
        bottom.setColorAt(0.0, QColor(255, 255, 255, 255));
        bottom.setColorAt(1.0, QColor(0, 0, 0, 0));
        painter.fillRect(QRectF(x, y + h - fade, w, fade), bottom);
        painter.fillRect(QRectF(x, y + fade, w, h - 2.0 * fade), Qt::white);
    }
}

void CRCreditsView::startAnimation()
{
    // The speed is a divisor below, so zero or less starts nothing.
    if (!styles_ || styles_->driftSpeed() <= 0.0)
        return;
    const double height = rootLayer()->bounds().height();
    const double text = textLayer_->bounds().height();
    textLayer_->removeAnimation(QStringLiteral("position"));
    // The text starts just below the bottom edge and ends just above the top, so the jump back at
    // each repeat is not seen. With height 200, text 600 and speed 40 it moves from y 200 to -600,
    // a distance of 800 and a duration of 20.
    auto drift = BasicAnimation::make(QStringLiteral("position"), AnimationValue(QPointF(0.0, height)),
                                      AnimationValue(QPointF(0.0, -text)), (height + text) / styles_->driftSpeed());
    drift->setTimingFunction(TimingFunction::Linear);
    drift->setRepeatCount(RepeatForever);
    textLayer_->addAnimation(*drift, QStringLiteral("position"));
    isAnimating_ = true;
}

void CRCreditsView::stopAnimation()
{
    textLayer_->removeAnimation(QStringLiteral("position"));
    // Clearing the flag keeps a later resize from starting the drift again.
    isAnimating_ = false;
}

void CRCreditsView::hitTestHyperlinkAtViewPoint(QPointF point)
{
    // The presentation values give the place where the drifting text is shown at this moment,
    // which the layer's own frame does not follow.
    const LayerValues shown = textLayer_->presentation();
    const QRectF frame(shown.position, shown.bounds.size());
    const CRHyperlink* found = nullptr;
    CRTextBlock* block = nullptr;
    if (frame.contains(point)) {
        const double yRel = point.y() - frame.y();
        double offset = 0.0;
        // With the layer at y -150, a point at y 50 lies 200 down in the text. Records of 40, 120
        // and 60 start at 0, 40 and 160, so the third is asked about y 40 in its own coordinates.
        for (const auto& record : records_) {
            found = record->hyperlinkAtPoint(QPointF(point.x(), yRel - offset), &block);
            if (found)
                break;
            offset += record->textHeight();
        }
    }
    setHotHyperlink(found, found ? block : nullptr);
}

void CRCreditsView::setHotHyperlink(const CRHyperlink* hyperlink, CRTextBlock* block)
{
    // Links are compared by address. The timer calls this again and again, and the costly layout
    // and repaint happen only when the link changes.
    if (hyperlink != hotHyperlink_) {
        // The old link must be switched off before its pointers are overwritten.
        if (hotTextBlock_)
            hotTextBlock_->setHotHyperlink(hotHyperlink_, false);
        hotHyperlink_ = hyperlink;
        hotTextBlock_ = block;
        if (hotTextBlock_)
            hotTextBlock_->setHotHyperlink(hotHyperlink_, true);
        textLayer_->setNeedsDisplay();
        textLayer_->displayIfNeeded();
    }
    setMouseCursorToHyperlink(hotHyperlink_ != nullptr);
}

void CRCreditsView::setMouseCursorToHyperlink(bool hyperlink)
{
    if (hyperlink == isHyperlinkCursorSet_)
        return;
    isHyperlinkCursorSet_ = hyperlink;
    if (hyperlink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CRCreditsView::startTrackingMouse()
{
    // Stopping first also clears a hot link left from before.
    stopTrackingMouse();
    mouseTrackingTimer_.start();
}

void CRCreditsView::stopTrackingMouse()
{
    mouseTrackingTimer_.stop();
    setHotHyperlink(nullptr, nullptr);
}

void CRCreditsView::enterEvent(QEnterEvent* event)
{
    // A pointer that enters with a button held, as in a drag, does not start the timer.
    if (event->buttons() == Qt::NoButton)
        startTrackingMouse();
    LayerHostWidget::enterEvent(event);
}

void CRCreditsView::leaveEvent(QEvent* event)
{
    stopTrackingMouse();
    LayerHostWidget::leaveEvent(event);
}

void CRCreditsView::mouseMoveEvent(QMouseEvent* event)
{
    hitTestHyperlinkAtViewPoint(event->position());
}

void CRCreditsView::mousePressEvent(QMouseEvent* event)
{
    // The text may have moved since the last timer check, so the link is looked up again before it
    // is reported. Any mouse button counts as a click.
    hitTestHyperlinkAtViewPoint(event->position());
    if (hotHyperlink_ && delegate_)
        delegate_->creditsViewUserDidClickHyperlink(this, hotHyperlink_->url);
}

} // namespace qv
