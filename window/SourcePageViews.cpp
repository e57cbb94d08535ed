/*
 * Builds the layers of the source page's header, footer and title label and places them by hand.
 * Header and footer share a base that owns a root layer, hidden until setShowing(true), and takes
 * its height from the styles once there are any. A changed size or new styles lead to
 * performLayout, which places the message bars or buttons inside the root layer. Both remember the
 * host they were connected to, so that bars and buttons added later join it, and they disconnect
 * on destruction. The header also asks its delegate to show or hide it as message bars come and
 * go.
 */
#include "window/SourcePageViews.h"

#include "platform/layers/TextDrawing.h"
#include "platform/layers/TextLayer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXButtonSegment.h"

#include <QWidget>

#include <cmath>

namespace qv {

namespace {

const QString PositionKey = QStringLiteral("position");

} // namespace

// ----- Shared

SourcePageNonScrollableView::SourcePageNonScrollableView(const QString& name) : rootLayer_(Layer::create())
{
    rootLayer_->setName(name);
    // With the anchor in the top left corner the layer's position equals its frame's origin, which
    // the header relies on when it animates "position" between two origins.
    rootLayer_->setAnchorPoint({0, 0});
    rootLayer_->setHidden(true);
}

void SourcePageNonScrollableView::setFrameOrigin(const QPointF& origin)
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    rootLayer_->setFrame(QRectF(origin, rootLayer_->frame().size()));
}

// The styles' height wins over the caller's: asked for 300 x 50 with styles 30 high, the frame
// becomes 300 x 30. An unchanged frame returns before the layout, so callers that changed
// something else must call performLayout themselves.
void SourcePageNonScrollableView::setFrameSize(const QSizeF& size)
{
    const QRectF old = rootLayer_->frame();
    const QRectF frame(old.topLeft(), QSizeF(size.width(), stylesHeight().value_or(size.height())));
    if (frame == old)
        return;
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        rootLayer_->setFrame(frame);
    }
    performLayout();
}

void SourcePageNonScrollableView::setShowing(bool showing)
{
    if (showing == showing_)
        return;
    showing_ = showing;
    rootLayer_->setHidden(!showing);
}

// ----- Header

SourcePageHeader::SourcePageHeader() : SourcePageNonScrollableView(QStringLiteral("header root"))
{
    rootLayer_->addSublayer(changer_.layer());
}

std::optional<double> SourcePageHeader::stylesHeight() const
{
    return styles_ ? std::optional<double>(styles_->height()) : std::nullopt;
}

SourcePageHeader::~SourcePageHeader()
{
    if (ixHost_)
        disconnectFromIxHost(ixHost_);
}

void SourcePageHeader::setStyles(std::shared_ptr<SourcePageHeaderStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    // Setting the present size again picks up the new styles' height. The layout call after it is
    // still needed, because setFrameSize returns early when the height stays the same.
    setFrameSize(frameSize());
    performLayout();
}

void SourcePageHeader::performLayout()
{
    const double height = styles_ ? styles_->height() : rootLayer_->bounds().height();
    changer_.setFrame(QRectF(0, 0, rootLayer_->bounds().width(), height));
}

// Slides the header in a straight line at constant speed. The animation is made first because it
// reads the present origin as its start; after the move both ends would be equal. The layer itself
// is already at the target while the animation plays.
void SourcePageHeader::setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate)
{
    auto animation = BasicAnimation::make(PositionKey, frameOrigin(), origin, duration);
    animation->setTimingFunction(TimingFunction::Linear);
    animation->setDelegate(delegate);
    setFrameOrigin(origin);
    rootLayer_->addAnimation(*animation, PositionKey);
}

// The first host stays until disconnectFromIxHost; connecting another one before that does
// nothing.
void SourcePageHeader::connectToIxHost(IXHostProtocol* host)
{
    if (ixHost_ || !host)
        return;
    ixHost_ = host;
    for (const auto& bar : changer_.scopeBars())
        bar->connectToIxHost(host);
}

