#pragma once
// The source of the item stream and of the other binary records, mirror of
// ByteWriterProtocol. Readers never trust their input: the stream may come
// from another process (the privileged helper and the application read each
// other's streams) or from a damaged file. Every read is bounds-checked and
// reports a short or malformed input as false with a message in error().

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/items/XString.h"

namespace qv {

// An owned name buffer as the readers hand it out: from XStringAllocate like
// every xName, so that release() can hand it to an item, which frees it as its
// own. A buffer is freed only once its length prefix is written.
struct XStringBufferFree {
    void operator()(uint8_t* xName) const { XStringFree(xName); }
};
using XStringBuffer = std::unique_ptr<uint8_t, XStringBufferFree>;

class ByteReaderProtocol {
public:
    virtual ~ByteReaderProtocol() = default;

    virtual bool readUInt8(uint8_t& value) = 0;
    virtual bool readUInt32(uint32_t& value) = 0;
    virtual bool readUInt64(uint64_t& value) = 0;
    // Stores a newly allocated copy of the next xName in `xName`; leaves it
    // untouched when the read fails.
    virtual bool readNewXString(XStringBuffer& xName) = 0;
    // The characters of the next xName, valid until the next read: a view of
    // the input where the reader holds it whole, else of a buffer it reuses.
    // Lets a reader of many names make each item with its name in one go.
    virtual bool readXStringView(std::string_view& text);

    // Bytes consumed so far (of the decompressed stream for compressed input).
    virtual uint64_t position() const = 0;
    // The size of the input as stored (a compressed file's compressed size),
    // or 0 when unknown: readers bound what they build by it.
    virtual uint64_t inputSize() const { return 0; }
    // Why the last read failed; empty while every read succeeded.
    const std::string& error() const { return error_; }

    // No name buffer, path or record of the system comes near this size; a
    // larger stored length is treated as a damaged stream rather than
    // allocated.
    static constexpr uint64_t kMaxXStringStoredLength = 1u << 20;

protected:
    // The unsigned little-endian integer in the `count` bytes at `bytes`.
    static uint64_t decodeLittleEndian(const uint8_t* bytes, int count)
    {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= uint64_t(bytes[i]) << (8 * i);
        return value;
    }
    // Decodes an xName's prefix byte and the length bytes that follow it.
    // `lengthByteCount` is how many length bytes the prefix announces (0 to 8)
    // or -1 for a prefix no writer produces.
    static int xStringLengthByteCount(uint8_t prefix);
    // The stored length (characters + NUL) from the prefix and its length
    // bytes; false, with the reason in `why`, for a length of 0, a length
    // that was not written in its shortest form, or one above the limit.
    static bool xStringStoredLength(uint8_t prefix, const uint8_t* lengthBytes, uint64_t& storedLength,
                                    const char*& why);

    // Records why reading stopped, with the position, and returns false.
    bool fail(const std::string& message);
    void clearError() { error_.clear(); }

private:
    std::string error_;
    XStringBuffer lastName_;
};

} // namespace qv
