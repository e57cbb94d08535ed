#pragma once
// A duration as the views show it: localised hours, minutes and seconds
// ("1 hour and 2 minutes"). Texts come from the table "TimeFormatter".

#include <cstdint>
#include <string>

namespace qv {

class TimeFormatter {
public:
    // Rounds to whole seconds (halves away from zero). Hours count modulo
    // 256; a negative or not-a-number duration counts as zero.
    static TimeFormatter formatTime(double seconds);

    TimeFormatter() = default;

    // Hours and minutes when there are hours, else minutes and seconds, each
    // part a number, a no-break space and the unit word, joined by the
    // localised conjunction; "" for a zero duration.
    std::string fullString() const;

    uint8_t hours() const { return hours_; }
    void setHours(uint8_t value) { hours_ = value; }
    uint8_t minutes() const { return minutes_; }
    void setMinutes(uint8_t value) { minutes_ = value; }
    uint8_t seconds() const { return seconds_; }
    void setSeconds(uint8_t value) { seconds_ = value; }

private:
    uint8_t hours_ = 0;
    uint8_t minutes_ = 0;
    uint8_t seconds_ = 0;
};

} // namespace qv
