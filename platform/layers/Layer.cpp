/*
 * Keeps a tree of layers with their values, contents and animations. Setters write the new value
 * into the layer at once, and for some properties of a layer already shown they add an animation
 * from the value last seen. presentation() lays the animations over the model anew on each call.
 * AnimationTicker calls processAnimationEvents for starts, ends and delegates. Parents own
 * children through shared pointers, while children point back with bare ones that have to be
 * cleared when a link is cut. Repaint requests climb to the root and its host.
 */
#include "platform/layers/Layer.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/layers/AnimationTicker.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Mirrors y within a rectangle: the top edge becomes the bottom edge.
QTransform mirrorWithin(const QRectF& r)
{
    // Maps y to 2 * r.y() + height - y: with r.y() 10 and height 20, 10 goes to 30 and 30 to 10.
    return QTransform(1, 0, 0, -1, 0, 2.0 * r.y() + r.height());
}

} // namespace

// Taking over an entry first ends what this one held, so its completions are not left waiting. The
// other's list is emptied, so that the moved completions are ended by one entry alone.
Layer::AttachedAnimation& Layer::AttachedAnimation::operator=(AttachedAnimation&& other) noexcept
{
    if (this != &other) {
        release();
        key = std::move(other.key);
        animation = std::move(other.animation);
        started = other.started;
        finished = other.finished;
        completions = std::move(other.completions);
        other.completions.clear();
    }
    return *this;
}

void Layer::AttachedAnimation::release()
{
    // The list is taken out first, so a second release() finds nothing and each animationAdded is
    // matched by one animationEnded.
    auto waiting = std::move(completions);
    completions.clear();
    for (const auto& completion : waiting)
        completion->animationEnded();
}

Layer::Layer() = default;

Layer::~Layer()
{
    for (const auto& sublayer : sublayers_)
        sublayer->superlayer_ = nullptr;
    if (mask_)
        mask_->maskOwner_ = nullptr;
}

// ---- Tree ------------------------------------------------------------------

void Layer::attach(LayerPtr layer, size_t index)
{
    if (!layer)
        return;
    // The walk up from here finds the layer if it is this one or an ancestor. Attaching it would
    // close a ring, and loops over treeParent() would never end.
    for (const Layer* l = this; l; l = l->treeParent()) {
        QV_ASSERT(l != layer.get(), "A layer cannot contain itself");
        if (l == layer.get())
            return;
    }
    if (layer->superlayer_ == this) {
        const size_t current = *indexOfSublayer(layer.get());
        // The index was meant for the list with the layer still in it. Moving A in A, B, C to
        // index 2 leaves B, C and index 1, which gives B, A, C.
        sublayers_.erase(sublayers_.begin() + long(current));
        if (index > current)
            --index;
    } else {
        // A layer has one place at a time, either as a sublayer or as a mask, so an earlier one is
        // given up.
        layer->removeFromSuperlayer();
        if (layer->maskOwner_)
            layer->maskOwner_->setMask(nullptr);
    }
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + long(index), std::move(layer));
    setNeedsRepaint();
}

