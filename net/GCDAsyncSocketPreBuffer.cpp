/*
 * Tracks how far the block has been filled and drained: writers reserve room, fill it and report
 * the count, readers copy and report theirs.
 */
#include "net/GCDAsyncSocketPreBuffer.h"

#include "platform/core/Assert.h"

namespace qv {

GCDAsyncSocketPreBuffer::GCDAsyncSocketPreBuffer(size_t capacity) : buffer_(capacity) {}

// Growing may move the block, so fetch pointers afterwards. With 10 bytes free and 25 asked, it
// grows by 15.
void GCDAsyncSocketPreBuffer::ensureCapacityForWrite(size_t length)
{
    const size_t space = availableSpace();
    if (length > space)
        buffer_.resize(buffer_.size() + (length - space));
}

void GCDAsyncSocketPreBuffer::didRead(size_t length)
{
    QV_ASSERT(length <= availableBytes(), "Reading past the buffered bytes");
    readPos_ += std::min(length, availableBytes());
    if (readPos_ == writePos_)
        readPos_ = writePos_ = 0;
}

void GCDAsyncSocketPreBuffer::didWrite(size_t length)
{
    QV_ASSERT(length <= availableSpace(), "Writing past the buffer's space");
    writePos_ += std::min(length, availableSpace());
}

} // namespace qv
