/*
 * Draws one side of the about window on layers: an icon whose two map images show through turning
 * ring masks, then logo and version, a link, the recovered total and a button at the bottom.
 * Setters take a value and then lay out again or mark a layer for redrawing; performLayout()
 * stacks the parts, and drawLayer() paints the text layers. Nothing is laid out or painted until
 * setStyles() has supplied styles. The icon builds its rings there too, so startAnimation() has
 * rings to turn only after that.
 */
#include "app/about/ABAboutView.h"

#include <QLocale>
#include <QPainter>
#include <QUrl>

#include <cmath>
#include <numbers>

#include "app/AppInfo.h"
#include "engine/items/SizeFormatter.h"
#include "platform/core/LocalizedText.h"
#include "platform/layers/Animation.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/render/Image.h"
#include "uikit/styles/Command.h"
#include "window/HelpBook.h"

namespace qv {

namespace {

const QString kRotation = QStringLiteral("transform.rotation.z");

QString text(const char* key)
{
    return QString::fromStdString(localizedString("AboutWindow", key));
}

// Puts the value in place of the first "%@" and returns the format unchanged when it has none:
// "Since %@!" with "May" gives "Since May!".
QString filled(const char* key, const QString& value)
{
    const QString format = text(key);
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    return at < 0 ? format : format.left(at) + value + format.mid(at + 2);
}

ImageRef imageAt(const QVariantList& list, qsizetype i)
{
    return i < list.size() ? list[i].value<ImageRef>() : ImageRef();
}

// A 100 by 50 point image becomes a 200 by 100 pixel bitmap at scale 2, and the device pixel ratio
// lets the painter go on in points. A null image gives a null bitmap.
QImage rendered(const ImageRef& image, double scale = 2.0)
{
    if (!image)
        return {};
    const QSizeF size = image->size();
    QImage bitmap((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(scale);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    image->draw(painter, QRectF(QPointF(0, 0), size));
    return bitmap;
}

// A repeated full turn in the period's direction; 0 (or no number) stands still.
void spin(Layer& ring, const QVariant& period)
{
    bool ok = false;
    const double d = period.toDouble(&ok);
    // A missing or non-numeric period, zero, infinity and NaN end a turn that may be running. A
    // period of -4 goes on to a turn from 0 to -2π with a duration of 4.
    if (!ok || d == 0.0 || !std::isfinite(d)) {
        ring.removeAnimation(kRotation);
        return;
    }
    auto turn = BasicAnimation::make(kRotation, AnimationValue(0.0),
                                     AnimationValue((d > 0 ? 1.0 : -1.0) * 2.0 * std::numbers::pi), std::abs(d));
    turn->setTimingFunction(TimingFunction::Linear);
    turn->setRepeatCount(RepeatForever);
    ring.addAnimation(*turn, kRotation);
}

} // namespace

// ----- ABAnimatedIcon

ABAnimatedIcon::ABAnimatedIcon()
    : rootLayer_(Layer::create()), backgroundLayer_(Layer::create()), backgroundMapLayer_(Layer::create()),
      backgroundMaskLayer_(Layer::create()), foregroundMapLayer_(Layer::create()), foregroundMaskLayer_(Layer::create())
{
    rootLayer_->setAnchorPoint(QPointF(0, 0));
    rootLayer_->addSublayer(backgroundLayer_);
    rootLayer_->addSublayer(backgroundMapLayer_);
    rootLayer_->addSublayer(foregroundMapLayer_);
    // The rings are sublayers of the masks, not of the maps, so turning a ring moves the opening
    // while the map behind it stays still.
    backgroundMapLayer_->setMask(backgroundMaskLayer_);
    foregroundMapLayer_->setMask(foregroundMaskLayer_);
}

ABAnimatedIcon::~ABAnimatedIcon()
{
    // The superlayer may still hold these layers after the icon is gone, so they must not keep a
    // pointer to it as delegate.
    backgroundMapLayer_->setDelegate(nullptr);
    foregroundMapLayer_->setDelegate(nullptr);
}

void ABAnimatedIcon::setStyles(std::shared_ptr<ABAnimatedIconStyles> styles)
{
    styles_ = std::move(styles);
    // Both the masks and the vectors hold the rings, so both are emptied; a ring left in a mask
    // would go on shaping it.
    backgroundMaskLayer_->removeAllSublayers();
    foregroundMaskLayer_->removeAllSublayers();
    backgroundRings_.clear();
    foregroundRings_.clear();
    if (!styles_)
        return;
    backgroundLayer_->setContents(rendered(styles_->backgroundImage()));
    backgroundMapLayer_->setDelegate(this);
    foregroundMapLayer_->setDelegate(this);
    backgroundMapLayer_->setNeedsDisplay();
    foregroundMapLayer_->setNeedsDisplay();
    auto addRings = [this](const QVariantList& images, Layer& mask, std::vector<LayerPtr>& rings) {
        for (qsizetype i = 0; i < images.size(); ++i) {
            const ImageRef image = imageAt(images, i);
            // A null image still gets its ring, with an empty size, so that ring i keeps matching
            // duration i in startAnimation().
            LayerPtr ring = Layer::create();
            ring->setBounds(QRectF(QPointF(0, 0), image ? image->size() : QSizeF()));
            ring->setAnchorPoint(styles_->anchorPoint());
            ring->setContents(rendered(image));
            mask.addSublayer(ring);
            rings.push_back(ring);
        }
    };
    addRings(styles_->backgroundRingMaskImages(), *backgroundMaskLayer_, backgroundRings_);
    addRings(styles_->foregroundRingMaskImages(), *foregroundMaskLayer_, foregroundRings_);
    frameSizeDidChange();
}

QSizeF ABAnimatedIcon::calculateSize() const
{
    return styles_ && styles_->backgroundImage() ? styles_->backgroundImage()->size() : QSizeF();
}

void ABAnimatedIcon::setFrame(const QRectF& frame)
{
    rootLayer_->setFrame(frame);
    frameSizeDidChange();
}

void ABAnimatedIcon::frameSizeDidChange()
{
    const QSizeF size = rootLayer_->bounds().size();
    const QSizeF image = calculateSize();
    // Centres the image: in a root 300 wide, an image 200 wide starts at x 50.
    const QRectF frame((size.width() - image.width()) * 0.5, (size.height() - image.height()) * 0.5, image.width(),
                       image.height());
    for (const LayerPtr& layer : {backgroundLayer_, backgroundMapLayer_, foregroundMapLayer_})
        layer->setFrame(frame);
    // Masks and rings are placed in their parent's own coordinates, hence the bounds and not the
    // frame just set. Giving the rings of a mask one rectangle and one anchor point makes them
    // turn about the same point.
    backgroundMaskLayer_->setFrame(backgroundMapLayer_->bounds());
    foregroundMaskLayer_->setFrame(foregroundMapLayer_->bounds());
    for (const LayerPtr& ring : backgroundRings_)
        ring->setFrame(backgroundMaskLayer_->bounds());
    for (const LayerPtr& ring : foregroundRings_)
        ring->setFrame(foregroundMaskLayer_->bounds());
}

void ABAnimatedIcon::drawLayer(Layer& layer, QPainter& painter)
{
    if (!styles_)
        return;
    const ImageRef image = &layer == backgroundMapLayer_.get() ? styles_->backgroundMapImage()
                                                                : styles_->foregroundMapImage();
    if (image)
        image->draw(painter, layer.bounds());
}

void ABAnimatedIcon::startAnimation()
{
    if (!styles_)
        return;
    const QVariantList background = styles_->backgroundRingAnimationDurations();
    const QVariantList foreground = styles_->foregroundRingAnimationDurations();
    // A ring beyond the end of the duration list gets an empty QVariant, which spin() takes as
    // standing still: with three rings and two durations, the third does not turn.
    for (size_t i = 0; i < backgroundRings_.size(); ++i)
        spin(*backgroundRings_[i], qsizetype(i) < background.size() ? background[qsizetype(i)] : QVariant());
    for (size_t i = 0; i < foregroundRings_.size(); ++i)
        spin(*foregroundRings_[i], qsizetype(i) < foreground.size() ? foreground[qsizetype(i)] : QVariant());
}

void ABAnimatedIcon::stopAnimation()
{
    for (const LayerPtr& ring : backgroundRings_)
        ring->removeAnimation(kRotation);
    for (const LayerPtr& ring : foregroundRings_)
        ring->removeAnimation(kRotation);
}

// ----- ABAboutView

ABAboutView::ABAboutView(QWidget* parent)
    : IXLayerHostView(parent), infoLayer_(Layer::create()), statLayer_(Layer::create()),
      link_(std::make_unique<IXButton>()), button_(std::make_unique<IXButton>())
{
    icon_.addToSuperlayer(*rootLayer());
    for (const LayerPtr& layer : {infoLayer_, statLayer_}) {
        layer->setAnchorPoint(QPointF(0, 0));
        layer->setDelegate(this);
        rootLayer()->addSublayer(layer);
    }
    // The web site's name when one is set, else the local home page's title.
    QString home = QUrl(QString::fromStdString(AppInfo::homeURL())).host();
    if (home.isEmpty())
        home = QString::fromStdString(localizedString("AboutWindow", "About_LocalHomePage"));
    IXButtonSegment* linkSegment = link_->addSegment();
    linkSegment->setLabel(home);
    // The command finds its method by name, so renaming linkDidClick means changing this string
    // too.
    linkSegment->setCommand(std::make_shared<Command>(this, QByteArrayLiteral("linkDidClick")));
    // setButtonTitle() fills the first segment, so it has to exist from the start.
    button_->addSegment();
    button_->setHidden(true);
    for (IXButton* each : {link_.get(), button_.get()}) {
        each->addToSuperlayer(*rootLayer());
        each->connectToIxHost(this, true, true);
    }
}

ABAboutView::~ABAboutView()
{
    // The layers and segments point back at this view. Those links are cut while the view is
    // whole, before its members and then its base class are destroyed.
    infoLayer_->setDelegate(nullptr);
    statLayer_->setDelegate(nullptr);
    for (IXButton* each : {link_.get(), button_.get()}) {
        for (const auto& segment : each->segments())
            segment->setCommand(nullptr);
        each->disconnectFromIxHost();
        each->removeFromSuperlayer();
    }
}

void ABAboutView::setStyles(std::shared_ptr<ABAboutViewStyles> styles)
{
    styles_ = std::move(styles);
    if (!styles_)
        return;
    // The icon, link and button take their styles before the layout, which asks each of them for
    // its size.
    icon_.setStyles(styles_->animatedIcon());
    link_->setStyles(styles_->link());
    button_->setStyles(styles_->button());
    performLayout();
    updateButtonVisibility();
}

void ABAboutView::setVersion(const QString& version)
{
    version_ = version;
    performLayout();
}

void ABAboutView::setTotalRecoveredBytes(uint64_t bytes)
{
    totalRecoveredBytes_ = bytes;
    statLayer_->setNeedsDisplay();
    updateButtonVisibility();
}

void ABAboutView::setFirstDate(const QDate& date)
{
    firstDate_ = date;
    statLayer_->setNeedsDisplay();
}

void ABAboutView::setButtonTitle(const QString& title, QMenu* menu)
{
    IXButtonSegment* segment = button_->segments().front().get();
    segment->setLabel(title);
    segment->setMenu(menu);
    performLayout();
    updateButtonVisibility();
}

bool ABAboutView::isShareButtonVisible() const
{
    return !button_->isHidden();
}

void ABAboutView::updateButtonVisibility()
{
    button_->setHidden(totalRecoveredBytes_ == 0);
}

double ABAboutView::infoSectionHeight() const
{
    if (!styles_)
        return 0.0;
    const auto info = styles_->infoSection();
    double height = info->logoImage() ? info->logoImage()->size().height() : 0.0;
    if (!version_.isNull())
        height += textSize(info->versionText()->attributes().attributedText(filled("About_Version", version_))).height();
    return height;
}

void ABAboutView::performLayout()
{
    if (!styles_)
        return;
    const double w = rootLayer()->bounds().width(), h = rootLayer()->bounds().height();
    // y is the running bottom edge. With a top padding of 20, an icon 128 high, a logo padding of
    // 10 and an info height of 56, the info layer spans 158 to 214, and a link 20 high makes the
    // stat layer start at 234.
    double y = styles_->animatedIconTopPadding();
    const double iconHeight = icon_.calculateSize().height();
    icon_.setFrame(QRectF(0, y, w, iconHeight));
    y += iconHeight;
    infoLayer_->setFrame(QRectF(0, y + styles_->logoTopPadding(), w, infoSectionHeight()));
    infoLayer_->setNeedsDisplay();
    y = infoLayer_->frame().bottom();
    link_->sizeToFit();
    link_->setFrameOrigin(QPointF(std::round((w - link_->frameSize().width()) * 0.5), y));
    y += link_->frameSize().height();
    statLayer_->setFrame(QRectF(0, y, w, std::max(0.0, h - y)));
    statLayer_->setNeedsDisplay();
    button_->sizeToFit();
    // Measured from the bottom edge, apart from the running y: height 400, button 30 and padding
    // 20 put it at 350, over the stat layer.
    button_->setFrameOrigin(QPointF(std::round((w - button_->frameSize().width()) * 0.5),
                                    std::round(h - button_->frameSize().height() - styles_->buttonBottomPadding())));
}

void ABAboutView::linkDidClick(QObject*)
{
    window::HelpBook::open(QUrl(QString::fromStdString(AppInfo::homePageURL())));
}

QStringList ABAboutView::statLines() const
{
    // Needs both a total and a valid date; when either is missing, the two lines for no score are
    // returned.
    if (totalRecoveredBytes_ != 0 && firstDate_.isValid())
        return {filled("About_RecoveredSince", QLocale().toString(firstDate_, QStringLiteral("d MMM yyyy")))};
    return {text("About_NoScorePart1"), text("About_NoScorePart2")};
}

void ABAboutView::drawLayer(Layer& layer, QPainter& painter)
{
    if (!styles_)
        return;
    const double w = layer.bounds().width();
    if (&layer == infoLayer_.get()) {
        const auto info = styles_->infoSection();
        double logoHeight = 0.0;
        if (const ImageRef logo = info->logoImage()) {
            const QSizeF size = logo->size();
            logo->draw(painter, QRectF(std::round((w - size.width()) * 0.5), 0, size.width(), size.height()));
            logoHeight = size.height();
        }
        if (!version_.isNull()) {
            const AttributedText line = info->versionText()->attributes().attributedText(filled("About_Version", version_));
            drawTextAt(painter, QPointF((w - textSize(line).width()) * 0.5, logoHeight), line);
        }
        return;
    }
    if (&layer != statLayer_.get())
        return;
    const auto stat = styles_->statSection();
    double y = stat->recoveredSizeTopPadding();
    const SizeFormatter size = SizeFormatter::formatSize(totalRecoveredBytes_, 1000);
    const QString sizeText = QString::fromStdString(size.fullString());
    AttributedText sizeLine = stat->recoveredSizeText()->attributes().attributedText(sizeText);
    // Measured even for a zero total, whose size is not drawn, so that the lines below keep their
    // place.
    const QSizeF measured = textSize(sizeLine);
    if (totalRecoveredBytes_ != 0) {
        const int units = int(QString::fromStdString(size.unitsString()).size());
        QTextLayout::FormatRange tail;
        // Relies on the units standing at the end of the full text: for "12.5 GB", 7 characters
        // with units of 2, the coloured run starts at 5.
        tail.start = int(sizeText.size()) - units;
        tail.length = units;
        tail.format.setForeground(stat->recoveredSizeUnitsTextColor());
        sizeLine.runs << tail;
        drawTextAt(painter, QPointF((w - measured.width()) * 0.5, y), sizeLine);
    }
    y += measured.height() + stat->recoveredSizeBottomPadding();
    for (const QString& text : statLines()) {
        const AttributedText line = stat->recoveredDateText()->attributes().attributedText(text);
        const QSizeF lineSize = textSize(line);
        drawTextAt(painter, QPointF((w - lineSize.width()) * 0.5, y), line);
        y += lineSize.height();
    }
}

} // namespace qv