void Layer::addSublayer(LayerPtr layer)
{
    attach(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(LayerPtr layer, size_t index)
{
    attach(std::move(layer), index);
}

void Layer::insertSublayerAbove(LayerPtr layer, const Layer* sibling)
{
    const auto index = indexOfSublayer(sibling);
    // A sibling that is not found means the end of the list here and its start in
    // insertSublayerBelow.
    attach(std::move(layer), index ? *index + 1 : sublayers_.size());
}

void Layer::insertSublayerBelow(LayerPtr layer, const Layer* sibling)
{
    const auto index = indexOfSublayer(sibling);
    attach(std::move(layer), index ? *index : 0);
}

void Layer::replaceSublayer(const Layer* old, LayerPtr replacement)
{
    const auto index = indexOfSublayer(old);
    if (!index || !replacement)
        return;
    if (replacement.get() == old)
        return;
    LayerPtr removed = sublayers_[*index]; // keeps it alive until we are done
    removed->removeFromSuperlayer();
    const auto stillThere = indexOfSublayer(replacement.get());
    attach(std::move(replacement), stillThere && *stillThere < *index ? *index - 1 : *index);
}

void Layer::removeFromSuperlayer()
{
    Layer* parent = superlayer_;
    if (!parent)
        return;
    const LayerPtr self = shared_from_this(); // the superlayer may hold the last reference
    auto& siblings = parent->sublayers_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    superlayer_ = nullptr;
    // Asked of the parent, since this layer no longer leads up to the host.
    parent->setNeedsRepaint();
}

void Layer::removeAllSublayers()
{
    auto removed = std::move(sublayers_);
    sublayers_.clear();
    for (const auto& layer : removed)
        layer->superlayer_ = nullptr;
    setNeedsRepaint();
}

std::optional<size_t> Layer::indexOfSublayer(const Layer* layer) const
{
    if (!layer)
        return std::nullopt;
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == layer)
            return i;
    return std::nullopt;
}

Layer* Layer::rootLayer()
{
    Layer* layer = this;
    while (Layer* parent = layer->treeParent())
        layer = parent;
    return layer;
}

// ---- Implicit animation ----------------------------------------------------

void Layer::changeAnimatable(AnimatedProperty property, const char* key, const std::function<void()>& assign)
{
    // Only layers in a tree that were already on screen animate by themselves:
    // a new layer being set up, and the root a host shows, take their values at once.
    if (!superlayer_ || !presented_ || Transaction::disableActions()) {
        assign();
        setNeedsRepaint();
        return;
    }
    // Read before the change and from the presentation, so that a change during a running
    // animation starts where the layer is seen: with opacity at 0.5 on its way to 0, setting it to
    // 1 animates from 0.5. addAnimation drops the older animation only afterwards.
    const AnimationValue from = readProperty(presentation(), property);
    assign();
    addImplicitAnimation(key, property, from);
    setNeedsRepaint();
}

void Layer::addImplicitAnimation(const char* key, AnimatedProperty, const AnimationValue& from,
                                 std::optional<AnimationValue> to)
{
    // The key serves as both key path and name, so a new change of the same property replaces its
    // running animation.
    BasicAnimation animation{QString::fromLatin1(key)};
    animation.setFromValue(from);
    animation.setToValue(std::move(to));
    animation.setDuration(Transaction::animationDuration());
    animation.setTimingFunction(Transaction::animationTimingFunction());
    addAnimation(animation, QString::fromLatin1(key));
}

// ---- Geometry --------------------------------------------------------------

void Layer::setPosition(const QPointF& position)
{
    if (model_.position == position)
        return;
    changeAnimatable(AnimatedProperty::Position, "position", [&] { model_.position = position; });
}

void Layer::setBounds(const QRectF& bounds)
{
    if (model_.bounds == bounds)
        return;
    const QSizeF oldSize = model_.bounds.size();
    changeAnimatable(AnimatedProperty::Bounds, "bounds", [&] { model_.bounds = bounds; });
    // A moved origin alone changes no layout. Sublayers are laid out from the model, thus for the
    // final size, even while the bounds still animate.
    if (oldSize != bounds.size()) {
        if (needsDisplayOnBoundsChange_)
            setNeedsDisplay();
        resizeSublayers(oldSize);
    }
}

void Layer::setAnchorPoint(const QPointF& anchor)
{
    if (model_.anchorPoint == anchor)
        return;
    model_.anchorPoint = anchor;
    setNeedsRepaint();
}

void Layer::setFrame(const QRectF& frame)
{
    QRectF bounds = model_.bounds;
    bounds.setSize(frame.size());
    setBounds(bounds);
    // The position is where the anchor lies in the superlayer: frame (10, 20, 100, 50) with anchor
    // (0.5, 0.5) gives (60, 45). The origin of the bounds is kept.
    setPosition({frame.x() + model_.anchorPoint.x() * frame.width(),
                 frame.y() + model_.anchorPoint.y() * frame.height()});
}

void Layer::setTransform(const QTransform& transform)
{
    if (model_.transform == transform)
        return;
    model_.transform = transform;
    setNeedsRepaint();
}

void Layer::setGeometryFlipped(bool flipped)
{
    geometryFlipped_ = flipped;
    setNeedsRepaint();
}

bool Layer::contentsAreFlipped() const
{
    // Two mirrorings cancel, so what counts is whether the number of flipped layers up to the root
    // is odd: none gives true, one false, two true.
    bool mirrored = false;
    for (const Layer* l = this; l; l = l->treeParent())
        mirrored ^= l->geometryFlipped_;
    return !mirrored;
}

void Layer::resizeSublayers(const QSizeF& oldSize)
{
    const QSizeF newSize = model_.bounds.size();
    const auto sublayers = sublayers_; // resizing may call out
    for (const auto& sublayer : sublayers)
        if (sublayer->autoresizingMask_ != LayerNotSizable)
            sublayer->resizeWithOldSuperlayerSize(oldSize, newSize);
}

void Layer::resizeWithOldSuperlayerSize(const QSizeF& oldSize, const QSizeF& newSize)
{
    // The change of the superlayer's size is shared among the flexible parts
    // of each axis in proportion to their sizes (evenly when they are all 0).
    const auto share = [](double delta, double (&parts)[3], const bool (&flexible)[3], double (&out)[3]) {
        // Sizes below zero count as nothing. Take margins of 20 and 60 around a width of 20, with
        // the width and the far margin flexible: growth by 100 is shared 20 to 60, so the width
        // gets 25 and the margin 75.
        double total = 0.0;
        int count = 0;
        for (int i = 0; i < 3; ++i)
            if (flexible[i]) {
                total += std::max(0.0, parts[i]);
                ++count;
            }
        for (int i = 0; i < 3; ++i) {
            out[i] = 0.0;
            if (!flexible[i])
                continue;
            out[i] = total > 0.0 ? delta * std::max(0.0, parts[i]) / total : delta / count;
        }
    };
    const QRectF superBounds = superlayer_ ? superlayer_->model_.bounds : QRectF();
    QRectF f = frame();
    const uint32_t m = autoresizingMask_;
    {
        // Near margin, size and far margin. The superlayer's bounds already have the new size, so
        // the far margin is measured against oldSize.
        double parts[3] = {f.x() - superBounds.x(), f.width(), oldSize.width() - (f.right() - superBounds.x())};
        const bool flexible[3] = {bool(m & LayerMinXMargin), bool(m & LayerWidthSizable), bool(m & LayerMaxXMargin)};
        double out[3];
        share(newSize.width() - oldSize.width(), parts, flexible, out);
        f.translate(out[0], 0.0);
        f.setWidth(std::max(0.0, f.width() + out[1]));
    }
    {
        double parts[3] = {f.y() - superBounds.y(), f.height(), oldSize.height() - (f.bottom() - superBounds.y())};
        const bool flexible[3] = {bool(m & LayerMinYMargin), bool(m & LayerHeightSizable), bool(m & LayerMaxYMargin)};
        double out[3];
        share(newSize.height() - oldSize.height(), parts, flexible, out);
        f.translate(0.0, out[0]);
        f.setHeight(std::max(0.0, f.height() + out[1]));
    }
    // setFrame goes through setBounds, so a changed size is passed on to this layer's own
    // sublayers.
    setFrame(f);
}

// ---- Appearance ------------------------------------------------------------

void Layer::setOpacity(double opacity)
{
    if (model_.opacity == opacity)
        return;
    changeAnimatable(AnimatedProperty::Opacity, "opacity", [&] { model_.opacity = opacity; });
}

void Layer::setHidden(bool hidden)
{
    if (model_.hidden == hidden)
        return;
    // The same test as in changeAnimatable, but the end value is given outright below, since the
    // flag is animated as a number: 1 for visible, 0 for hidden.
    if (!superlayer_ || !presented_ || Transaction::disableActions()) {
        model_.hidden = hidden;
        setNeedsRepaint();
        return;
    }
    const AnimationValue from = readProperty(presentation(), AnimatedProperty::Visibility);
    model_.hidden = hidden;
    addImplicitAnimation("hidden", AnimatedProperty::Visibility, from, AnimationValue(hidden ? 0.0 : 1.0));
    setNeedsRepaint();
}

void Layer::setBackgroundColor(const QColor& color)
{
    if (model_.backgroundColor == color)
        return;
    changeAnimatable(AnimatedProperty::BackgroundColor, "backgroundColor", [&] { model_.backgroundColor = color; });
}

void Layer::setBorderWidth(double width)
{
    if (model_.borderWidth == width)
        return;
    model_.borderWidth = width;
    setNeedsRepaint();
}

void Layer::setBorderColor(const QColor& color)
{
    if (model_.borderColor == color)
        return;
    model_.borderColor = color;
    setNeedsRepaint();
}

void Layer::setCornerRadius(double radius)
{
    if (model_.cornerRadius == radius)
        return;
    model_.cornerRadius = radius;
    setNeedsRepaint();
}

void Layer::setMasksToBounds(bool masks)
{
    masksToBounds_ = masks;
    setNeedsRepaint();
}

void Layer::setMask(LayerPtr mask)
{
    if (mask_ == mask)
        return;
    if (mask_)
        mask_->maskOwner_ = nullptr;
    // The earlier owner's setMask(nullptr) clears maskOwner_, so the new owner is set after it.
    // The parameter keeps the mask alive while the old links are cut.
    if (mask) {
        mask->removeFromSuperlayer();
        if (mask->maskOwner_)
            mask->maskOwner_->setMask(nullptr);
        mask->maskOwner_ = this;
    }
    mask_ = std::move(mask);
    setNeedsRepaint();
}

void Layer::setBackgroundBlurRadius(double radius)
{
    backgroundBlurRadius_ = std::max(0.0, radius);
    setNeedsRepaint();
}

// ---- Contents --------------------------------------------------------------

void Layer::setContents(const QImage& image)
{
    contents_ = image;
    contentsFromDrawing_ = false;
    setNeedsRepaint();
}

void Layer::setContentsScale(double scale)
{
    // Zero and negative scales are ignored. A valid one leaves the present contents alone and
    // counts from the next display().
    if (scale > 0.0)
        contentsScale_ = scale;
}

void Layer::setNeedsDisplay()
{
    needsDisplay_ = true;
    setNeedsRepaint();
}

void Layer::displayIfNeeded()
{
    if (needsDisplay_)
        display();
}

void Layer::display()
{
    // Cleared before drawing, so that a setNeedsDisplay made while drawing stays for the next
    // round.
    needsDisplay_ = false;
    const QRectF b = model_.bounds;
    if (!drawsContent() || b.width() <= 0.0 || b.height() <= 0.0) {
        contents_ = QImage();
        contentsFromDrawing_ = true;
        setNeedsRepaint();
        return;
    }
    // Rounds up so that a partly covered pixel is kept, less a small margin against rounding
    // noise: 100 * 1.1 comes out just above 110 and would otherwise give 111 pixels.
    const QSize pixels(int(std::ceil(b.width() * contentsScale_ - 1e-6)), int(std::ceil(b.height() * contentsScale_ - 1e-6)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(contentsScale_);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        if (contentsAreFlipped()) {
            painter.translate(-b.x(), -b.y());
        } else {
            // A y-up space: the delegate draws as into any unflipped context.
            painter.translate(-b.x(), b.y() + b.height());
            // A point y lands at b.y() + height - y, so the smallest y of the bounds is drawn at
            // the bottom of the image.
            painter.scale(1.0, -1.0);
        }
        drawInContext(painter);
    }
    contents_ = std::move(image);
    contentsFromDrawing_ = true;
    setNeedsRepaint();
}

void Layer::drawInContext(QPainter& painter)
{
    if (LayerDelegate* delegate = delegate_.get())
        delegate->drawLayer(*this, painter);
}

void Layer::displayTreeIfNeeded()
{
    displayIfNeeded();
    if (mask_)
        mask_->displayTreeIfNeeded();
    for (const auto& sublayer : sublayers_)
        sublayer->displayTreeIfNeeded();
}

void Layer::renderContent(QPainter&, const LayerValues&, double) const {}

// ---- Animations ------------------------------------------------------------

void Layer::addAnimation(const Animation& animation, const QString& key)
{
    std::unique_ptr<Animation> copy = animation.clone();
    auto* property = dynamic_cast<PropertyAnimation*>(copy.get());
    if (!property || property->property() == AnimatedProperty::Invalid) {
        QV_LOG("Animation of unknown key path ignored: %s",
               property ? property->keyPath().toUtf8().constData() : "(none)");
        return;
    }
    std::shared_ptr<PropertyAnimation> attached(static_cast<PropertyAnimation*>(copy.release()));
    if (attached->duration() <= 0.0)
        attached->setDuration(Transaction::animationDuration());
    // A begin time of 0 stands for now, put in this layer's own time, which may run at another
    // speed than the media clock.
    if (attached->beginTime() == 0.0)
        attached->setBeginTime(localTime(MediaClock::now()));
    // Done before removeAnimation below, since the visible value still includes the animation of
    // the same name.
    attached->resolve(readProperty(presentation(), attached->property()));

    // Unnamed animations get a counted name each, so they run side by side.
    const QString name = key.isEmpty() ? QStringLiteral("qv.animation.%1").arg(++nextAnimationKey_) : key;
    removeAnimation(name);

    AttachedAnimation entry;
    entry.key = name;
    entry.animation = std::move(attached);
    // Each open completion counts this animation once; release() takes the count back when it ends
    // or is removed.
    entry.completions = Transaction::openCompletions();
    for (const auto& completion : entry.completions)
        completion->animationAdded();
    animations_.push_back(std::move(entry));

    // The ticker needs a shared owner, so a layer not held by a shared_ptr is not watched.
    if (auto self = weak_from_this().lock())
        AnimationTicker::shared().watchLayer(self);
    setNeedsRepaint();
}

void Layer::removeAnimation(const QString& key)
{
    const auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& a) { return a.key == key; });
    if (it == animations_.end())
        return;
    const auto animation = it->animation;
    const bool wasFinished = it->finished;
    it->release();
    animations_.erase(it);
    setNeedsRepaint();
    // A finished animation that was kept on the layer has already reported its stop.
    if (!wasFinished)
        if (AnimationDelegate* delegate = animation->delegate())
            delegate->animationDidStop(*animation, false);
}

