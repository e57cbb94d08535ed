#pragma once
// The cloud layer's texts: looked up by table and key (resources/texts/en.texts)
// and filled in with "%@" placeholders, taken in order.

#include <QString>
#include <QStringList>

namespace qv {

QString cloudText(const char* table, const char* key);
// Replaces each "%@" of the format with the next argument; extra placeholders
// stay as they are, extra arguments are ignored.
QString formatWithObjects(const QString& format, const QStringList& arguments);

} // namespace qv
