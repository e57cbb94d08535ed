/*
 * Builds, places and animates an error's icon and its two lines of text within one layer. The
 * constructor assembles the layers and hover areas, setFrame positions them from the table styles,
 * and the text setters pass styled strings to two running-text presenters. A hover area reports
 * back through clickableAreaDidHover, which starts or stops the presenter of its line. Styles are
 * fetched from the context at each use and may be missing, in which case text goes in without a
 * style and placement is skipped.
 */
#include "lists/sources/QVSTErrorMessagePart.h"

#include "platform/layers/Transaction.h"
#include "uikit/render/Image.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QPainter>

namespace qv {

QVSTErrorMessagePart::QVSTErrorMessagePart(QVSTItemStatePartContext* context)
    : context_(context)
    , layer_(makeNamedLayer("error message"))
    , iconLayer_(MakePartLayer("error icon", &drawer_))
    , titleHoverableArea_(true, true)
    , messageHoverableArea_(true, true)
{
    const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr;
    // The icon's size is fixed here; setFrame later reads it back from these bounds, so without an
    // icon it counts as the layer's initial size.
    if (s && s->errorIcon())
        iconLayer_->setBounds(QRectF(QPointF(0, 0), s->errorIcon()->size()));
    iconLayer_->setNeedsDisplay();
    addSublayer(*layer_, iconLayer_, true);
    for (RunningStringPresenter* presenter : {&runningTitle_, &runningMessage_}) {
        if (s)
            presenter->setStyles(s->runningText());
        presenter->addToSuperlayer(*layer_);
    }
    for (IXClickableArea* area : {&titleHoverableArea_, &messageHoverableArea_}) {
        area->setDelegate(this);
        area->addToSuperlayer(*layer_);
    }
}

QVSTErrorMessagePart::~QVSTErrorMessagePart()
{
    // The icon layer draws through drawer_ and the areas report to this object, so these links are
    // cut before the members are destroyed.
    iconLayer_->setDelegate(nullptr);
    titleHoverableArea_.setDelegate(nullptr);
    messageHoverableArea_.setDelegate(nullptr);
}

void QVSTErrorMessagePart::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, layer_, true);
}

void QVSTErrorMessagePart::removeFromSuperlayer()
{
    layer_->removeFromSuperlayer();
}

void QVSTErrorMessagePart::connectToIxHost(IXHostProtocol& host)
{
    titleHoverableArea_.connectToIxHost(host);
    messageHoverableArea_.connectToIxHost(host);
}

void QVSTErrorMessagePart::disconnectFromIxHost(IXHostProtocol& host)
{
    titleHoverableArea_.disconnectFromIxHost(host);
    messageHoverableArea_.disconnectFromIxHost(host);
}

void QVSTErrorMessagePart::setFrame(const QRectF& frame)
{
    layer_->setFrame(frame);
    // Stored before the style check, so frame() answers correctly even when nothing could be
    // placed.
    frame_ = frame;
    const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr;
    if (!s)
        return;
    const QRectF b = layer_->bounds();
    const QSizeF icon = iconLayer_->bounds().size();
    // The x is negative relative to the bounds: a 32 wide icon with a margin of 8 sits at -40,
    // outside the layer's own rectangle.
    iconLayer_->setPosition({b.x() - icon.width() - s->errorIconRightMargin(), s->errorIconTopMargin()});
    const QString m = QStringLiteral("M");
    // One letter gives each style's line height, so the placement doesn't depend on the current
    // texts or shift when they change.
    const double n = StyledTextSize(m, s->name().get()).height();
    const double t = StyledTextSize(m, s->errorTitle().get()).height();
    const double mh = StyledTextSize(m, s->errorMessage().get()).height();
    // The title shares its lower edge with a name line, one unit further down. With padding 6,
    // name height 17 and title height 15, it starts at 9 and ends at 24.
    const double ty = s->textTopPadding() + n - t + 1;
    // Measured up from the row's bottom: 48 - 6 - 13 + 1 = 30 for a 48 high row.
    const double my = s->rowHeight() - s->textBottomPadding() - mh + 1;
    runningTitle_.setFrame({b.x(), ty, b.width(), t});
    runningMessage_.setFrame({b.x(), my, b.width(), mh});
    // The hover areas reach to the row's edges, beyond the text: here 0 to 24 for the title and 30
    // to 48 for the message.
    titleHoverableArea_.setFrame({b.x(), 0, b.width(), ty + t});
    messageHoverableArea_.setFrame({b.x(), my, b.width(), s->rowHeight() - my});
}

void QVSTErrorMessagePart::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    layer_->setHidden(hidden);
    titleHoverableArea_.setDisabled(hidden);
    messageHoverableArea_.setDisabled(hidden);
}

void QVSTErrorMessagePart::setTitle(const QString& title)
{
    // An unchanged title never reaches the presenter again.
    if (title == title_)
        return;
    title_ = title;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr;
    runningTitle_.setText(StyledText(title, s ? s->errorTitle().get() : nullptr));
}

void QVSTErrorMessagePart::setMessage(const QString& message)
{
    if (message == message_)
        return;
    message_ = message;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr;
    runningMessage_.setText(StyledText(message, s ? s->errorMessage().get() : nullptr));
}

void QVSTErrorMessagePart::drawLayer(Layer& layer, QPainter& painter)
{
    const QVSTTableViewStyles* s = context_ ? context_->partStyles() : nullptr;
    // Only the icon is painted here.
    if (&layer != iconLayer_.get() || !s || !s->errorIcon())
        return;
    s->errorIcon()->draw(painter, QRectF(QPointF(0, 0), s->errorIcon()->size()));
}

void QVSTErrorMessagePart::clickableAreaDidHover(IXClickableArea& area)
{
    // The area's address tells which line was meant; an unknown area is ignored.
    RunningStringPresenter* presenter = &area == &titleHoverableArea_ ? &runningTitle_
        : &area == &messageHoverableArea_                           ? &runningMessage_
                                                                    : nullptr;
    if (!presenter)
        return;
    if (area.isHovered())
        presenter->startAnimationAfterDelay(true);
    else
        presenter->stopAnimation();
}

} // namespace qv