void Layer::removeAllAnimations()
{
    // Delegates are called with the list already empty, so what they add stays.
    auto removed = std::move(animations_);
    animations_.clear();
    for (auto& entry : removed)
        entry.release();
    setNeedsRepaint();
    for (const auto& entry : removed)
        if (!entry.finished)
            if (AnimationDelegate* delegate = entry.animation->delegate())
                delegate->animationDidStop(*entry.animation, false);
}

const Animation* Layer::animation(const QString& key) const
{
    for (const auto& entry : animations_)
        if (entry.key == key)
            return entry.animation.get();
    return nullptr;
}

QStringList Layer::animationKeys() const
{
    QStringList keys;
    for (const auto& entry : animations_)
        keys.append(entry.key);
    return keys;
}

bool Layer::processAnimationEvents(double mediaTime)
{
    const double t = localTime(mediaTime);
    // Collected first and reported after the loop: a delegate may add or remove animations, which
    // would break the iterator. The shared pointers keep erased ones alive until then.
    std::vector<std::shared_ptr<PropertyAnimation>> started, finished;
    bool live = false;
    for (auto it = animations_.begin(); it != animations_.end();) {
        AttachedAnimation& entry = *it;
        // An animation whose begin lies ahead has a negative local time: it is not started, but
        // counts as live so that frames go on.
        if (!entry.started && entry.animation->localTime(t) >= 0.0) {
            entry.started = true;
            started.push_back(entry.animation);
        }
        if (!entry.finished && entry.animation->hasEnded(t)) {
            entry.finished = true;
            entry.release();
            finished.push_back(entry.animation);
            // One kept after its end still takes part in presentation() but no longer asks for
            // frames.
            if (entry.animation->isRemovedOnCompletion()) {
                it = animations_.erase(it);
                continue;
            }
        }
        live = live || !entry.finished;
        ++it;
    }
    for (const auto& animation : started)
        if (AnimationDelegate* delegate = animation->delegate())
            delegate->animationDidStart(*animation);
    for (const auto& animation : finished)
        if (AnimationDelegate* delegate = animation->delegate())
            delegate->animationDidStop(*animation, true);
    return live;
}

