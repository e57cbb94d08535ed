#pragma once
// The feedback kit's texts: table "DFLocalizable".

#include <QString>

namespace qv {

QString DFText(const char* key);
// The text with its "%@" replaced by `value`; the template is split first, so
// a "%@" inside the value stays as it is.
QString DFFormat(const char* key, const QString& value);

} // namespace qv
