/*
 * Slides message strips in and out by moving a fill layer inside a clip, between y 0 and one
 * height above it. A slide in rebuilds the buttons and the text, then measures the room the
 * buttons leave and picks a single running line or wrapped lines. isShowing_ flips when a slide
 * starts, not when it ends, and the stack reads it to find the topmost bar, the one whose buttons
 * it enables. The host view passes slides to the stack and then signals its listeners. Styles and
 * skin have to be set before a message is laid out.
 */
#include "window/ScopeBar.h"

#include "platform/core/Assert.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXButtonSegment.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const QString PositionKey = QStringLiteral("position");

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double value) { return std::round(value); }

// The smallest type a wrapped message shrinks to.
constexpr double MinimumWrappedPixelSize = 9.0;

// The message over as many lines as `room` holds, in its own type or the
// largest smaller one that fits; null when one line holds it, or when not
// even the smallest type does.
std::unique_ptr<ISMultilineText> fittedWrappedText(const AttributedText& text, const QSizeF& room)
{
    if (text.isEmpty() || room.width() <= 0 || !textOverflows(text, room.width()))
        return nullptr;
    TextAttributes attributes = text.attributes;
    // A QFont sized in points reports a pixel size of -1, so the size is read and written back in
    // whichever unit the font uses.
    const bool inPixels = attributes.font.pixelSize() > 0;
    double size = inPixels ? attributes.font.pixelSize() : attributes.font.pointSizeF();
    // Pixel sizes are whole numbers, so the half steps round up: from 12 the sizes tried are 12,
    // 12, 11, 11, 10, 10 and 9. Type that starts below the minimum is not tried at all and gives
    // null.
    for (; size >= MinimumWrappedPixelSize; size -= 0.5) {
        if (inPixels)
            attributes.font.setPixelSize(int(std::lround(size)));
        else
            attributes.font.setPointSizeF(size);
        auto wrapped = std::make_unique<ISMultilineText>(text.text, attributes, room.width());
        if (wrapped->size().height() <= room.height())
            return wrapped;
    }
    return nullptr;
}

} // namespace

// ----- The bar

ScopeBar::ScopeBar()
    : closeButton_(std::make_shared<IXButton>()), rootLayer_(Layer::create()), clipLayer_(Layer::create()),
      fillLayer_(Layer::create()), hoverableArea_(std::make_unique<IXClickableArea>(true, true)),
      runningString_(std::make_unique<RunningStringPresenter>()), wrappedTextLayer_(Layer::create())
{
    rootLayer_->setName(QStringLiteral("scope bar root"));
    rootLayer_->setAnchorPoint({0, 0});
    rootLayer_->setFrame(QRectF(0, 0, 400, 100));
    rootLayer_->setHidden(true);
    clipLayer_->setName(QStringLiteral("scope bar clip"));
    clipLayer_->setAnchorPoint({0, 0});
    clipLayer_->setMasksToBounds(true);
    clipLayer_->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
    fillLayer_->setName(QStringLiteral("scope bar fill"));
    // With the anchor in the corner, the layer's position is its top left point, which is what
    // lets a slide run from {0, -height} to {0, 0}.
    fillLayer_->setAnchorPoint({0, 0});
    fillLayer_->setDelegate(this);
    rootLayer_->addSublayer(clipLayer_);
    clipLayer_->addSublayer(fillLayer_);
    closeButton_->addSegment();
    closeButton_->addToSuperlayer(*fillLayer_);
    runningString_->addToSuperlayer(*fillLayer_);
    wrappedTextLayer_->setName(QStringLiteral("scope bar wrapped text"));
    wrappedTextLayer_->setAnchorPoint({0, 0});
    wrappedTextLayer_->setHidden(true);
    wrappedTextLayer_->setDelegate(this);
    fillLayer_->addSublayer(wrappedTextLayer_);
    hoverableArea_->addToSuperlayer(*fillLayer_);
    // The forwarder is a member declared before the area, so it is destroyed after it.
    hoverableArea_->setDelegate(&hoverForwarder_);
}

