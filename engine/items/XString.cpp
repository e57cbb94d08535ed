#include "engine/items/XString.h"

#include "engine/items/ItemAllocator.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <new>

namespace qv {

namespace {

XString* allocate(size_t size)
{
    auto* buffer = XStringAllocate(size);
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

} // namespace

XString* XStringAllocate(size_t size)
{
    // Names come from the item pools: a 20-byte name takes 24 bytes there
    // instead of malloc's 32 or 48, which is most of what a tree of millions
    // of files spends beyond its nodes. Long names and absurd sizes (a
    // corrupt stream) go to the general allocator, without throwing.
    if (size == 0 || size > ItemAllocator::kMaxPooledSize)
        return static_cast<XString*>(::operator new(size ? size : 1, std::nothrow));
    return static_cast<XString*>(ItemAllocator::allocate(size));
}

size_t XStringEncodedSize(size_t length)
{
    const uint64_t stored = uint64_t(length) + 1;
    size_t k = 0;
    if (stored > 128)
        for (uint64_t rest = stored; rest; rest >>= 8)
            ++k;
    return 1 + k + size_t(stored);
}

size_t XStringWrite(uint8_t* out, std::string_view bytes)
{
    const uint64_t stored = uint64_t(bytes.size()) + 1;
    const size_t size = XStringEncodedSize(bytes.size());
    const size_t k = size - 1 - size_t(stored);
    if (k == 0) {
        out[0] = uint8_t(stored); // 128 is 0x80 with no length bytes
    } else {
        out[0] = uint8_t(0x80 | k);
        for (size_t i = 0; i < k; ++i)
            out[1 + i] = uint8_t(stored >> (8 * i));
    }
    if (!bytes.empty())
        std::memcpy(out + 1 + k, bytes.data(), bytes.size());
    out[1 + k + bytes.size()] = 0;
    return size;
}

XString* XStringCreate(std::string_view bytes)
{
    XString* buffer = allocate(XStringEncodedSize(bytes.size()));
    XStringWrite(buffer, bytes);
    return buffer;
}

XString* XStringCreateWithCString(const char* string)
{
    return string ? XStringCreate(std::string_view(string)) : nullptr;
}

XString* XStringCopy(const XString* xString)
{
    if (!xString)
        return nullptr;
    const size_t size = XStringSize(xString);
    XString* buffer = allocate(size);
    std::memcpy(buffer, xString, size);
    return buffer;
}

void XStringFree(XString* xString)
{
    if (xString)
        ItemAllocator::deallocate(xString, XStringSize(xString));
}

size_t XStringDecodeLength(const XString* xString, uint64_t* outStoredLength)
{
    const uint8_t prefix = xString[0];
    if (!(prefix & 0x80) || prefix == 0x80) {
        *outStoredLength = prefix;
        return 0;
    }
    const size_t k = prefix & 0x7F;
    uint64_t stored = 0;
    for (size_t i = 0; i < k && i < 8; ++i)
        stored |= uint64_t(xString[1 + i]) << (8 * i);
    *outStoredLength = stored;
    return k;
}

size_t XStringSize(const XString* xString)
{
    uint64_t stored = 0;
    const size_t k = XStringDecodeLength(xString, &stored);
    return 1 + k + size_t(stored);
}

uint64_t XStringGetStoredLength(const XString* xString)
{
    uint64_t stored = 0;
    XStringDecodeLength(xString, &stored);
    return stored;
}

uint64_t XStringGetLength(const XString* xString)
{
    const uint64_t stored = XStringGetStoredLength(xString);
    return stored ? stored - 1 : 0;
}

const char* XStringGetCString(const XString* xString)
{
    const uint8_t prefix = xString[0];
    const size_t k = (prefix & 0x80) ? (prefix & 0x7F) : 0;
    return reinterpret_cast<const char*>(xString + 1 + k);
}

const char* XStringGetCStringAndLength(const XString* xString, uint64_t* outLength)
{
    uint64_t stored = 0;
    const size_t k = XStringDecodeLength(xString, &stored);
    *outLength = stored ? stored - 1 : 0;
    return reinterpret_cast<const char*>(xString + 1 + k);
}

std::string_view XStringView(const XString* xString)
{
    if (!xString)
        return {};
    uint64_t length = 0;
    const char* characters = XStringGetCStringAndLength(xString, &length);
    return {characters, size_t(length)};
}

bool XStringsEqual(const XString* a, const XString* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    uint64_t storedA = 0, storedB = 0;
    const size_t kA = XStringDecodeLength(a, &storedA);
    const size_t kB = XStringDecodeLength(b, &storedB);
    return storedA == storedB && std::memcmp(a + 1 + kA, b + 1 + kB, size_t(storedA)) == 0;
}

bool XStringParse(const uint8_t* bytes, size_t available, size_t* outSize)
{
    if (!bytes || available < 1)
        return false;
    const uint8_t prefix = bytes[0];
    size_t k = 0;
    uint64_t stored = prefix;
    if ((prefix & 0x80) && prefix != 0x80) {
        k = prefix & 0x7F;
        if (k > 8 || available < 1 + k)
            return false;
        stored = 0;
        for (size_t i = 0; i < k; ++i)
            stored |= uint64_t(bytes[1 + i]) << (8 * i);
    }
    if (stored < 1 || stored > available - 1 - k)
        return false;
    if (bytes[1 + k + stored - 1] != 0)
        return false;
    *outSize = 1 + k + size_t(stored);
    return true;
}

bool StringsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return a == b;
}

namespace {

// Decodes one UTF-8 code point; an invalid byte comes back as 0x110000 + byte,
// which sorts after every character and keeps distinct bytes distinct.
char32_t nextCodePoint(std::string_view s, size_t& i)
{
    const auto byte = [&](size_t at) { return uint8_t(s[at]); };
    const uint8_t lead = byte(i);
    size_t count = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        cp = lead & 0x07;
    } else {
        ++i;
        return 0x110000 + lead;
    }
    for (size_t j = 1; j <= count; ++j) {
        if (i + j >= s.size() || (byte(i + j) & 0xC0) != 0x80) {
            ++i;
            return 0x110000 + lead;
        }
        cp = (cp << 6) | (byte(i + j) & 0x3F);
    }
    i += count + 1;
    return cp;
}

locale_t utf8Locale()
{
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return locale;
}

char32_t folded(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp >= 0x110000)
        return cp;
    return char32_t(towlower_l(wint_t(cp), utf8Locale()));
}

} // namespace

int StringsCompareCaseInsensitive(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = folded(nextCodePoint(a, i));
        const char32_t cb = folded(nextCodePoint(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool StringsEqualCaseInsensitive(std::string_view a, std::string_view b)
{
    return StringsCompareCaseInsensitive(a, b) == 0;
}

std::string StringRemovingLineBreaks(std::string_view string)
{
    std::string result;
    result.reserve(string.size());
    for (char c : string)
        if (c != '\r' && c != '\n')
            result.push_back(c);
    return result;
}

std::string LastPathComponent(std::string_view path)
{
    if (path.empty())
        return {};
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    path = path.substr(0, end);
    if (path == "/")
        return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string AppendingPathComponent(std::string_view base, std::string_view component)
{
    std::string result;
    result.reserve(base.size() + 1 + component.size());
    result.append(base);
    if (!result.empty() && result.back() != '/')
        result.push_back('/');
    result.append(component);
    return result;
}

} // namespace qv
