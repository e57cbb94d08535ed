#pragma once
// A node of a layer tree: geometry, appearance, drawn or image contents,
// sublayers and animations. Layers are shared (LayerPtr); a superlayer owns its
// sublayers and a layer its mask; the way up is a plain back pointer.
//
// Coordinates run y-down, as in Qt. A layer's position is where its anchor
// point (a fraction of its bounds, (0.5, 0.5) by default) sits in the
// superlayer; its transform turns about that point. `geometryFlipped` mirrors a
// layer's own coordinate space vertically (y then grows upwards within its
// bounds), and `contentsAreFlipped()` answers whether a layer's space is y-down
// on screen, so drawing code written for either orientation can adapt.
//
// Drawn contents are cached: a layer with a delegate draws once into an image
// of its bounds at its contents scale when it is displayed (setNeedsDisplay,
// then displayIfNeeded, or the next render), and that image is stretched to the
// bounds until the next display. Main thread only.

#include "platform/core/Weak.h"
#include "platform/layers/Animation.h"
#include "platform/layers/LayerValues.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace qv {

class Layer;
class TransactionCompletion;
using LayerPtr = std::shared_ptr<Layer>;

// Draws a layer's contents. Held weakly by the layer.
class LayerDelegate : public Trackable {
public:
    // The painter is in the layer's coordinates: its bounds are the drawing
    // area, at the layer's contents scale.
    virtual void drawLayer(Layer& layer, QPainter& painter) = 0;

protected:
    ~LayerDelegate() = default;
};

// What shows a layer tree (a widget). A root layer tells it when to repaint.
class LayerTreeHost {
public:
    virtual void layerTreeNeedsRepaint() = 0;

protected:
    ~LayerTreeHost() = default;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static LayerPtr create() { return std::make_shared<Layer>(); }

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    // ---- Tree -------------------------------------------------------------
    Layer* superlayer() const { return superlayer_; }
    const std::vector<LayerPtr>& sublayers() const { return sublayers_; }
    // Each adds the layer after removing it from where it was.
    void addSublayer(LayerPtr layer);
    void insertSublayer(LayerPtr layer, size_t index);
    // With no sibling (or one that is not a sublayer): on top, or at the bottom.
    void insertSublayerAbove(LayerPtr layer, const Layer* sibling);
    void insertSublayerBelow(LayerPtr layer, const Layer* sibling);
    // Nothing when `old` is not a sublayer.
    void replaceSublayer(const Layer* old, LayerPtr replacement);
    void removeFromSuperlayer();
    void removeAllSublayers();
    std::optional<size_t> indexOfSublayer(const Layer* layer) const;
    // The layer a tree hangs from (the mask's owner counts as a parent).
    Layer* rootLayer();
    bool isInTree() const { return superlayer_ != nullptr; }
    // Whether the layer was ever drawn by a renderer. Only such layers animate
    // implicitly: setting up a new layer never animates.
    bool hasBeenPresented() const { return presented_; }
    void markPresented() const { presented_ = true; }

