/*
 * Turns bytes of any content into display strings, one per character, escaping what would not show
 * or could mislead. printableCharacters decodes and escapes from left to right, asking
 * isInvisibleCharacter about the characters it decodes. The path variant rewrites that finished
 * list, and printableText joins it into one string. No state outlives a call.
 */
#include "helper/PrintableText.h"

#include "platform/core/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qv {
namespace {

// Both ends belong to the range; a lone character has first equal to last.
struct CharacterRange {
    char32_t first;
    char32_t last;
};

// The characters of categories Cc, Cf, Zl, Zp and Zs (but U+0020), those
// with the property Default_Ignorable_Code_Point, and U+2800 (from the
// Unicode Character Database 15.1: UnicodeData.txt, DerivedCoreProperties.txt),
// sorted and merged.
constexpr CharacterRange kInvisible[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// What marks a cut, so never shown as itself.
constexpr char32_t kEllipsis = 0x2026;

std::string escaped(const char* form, unsigned value)
{
    // Even eight hex digits in the longer form take 12 characters and a NUL; snprintf would cut
    // anything past 15 characters.
    char text[16];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

} // namespace

bool isInvisibleCharacter(char32_t character)
{
    // Finds the first range starting past the character, so only the range before it can hold it;
    // this needs the table sorted and free of overlaps. For U+0020 that is 0x0000 to 0x001F, which
    // ends below it, so a plain space is visible.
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
            // Where char is signed, 0xFF without the cast would widen to 0xFFFFFFFF and print
            // eight digits.
            shown.push_back(escaped("\\x{%02X}", static_cast<unsigned char>(text[at])));
            ++at;
            continue;
        }
        if (isInvisibleCharacter(character) || character == kEllipsis)
            shown.push_back(escaped("\\u{%04X}", unsigned(character)));
        else if (character == U'\\')
            shown.push_back("\\\\");
        else
            shown.emplace_back(text.substr(at, length));
        at += length;
    }
    return shown;
}

std::vector<std::string> printablePathCharacters(std::string_view path)
{
    std::vector<std::string> shown = printableCharacters(path);
    // Escapes hold no "/", so the slashes shown are the path's own.
    const auto escapeSpaces = [](auto begin, auto end) {
        for (auto at = begin; at != end && *at == " "; ++at)
            *at = "\\u{0020}";
    };
    auto componentStart = shown.begin();
    for (auto at = shown.begin();; ++at) {
        if (at == shown.end() || *at == "/") {
            escapeSpaces(componentStart, at);
            // Trailing spaces, from the back. A component of spaces alone was already escaped from
            // the front, so this stops at once.
            escapeSpaces(std::make_reverse_iterator(at), std::make_reverse_iterator(componentStart));
            if (at == shown.end())
                break;
            componentStart = std::next(at);
        }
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
