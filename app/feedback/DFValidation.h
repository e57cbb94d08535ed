#pragma once
// What the feedback window checks before it sends.

#include <QString>

namespace qv {

// Empty, or nothing but blanks, tabs and line breaks.
bool DFStringIsBlank(const QString& text);
// A plausible e-mail address, compared without case or accents.
bool DFIsValidEmailAddress(const QString& text);

} // namespace qv
