/*
 * Decodes one character from its lead and continuation bytes and checks the finished value; the
 * length query and the whole-text check both go through that decoder, so all three accept the same
 * bytes.
 */
#include "platform/core/Utf8.h"

#include <cstdint>

namespace qv {

size_t utf8CharacterAt(std::string_view text, size_t at, char32_t* codePoint)
{
    if (at >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t extra;
    uint32_t code;
    if (lead < 0x80) {
        if (codePoint)
            *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // `at + extra` is the index of the last byte needed: for E2 82 at offset 0 that is 2, equal to
    // the size, so it is refused before the loop reads past the end.
    if (at + extra >= text.size())
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by `extra`: C0 AF decodes to 0x2F, below 0x80, so it is overlong.
    static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = code;
    return extra + 1;
}

size_t utf8CharacterLength(std::string_view text, size_t at)
{
    return utf8CharacterAt(text, at, nullptr);
}

bool isValidUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8CharacterLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace qv