ScopeBar::~ScopeBar()
{
    // Disconnecting comes first, while the buttons and the hover area still exist. The layers are
    // shared and may outlive the bar, so the pointers back to it are cleared as well.
    disconnectFromIxHost();
    fillLayer_->setDelegate(nullptr);
    wrappedTextLayer_->setDelegate(nullptr);
    hoverableArea_->setDelegate(nullptr);
}

void ScopeBar::setStyles(std::shared_ptr<ScopeBarStyles> styles)
{
    styles_ = std::move(styles);
    if (!styles_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const QRectF rootBounds(0, 0, rootLayer_->bounds().width(), styles_->height());
    rootLayer_->setBounds(rootBounds);
    clipLayer_->setFrame(rootBounds);
    // The fill is parked one height above the clip, at y -30 for a height of 30, which is where a
    // fresh slide in starts. This happens whatever isShowing_ says.
    fillLayer_->setFrame(rootBounds.translated(0, -rootBounds.height()));
    closeButton_->setStyles(styles_->buttonClose());
    closeButton_->sizeToFit();
    runningString_->setStyles(styles_->runningText());
    fillLayer_->setNeedsDisplay();
}

void ScopeBar::setSkinStyles(std::shared_ptr<ScopeBarSkinStyles> skin)
{
    skinStyles_ = std::move(skin);
    fillLayer_->setNeedsDisplay();
}

void ScopeBar::setFocusLevel(int64_t level)
{
    focusLevel_ = level;
    closeButton_->setFocusLevel(level);
    for (const auto& button : buttons_)
        button->setFocusLevel(level);
}

void ScopeBar::addToSuperlayer(Layer& superlayer) { superlayer.addSublayer(rootLayer_); }

void ScopeBar::removeFromSuperlayer() { rootLayer_->removeFromSuperlayer(); }

void ScopeBar::connectToIxHost(IXHostProtocol* host)
{
    // Leaving the previous host first keeps the buttons and the area from being connected twice.
    disconnectFromIxHost();
    if (!host)
        return;
    ixHost_ = host;
    closeButton_->connectToIxHost(host, true, true);
    for (const auto& button : buttons_)
        button->connectToIxHost(host, true, true);
    hoverableArea_->connectToIxHost(*host);
}

void ScopeBar::disconnectFromIxHost()
{
    if (!ixHost_)
        return;
    closeButton_->disconnectFromIxHost();
    hoverableArea_->disconnectFromIxHost(*ixHost_);
    for (const auto& button : buttons_)
        button->disconnectFromIxHost();
    // Cleared last, because the hover area needs the host to disconnect from it.
    ixHost_ = nullptr;
}

void ScopeBar::setFrame(const QRectF& frame)
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const QSizeF oldSize = rootLayer_->frame().size();
    rootLayer_->setFrame(frame);
    // A bar that only moves keeps its layout, since its sublayers are placed relative to the root.
    if (oldSize == frame.size())
        return;
    const QRectF bounds(QPointF(0, 0), frame.size());
    clipLayer_->setFrame(bounds);
    // A resize keeps the bar in or out: a hidden fill moves up by the new height, so a taller bar
    // does not peep into the clip.
    fillLayer_->setFrame(isShowing_ ? bounds : bounds.translated(0, -bounds.height()));
    layOutButtons();
    layOutExtras();
    fillLayer_->setNeedsDisplay();
    fillLayer_->displayIfNeeded();
}

QPointF ScopeBar::calculateHiddenPosition() const { return {0, -fillLayer_->bounds().height()}; }

