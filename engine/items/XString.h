#pragma once
// xName: the length-prefixed UTF-8 name buffer of items, shared with the item
// stream and the directory scan tasks. Layout: one prefix byte, optional
// little-endian length bytes, the characters and a terminating NUL. The stored
// length L counts the characters plus the NUL. L <= 128 is the prefix itself
// (0x80 alone means 128); a larger L is written as the prefix 0x80 | k followed
// by L in the fewest (k) little-endian bytes that hold it.
//
// Buffers come from XStringAllocate (the item pools) and are freed with
// XStringFree, never with free(). The readers
// below trust the buffer (it was built here); bytes from outside (a stream)
// go through XStringParse first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using XString = uint8_t;

// A new buffer holding the bytes of a NUL-terminated string; nullptr for nullptr.
XString* XStringCreateWithCString(const char* string);
// A new buffer holding exactly these bytes (which may contain NUL bytes).
XString* XStringCreate(std::string_view bytes);
XString* XStringCopy(const XString* xString);
// Bytes an xName of `length` characters takes: prefix, length bytes, characters, NUL.
size_t XStringEncodedSize(size_t length);
// Encodes `bytes` as an xName at `out`, which has XStringEncodedSize(bytes.size())
// bytes of room; returns that size.
size_t XStringWrite(uint8_t* out, std::string_view bytes);
// Room for an xName of `size` bytes that the caller fills (a stream reader);
// nullptr when there is no memory. Free it with XStringFree once filled.
XString* XStringAllocate(size_t size);
void XStringFree(XString* xString);

// Total bytes of the buffer: prefix, length bytes, characters and NUL.
size_t XStringSize(const XString* xString);
// Returns k, the number of length bytes after the prefix, and the stored length.
size_t XStringDecodeLength(const XString* xString, uint64_t* outStoredLength);
uint64_t XStringGetStoredLength(const XString* xString);
uint64_t XStringGetLength(const XString* xString);
const char* XStringGetCString(const XString* xString);
const char* XStringGetCStringAndLength(const XString* xString, uint64_t* outLength);
std::string_view XStringView(const XString* xString);
// Same stored length and the same bytes (case-sensitive). Two nullptrs are equal.
bool XStringsEqual(const XString* a, const XString* b);

// Checks that `available` bytes start with a well-formed xName (sane length
// encoding, length within the bytes, terminating NUL) and gives its total size.
bool XStringParse(const uint8_t* bytes, size_t available, size_t* outSize);

// Small string helpers shared by the engine. Below Qt, "no string" is
// std::nullopt; two absent strings are equal.
bool StringsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool StringsEqualCaseInsensitive(std::string_view a, std::string_view b);
// -1, 0 or 1, comparing Unicode code points after simple lower-casing
// (invalid UTF-8 bytes compare by value after every valid character).
int StringsCompareCaseInsensitive(std::string_view a, std::string_view b);
std::string StringRemovingLineBreaks(std::string_view string);
// The last path component: "/a/b/" gives "b", "/" gives "/", "" gives "".
std::string LastPathComponent(std::string_view path);
// `base` joined with one more component: "" + "a" is "a", "/" + "a" is "/a".
std::string AppendingPathComponent(std::string_view base, std::string_view component);

} // namespace qv
