/*
 * Reads dates by fixed character positions: digits() takes the numbers, charAt() checks the
 * separators, and Qt then decides whether the result is a real date and time.
 */
#include "cloud/requests/CSDateParsing.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace qv {

namespace {

// The length is checked first, so a short text gives -1 instead of a read past its end. Signs and
// spaces are refused as well: "07" gives 7, "+7" gives -1.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool charAt(QStringView text, qsizetype at, char expected)
{
    return at < text.size() && text[at] == QLatin1Char(expected);
}

} // namespace

int CSTwoDigits(QStringView text, qsizetype at)
{
    return digits(text, at, 2);
}

std::optional<double> CSParseDateTimePrefix(QStringView text)
{
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Characters from position 19 on are not looked at, so a fraction or zone suffix has no effect
    // here.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !charAt(text, 4, '-') ||
        !charAt(text, 7, '-') || !charAt(text, 10, 'T') || !charAt(text, 13, ':') || !charAt(text, 16, ':'))
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // 2023-02-29T00:00:00 has the right form but stops here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // 1970-01-02T00:00:01 gives 86401.
    return double(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
}

} // namespace qv
