/*
 * Works out how many bytes a read packet may take next, makes room for them and finds where a
 * terminator ends. The methods share one fill position, startOffset + bytesDone, and none of them
 * advances bytesDone; the code that moves the bytes has to do that. Exact-length and open reads
 * use readLengthForNonTermWithHint, while terminator reads are searched either before the bytes
 * leave the pre-buffer or after they have landed in the packet.
 */
#include "net/GCDAsyncPackets.h"

#include "platform/core/Assert.h"

#include <algorithm>
#include <cstring>

namespace qv {

GCDAsyncReadPacket::GCDAsyncReadPacket(std::shared_ptr<ByteBuffer> buffer_, uint64_t startOffset_,
                                       uint64_t maxLength_, double timeout_, uint64_t readLength_,
                                       std::optional<ByteBuffer> terminator, int64_t tag_)
    : startOffset(startOffset_), maxLength(maxLength_), timeout(timeout_), readLength(readLength_),
      term(std::move(terminator)), tag(tag_)
{
    if (buffer_) {
        // A given buffer is shared with the caller and keeps its startOffset. Its size is read
        // through the member because the parameter is empty after the move.
        buffer = std::move(buffer_);
        bufferOwner = false;
        originalBufferLength = buffer->size();
    } else {
        buffer = std::make_shared<ByteBuffer>(readLength);
        // The offset passed in counts only for a caller's buffer; the packet's own is filled from
        // the beginning.
        startOffset = 0;
        bufferOwner = true;
        originalBufferLength = 0;
    }
}

void GCDAsyncReadPacket::ensureCapacityForAdditionalDataOfLength(uint64_t length)
{
    const uint64_t used = startOffset + bytesDone;
    // The buffer only grows here. Resizing may move its storage, so fetch writePosition() after
    // this call, not before.
    if (buffer->size() < used + length)
        buffer->resize(used + length);
}

uint64_t GCDAsyncReadPacket::optimalReadLengthWithDefault(uint64_t defaultLength, bool* shouldPreBuffer) const
{
    uint64_t result;
    if (readLength > 0) {
        result = readLength - bytesDone;
        if (shouldPreBuffer)
            *shouldPreBuffer = false;
        return result;
    }
    result = maxLength > 0 ? std::min(defaultLength, maxLength - bytesDone) : defaultLength;
    // The packet's own buffer starts empty for such reads, so until it has grown any positive
    // result asks for pre-buffering.
    if (shouldPreBuffer)
        *shouldPreBuffer = freeSpace() < result;
    return result;
}

uint64_t GCDAsyncReadPacket::readLengthForNonTermWithHint(uint64_t bytesAvailable) const
{
    QV_ASSERT(!term, "This method does not apply to term reads");
    QV_ASSERT(bytesAvailable > 0, "Invalid parameter: bytesAvailable");
    if (readLength > 0)
        return std::min(bytesAvailable, readLength - bytesDone);
    if (maxLength > 0)
        return std::min(bytesAvailable, maxLength - bytesDone);
    return bytesAvailable;
}

uint64_t GCDAsyncReadPacket::readLengthForTermWithHint(uint64_t bytesAvailable, bool* shouldPreBuffer) const
{
    QV_ASSERT(term.has_value(), "This method does not apply to non-term reads");
    QV_ASSERT(bytesAvailable > 0, "Invalid parameter: bytesAvailable");
    const uint64_t result = maxLength > 0 ? std::min(bytesAvailable, maxLength - bytesDone) : bytesAvailable;
    if (shouldPreBuffer)
        *shouldPreBuffer = freeSpace() < result;
    return result;
}

uint64_t GCDAsyncReadPacket::readLengthForTermWithPreBuffer(const GCDAsyncSocketPreBuffer& preBuffer,
                                                            bool* found) const
{
    QV_ASSERT(term.has_value(), "This method does not apply to non-term reads");
    QV_ASSERT(preBuffer.availableBytes() > 0, "Invoked with empty pre buffer!");
    const uint8_t* termBytes = term->data();
    const uint64_t termLength = term->size();
    const uint64_t available = preBuffer.availableBytes();
    if (bytesDone + available < termLength)
        return available; // not enough for a terminator yet

    const uint64_t maxPreBufferLength = maxLength > 0 ? std::min(available, maxLength - bytesDone) : available;
    const uint8_t* pre = preBuffer.readBuffer();
    const uint8_t* packetEnd = buffer->data() + startOffset + bytesDone;

    // The terminator may begin in bytes already in the packet.
    uint64_t inPacket = std::min<uint64_t>(bytesDone, termLength - 1);
    // Each window splits the terminator between packet and pre-buffer. With a 4-byte terminator, 3
    // bytes done and 5 available, inPacket is 3, fromPre 1 and windows 5: three straddle the
    // border, then two lie wholly in the pre-buffer at offsets 0 and 1.
    uint64_t fromPre = termLength - inPacket;
    uint64_t windows = maxPreBufferLength + inPacket >= termLength ? maxPreBufferLength + inPacket - termLength + 1
                                                                    : 0;
    uint64_t offset = 0;
    for (uint64_t i = 0; i < windows; ++i) {
        if (inPacket > 0) {
            if (std::memcmp(packetEnd - inPacket, termBytes, inPacket) == 0
                && std::memcmp(pre, termBytes + inPacket, fromPre) == 0) {
                if (found)
                    *found = true;
                return fromPre;
            }
            --inPacket;
            ++fromPre;
        } else {
            if (std::memcmp(pre + offset, termBytes, termLength) == 0) {
                if (found)
                    *found = true;
                return offset + termLength;
            }
            ++offset;
        }
    }
    if (found)
        *found = false;
    // Without a match all permitted bytes are taken. A terminator cut off at their end is still
    // found next time, as the search then begins inside the packet.
    return maxPreBufferLength;
}

int64_t GCDAsyncReadPacket::searchForTermAfterPreBuffering(int64_t numBytes) const
{
    QV_ASSERT(term.has_value(), "This method does not apply to non-term reads");
    const uint8_t* data = buffer->data() + startOffset;
    const uint64_t termLength = term->size();
    // bytesDone must not yet include numBytes. With 10 bytes done and a 2-byte terminator the
    // search starts at 9, since the last old byte may begin it. If 5 bytes arrived and the match
    // is at 12, 10 + 5 - 14 leaves 1 byte past it.
    uint64_t i = bytesDone >= termLength ? bytesDone - termLength + 1 : 0;
    for (; i + termLength <= bytesDone + uint64_t(numBytes); ++i) {
        if (std::memcmp(data + i, term->data(), termLength) == 0)
            return int64_t(bytesDone + numBytes - (i + termLength));
    }
    return -1;
}

} // namespace qv
