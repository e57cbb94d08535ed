#pragma once
// What the source page's skin derives from the user's language.

#include <QString>

namespace qv {

// The share of a source row's state given to the space gauge: Polish sizes
// need a wider cell.
double GaugeCellWidthRatioForLanguage(const QString& languageId);

// The language of the system locale as a short identifier ("pl", "en").
QString CurrentLanguageId();

} // namespace qv