void ScopeBar::performLayoutWithMessage(const std::optional<QString>& message, const ScopeBarButtonGroups& groups,
                                        std::shared_ptr<Command> closeButtonCommand)
{
    // The old buttons leave the host and the layer tree before the list drops them, so neither
    // goes on holding a button the bar no longer knows.
    for (const auto& button : buttons_) {
        button->disconnectFromIxHost();
        button->removeFromSuperlayer();
    }
    buttons_.clear();
    closeButtonCommand_.reset();

    for (const auto& group : groups) {
        auto button = std::make_shared<IXButton>();
        button->setAutoresizingMask(LayerMinXMargin);
        if (styles_)
            button->setStyles(styles_->button());
        for (const ButtonDescription& description : group) {
            IXButtonSegment* segment = button->addSegment();
            segment->setLabel(description.title());
            segment->setCommand(description.command());
            if (description.menu())
                segment->setMenu(description.menu());
        }
        // The size must be settled here, because both the button row and the text width are worked
        // out from the buttons' frame sizes.
        button->sizeToFit();
        button->addToSuperlayer(*fillLayer_);
        // Without a host yet, connectToIxHost connects these buttons later.
        if (ixHost_)
            button->connectToIxHost(ixHost_, true, true);
        button->setFocusLevel(focusLevel_);
        buttons_.push_back(std::move(button));
    }

    closeButtonCommand_ = std::move(closeButtonCommand);
    if (!closeButton_->segments().empty())
        closeButton_->segments().front()->setCommand(closeButtonCommand_);
    // The skin supplies the text attributes, so a message laid out without a skin is dropped, and
    // setting the skin afterwards does not bring it back.
    if (message && skinStyles_ && skinStyles_->text())
        runningString_->setText(skinStyles_->text()->attributes().attributedText(*message));
    else
        runningString_->setText(AttributedText());
    layOutButtons();
    // Runs after the text is set and the buttons are sized, since it reads both to choose between
    // one line and several.
    layOutExtras();
}

void ScopeBar::layOutButtons()
{
    if (!styles_)
        return;
    const QRectF fill = fillLayer_->bounds();
    // Buttons are placed from right to left, so the first group stands rightmost. With a fill 500
    // wide, a right padding of 10, a spacing of 8 and widths of 80 and 60, the first button starts
    // at 490 - 80 = 410 and the second at 402 - 60 = 342.
    double cursor = fill.x() + fill.width() - rightButtonPadding_;
    for (const auto& button : buttons_) {
        const auto& buttonStyles = button->styles();
        const double buttonHeight = buttonStyles ? buttonStyles->height() : 0;
        const double focusOffset = buttonStyles ? buttonStyles->focusRingModification().top : 0;
        const double width = button->frameSize().width();
        const double y = roundHalfAway(fill.y() + (styles_->height() - buttonHeight) * 0.5 + focusOffset);
        button->setFrameOrigin({cursor - width, y});
        cursor -= width + styles_->buttonSpacing();
    }
    const double closeHeight = closeButton_->frameSize().height();
    closeButton_->setFrameOrigin(
        {styles_->leftPadding(), roundHalfAway(fill.y() + (styles_->height() - closeHeight) * 0.5)});
}

double ScopeBar::textWidthForWidth(double width) const
{
    // Callers check styles_ first. With a left padding of 12, a close button 16 wide and a right
    // padding of 10, a bar 500 wide leaves 500 - 24 - 16 - 10 = 450 without buttons. Two buttons
    // of 80 and 60 with a spacing of 8 take another 12 + 8 + 140, leaving 290. The text starts at
    // 40 and so ends at 330, one padding short of the leftmost button. The result can be negative
    // in a narrow bar.
    const double padding = styles_->leftPadding();
    double text = width - 2 * padding - closeButton_->frameSize().width() - rightButtonPadding_;
    if (buttons_.empty())
        return text;
    // Left of the buttons, which stand right to left from the right padding.
    text -= padding + styles_->buttonSpacing() * double(buttons_.size() - 1);
    for (const auto& button : buttons_)
        text -= button->frameSize().width();
    return text;
}