// ---- Values ----------------------------------------------------------------

LayerValues Layer::presentation() const
{
    if (animations_.empty())
        return model_;
    LayerValues values = model_;
    const double t = localTime(MediaClock::now());
    for (const auto& entry : animations_) {
        const PropertyAnimation& animation = *entry.animation;
        if (const auto fraction = animation.fractionAt(animation.localTime(t)))
            animation.apply(*fraction, values, model_);
    }
    return values;
}

// ---- Time ------------------------------------------------------------------

double Layer::localTime(double mediaTime) const
{
    const Layer* parent = treeParent();
    // Time comes down from the root. With begin 2, speed 2 and offset 0.5, parent time 5 becomes
    // (5 - 2) * 2 + 0.5 = 6.5.
    const double parentTime = parent ? parent->localTime(mediaTime) : mediaTime;
    return (parentTime - beginTime_) * speed_ + timeOffset_;
}

double Layer::mediaTime(double local) const
{
    // Undoes localTime on the way up: (6.5 - 0.5) / 2 + 2 = 5. At speed 0 local time stands still
    // and has no inverse, so the begin time is used.
    const double parentTime = speed_ != 0.0 ? (local - timeOffset_) / speed_ + beginTime_ : beginTime_;
    const Layer* parent = treeParent();
    return parent ? parent->mediaTime(parentTime) : parentTime;
}

