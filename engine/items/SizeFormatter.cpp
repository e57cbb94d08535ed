#include "engine/items/SizeFormatter.h"

#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"

#include <cmath>
#include <cstdio>

namespace qv {
namespace {

constexpr std::string_view Table = "SizeFormatter";

// The whole number x (>= 0) in digits with the user's grouping separator
// every three digits ("#,##0"). x comes from a double, so it is printed from
// the double: a size of nearly 2^64 bytes shown in bytes must not overflow.
std::string groupedInteger(double x)
{
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", x);
    const std::string_view d(digits);
    const std::string separator = localizedGroupingSeparator();
    std::string result;
    result.reserve(d.size() + d.size() / 3 * separator.size());
    for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0)
            result += separator;
        result += d[i];
    }
    return result;
}

double roundedToOneDecimal(double value)
{
    return std::round(value * 10.0) / 10.0; // std::round: halves away from zero
}

} // namespace

SizeFormatter SizeFormatter::formatSize(uint64_t size, int64_t forceUnits, double forceUnitsBase,
                                        int64_t maxUnits, uint32_t mathBase)
{
    const double base = mathBaseValueFromType(mathBase);
    QV_ASSERT(forceUnits == NoUnits || maxUnits == NoUnits || forceUnits <= maxUnits,
              "Cannot force units %ld bigger than max units %ld", long(forceUnits), long(maxUnits));
    // A unit beyond petabytes has no name and no row below; callers only
    // ever pass units that a formatter produced.
    QV_ASSERT(forceUnits >= NoUnits && forceUnits <= MaxUnits, "Invalid forced units %ld", long(forceUnits));
    QV_ASSERT(maxUnits >= NoUnits, "Invalid max units %ld", long(maxUnits));

    SizeFormatter result;
    result.sizeInBytes_ = size;

    double value[MaxUnits + 1];
    double rounded[MaxUnits + 1];
    double divisor = 1.0;
    for (int i = 0; i <= MaxUnits; ++i) {
        value[i] = double(size) / divisor;
        rounded[i] = roundedToOneDecimal(value[i]);
        divisor *= base;
    }

    int64_t units = 0;
    if (forceUnits >= 0) {
        units = std::min(forceUnits, MaxUnits);
        if (units >= 4 && forceUnitsBase > 0.0 && forceUnitsBase <= 2.0)
            --units;
    } else {
        // The next unit as soon as the rounded value reaches 1000 in the
        // smaller one, in both bases: "1000 KB" never shows.
        for (int64_t i = MaxUnits; i >= 1; --i) {
            if (rounded[i - 1] >= 1000.0) {
                units = i;
                break;
            }
        }
    }
    if (maxUnits >= 0)
        units = std::min(units, maxUnits);

    const double x = rounded[units];
    double integer = std::floor(x);
    const double fraction = x - integer;
    auto digit = int64_t(std::floor(10.0 * fraction));
    // The second digit catches the floating error of x (2.3 stored as
    // 2.29999...). Signed: it can come out as -1 when 10 x fraction rounded up.
    const auto second = int64_t(std::floor(100.0 * fraction)) - 10 * digit;
    if (second >= 5) {
        if (digit == 9) {
            digit = 0;
            integer += 1.0;
        } else {
            ++digit;
        }
    }

    result.sizeInUnits_ = x;
    result.setUnits(units);
    // Zero is written as any other size, in the unit it is given: "0 B".
    if (size != 0 && value[units] < 0.1) {
        result.integerString_ = "< 0";
        result.fractionString_ = decimalSeparator() + "1";
    } else {
        result.integerString_ = groupedInteger(integer);
        if (digit != 0)
            result.fractionString_ = decimalSeparator() + std::to_string(digit);
    }
    return result;
}

SizeFormatter SizeFormatter::formatSize(uint64_t size, int64_t forceUnits, double forceUnitsBase,
                                        uint32_t mathBase)
{
    return formatSize(size, forceUnits, forceUnitsBase, NoUnits, mathBase);
}

SizeFormatter SizeFormatter::formatSize(uint64_t size, uint32_t mathBase)
{
    return formatSize(size, NoUnits, 0.0, NoUnits, mathBase);
}

std::string SizeFormatter::decimalSeparator()
{
    return localizedDecimalSeparator();
}

std::string SizeFormatter::groupedCount(uint64_t count)
{
    return groupedInteger(double(count));
}

std::string SizeFormatter::localizedUnitsStringFromUnits(int64_t units)
{
    static constexpr std::string_view keys[] = {
        "SizeFormatter_Bytes",     "SizeFormatter_Kilobytes", "SizeFormatter_Megabytes",
        "SizeFormatter_Gigabytes", "SizeFormatter_Terabytes", "SizeFormatter_Petabytes",
    };
    if (units == NoUnits)
        return {};
    QV_ASSERT(units >= 0 && units <= MaxUnits, "Invalid units %ld", long(units));
    if (units < 0 || units > MaxUnits)
        return {};
    return localizedString(Table, keys[units]);
}

uint32_t SizeFormatter::mathBaseValueFromType(uint32_t type)
{
    return type == 1024 ? 1024 : 1000;
}

std::string SizeFormatter::fullStringWithUnitsSeparator(std::string_view separator) const
{
    std::string s = integerString_ + fractionString_;
    if (!unitsString_.empty()) {
        s += separator;
        s += unitsString_;
    }
    return s;
}

bool SizeFormatter::isEqualToSizeFormatter(const SizeFormatter& other) const
{
    return integerString_ == other.integerString_ && fractionString_ == other.fractionString_
        && unitsString_ == other.unitsString_;
}

void SizeFormatter::setUnits(int64_t units)
{
    units_ = units;
    unitsString_ = localizedUnitsStringFromUnits(units);
}

} // namespace qv
