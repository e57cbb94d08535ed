#pragma once
// Reads a stream from a zlib-compressed file through a 1 MiB input buffer.
// Consecutive reads return consecutive bytes of the inflated stream, whatever
// the sizes of the reads. A missing file, a read error, corrupt or truncated
// compressed data, and a stream that ends before a read is satisfied all fail
// with a message in error().

#include "engine/streams/ByteReaderProtocol.h"

#include <memory>

namespace qv {

class ZipByteReader final : public ByteReaderProtocol {
public:
    static constexpr size_t kBufferSize = 1 << 20;

    ZipByteReader();
    ~ZipByteReader() override;
    ZipByteReader(const ZipByteReader&) = delete;
    ZipByteReader& operator=(const ZipByteReader&) = delete;

    bool prepareReadingFromFile(const char* path);
    bool finalizeReading();

    bool readUInt8(uint8_t& value) override;
    bool readUInt32(uint32_t& value) override;
    bool readUInt64(uint64_t& value) override;
    bool readNewXString(XStringBuffer& xName) override;
    bool readBytesToBuffer(void* buffer, uint32_t length);

    uint64_t position() const override;
    uint64_t inputSize() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qv