double Layer::convertTime(double time, const Layer* from) const
{
    return localTime(from ? from->mediaTime(time) : time);
}

// ---- Coordinates -----------------------------------------------------------

QTransform Layer::transformToSuperlayer(ValueSource source) const
{
    const LayerValues v = values(source);
    const QTransform m = v.toSuperlayer();
    // QTransform products apply the left side first: the mirror works within the layer's own
    // bounds, then the result goes to the superlayer.
    return geometryFlipped_ ? mirrorWithin(v.bounds) * m : m;
}

QTransform Layer::transformToRoot(ValueSource source) const
{
    // The loop stops below the root, whose own transform is left out: root coordinates are those
    // inside the root layer.
    QTransform m;
    for (const Layer* l = this; l->treeParent(); l = l->treeParent())
        m = m * l->transformToSuperlayer(source);
    return m;
}

QPointF Layer::convertPointTo(const QPointF& point, const Layer* to, ValueSource source) const
{
    const QPointF inRoot = transformToRoot(source).map(point);
    return to ? to->transformToRoot(source).inverted().map(inRoot) : inRoot;
}

QPointF Layer::convertPointFrom(const QPointF& point, const Layer* from, ValueSource source) const
{
    const QPointF inRoot = from ? from->transformToRoot(source).map(point) : point;
    return transformToRoot(source).inverted().map(inRoot);
}

