/*
 * Looks texts up by key in one table and fills in a single value.
 */
#include "app/feedback/DFTexts.h"

#include "platform/core/LocalizedText.h"

namespace qv {

QString DFText(const char* key)
{
    return QString::fromStdString(localizedString("DFLocalizable", key));
}

QString DFFormat(const char* key, const QString& value)
{
    const QString format = DFText(key);
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    // Without a "%@" the value is dropped; with several, the first is filled.
    if (at < 0)
        return format;
    return format.left(at) + value + format.mid(at + 2);
}

} // namespace qv
