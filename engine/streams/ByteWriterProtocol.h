#pragma once
// The sink of the item stream and of the other binary records: unsigned 8, 32
// and 64-bit integers and length-prefixed name buffers (xNames). Integers are
// stored little-endian without padding or alignment; an xName goes out byte
// for byte as it lies in memory (prefix, length bytes, characters, NUL).

#include <cstddef>
#include <cstdint>

namespace qv {

class ByteWriterProtocol {
public:
    virtual ~ByteWriterProtocol() = default;

    // Each returns false when the value could not be written.
    virtual bool writeUInt8(uint8_t value) = 0;
    virtual bool writeUInt32(uint32_t value) = 0;
    virtual bool writeUInt64(uint64_t value) = 0;
    // xName must be a well-formed name buffer; its whole size is written.
    virtual bool writeXString(const uint8_t* xName) = 0;
};

} // namespace qv
