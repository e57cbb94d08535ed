#pragma once
// A byte count as the views show it: an integer part, a one-digit fraction
// and a unit, in decimal (1000) or binary (1024) steps. The views draw the
// three parts apart (in different fonts) or joined. Unit names and number
// separators come from the localised texts (table "SizeFormatter").

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class SizeFormatter {
public:
    // Units: 0 bytes, 1 kilobytes ... 5 petabytes (a size of 0 too: "0 B");
    // -1 none, where a unit to force or a largest unit is not given.
    static constexpr int64_t NoUnits = -1;
    static constexpr int64_t MaxUnits = 5;

    // The general form. forceUnits and maxUnits are -1 when not given. A
    // forced unit of terabytes or more drops one unit when 0 < forceUnitsBase
    // <= 2.0: callers force the unit of a reference figure (a gauge's
    // capacity) and pass its size in that unit, so a capacity reading 2.0 TB
    // or less shows the used figure in gigabytes.
    static SizeFormatter formatSize(uint64_t size, int64_t forceUnits, double forceUnitsBase,
                                    int64_t maxUnits, uint32_t mathBase);
    static SizeFormatter formatSize(uint64_t size, int64_t forceUnits, double forceUnitsBase,
                                    uint32_t mathBase);
    static SizeFormatter formatSize(uint64_t size, uint32_t mathBase);

    // The user's decimal separator.
    static std::string decimalSeparator();
    // A count in digits with the user's grouping separator, as sizes group
    // their integer part ("1,000,000").
    static std::string groupedCount(uint64_t count);
    // "" for -1, else the localised unit name; other values are programming errors.
    static std::string localizedUnitsStringFromUnits(int64_t units);
    // 1024 for the type 1024, 1000 for any other.
    static uint32_t mathBaseValueFromType(uint32_t type);

    SizeFormatter() = default;

    // Integer, fraction, separator and unit; integer and fraction alone when
    // there is no unit.
    std::string fullStringWithUnitsSeparator(std::string_view separator) const;
    std::string fullString() const { return fullStringWithUnitsSeparator(" "); }
    std::string fullStringWithoutUnits() const { return integerString_ + fractionString_; }
    // The same three shown strings (what a view redraws on).
    bool isEqualToSizeFormatter(const SizeFormatter& other) const;

    const std::string& integerString() const { return integerString_; }
    void setIntegerString(std::string s) { integerString_ = std::move(s); }
    const std::string& fractionString() const { return fractionString_; }
    void setFractionString(std::string s) { fractionString_ = std::move(s); }
    const std::string& unitsString() const { return unitsString_; }
    void setUnitsString(std::string s) { unitsString_ = std::move(s); }
    int64_t units() const { return units_; }
    // Also sets the units string to the unit's localised name.
    void setUnits(int64_t units);
    double sizeInUnits() const { return sizeInUnits_; }
    void setSizeInUnits(double value) { sizeInUnits_ = value; }
    uint64_t sizeInBytes() const { return sizeInBytes_; }
    void setSizeInBytes(uint64_t value) { sizeInBytes_ = value; }

private:
    std::string integerString_;
    std::string fractionString_;
    std::string unitsString_;
    int64_t units_ = NoUnits;
    double sizeInUnits_ = 0.0;
    uint64_t sizeInBytes_ = 0;
};

} // namespace qv
