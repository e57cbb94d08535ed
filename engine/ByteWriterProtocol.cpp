/*
 * Computes the whole size of a length-prefixed string, prefix included, from its prefix alone.
 */
#include "engine/ByteWriterProtocol.h"

namespace qv {

uint64_t ByteWriterProtocol::xStringSize(const uint8_t* xName)
{
    const uint8_t prefix = xName[0];
    if (prefix <= 0x80)
        return 1 + (prefix == 0x80 ? 128 : prefix);
    // Prefix 0x82 followed by 0x2C 0x01 means two length bytes, lowest first: 300, so 303 in all.
    const int count = prefix & 0x7F;
    uint64_t length = 0;
    for (int i = 0; i < count; ++i)
        length |= uint64_t(xName[1 + i]) << (8 * i);
    return 1 + count + length;
}

} // namespace qv
