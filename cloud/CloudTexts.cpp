/*
 * Looks up localized texts and fills their placeholders in one pass from left to right.
 */
#include "cloud/CloudTexts.h"

#include "platform/core/LocalizedText.h"

namespace qv {

QString cloudText(const char* table, const char* key)
{
    return QString::fromStdString(localizedString(table, key));
}

// With "%@ of %@" and one argument "A" the result is "A of %@"; inserted text is not scanned
// again.
QString formatWithObjects(const QString& format, const QStringList& arguments)
{
    QString result;
    qsizetype next = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('@') &&
            next < arguments.size()) {
            result += arguments[next++];
            i += 2;
        } else {
            result += format[i++];
        }
    }
    return result;
}

} // namespace qv