QRectF ScopeBar::calculateAvailableTextFrame() const
{
    if (!styles_)
        return {};
    const QRectF fill = fillLayer_->bounds();
    const double x = 2 * styles_->leftPadding() + closeButton_->frameSize().width();
    // Clamped at 0, so that a bar too narrow for its buttons gives an empty frame rather than one
    // of negative width.
    return QRectF(x, 0, std::max(0.0, textWidthForWidth(fill.width())), fill.height());
}

double ScopeBar::heightForWidth(double width) const
{
    if (!styles_)
        return 0;
    const double height = styles_->height();
    const AttributedText& text = runningString_->text();
    // Measured for the width asked about, not the current one, and in the message's own type. The
    // type shrinks only in layOutExtras, when the frame the bar is given turns out too low.
    const auto wrapped = wrappedWhereOverflowing(text, textWidthForWidth(width));
    // One line keeps the styles' height, which is also the least a wrapped message gets. Rounding
    // up keeps the last line whole: 46.2 becomes 47.
    return wrapped ? std::max(height, std::ceil(bandHeightForLines(*wrapped, text, height))) : height;
}

void ScopeBar::layOutExtras()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const QRectF frame = calculateAvailableTextFrame();
    hoverableArea_->setFrame(frame);
    runningString_->setFrame(frame);
    // A message one line cannot hold is shown wrapped rather than cut.
    wrappedText_ = fittedWrappedText(runningString_->text(), frame.size());
    const bool wraps = wrappedText_ != nullptr;
    if (wraps)
        runningString_->stopAnimation();
    runningString_->setHidden(wraps);
    wrappedTextLayer_->setHidden(!wraps);
    wrappedTextLayer_->setFrame(frame);
    wrappedTextLayer_->setNeedsDisplay();
    wrappedTextLayer_->displayIfNeeded();
}

void ScopeBar::slideInWithAnimation(bool animated, const std::optional<QString>& message,
                                    const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand,
                                    ScopeBarChanger& changer)
{
    // The topmost showing bar gets its new content in place and goes on from where it is on
    // screen, without jumping back out. A bar that is sliding out no longer counts as showing, so
    // it takes the path below and starts again from the hidden position.
    if (changer.topmostScopeBar() == this) {
        performLayoutWithMessage(message, groups, std::move(closeButtonCommand));
        slide(true, animated, false);
        return;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // A slide still under way would go on moving the fill, so it is removed before the fill is
        // parked.
        fillLayer_->removeAllAnimations();
        fillLayer_->setPosition(calculateHiddenPosition());
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        changer.bringScopeBarToTop(this);
        performLayoutWithMessage(message, groups, std::move(closeButtonCommand));
    }
    slide(true, animated, true);
}

void ScopeBar::slide(bool in, bool animated, bool resetCurrentPosition)
{
    const QPointF target = in ? calculateNormalPosition() : calculateHiddenPosition();
    QPointF start;
    if (resetCurrentPosition)
        start = in ? calculateHiddenPosition() : calculateNormalPosition();
    else
        start = fillLayer_->presentation().position;
    // Set before any of the exits below, because animationDidStopAndFinish decides by it whether
    // to enable the buttons or hide the root.
    isShowing_ = in;
    if (in)
        rootLayer_->setHidden(false);
    // Without styles there is no duration to animate with, so the fill goes straight to its
    // target.
    if (!animated || !styles_) {
        {
            ScopedTransaction transaction(ScopedTransaction::WithoutActions);
            fillLayer_->removeAnimation(PositionKey);
            fillLayer_->setPosition(target);
        }
        setButtonsDisabled(true);
        animationDidStopAndFinish(true);
        return;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // The layer itself takes the target at once and the animation only shows the way there, so
        // the fill is in place when the animation ends.
        fillLayer_->setPosition(target);
    }
    setButtonsDisabled(true);
    const double height = fillLayer_->bounds().height();
    // The speed is fixed by a full slide, so a partial one takes less time. With a height of 40
    // and a duration of 0.2 s the speed is 200 per second, and a slide starting halfway covers its
    // 20 in 0.1 s.
    const double speed = styles_->slideDuration() > 0 ? height / styles_->slideDuration() : 0;
    const double duration = speed > 0 ? std::abs(target.y() - start.y()) / speed : 0;
    // Reached when the fill is already at its target or the styles give no duration; no animation
    // would report its end, so the slide is finished here.
    if (duration <= 0) {
        animationDidStopAndFinish(true);
        return;
    }
    auto animation = BasicAnimation::make(PositionKey, start, target, duration);
    animation->setTimingFunction(TimingFunction::EaseInEaseOut);
    animation->setDelegate(this);
    fillLayer_->addAnimation(*animation, PositionKey);
}