void SourcePageHeader::disconnectFromIxHost(IXHostProtocol*)
{
    if (!ixHost_)
        return;
    for (const auto& bar : changer_.scopeBars())
        bar->disconnectFromIxHost();
    ixHost_ = nullptr;
}

void SourcePageHeader::addScopeBar(std::shared_ptr<ScopeBar> bar)
{
    // Taken before the move, which leaves bar empty.
    ScopeBar* raw = bar.get();
    changer_.addScopeBar(std::move(bar));
    if (raw && ixHost_)
        raw->connectToIxHost(ixHost_);
}

// In a header that already shows, an animated bar slides in by itself. Otherwise the bar is put in
// place at once and the delegate is then asked to show the header, passing the animation on to it,
// so the header appears with its bar already inside.
void SourcePageHeader::slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                                       const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand)
{
    if (showing() && animated) {
        changer_.slideInScopeBar(bar, true, message, groups, std::move(closeButtonCommand));
        return;
    }
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        changer_.slideInScopeBar(bar, false, message, groups, std::move(closeButtonCommand));
    }
    if (delegate_)
        delegate_->headerDidRequestToShow(*this, animated);
}

// With two bars showing, only this one slides out. With one or none left in a showing header, the
// delegate is asked to hide the whole header, and the bar goes without an animation of its own.
// The delegate is called first, while the bar still counts as showing.
void SourcePageHeader::slideOutScopeBar(ScopeBar& bar, bool animated)
{
    size_t showingBars = 0;
    for (const auto& each : changer_.scopeBars())
        showingBars += each->isShowing() ? 1 : 0;
    if (showingBars <= 1 && showing()) {
        if (delegate_)
            delegate_->headerDidRequestToHide(*this, animated);
        changer_.slideOutScopeBar(bar, false);
        return;
    }
    changer_.slideOutScopeBar(bar, animated);
}

// ----- Footer

SourcePageFooter::SourcePageFooter() : SourcePageNonScrollableView(QStringLiteral("footer root")) {}

std::optional<double> SourcePageFooter::stylesHeight() const
{
    return styles_ ? std::optional<double>(styles_->height()) : std::nullopt;
}

SourcePageFooter::~SourcePageFooter()
{
    if (ixHost_)
        disconnectFromIxHost(ixHost_);
}

void SourcePageFooter::setStyles(std::shared_ptr<SourcePageFooterStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    // Buttons are fitted to the new styles before the layout, which reads their sizes. Without
    // styles the layout returns early and the buttons keep their places.
    for (const auto& button : buttons_) {
        button->setStyles(styles_ ? styles_->button() : nullptr);
        button->sizeToFit();
    }
    setFrameSize(frameSize());
    performLayout();
}

// A command with a menu gives two segments, the second opening the menu; a menu alone opens from
// the single segment. The footer keeps a share in the button, so the returned pointer is good
// while the footer holds it.
IXButton* SourcePageFooter::addButton(const QString& title, std::shared_ptr<Command> command, QMenu* menu,
                                      bool alignRight)
{
    auto button = std::make_shared<IXButton>();
    if (styles_)
        button->setStyles(styles_->button());
    IXButtonSegment* segment = button->addSegment();
    segment->setLabel(title);
    segment->setFocusLevel(1);
    segment->setCommand(command);
    if (menu) {
        if (command) {
            IXButtonSegment* dropDown = button->addSegment();
            dropDown->setMenu(menu);
            dropDown->setFocusLevel(1);
        } else {
            segment->setMenu(menu);
        }
    }
    button->addToSuperlayer(*rootLayer_);
    if (ixHost_)
        button->connectToIxHost(ixHost_, true, true);
    // Both lists share one index, so they must grow together and before performLayout reads them.
    buttons_.push_back(button);
    alignRights_.push_back(alignRight);
    button->sizeToFit();
    performLayout();
    return button.get();
}

