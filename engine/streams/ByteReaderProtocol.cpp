/*
 * Holds the parts of name reading that concrete readers share: decoding and checking the length
 * prefix, recording errors, and a fallback that serves a name as a view of an owned buffer.
 */
#include "engine/streams/ByteReaderProtocol.h"

namespace qv {

bool ByteReaderProtocol::readXStringView(std::string_view& text)
{
    XStringBuffer name;
    if (!readNewXString(name))
        return false;
    // The buffer is replaced only after a successful read, which invalidates the view handed out
    // before.
    lastName_ = std::move(name);
    text = XStringView(lastName_.get());
    return true;
}

int ByteReaderProtocol::xStringLengthByteCount(uint8_t prefix)
{
    // Prefixes up to 0x80 carry the length themselves; 0x81 to 0x88 announce 1 to 8 length bytes,
    // and anything higher gives -1.
    if (prefix <= 0x80)
        return 0;
    const int count = prefix & 0x7F;
    return count <= 8 ? count : -1;
}

bool ByteReaderProtocol::xStringStoredLength(uint8_t prefix, const uint8_t* lengthBytes,
                                             uint64_t& storedLength, const char*& why)
{
    const int count = xStringLengthByteCount(prefix);
    if (count < 0) {
        why = "name with an invalid length prefix";
        return false;
    }
    if (count == 0) {
        storedLength = prefix == 0x80 ? 128 : prefix;
        if (storedLength == 0) {
            why = "name without its terminating NUL";
            return false;
        }
        return true;
    }
    // Prefix 0x82 with bytes 0x2C 0x01 gives 300, while 0x82 with 0xC8 0x00 is refused because 200
    // fits in one byte.
    const uint64_t length = decodeLittleEndian(lengthBytes, count);
    // Writers use the fewest length bytes, and lengths up to 128 need none:
    // another spelling of a length means the bytes are not a stream of ours.
    if (length <= 128 || lengthBytes[count - 1] == 0) {
        why = "name length not in its shortest form";
        return false;
    }
    if (length > kMaxXStringStoredLength) {
        why = "name longer than any name or path";
        return false;
    }
    storedLength = length;
    return true;
}

bool ByteReaderProtocol::fail(const std::string& message)
{
    error_ = message + " at byte " + std::to_string(position());
    return false;
}

} // namespace qv
