#pragma once
// Text the administrator reads in polkit's dialog, made to say what it is: a
// name can neither hide characters nor turn the rest of the question around,
// and "…" reads only as a cut. Shown as "\u{XXXX}" (upper-case hex, at least
// four digits) is every character of
// - the Unicode categories Cc (C0 and C1 controls), Cf (format: bidi
//   embeddings, overrides, isolates and marks, zero-width characters, the
//   soft hyphen, tags...), Zl and Zp (line and paragraph separators);
// - the category Zs but U+0020 (the no-break, ideographic, en, em, thin...
//   spaces);
// - Default_Ignorable_Code_Point (variation selectors, the combining
//   grapheme joiner, the Hangul fillers, the Khmer inherent vowels, and the
//   unassigned code points reserved as such), and U+2800, the blank braille
//   pattern;
// - U+2026, the horizontal ellipsis;
// each byte that does not start a valid UTF-8 character as "\x{XX}"; a
// backslash as "\\", so that no name reads as an escape. In a path, a
// component's leading and trailing U+0020 spaces are shown as "\u{0020}" as
// well. Different texts are shown differently. Characters that only look
// alike (a Latin and a Cyrillic "a", "é" and "e" with a combining accent) are
// shown as they are. The result is valid UTF-8 without any control
// character, which is also all that the system bus takes.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A character shown as an escape (above, the ellipsis and the backslash
// aside).
bool isInvisibleCharacter(char32_t character);

// The shown characters of `text`, one string each (an escape is one), so
// that a text cut to a width never splits an escape.
std::vector<std::string> printableCharacters(std::string_view text);
// The same for a path: its components' leading and trailing spaces escaped.
std::vector<std::string> printablePathCharacters(std::string_view path);
std::string printableText(std::string_view text);

} // namespace qv
