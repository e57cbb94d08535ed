/*
 * Works out how far an animation has run at a given local time and writes the matching property
 * value. fractionAt folds the time into one cycle, mirrors the way back and bends the result by
 * the timing curve; the apply methods turn a fraction into an interpolated value. A basic
 * animation needs resolve before apply, since apply ignores a by value and takes an open start as
 * equal to the end.
 */
#include "platform/layers/Animation.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The y of a cubic Bezier timing curve from (0, 0) to (1, 1) at a given x.
double cubicBezierAt(double x1, double y1, double x2, double y2, double x)
{
    // The end points are fixed at 0 and 1, so only the two inner control values appear. The same
    // polynomial serves x and y.
    const auto curve = [](double a1, double a2, double s) {
        const double u = 1.0 - s;
        return 3.0 * u * u * s * a1 + 3.0 * u * s * s * a2 + s * s * s;
    };
    const auto slope = [](double a1, double a2, double s) {
        const double u = 1.0 - s;
        return 3.0 * u * u * a1 + 6.0 * u * s * (a2 - a1) + 3.0 * s * s * (1.0 - a2);
    };
    double s = x;
    for (int i = 0; i < 8; ++i) { // Newton steps, then bisection if they stall
        const double error = curve(x1, x2, s) - x;
        if (std::abs(error) < 1e-7)
            return curve(y1, y2, s);
        const double d = slope(x1, x2, s);
        if (std::abs(d) < 1e-6)
            break;
        s -= error / d;
    }
    // Bisection needs x to rise with s, which holds while x1 and x2 lie in 0..1, as in the curves
    // below. It starts again from x because a Newton step may have left that range.
    double lo = 0.0, hi = 1.0;
    s = x;
    for (int i = 0; i < 40; ++i) {
        const double value = curve(x1, x2, s);
        if (std::abs(value - x) < 1e-7)
            break;
        (value < x ? lo : hi) = s;
        s = (lo + hi) / 2.0;
    }
    return curve(y1, y2, s);
}

} // namespace

double applyTimingFunction(TimingFunction function, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (function) {
    case TimingFunction::Linear: return t;
    case TimingFunction::Default: return cubicBezierAt(0.25, 0.1, 0.25, 1.0, t);
    case TimingFunction::EaseIn: return cubicBezierAt(0.42, 0.0, 1.0, 1.0, t);
    case TimingFunction::EaseOut: return cubicBezierAt(0.0, 0.0, 0.58, 1.0, t);
    case TimingFunction::EaseInEaseOut: return cubicBezierAt(0.42, 0.0, 0.58, 1.0, t);
    }
    return t;
}

QVariant Animation::value(const QString& key) const
{
    const auto it = values_.find(key);
    return it == values_.end() ? QVariant() : it->second;
}

void Animation::setValue(const QString& key, const QVariant& value)
{
    values_[key] = value;
}

double Animation::activeDuration() const
{
    const double cycle = duration_ * (autoreverses_ ? 2.0 : 1.0);
    // A repeat count of 0 or less means one cycle. A duration of 2 with autoreverse and 3 repeats
    // gives 12.
    return repeatCount_ > 0.0 ? cycle * repeatCount_ : cycle;
}

std::optional<double> Animation::fractionAt(double t) const
{
    const double d = duration_;
    if (d <= 0.0)
        return std::nullopt;
    const double cycle = autoreverses_ ? 2.0 * d : d;
    const double active = activeDuration();
    double c; // time within the current cycle
    if (t < 0.0) {
        if (fillMode_ != FillMode::Backwards && fillMode_ != FillMode::Both)
            return std::nullopt;
        c = 0.0;
    } else if (t >= active) {
        if (fillMode_ != FillMode::Forwards && fillMode_ != FillMode::Both)
            return std::nullopt;
        // Hold the point where the last cycle stopped: 2.5 cycles of 2 seconds end at c = 1,
        // halfway. A whole number of cycles must give the full cycle, not 0, or a plain animation
        // would jump back to its start.
        const double cycles = active / cycle;
        const double part = cycles - std::floor(cycles);
        c = part < 1e-9 ? cycle : part * cycle;
    } else {
        c = std::fmod(t, cycle);
    }
    double p = c / d;
    // On the way back the position is mirrored before the curve is applied: with d = 2, c = 3
    // gives 0.5.
    if (autoreverses_ && c > d)
        p = (2.0 * d - c) / d;
    return applyTimingFunction(timingFunction_, std::clamp(p, 0.0, 1.0));
}

bool Animation::hasEnded(double layerTime) const
{
    const double active = activeDuration();
    // Endless repeats never count as ended.
    return std::isfinite(active) && localTime(layerTime) >= active;
}

PropertyAnimation::PropertyAnimation(const QString& keyPath)
    : keyPath_(keyPath), property_(propertyForKeyPath(keyPath))
{
}

std::unique_ptr<BasicAnimation> BasicAnimation::make(const QString& keyPath, std::optional<AnimationValue> from,
                                                     std::optional<AnimationValue> to, double duration)
{
    auto animation = std::make_unique<BasicAnimation>(keyPath);
    animation->setFromValue(std::move(from));
    animation->setToValue(std::move(to));
    animation->setDuration(duration);
    return animation;
}

void BasicAnimation::resolve(const AnimationValue& presentationValue)
{
    // Turn every combination into an explicit start and, where given, an explicit end.
    if (from_ && !to_ && by_) {
        to_ = addValues(*from_, *by_);
    } else if (!from_ && to_ && by_) {
        from_ = subtractValues(*to_, *by_);
    } else if (!from_ && by_) {
        from_ = presentationValue;
        to_ = addValues(presentationValue, *by_);
    } else if (!from_) {
        from_ = presentationValue;
    }
    // With both ends given, by is dropped unused.
    by_.reset();
}

void BasicAnimation::apply(double fraction, LayerValues& values, const LayerValues& model) const
{
    // An open end is read from the model on each call, so it follows later model changes.
    const AnimationValue to = to_ ? *to_ : readProperty(model, property());
    const AnimationValue from = from_ ? *from_ : to;
    writeProperty(values, property(), interpolate(from, to, fraction));
}

void KeyframeAnimation::apply(double fraction, LayerValues& values, const LayerValues&) const
{
    const size_t n = values_.size();
    if (n == 0)
        return;
    if (n == 1) {
        writeProperty(values, property(), values_.front());
        return;
    }
    const auto keyTime = [&](size_t i) {
        // Key times whose count differs from the values are ignored; five values then sit 0.25
        // apart.
        return keyTimes_.size() == n ? keyTimes_[i] : double(i) / double(n - 1);
    };
    size_t segment = 0;
    // Stops at the last segment, so fraction 1 still has a value after it.
    while (segment + 2 < n && fraction >= keyTime(segment + 1))
        ++segment;
    const double start = keyTime(segment), end = keyTime(segment + 1);
    // Two equal key times would divide by zero; the later value is taken instead.
    double local = end > start ? (fraction - start) / (end - start) : 1.0;
    local = std::clamp(local, 0.0, 1.0);
    if (segment < timingFunctions_.size())
        local = applyTimingFunction(timingFunctions_[segment], local);
    writeProperty(values, property(), interpolate(values_[segment], values_[segment + 1], local));
}

} // namespace qv