QRectF Layer::convertRectTo(const QRectF& rect, const Layer* to, ValueSource source) const
{
    // One combined mapping instead of two mapRect calls: each call returns an upright bounding
    // box, which could grow twice under rotation.
    QTransform m = transformToRoot(source);
    if (to)
        m = m * to->transformToRoot(source).inverted();
    return m.mapRect(rect);
}

QRectF Layer::convertRectFrom(const QRectF& rect, const Layer* from, ValueSource source) const
{
    QTransform m = from ? from->transformToRoot(source) : QTransform();
    m = m * transformToRoot(source).inverted();
    return m.mapRect(rect);
}

Layer* Layer::hitTest(const QPointF& pointInSuperlayer, ValueSource source)
{
    const LayerValues v = values(source);
    if (v.hidden)
        return nullptr;
    QTransform m = v.toSuperlayer();
    if (geometryFlipped_)
        m = mirrorWithin(v.bounds) * m;
    // A layer scaled to nothing has no inverse mapping and cannot be hit.
    bool invertible = false;
    const QPointF local = m.inverted(&invertible).map(pointInSuperlayer);
    if (!invertible)
        return nullptr;
    // Without masking, sublayers that reach outside the bounds can still be hit.
    if (masksToBounds_ && !v.bounds.contains(local))
        return nullptr;
    // From the end of the list, as the last sublayer lies in front.
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(local, source))
            return hit;
    return containsPoint(local, source) ? this : nullptr;
}

bool Layer::containsPoint(const QPointF& point, ValueSource source) const
{
    return values(source).bounds.contains(point);
}

void Layer::setNeedsRepaint()
{
    Layer* root = this;
    while (Layer* parent = root->treeParent())
        root = parent;
    if (root->treeHost_)
        root->treeHost_->layerTreeNeedsRepaint();
}

} // namespace qv