    // ---- Geometry ---------------------------------------------------------
    QPointF position() const { return model_.position; }
    void setPosition(const QPointF& position);
    QRectF bounds() const { return model_.bounds; }
    void setBounds(const QRectF& bounds);
    QPointF anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(const QPointF& anchor);
    // The bounds as they lie in the superlayer (the bounding box under a transform).
    QRectF frame() const { return model_.frame(); }
    void setFrame(const QRectF& frame);
    const QTransform& transform() const { return model_.transform; }
    void setTransform(const QTransform& transform);
    bool isGeometryFlipped() const { return geometryFlipped_; }
    void setGeometryFlipped(bool flipped);
    bool contentsAreFlipped() const;
    uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }

    // ---- Appearance -------------------------------------------------------
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return model_.hidden; }
    // With actions on, hiding fades out and showing fades in.
    void setHidden(bool hidden);
    const QColor& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const QColor& color);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width);
    const QColor& borderColor() const { return model_.borderColor; }
    void setBorderColor(const QColor& color);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // The mask's alpha (in this layer's coordinates) masks the layer and its sublayers.
    const LayerPtr& mask() const { return mask_; }
    void setMask(LayerPtr mask);
    // Blurs what lies behind the layer, within its bounds (0: off).
    double backgroundBlurRadius() const { return backgroundBlurRadius_; }
    void setBackgroundBlurRadius(double radius);

    // ---- Contents ---------------------------------------------------------
    // An image shown stretched to the bounds, or the last drawing.
    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    LayerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool on) { needsDisplayOnBoundsChange_ = on; }
    // Whether display() draws anything: a delegate, or a subclass drawing by itself.
    virtual bool drawsContent() const { return delegate_.get() != nullptr; }
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    // Draws the contents now: a layer that draws nothing ends with no contents.
    void display();
    // Displays every layer of the subtree (and masks) that needs it.
    void displayTreeIfNeeded();

    // ---- Animations -------------------------------------------------------
    // Adds a copy; an empty key gets a unique one. An animation under the same
    // key is removed first (its delegate hears finished = false).
    void addAnimation(const Animation& animation, const QString& key = {});
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    const Animation* animation(const QString& key) const;
    QStringList animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    // ---- Values -----------------------------------------------------------
    const LayerValues& modelValues() const { return model_; }
    // What is on screen now: the model values with running animations applied.
    LayerValues presentation() const;
    LayerValues values(ValueSource source) const
    {
        return source == ValueSource::Model ? model_ : presentation();
    }

    // ---- Time -------------------------------------------------------------
    // A layer's local time is (parent time - beginTime) x speed + timeOffset.
    double speed() const { return speed_; }
    void setSpeed(double speed) { speed_ = speed; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double offset) { timeOffset_ = offset; }
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    double localTime(double mediaTime) const;
    // The media time at which this layer's clock shows `localTime`.
    double mediaTime(double localTime) const;
    // Converts a time of `from` (the media clock when null) into this layer's time.
    double convertTime(double time, const Layer* from) const;

    // ---- Coordinates and hit testing --------------------------------------
    // Maps this layer's coordinates into its superlayer's.
    QTransform transformToSuperlayer(ValueSource source = ValueSource::Model) const;
    // Maps into the coordinates of the top of this layer's tree.
    QTransform transformToRoot(ValueSource source = ValueSource::Model) const;
    // `to`/`from` null means the top of the tree. Layers of different trees
    // are taken to share their roots' coordinates.
    QPointF convertPointTo(const QPointF& point, const Layer* to, ValueSource source = ValueSource::Model) const;
    QPointF convertPointFrom(const QPointF& point, const Layer* from, ValueSource source = ValueSource::Model) const;
    QRectF convertRectTo(const QRectF& rect, const Layer* to, ValueSource source = ValueSource::Model) const;
    QRectF convertRectFrom(const QRectF& rect, const Layer* from, ValueSource source = ValueSource::Model) const;
    // The front-most visible layer of the subtree under a point given in the
    // superlayer's coordinates, or null.
    Layer* hitTest(const QPointF& pointInSuperlayer, ValueSource source = ValueSource::Model);
    virtual bool containsPoint(const QPointF& point, ValueSource source = ValueSource::Model) const;

    // ---- Hosting and rendering (the kit's own use) --------------------------
    void setTreeHost(LayerTreeHost* host) { treeHost_ = host; }
    LayerTreeHost* treeHost() const { return treeHost_; }
    // Asks the host of this tree to repaint.
    void setNeedsRepaint();
    // Draws what the layer itself shows above its contents image (a shape).
    virtual void renderContent(QPainter& painter, const LayerValues& values, double opacity) const;
    // The area renderContent may cover, in the layer's coordinates.
    virtual QRectF contentExtent(const LayerValues& values) const { return values.bounds; }
    // Reports animation starts and stops; true while an animation still runs.
    bool processAnimationEvents(double mediaTime);

protected:
    // Draws the contents into a new image; by default through the delegate.
    virtual void drawInContext(QPainter& painter);
    // Sets a property, animating it implicitly when actions are on.
    void changeAnimatable(AnimatedProperty property, const char* key, const std::function<void()>& assign);
    LayerValues& mutableModel() { return model_; }

private:
    friend class AnimationTicker;
    struct AttachedAnimation {
        QString key;
        std::shared_ptr<PropertyAnimation> animation;
        bool started = false;
        bool finished = false;
        // The transactions whose completion waits for this animation.
        std::vector<std::shared_ptr<TransactionCompletion>> completions;

        AttachedAnimation() = default;
        AttachedAnimation(AttachedAnimation&&) = default;
        AttachedAnimation& operator=(AttachedAnimation&& other) noexcept;
        ~AttachedAnimation() { release(); }
        // Lets the waiting transactions go on.
        void release();
    };

    void attach(LayerPtr layer, size_t index);
    void detachFromParent();
    Layer* treeParent() const { return superlayer_ ? superlayer_ : maskOwner_; }
    void addImplicitAnimation(const char* key, AnimatedProperty property, const AnimationValue& from,
                              std::optional<AnimationValue> to = std::nullopt);
    void resizeSublayers(const QSizeF& oldSize);
    void resizeWithOldSuperlayerSize(const QSizeF& oldSize, const QSizeF& newSize);

    QString name_;
    Layer* superlayer_ = nullptr;
    Layer* maskOwner_ = nullptr;
    std::vector<LayerPtr> sublayers_;
    LayerPtr mask_;
    LayerValues model_;
    bool geometryFlipped_ = false;
    bool masksToBounds_ = false;
    bool needsDisplay_ = false;
    bool needsDisplayOnBoundsChange_ = false;
    bool contentsFromDrawing_ = false;
    bool watchedByTicker_ = false;
    mutable bool presented_ = false;
    uint32_t autoresizingMask_ = LayerNotSizable;
    double contentsScale_ = 1.0;
    double backgroundBlurRadius_ = 0.0;
    double speed_ = 1.0, timeOffset_ = 0.0, beginTime_ = 0.0;
    QImage contents_;
    WeakPtr<LayerDelegate> delegate_;
    LayerTreeHost* treeHost_ = nullptr;
    std::vector<AttachedAnimation> animations_;
    unsigned nextAnimationKey_ = 0;
};

} // namespace qv
