/*
 * Hands out values from one block of memory, either owned by the reader or kept alive by the
 * caller, by moving a single read index forward. Fixed-size reads and raw blocks go through take,
 * which checks the remaining bytes before it moves the index; names are first checked in place by
 * takeXString, then copied or viewed, and only then stepped over. A failed read therefore leaves
 * the position where it was and records a message through fail.
 */
#include "engine/streams/MemoryByteReader.h"

#include "platform/core/Assert.h"

#include <cstdlib>
#include <cstring>

namespace qv {

MemoryByteReader::MemoryByteReader(std::vector<uint8_t> data)
    : owned_(std::move(data)), bytes_(owned_.data()), length_(owned_.size())
{
}

// A null pointer counts as empty input whatever the length, so the first read of a value fails
// instead of touching it.
MemoryByteReader::MemoryByteReader(const void* bytes, size_t length)
    : bytes_(static_cast<const uint8_t*>(bytes)), length_(bytes ? length : 0)
{
}

bool MemoryByteReader::take(size_t length, const char* what, const uint8_t*& bytes)
{
    // Compares with what is left rather than adding to index_, so a huge length cannot wrap past
    // the check.
    if (length > remaining())
        return fail(std::string("stream ends inside ") + what);
    bytes = bytes_ + index_;
    index_ += length;
    return true;
}

bool MemoryByteReader::readUInt8(uint8_t& value)
{
    const uint8_t* bytes;
    if (!take(1, "an 8-bit value", bytes))
        return false;
    value = bytes[0];
    return true;
}

bool MemoryByteReader::readUInt32(uint32_t& value)
{
    const uint8_t* bytes;
    if (!take(4, "a 32-bit value", bytes))
        return false;
    value = uint32_t(decodeLittleEndian(bytes, 4));
    return true;
}

bool MemoryByteReader::readUInt64(uint64_t& value)
{
    const uint8_t* bytes;
    if (!take(8, "a 64-bit value", bytes))
        return false;
    value = decodeLittleEndian(bytes, 8);
    return true;
}

// Checks a whole name but leaves index_ alone; the callers add the returned size themselves once
// they have what they need.
bool MemoryByteReader::takeXString(const uint8_t*& xName, uint64_t& size)
{
    const uint64_t start = index_;
    if (remaining() < 1)
        return fail("stream ends before a name");
    const uint8_t prefix = bytes_[index_];
    const int count = xStringLengthByteCount(prefix);
    if (count < 0)
        return fail("name with an invalid length prefix");
    if (remaining() < 1 + uint64_t(count))
        return fail("stream ends inside a name's length");
    uint64_t storedLength = 0;
    const char* why = nullptr;
    if (!xStringStoredLength(prefix, bytes_ + index_ + 1, storedLength, why))
        return fail(why);
    // The stored length includes the closing NUL: with no extra length bytes and a stored length
    // of 5, the name takes 6 bytes and its last one must be zero.
    const uint64_t total = 1 + count + storedLength;
    if (total > remaining())
        return fail("stream ends inside a name");
    if (bytes_[start + total - 1] != 0)
        return fail("name without its terminating NUL");
    xName = bytes_ + start;
    size = total;
    return true;
}

bool MemoryByteReader::readNewXString(XStringBuffer& xName)
{
    const uint8_t* bytes = nullptr;
    uint64_t total = 0;
    if (!takeXString(bytes, total))
        return false;
    XStringBuffer copy(XStringAllocate(total));
    if (!copy)
        return fail("out of memory for a name");
    std::memcpy(copy.get(), bytes, total);
    index_ += total;
    xName = std::move(copy);
    return true;
}

bool MemoryByteReader::readXStringView(std::string_view& text)
{
    const uint8_t* bytes = nullptr;
    uint64_t total = 0;
    if (!takeXString(bytes, total))
        return false;
    index_ += total;
    // Nothing is copied, so the text is good only while the reader's bytes stay in place.
    text = XStringView(bytes);
    return true;
}

bool MemoryByteReader::readBytes(void* bytes, size_t length)
{
    const uint8_t* source;
    if (!take(length, "a block of bytes", source))
        return false;
    if (length)
        std::memcpy(bytes, source, length);
    return true;
}

void MemoryByteReader::assertBufferEnd() const
{
    QV_ASSERT(isAtEnd(), "Byte reader buffer size not matched after reading");
}

} // namespace qv
