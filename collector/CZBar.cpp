/*
 * Builds the band out of layers (a filled shape, three ways to show text, one button and a
 * clickable area) and reports clicks and hovering to a weakly held delegate. Content setters store
 * their value and mark the layout stale; performLayout, reached from setFrame or called by the
 * owner, turns it into frames and a fill path. A running text passes through wrappedRunningText,
 * both when it is set and at layout, and the result in wrappedText_ decides whether lines are
 * drawn or one line runs. That pointer is therefore shared by the layout, the drawer, the hover
 * handling and the animation calls.
 */
#include "collector/CZBar.h"

#include "platform/core/Assert.h"
#include "platform/layers/Drawing.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/ISMultilineText.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/render/CollapsibleStringPresenter.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/RunningStringPresenter.h"
#include "uikit/styles/Command.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace qv {

namespace {

double roundHalfAway(double value)
{
    // Halves go away from zero: 6.5 gives 7 and -6.5 gives -7.
    return std::round(value);
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

} // namespace

// Only forwards: the command needs a QObject to call, which the bar is not.
void CZBarButtonTarget::buttonDidClick(QObject* sender)
{
    bar_.buttonDidClick(sender);
}

CZBar::CZBar(std::shared_ptr<CZBarStyles> styles)
    : styles_(std::move(styles)), rootLayer_(makeNamedLayer("collector drop area bar root")),
      fillLayer_(ShapeLayer::create()), collapsibleTextPresenter_(std::make_unique<CollapsibleStringPresenter>()),
      runningTextPresenter_(std::make_unique<RunningStringPresenter>()),
      wrappedTextLayer_(makeNamedLayer("collector drop area bar wrapped text")), buttonTarget_(*this)
{
    fillLayer_->setName("collector drop area bar fill");
    fillLayer_->setAnchorPoint({0, 0});
    fillLayer_->setMasksToBounds(true);
    fillLayer_->setFillColor(QColor());
    rootLayer_->addSublayer(fillLayer_);
    // Null styles are accepted here, but performLayout then returns early and places nothing.
    if (styles_) {
        collapsibleTextPresenter_->setStyles(styles_->collapsibleText());
        runningTextPresenter_->setStyles(styles_->runningText());
    }
    collapsibleTextPresenter_->addToSuperlayer(*rootLayer_);
    runningTextPresenter_->addToSuperlayer(*rootLayer_);
    // Both presenters start hidden, to agree with TextModeNone; showTextPresentation reveals the
    // one a text needs.
    collapsibleTextPresenter_->setHidden(true);
    runningTextPresenter_->setHidden(true);
    wrappedTextLayer_->setAnchorPoint({0, 0});
    wrappedTextLayer_->setHidden(true);
    wrappedTextLayer_->setDelegate(&wrappedTextDrawer_);
    rootLayer_->addSublayer(wrappedTextLayer_);

    button_ = std::make_unique<IXButton>();
    buttonSegment_ = button_->addSegment();
    // The command finds its method by this string, so renaming CZBarButtonTarget::buttonDidClick
    // means changing it here too.
    buttonSegment_->setCommand(Command::commandWithTarget(&buttonTarget_, "buttonDidClick"));
    button_->setHidden(true);
    button_->addToSuperlayer(*rootLayer_);

    clickableArea_ = std::make_unique<IXClickableArea>(true, true);
    clickableArea_->setDelegate(this);
    clickableArea_->setDisabled(true);
    // Takes its place in the root layer relative to the button's layer, so the button has to be
    // created and added before it.
    clickableArea_->insertToSuperlayer(*rootLayer_, button_->layer());
}

// Cuts every pointer back into the bar before the members go. buttonTarget_ is declared last and
// so destroyed first, while button_ still exists: the segment must have let go of its command by
// then.
CZBar::~CZBar()
{
    wrappedTextLayer_->setDelegate(nullptr);
    clickableArea_->setDelegate(nullptr);
    buttonSegment_->setCommand(nullptr);
    disconnectFromIxHost();
}

void CZBar::addToSuperlayer(Layer& superlayer)
{
    rootLayer_->setContentsScale(superlayer.contentsScale());
    superlayer.addSublayer(rootLayer_);
}

void CZBar::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

// Leaves the former host first, so connecting twice does not register the button and the area
// twice. A null host amounts to a plain disconnect.
void CZBar::connectToIxHost(IXHostProtocol* host)
{
    disconnectFromIxHost();
    ixHost_ = host;
    if (!host)
        return;
    button_->connectToIxHost(host, true, true);
    clickableArea_->connectToIxHost(*host);
}

void CZBar::disconnectFromIxHost()
{
    // Without a host there is nothing to undo, which lets the destructor and connectToIxHost call
    // this at any time.
    if (!ixHost_)
        return;
    button_->disconnectFromIxHost();
    clickableArea_->disconnectFromIxHost(*ixHost_);
    // Cleared last, since the clickable area still needs the host to disconnect from it.
    ixHost_ = nullptr;
}

// Lays out at once, unlike the content setters, which only set needsLayout_ and leave the call of
// performLayout to the owner.
void CZBar::setFrame(const QRectF& frame)
{
    rootLayer_->setFrame(frame);
    needsLayout_ = true;
    performLayout();
}

void CZBar::setLeftMargin(double margin)
{
    leftMargin_ = margin;
    needsLayout_ = true;
}

QColor CZBar::fillColor() const
{
    return fillLayer_->fillColor();
}

void CZBar::setFillColor(const QColor& color)
{
    fillLayer_->setFillColor(color);
}

void CZBar::setButtonStyles(std::shared_ptr<IXButtonStyles> styles)
{
    buttonStyles_ = std::move(styles);
    button_->setStyles(buttonStyles_);
    needsLayout_ = true;
}

// Widens the shared button size to hold this title too: titles that fit 80 by 24 and 96 by 22
// leave 96 by 24. The size never shrinks. The segment is left with the measured title and styles,
// while buttonTitle_ keeps its value, so setButtonTitle has to follow for the title to be shown.
void CZBar::measureButtonSizeByTitle(const QString& title, std::shared_ptr<IXButtonStyles> styles)
{
    button_->setStyles(std::move(styles));
    buttonSegment_->setLabel(title);
    button_->sizeToFit();
    const QSizeF fitted = button_->frameSize();
    // An infinite measure would otherwise stay the maximum for good. The default QSizeF is -1 by
    // -1, so the first finite measure replaces it.
    if (std::isfinite(fitted.width()))
        measuredButtonSize_.setWidth(std::max(measuredButtonSize_.width(), fitted.width()));
    if (std::isfinite(fitted.height()))
        measuredButtonSize_.setHeight(std::max(measuredButtonSize_.height(), fitted.height()));
    button_->setFrameSize(measuredButtonSize_);
    // Makes the next setButtonTitle apply the size again, as the maximum may have grown.
    measuredSizeInUse_ = false;
}

// An empty title hides the button and leaves its size alone. Otherwise the button takes the
// measured size or fits itself to the title, and the two flags record which, so that a repeated
// title change at the measured size skips the resizing.
void CZBar::setButtonTitle(const QString& title, bool useMeasuredButtonSize)
{
    buttonTitle_ = title;
    buttonSegment_->setLabel(title);
    if (useMeasuredButtonSize && measuredSizeInUse_ && useMeasuredButtonSize_) {
        // The segment has refreshed its label; the size stays.
    } else if (!title.isEmpty()) {
        if (useMeasuredButtonSize)
            button_->setFrameSize(measuredButtonSize_);
        else
            button_->sizeToFit();
        measuredSizeInUse_ = useMeasuredButtonSize;
        useMeasuredButtonSize_ = useMeasuredButtonSize;
    }
    button_->setHidden(title.isEmpty(), true);
    needsLayout_ = true;
}

bool CZBar::isButtonVisible() const
{
    // The title is asked as well as the layer, so a button without a title takes no room in the
    // layout and its clicks are dropped.
    return !button_->isHidden() && !buttonTitle_.isEmpty();
}

bool CZBar::isButtonDisabled() const
{
    return button_->isDisabled();
}

void CZBar::setButtonDisabled(bool disabled)
{
    buttonDisabled_ = disabled;
    button_->setDisabled(disabled);
}

void CZBar::setTextParts(std::vector<AttributedText> parts, uint64_t flexibleTextPartIndex)
{
    QV_ASSERT(flexibleTextPartIndex < parts.size(), "Text part index %lu out of range %zu",
              (unsigned long)flexibleTextPartIndex, parts.size());
    // Holds where the assertion does not stop the program: the previous text stays. An empty list
    // is refused for every index, as none is below 0.
    if (flexibleTextPartIndex >= parts.size())
        return;
    collapsibleTextPresenter_->setTextParts(std::move(parts), flexibleTextPartIndex);
    textPresentationMode_ = TextModeParts;
    runningTextPresenter_->stopAnimation();
    // Dropped before showTextPresentation, which takes any wrapped text as a reason to show the
    // wrapped layer.
    wrappedText_.reset();
    showTextPresentation();
    needsLayout_ = true;
}

// The presenter's text, the mode and the wrap flag are all read by wrappedRunningText, so they are
// set before it is called. The width comes from the last layout; performLayout decides again once
// the new one is known.
void CZBar::setRunningText(const AttributedText& text, bool mayWrap, const AttributedText& shorter)
{
    runningTextPresenter_->setText(text);
    textPresentationMode_ = TextModeRunning;
    runningTextMayWrap_ = mayWrap;
    shorterRunningText_ = shorter;
    // Decided in the caller's transaction on the present room, as the layout
    // will decide it: a presenter shown and hidden again would fade meanwhile.
    wrappedText_ = wrappedRunningText(runningTextPresenter_->frame().width(), rootLayer_->bounds().height());
    showTextPresentation();
    needsLayout_ = true;
}

void CZBar::showTextPresentation()
{
    const bool wraps = wrappedText_ != nullptr;
    if (wraps)
        runningTextPresenter_->stopAnimation();
    collapsibleTextPresenter_->setHidden(textPresentationMode_ != TextModeParts);
    runningTextPresenter_->setHidden(textPresentationMode_ != TextModeRunning || wraps);
    wrappedTextLayer_->setHidden(!wraps);
    // Asked for even when the layer was showing already, since its lines may have been replaced;
    // the drawer paints whatever wrappedText_ holds at that time.
    wrappedTextLayer_->setNeedsDisplay();
}

const AttributedText& CZBar::runningText() const
{
    return runningTextPresenter_->text();
}

void CZBar::startAlwaysRunningText()
{
    // Lines that wrap are readable as they stand, so nothing is started for them.
    if (textPresentationMode_ == TextModeRunning && !wrappedText_)
        runningTextPresenter_->startAnimationAfterDelay(true);
}

void CZBar::stopAlwaysRunningText()
{
    runningTextPresenter_->stopAnimation();
}

void CZBar::setNeedsClickableArea(bool needs)
{
    needsClickableArea_ = needs;
    clickableArea_->setDisabled(!needs);
    needsLayout_ = true;
}

// Drops the hover state and has the host post a mouse move, so that hovering is found anew for the
// pointer's present place. Without a host the state is only cleared.
void CZBar::refreshMouse()
{
    clickableArea_->setHovered(false);
    if (ixHost_)
        ixHost_->postFakeMouseMovedEvent();
}

// Outlines the band in its own coordinates, clockwise from the top right corner, with y growing
// downward. The left end is hollowed by an arc around a centre x0 left of the band, or is straight
// where that circle cannot span the height.
QPainterPath CZBar::newFillPath(const QSizeF& size) const
{
    const double wf = size.width();
    const double hf = size.height();
    const double c = styles_ ? styles_->cornerRadius() : 0;
    const double r = styles_ ? styles_->clipBallRadius() : 0;
    const double x0 = styles_ ? styles_->clipBallCenterOffsetX() : 0;
    QPainterPath path;
    path.moveTo(wf - c, 0);
    addArc(path, QPointF(wf - c, c), c, -90, 0, false);
    path.lineTo(wf, hf - c);
    addArc(path, QPointF(wf - c, hf - c), c, 0, 90, false);
    // Keeps the argument of asin within 1. For a height of 30 and a radius of 30, phi is asin(15 /
    // 30) = 30 degrees, so the arc runs from the bottom edge up to the top edge and meets both
    // exactly.
    if (r > 0 && hf / 2 <= r) {
        const double phi = degrees(std::asin((hf / 2) / r));
        addArc(path, QPointF(-x0, hf / 2), r, phi, -phi, true);
    } else {
        path.lineTo(0, hf);
        path.lineTo(0, 0);
    }
    path.closeSubpath();
    return path;
}

// Null has two meanings for the callers, handled alike: one line is enough, or no permitted size
// fits the height. In both cases the running presenter shows the text.
std::unique_ptr<ISMultilineText> CZBar::wrappedRunningText(double width, double height) const
{
    if (textPresentationMode_ != TextModeRunning || !runningTextMayWrap_)
        return nullptr;
    const AttributedText& text = runningTextPresenter_->text();
    auto wrapped = wrappedWhereOverflowing(text, width);
    if (!wrapped || bandHeightForLines(*wrapped, text, styles_->opaqueHeight()) <= height)
        return wrapped;
    // More lines than the band holds (several reasons at once in a small
    // window): the message in fewer words, then a smaller type, a pixel at a
    // time, so that the whole is still read without hovering; past the
    // smallest, it runs.
    std::vector<AttributedText> forms{text};
    // The shorter form goes first, so at each size it is preferred to the full text.
    if (!shorterRunningText_.isEmpty())
        forms.insert(forms.begin(), shorterRunningText_);
    const QFont& ownFont = text.attributes.font;
    // Qt gives -1 as the pixel size of a font set in points, so the sign tells which unit to step
    // in.
    const bool inPixels = ownFont.pixelSize() > 0;
    const double own = inPixels ? ownFont.pixelSize() : ownFont.pointSizeF();
    // A type of 13 is tried at 13, 12, 11, 10 and 9, as 13 * 0.75 = 9.75 is floored. Size is the
    // outer loop, so a larger type wins over fuller wording.
    for (double size = std::floor(own); size >= std::floor(own * kSmallestWrappedTypeScale); --size) {
        // A copy on purpose: the font is changed for this try only, and the forms stay as given
        // for the next size.
        for (AttributedText form : forms) {
            if (inPixels)
                form.attributes.font.setPixelSize(int(size));
            else
                form.attributes.font.setPointSizeF(size);
            // A form that now stands on one line is still returned as wrapped text, because the
            // running presenter holds the full text in its own type and could not show this one.
            if (!textOverflows(form, width))
                return std::make_unique<ISMultilineText>(form.text, form.attributes, width);
            auto lines = std::make_unique<ISMultilineText>(form.text, form.attributes, width);
            if (bandHeightForLines(*lines, form, styles_->opaqueHeight()) <= height)
                return lines;
        }
    }
    return nullptr;
}

// Works from the right: with a width of 400, a left margin of 60 and a right fill margin of 10,
// the band spans 60 to 390. A button 80 wide with a margin of 5 starts at 305, and the text, with
// margins of 12 and 8, gets 72 to 297. Without styles the layout stays marked stale.
void CZBar::performLayout()
{
    if (!needsLayout_ || !styles_)
        return;
    const QRectF bounds = rootLayer_->bounds();
    const double wr = bounds.width();
    const double hr = bounds.height();
    const QRectF barFrame(leftMargin_, 0, std::max(0.0, wr - styles_->marginRightFill() - leftMargin_), hr);
    const bool buttonVisible = isButtonVisible();
    const QSizeF buttonSize = button_->frameSize();
    const double buttonX = barFrame.x() + barFrame.width() - styles_->marginRightButton() - buttonSize.width();
    const double textX = barFrame.x() + styles_->marginLeftText();
    const double end = buttonVisible ? buttonX : barFrame.x() + barFrame.width();
    const double textWidth = std::max(0.0, end - styles_->marginRightText() - textX);

    // A wrapped text widens the band around its lines, its centre where it was.
    wrappedText_ = wrappedRunningText(textWidth, hr);
    double opaqueHeight = styles_->opaqueHeight();
    // Measured with the attributes of the wrapped lines, whose type may be smaller than the text's
    // own. The styled height is the least the band takes.
    if (wrappedText_)
        opaqueHeight = std::max(opaqueHeight, std::ceil(bandHeightForLines(
                                                  *wrappedText_,
                                                  AttributedText(runningTextPresenter_->text().text, wrappedText_->attributes()),
                                                  opaqueHeight)));
    // In a bar 60 high, a band of 30 starts at 15; one grown to 47 starts at 6.5, rounded to 7.
    const QRectF opaque(barFrame.x(), roundHalfAway((hr - opaqueHeight) / 2), barFrame.width(), opaqueHeight);
    fillLayer_->setFrame(opaque);
    fillLayer_->setPath(newFillPath(opaque.size()));

    if (buttonVisible)
        button_->setFrameOrigin(
            QPointF(buttonX, roundHalfAway(opaque.y() + (opaque.height() - buttonSize.height()) / 2 + 1.0)));
    const double right = buttonVisible ? buttonX : barFrame.x() + barFrame.width();
    // Reaches from the bar's left edge over the left margin and the full height, but stops at the
    // button, which takes its own clicks.
    clickableArea_->setFrame(QRectF(0, 0, std::max(0.0, right), hr));

    const QRectF textFrame(textX, opaque.y(), textWidth, opaque.height());
    collapsibleTextPresenter_->setFrame(textFrame);
    runningTextPresenter_->setFrame(textFrame);
    wrappedTextLayer_->setFrame(textFrame);
    // Repeated here because the new width may have turned wrapped lines into a running text or the
    // reverse.
    showTextPresentation();
    needsLayout_ = false;
}

void CZBar::WrappedTextDrawer::drawLayer(Layer& layer, QPainter& painter)
{
    const ISMultilineText* wrapped = bar_.wrappedText_.get();
    if (!wrapped)
        return;
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    wrapped->drawAtPoint(painter, {0, std::round((layer.bounds().height() - wrapped->size().height()) / 2)});
}

void CZBar::buttonDidClick(QObject* sender)
{
    // Takes clicks from the bar's own segment only, and drops one that arrives after the title was
    // cleared.
    if (sender != static_cast<QObject*>(buttonSegment_) || !isButtonVisible())
        return;
    if (auto* delegate = delegate_.get())
        delegate->barButtonDidClick(*this);
}

void CZBar::clickableAreaDidHover(IXClickableArea& area)
{
    if (&area != clickableArea_.get())
        return;
    if (textPresentationMode_ == TextModeRunning && !wrappedText_) {
        if (area.isHovered())
            runningTextPresenter_->startAnimationAfterDelay(true);
        else
            runningTextPresenter_->stopAnimation();
    }
    // Stored before the delegate is told, so that isHovered() already gives the new value inside
    // its callback.
    isHovered_ = area.isHovered();
    if (auto* delegate = delegate_.get())
        delegate->barClickableAreaDidHover(*this);
}

void CZBar::clickableAreaDidClick(IXClickableArea& area)
{
    if (&area != clickableArea_.get())
        return;
    if (auto* delegate = delegate_.get())
        delegate->barClickableAreaDidClick(*this);
}

} // namespace qv
