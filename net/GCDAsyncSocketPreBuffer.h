#pragma once
// Bytes read from a descriptor (or decrypted) ahead of the reads that take
// them. One block with a read and a write position; space before the read
// position is reused only once everything has been read, and the block grows
// only by the exact shortfall of a write.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class GCDAsyncSocketPreBuffer {
public:
    explicit GCDAsyncSocketPreBuffer(size_t capacity);

    size_t availableBytes() const { return writePos_ - readPos_; }
    const uint8_t* readBuffer() const { return buffer_.data() + readPos_; }
    size_t availableSpace() const { return buffer_.size() - writePos_; }
    uint8_t* writeBuffer() { return buffer_.data() + writePos_; }

    void ensureCapacityForWrite(size_t length);
    void didRead(size_t length);
    void didWrite(size_t length);
    void reset() { readPos_ = writePos_ = 0; }

private:
    std::vector<uint8_t> buffer_;
    size_t readPos_ = 0;
    size_t writePos_ = 0;
};

} // namespace qv
