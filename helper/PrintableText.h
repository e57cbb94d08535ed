#pragma once
// Text the administrator reads in polkit's dialog, made to say what it is: a
// name can neither hide characters nor turn the rest of the question around.
// Every character of the Unicode categories Cc (C0 and C1 controls), Cf
// (format: bidi embeddings, overrides, isolates and marks, zero-width
// characters, the soft hyphen...), Zl and Zp (line and paragraph separators)
// is shown as "\u{XXXX}" (upper-case hex, at least four digits); each byte
// that does not start a valid UTF-8 character as "\x{XX}"; a backslash as
// "\\", so that no name reads as an escape. The result is valid UTF-8 without
// any control character, which is also all that the system bus takes.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A character of the categories Cc, Cf, Zl or Zp.
bool isInvisibleCharacter(char32_t character);

// The shown characters of `text`, one string each (an escape is one), so
// that a text cut to a width never splits an escape.
std::vector<std::string> printableCharacters(std::string_view text);
std::string printableText(std::string_view text);

} // namespace qv
