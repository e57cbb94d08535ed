#pragma once
// Explicit layer animations by key path. A layer copies an animation when it
// is added (so one animation object may be added to several layers), resolves
// its begin time and missing end values at that moment, and applies it to its
// presentation values while it runs.
//
// Timing follows the usual media-timing model: an animation's local time is
// (layer time - beginTime) x speed + timeOffset; one cycle lasts `duration`
// (twice that with autoreverse); `repeatCount` cycles (infinity for ever) make
// the active duration; before and after it the fill mode decides whether the
// animation still holds its value.

#include "platform/core/Weak.h"
#include "platform/layers/LayerValues.h"

#include <QString>
#include <QVariant>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class Animation;

// Cubic timing curves, as the usual named control points.
enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };
double applyTimingFunction(TimingFunction function, double fraction);

enum class FillMode { Removed, Forwards, Backwards, Both };

constexpr double RepeatForever = std::numeric_limits<double>::infinity();

// Told when an attached animation starts and stops. `finished` is true when it
// ran its whole active duration, false when it was removed before.
class AnimationDelegate : public Trackable {
public:
    virtual void animationDidStart(const Animation&) {}
    virtual void animationDidStop(const Animation& animation, bool finished) = 0;

protected:
    ~AnimationDelegate() = default;
};

class Animation {
public:
    virtual ~Animation() = default;
    virtual std::unique_ptr<Animation> clone() const = 0;

    // 0 (the default) means "when added".
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    // 0 or less means the transaction's animation duration at the time it is added.
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    double speed() const { return speed_; }
    void setSpeed(double s) { speed_ = s; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    double repeatCount() const { return repeatCount_; }
    void setRepeatCount(double count) { repeatCount_ = count; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool on) { autoreverses_ = on; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode) { fillMode_ = mode; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool on) { removedOnCompletion_ = on; }
    TimingFunction timingFunction() const { return timingFunction_; }
    void setTimingFunction(TimingFunction f) { timingFunction_ = f; }

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // Values the owner hangs on the animation, read back in its callbacks.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

    AnimationDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(AnimationDelegate* delegate) { delegate_ = delegate; }

    // One cycle (the duration, doubled with autoreverse) times the repeats.
    double activeDuration() const;
    // The fraction of one pass (0..1, timing curve applied) at an animation
    // local time, or nothing where the animation has no effect.
    std::optional<double> fractionAt(double localTime) const;
    // The animation's own time at the given layer time.
    double localTime(double layerTime) const { return (layerTime - beginTime_) * speed_ + timeOffset_; }
    bool hasEnded(double layerTime) const;

protected:
    Animation() = default;
    Animation(const Animation&) = default;

private:
    double beginTime_ = 0.0;
    double duration_ = 0.0;
    double speed_ = 1.0;
    double timeOffset_ = 0.0;
    double repeatCount_ = 0.0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    TimingFunction timingFunction_ = TimingFunction::Linear; // explicit animations run linearly unless told
    QString name_;
    std::map<QString, QVariant> values_;
    WeakPtr<AnimationDelegate> delegate_;
};

class PropertyAnimation : public Animation {
public:
    const QString& keyPath() const { return keyPath_; }
    AnimatedProperty property() const { return property_; }

    // Called when added: fills in what was left to the layer's values.
    virtual void resolve(const AnimationValue& presentationValue) = 0;
    // Writes the value at the animation's fraction into `values`; `model` gives
    // the layer's model value where an end value was left open.
    virtual void apply(double fraction, LayerValues& values, const LayerValues& model) const = 0;

protected:
    explicit PropertyAnimation(const QString& keyPath);
    PropertyAnimation(const PropertyAnimation&) = default;

private:
    QString keyPath_;
    AnimatedProperty property_;
};

// From one value to another. Either end may be left open: an open start is the
// value on screen when the animation is added, an open end the model value.
class BasicAnimation : public PropertyAnimation {
public:
    explicit BasicAnimation(const QString& keyPath) : PropertyAnimation(keyPath) {}
    static std::unique_ptr<BasicAnimation> make(const QString& keyPath, std::optional<AnimationValue> from,
                                                std::optional<AnimationValue> to, double duration);

    const std::optional<AnimationValue>& fromValue() const { return from_; }
    void setFromValue(std::optional<AnimationValue> v) { from_ = std::move(v); }
    const std::optional<AnimationValue>& toValue() const { return to_; }
    void setToValue(std::optional<AnimationValue> v) { to_ = std::move(v); }
    const std::optional<AnimationValue>& byValue() const { return by_; }
    void setByValue(std::optional<AnimationValue> v) { by_ = std::move(v); }

    std::unique_ptr<Animation> clone() const override { return std::make_unique<BasicAnimation>(*this); }
    void resolve(const AnimationValue& presentationValue) override;
    void apply(double fraction, LayerValues& values, const LayerValues& model) const override;

private:
    std::optional<AnimationValue> from_, to_, by_;
};

// Through a list of values at key times (fractions of the duration, rising from
// 0 to 1; evenly spaced when not given), straight lines between them, each
// segment optionally with its own timing curve.
class KeyframeAnimation : public PropertyAnimation {
public:
    explicit KeyframeAnimation(const QString& keyPath) : PropertyAnimation(keyPath) {}

    const std::vector<AnimationValue>& values() const { return values_; }
    void setValues(std::vector<AnimationValue> values) { values_ = std::move(values); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> times) { keyTimes_ = std::move(times); }
    void setTimingFunctions(std::vector<TimingFunction> functions) { timingFunctions_ = std::move(functions); }

    std::unique_ptr<Animation> clone() const override { return std::make_unique<KeyframeAnimation>(*this); }
    void resolve(const AnimationValue&) override {}
    void apply(double fraction, LayerValues& values, const LayerValues& model) const override;

private:
    std::vector<AnimationValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingFunction> timingFunctions_;
};

} // namespace qv
