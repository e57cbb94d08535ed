#include "engine/items/TimeFormatter.h"

#include "platform/core/LocalizedText.h"

#include <cmath>

namespace qv {
namespace {

constexpr std::string_view Table = "TimeFormatter";
constexpr std::string_view NoBreakSpace = "\u00A0";

} // namespace

TimeFormatter TimeFormatter::formatTime(double seconds)
{
    // Converting a negative, NaN or huge double to an integer is undefined;
    // durations come from clock differences, which a clock change can make
    // negative.
    const double rounded = std::round(seconds);
    uint64_t total = 0;
    if (rounded >= 18446744073709551616.0)
        total = UINT64_MAX;
    else if (rounded > 0.0)
        total = uint64_t(rounded);

    TimeFormatter result;
    result.hours_ = uint8_t(total / 3600 % 256);
    result.minutes_ = uint8_t(total / 60 % 60);
    result.seconds_ = uint8_t(total % 60);
    return result;
}

std::string TimeFormatter::fullString() const
{
    const std::string conjunction = localizedString(Table, "TimeFormatter_Conjunction");
    std::string s;
    auto append = [&](unsigned value, std::string_view one, std::string_view many) {
        if (!s.empty()) {
            s += ' ';
            if (!conjunction.empty()) {
                s += conjunction;
                s += ' ';
            }
        }
        s += std::to_string(value);
        s += NoBreakSpace;
        s += localizedString(Table, value == 1 ? one : many);
    };
    if (hours_ > 0)
        append(hours_, "TimeFormatter_Hour", "TimeFormatter_Hours");
    if (minutes_ > 0)
        append(minutes_, "TimeFormatter_Minute", "TimeFormatter_Minutes");
    if (seconds_ > 0 && hours_ == 0)
        append(seconds_, "TimeFormatter_Second", "TimeFormatter_Seconds");
    return s;
}

} // namespace qv
