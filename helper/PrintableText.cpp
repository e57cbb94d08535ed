#include "helper/PrintableText.h"

#include "platform/core/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qv {
namespace {

struct CharacterRange {
    char32_t first;
    char32_t last;
};

// The characters of categories Cc, Cf, Zl and Zp, from the Unicode
// Character Database (UnicodeData.txt, Unicode 15.1), sorted.
constexpr CharacterRange kInvisible[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

std::string escaped(const char* form, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

} // namespace

bool isInvisibleCharacter(char32_t character)
{
    const auto* after = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), character,
                                         [](char32_t c, const CharacterRange& range) { return c < range.first; });
    return after != std::begin(kInvisible) && character <= std::prev(after)->last;
}

std::vector<std::string> printableCharacters(std::string_view text)
{
    std::vector<std::string> shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t character = 0;
        const size_t length = utf8CharacterAt(text, at, &character);
        if (length == 0) {
            shown.push_back(escaped("\\x{%02X}", static_cast<unsigned char>(text[at])));
            ++at;
            continue;
        }
        if (isInvisibleCharacter(character))
            shown.push_back(escaped("\\u{%04X}", unsigned(character)));
        else if (character == U'\\')
            shown.push_back("\\\\");
        else
            shown.emplace_back(text.substr(at, length));
        at += length;
    }
    return shown;
}

std::string printableText(std::string_view text)
{
    std::string joined;
    for (const std::string& character : printableCharacters(text))
        joined += character;
    return joined;
}

} // namespace qv