void ScopeBar::animationDidStop(const Animation&, bool finished) { animationDidStopAndFinish(finished); }

void ScopeBar::animationDidStopAndFinish(bool finished)
{
    // An interrupted slide settles nothing: hiding the root here could hide a bar that has since
    // been sent back in.
    if (!finished)
        return;
    if (isShowing_)
        setButtonsDisabled(false);
    else
        rootLayer_->setHidden(true);
}

void ScopeBar::setButtonsDisabled(bool disabled)
{
    for (const auto& button : buttons_)
        button->setDisabled(disabled);
    closeButton_->setDisabled(disabled);
}

void ScopeBar::drawLayer(Layer& layer, QPainter& painter)
{
    // Both layers share this delegate and are told apart by address. The lines are centred
    // vertically on a whole coordinate: 25 high in a band of 30 gives 2.5, rounded to 3.
    if (&layer == wrappedTextLayer_.get() && wrappedText_) {
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        wrappedText_->drawAtPoint(painter, {0, std::round((layer.bounds().height() - wrappedText_->size().height()) / 2)});
        return;
    }
    if (&layer != fillLayer_.get() || !skinStyles_)
        return;
    painter.fillRect(layer.bounds(), skinStyles_->fillColor());
}

void ScopeBar::clickableAreaDidHover(IXClickableArea& area)
{
    if (&area != hoverableArea_.get())
        return;
    // A wrapped message can be read whole already, so hovering does not set the hidden single line
    // running.
    if (area.isHovered() && !wrappedText_)
        runningString_->startAnimationAfterDelay(true);
    else
        runningString_->stopAnimation();
}

// ----- The stack

ScopeBarChanger::ScopeBarChanger() : rootLayer_(Layer::create())
{
    rootLayer_->setName(QStringLiteral("scope bar changer root"));
    rootLayer_->setAnchorPoint({0, 0});
    rootLayer_->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
}

void ScopeBarChanger::addScopeBar(std::shared_ptr<ScopeBar> bar)
{
    if (!bar)
        return;
    // A second entry would leave the bar in the list twice while its layer stands in only one
    // place.
    for (const auto& each : scopeBars_)
        if (each == bar) {
            QV_ASSERT(false, "The collection already contains this scope bar");
            return;
        }
    bar->addToSuperlayer(*rootLayer_);
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    bar->setFrame(rootLayer_->bounds());
    scopeBars_.push_back(std::move(bar));
}

void ScopeBarChanger::setFrame(const QRectF& frame)
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    rootLayer_->setFrame(frame);
    // Bars lie inside the root, so they take its bounds, which start at its own origin, and not
    // the frame, and each covers the whole stack.
    for (const auto& bar : scopeBars_)
        bar->setFrame(rootLayer_->bounds());
}

void ScopeBarChanger::bringScopeBarToTop(ScopeBar* bar)
{
    if (scopeBars_.empty() || scopeBars_.back().get() == bar)
        return;
    for (auto it = scopeBars_.begin(); it != scopeBars_.end(); ++it) {
        if (it->get() != bar)
            continue;
        // This copy keeps the bar alive once the erase drops the list's reference. The erase also
        // invalidates the iterator, which is why the loop is left right after the move.
        auto held = *it;
        scopeBars_.erase(it);
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        held->removeFromSuperlayer();
        // Adding the layer again puts it above its siblings, so the drawing order stays that of
        // the list, whose last bar is on top.
        held->addToSuperlayer(*rootLayer_);
        scopeBars_.push_back(std::move(held));
        return;
    }
}

