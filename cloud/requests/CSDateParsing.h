#pragma once
// The fixed-form dates of the services' listings, read by hand: strict,
// without locale, and safe to call from the builder queue.

#include <QStringView>

#include <optional>

namespace qv {

// "yyyy-MM-ddTHH:mm:ss" at the start of the text, as seconds since 1970 in
// UTC; nothing when the digits or separators are not there or the date is
// not a real one.
std::optional<double> CSParseDateTimePrefix(QStringView text);
inline constexpr qsizetype kCSDateTimePrefixLength = 19;

// Two decimal digits at `at`, or -1.
int CSTwoDigits(QStringView text, qsizetype at);

} // namespace qv
