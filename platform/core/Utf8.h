#pragma once
// Strict UTF-8, the one reading of it for every text that must be valid:
// the texts file, and the words the helper puts before the administrator
// (polkit's bus takes nothing else). No overlong forms, no surrogates,
// nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace qv {

// The bytes (1 to 4) of the valid character that starts at `at` in `text`;
// 0 when the bytes there are not one.
size_t utf8CharacterLength(std::string_view text, size_t at);
// The same, with the character itself in `codePoint` (may be null) when
// there is one.
size_t utf8CharacterAt(std::string_view text, size_t at, char32_t* codePoint);
bool isValidUtf8(std::string_view text);

} // namespace qv