ScopeBar* ScopeBarChanger::topmostScopeBar() const
{
    // Searched from the top down: of three bars with the last one out, the second is the answer. A
    // bar stops counting as soon as its slide out starts.
    for (auto it = scopeBars_.rbegin(); it != scopeBars_.rend(); ++it)
        if ((*it)->isShowing())
            return it->get();
    return nullptr;
}

void ScopeBarChanger::slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                                      const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand)
{
    bar.slideInWithAnimation(animated, message, groups, std::move(closeButtonCommand), *this);
    // Has to follow the slide, which changes isShowing_ and with it which bar is topmost.
    updateButtonsDisabled();
}

void ScopeBarChanger::slideOutScopeBar(ScopeBar& bar, bool animated)
{
    bar.slideOutWithAnimation(animated);
    updateButtonsDisabled();
}

void ScopeBarChanger::updateButtonsDisabled()
{
    ScopeBar* topmost = topmostScopeBar();
    // When no bar shows, topmost is null and the buttons of every bar are disabled.
    for (const auto& bar : scopeBars_)
        bar->setButtonsDisabled(bar.get() != topmost);
}

// ----- Hosts

void ScopeBarHostProtocol::slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                                           const std::optional<ButtonDescription>& button,
                                           std::shared_ptr<Command> closeButtonCommand)
{
    ScopeBarButtonGroups groups(1);
    if (button)
        groups.front().push_back(*button);
    // Passing a vector of groups selects the virtual overload, so the host's own implementation
    // does the work.
    slideInScopeBar(bar, animated, message, groups, std::move(closeButtonCommand));
}

void ScopeBarHostProtocol::slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                                           const std::optional<ButtonDescription>& splitButton,
                                           QMenu* splitButtonMenu, std::shared_ptr<Command> closeButtonCommand)
{
    ScopeBarButtonGroups groups(1);
    if (splitButton) {
        groups.front().push_back(*splitButton);
        // The menu part goes into the same group as the button, which makes the two segments of
        // one button instead of two buttons apart.
        if (splitButtonMenu)
            groups.front().push_back(ButtonDescription::buttonWithTitle(QString(), splitButtonMenu));
    }
    slideInScopeBar(bar, animated, message, groups, std::move(closeButtonCommand));
}

ScopeBarHostView::ScopeBarHostView(QWidget* parent) : IXLayerHostView(parent)
{
    rootLayer()->addSublayer(changer_.layer());
}

void ScopeBarHostView::frameSizeDidChange() { changer_.setFrame(rootLayer()->bounds()); }

void ScopeBarHostView::addScopeBar(std::shared_ptr<ScopeBar> bar)
{
    // Taken before the move, which leaves bar empty.
    ScopeBar* raw = bar.get();
    changer_.addScopeBar(std::move(bar));
    if (raw)
        raw->connectToIxHost(this);
}

void ScopeBarHostView::slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                                       const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand)
{
    changer_.slideInScopeBar(bar, animated, message, groups, std::move(closeButtonCommand));
    emit scopeBarsDidChange();
}

void ScopeBarHostView::slideOutScopeBar(ScopeBar& bar, bool animated)
{
    changer_.slideOutScopeBar(bar, animated);
    // Sent when the slide out starts, not when it ends; the leaving bar is by then no longer
    // counted by heightForWidth and isShowingAnyScopeBar.
    emit scopeBarsDidChange();
}

double ScopeBarHostView::heightForWidth(double width) const
{
    double height = 0;
    for (const auto& bar : changer_.scopeBars())
        if (bar && bar->isShowing())
            height = std::max(height, bar->heightForWidth(width));
    return height;
}

bool ScopeBarHostView::isShowingAnyScopeBar() const
{
    for (const auto& bar : changer_.scopeBars())
        if (bar && bar->isShowing())
            return true;
    return false;
}

} // namespace qv