// Two cursors move inwards from the margins, so the button added first on each side lies
// outermost. With a width of 400, margin 10 and space 8, right-aligned buttons 90 and 60 wide land
// at x 300 and 232. Rounding y keeps buttons on whole coordinates.
void SourcePageFooter::performLayout()
{
    if (!styles_ || buttons_.empty())
        return;
    const double height = styles_->height();
    double left = styles_->buttonHorzMargin();
    double right = rootLayer_->bounds().width() - styles_->buttonHorzMargin();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        IXButton& button = *buttons_[i];
        const QSizeF size = button.frameSize();
        const double y = std::round((height - size.height()) * 0.5);
        if (alignRights_[i]) {
            right -= size.width();
            button.setFrameOrigin({right, y});
            right -= styles_->buttonHorzSpace();
        } else {
            button.setFrameOrigin({left, y});
            left += size.width() + styles_->buttonHorzSpace();
        }
    }
}

// The footer moves at once; the duration is ignored and the delegate hears nothing, so callers
// must not wait for it.
void SourcePageFooter::setFrameOrigin(const QPointF& origin, double, AnimationDelegate*) { setFrameOrigin(origin); }

void SourcePageFooter::connectToIxHost(IXHostProtocol* host)
{
    ixHost_ = host;
    if (!host)
        return;
    for (const auto& button : buttons_)
        button->connectToIxHost(host, true, true);
}

void SourcePageFooter::disconnectFromIxHost(IXHostProtocol*)
{
    for (const auto& button : buttons_)
        button->disconnectFromIxHost();
    ixHost_ = nullptr;
}

// ----- Title item

SourceToolbarHostedViewItem::SourceToolbarHostedViewItem(const QString& label,
                                                         const std::shared_ptr<TextStyles>& labelStyles,
                                                         double labelVertOffset)
    : labelLayer_(TextLayer::create()), labelVertOffset_(labelVertOffset)
{
    labelLayer_->setName(QStringLiteral("source toolbar label"));
    labelLayer_->setAnchorPoint({0, 0});
    labelLayer_->setAlignment(TextAlignment::Center);
    labelLayer_->setAutoresizingMask(LayerMinXMargin);
    labelLayer_->setString(label);
    TextStyleAttributes attributes;
    if (labelStyles) {
        attributes = labelStyles->attributes();
        if (attributes.font)
            labelLayer_->setFont(*attributes.font);
        if (attributes.color)
            labelLayer_->setForegroundColor(*attributes.color);
    }
    const QSizeF size = textSize(attributes.attributedText(label));
    // Rounded up and 2 wider than measured, to leave the text room: 71.3 x 15.2 becomes 74 x 16.
    // The x and y set here last until layerSizeDidChange places the label.
    labelLayer_->setFrame(QRectF(QPointF(0, 0), QSizeF(std::ceil(size.width()) + 2, std::ceil(size.height()))));
    layer()->addSublayer(labelLayer_);
}

QString SourceToolbarHostedViewItem::label() const { return labelLayer_->string(); }

// Centres the label on the window rather than on the host. In a window 1000 wide with the host
// starting at x 200, the centre is 300 in the host, and a label 74 wide goes to x 263. Without a
// window it returns before storing a width, so a later call is not skipped on its account.
void SourceToolbarHostedViewItem::layerSizeDidChange(ToolbarHostedView* host, bool forceLayout)
{
    QWidget* window = host ? host->window() : nullptr;
    if (!window)
        return;
    const double windowWidth = window->width();
    // Only the window's width is compared; after a change of the host's position or height the
    // caller has to pass forceLayout.
    if (windowWidth == prevWindowWidth_ && !forceLayout)
        return;
    prevWindowWidth_ = windowWidth;
    const double cx = host->mapFrom(window, QPointF(windowWidth * 0.5, 0)).x();
    const QRectF label = labelLayer_->frame();
    const double x = std::round(cx - label.width() * 0.5);
    const double y = std::round((layer()->bounds().height() - label.height()) * 0.5 + labelVertOffset_);
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    labelLayer_->setFrame(QRectF(QPointF(x, y), label.size()));
}

} // namespace qv
