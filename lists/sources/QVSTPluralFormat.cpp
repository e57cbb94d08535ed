/*
 * Expands noun form lists in one pass from left to right, copying other text and using up one
 * number per list. The numbers only choose forms and are not inserted. The default rule is one
 * shared object that SetPluralRule() replaces.
 */
#include "lists/sources/QVSTPluralFormat.h"

#include "platform/core/Log.h"

#include <QStringList>

namespace qv {

namespace {

PluralRule& rule()
{
    // Created on first use, so it is ready even during static initialisation elsewhere.
    static PluralRule current;
    return current;
}

} // namespace

void SetPluralRule(PluralRule newRule)
{
    rule() = std::move(newRule);
}

const PluralRule& CurrentPluralRule()
{
    return rule();
}

QString StringWithPluralFormat(const QString& format, const std::vector<double>& numbers, const PluralRule& rule)
{
    if (!format.contains(QLatin1Char('#')))
        return format;
    QString result;
    size_t next = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        // A "#" without "[" or a closing "]" gives -1 and is copied literally.
        const qsizetype close = c == QLatin1Char('#') && i + 1 < format.size() && format[i + 1] == QLatin1Char('[')
            ? format.indexOf(QLatin1Char(']'), i + 2)
            : -1;
        if (close < 0) {
            result += c;
            ++i;
            continue;
        }
        const QStringList forms = format.mid(i + 2, close - i - 2).split(QLatin1Char(','));
        // Lists beyond the supplied numbers count as 0.
        const double number = next < numbers.size() ? numbers[next] : 0.0;
        ++next;
        size_t index = rule.formIndex ? rule.formIndex(number) : 0;
        if (size_t(forms.size()) != rule.formCount) {
            QV_LOG_ERROR("Wrong number of noun forms: expected %zu forms, found %lld in \"%s\"", rule.formCount,
                         (long long)forms.size(), format.toUtf8().constData());
            index = size_t(forms.size() - 1);
        }
        // For "#[file, files]" in English, 1 gives "file" and 2 gives "files", with the space
        // trimmed.
        result += forms[qsizetype(std::min(index, size_t(forms.size() - 1)))].trimmed();
        i = close + 1;
    }
    return result;
}

} // namespace qv
