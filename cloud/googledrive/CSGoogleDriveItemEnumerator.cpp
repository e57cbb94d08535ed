/*
 * Checks the fixed layout of a Drive modification time and adds its milliseconds to the seconds
 * read from the prefix, answering 0 when either part fails.
 */
#include "cloud/googledrive/CSGoogleDriveItemEnumerator.h"

#include "cloud/requests/CSDateParsing.h"

namespace qv {

double CSGoogleDriveParseModifiedTime(const QString& text)
{
    // 2024-01-31T12:34:56.789Z
    if (text.size() != kCSDateTimePrefixLength + 5 || text[kCSDateTimePrefixLength] != QLatin1Char('.') ||
        text[kCSDateTimePrefixLength + 4] != QLatin1Char('Z'))
        return 0.0;
    const std::optional<double> seconds = CSParseDateTimePrefix(text);
    int millis = 0;
    for (qsizetype i = kCSDateTimePrefixLength + 1; i < kCSDateTimePrefixLength + 4; ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return 0.0;
        // Digits "789" go 7, 78, 789 and so add 0.789 seconds.
        millis = millis * 10 + (text[i].unicode() - '0');
    }
    return seconds ? *seconds + millis / 1000.0 : 0.0;
}

} // namespace qv
