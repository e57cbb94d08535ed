/*
 * Stores integers in little-endian order, names and raw blocks one after another in a vector, all
 * through one private write. That function either appends to a growing vector or fills a buffer
 * sized in advance, where a write that does not fit changes nothing.
 */
#include "engine/streams/MemoryByteWriter.h"

#include "engine/items/XString.h"
#include "platform/core/Assert.h"

#include <cstring>

namespace qv {

MemoryByteWriter::MemoryByteWriter(uint64_t length, size_t spareCapacity) : growable_(false)
{
    // Reserving the full amount first keeps resize from allocating a buffer without the spare
    // room.
    data_.reserve(length + spareCapacity);
    data_.resize(length);
}

MemoryByteWriter MemoryByteWriter::continuing(std::vector<uint8_t> written)
{
    MemoryByteWriter writer;
    // The size is taken before the move, which leaves the source vector empty.
    writer.index_ = written.size();
    writer.data_ = std::move(written);
    return writer;
}

bool MemoryByteWriter::write(const uint8_t* bytes, size_t length)
{
    if (growable_) {
        data_.insert(data_.end(), bytes, bytes + length);
        index_ += length;
        return true;
    }
    // With 10 bytes and index_ at 8, a length of 3 exceeds the 2 left and is refused.
    if (length > data_.size() - index_)
        return false;
    if (length)
        std::memcpy(data_.data() + index_, bytes, length);
    index_ += length;
    return true;
}

bool MemoryByteWriter::writeUInt8(uint8_t value)
{
    return write(&value, 1);
}

bool MemoryByteWriter::writeUInt32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return write(bytes, sizeof bytes);
}

bool MemoryByteWriter::writeUInt64(uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return write(bytes, sizeof bytes);
}

bool MemoryByteWriter::writeXString(const uint8_t* xName)
{
    return xName && write(xName, XStringSize(xName));
}

bool MemoryByteWriter::writeBytes(const void* bytes, size_t length)
{
    return write(static_cast<const uint8_t*>(bytes), length);
}

void MemoryByteWriter::assertBufferEnd() const
{
    QV_ASSERT(isAtEnd(), "Byte writer buffer size not matched after writing");
}

} // namespace qv
