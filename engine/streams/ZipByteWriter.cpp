/*
 * Compresses integers and names into a zlib file. Each typed write passes its bytes to
 * writeFromBuffer, which runs deflate and writes out whatever compressed data it yields; zlib may
 * hold data back across many calls. A complete file therefore needs prepareWritingToFile first and
 * finalizeWriting last, since only the latter makes zlib emit its remaining data and the end of
 * the stream.
 */
#include "engine/streams/ZipByteWriter.h"

#include "engine/items/XString.h"
#include "platform/core/Assert.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace qv {

struct ZipByteWriter::State {
    z_stream stream{};
    int outFile = -1;
    std::unique_ptr<uint8_t[]> outBuffer;
    bool isPrepared = false;

    void closeFile()
    {
        if (outFile >= 0)
            ::close(outFile);
        outFile = -1;
    }
};

namespace {

// One write call may take only part of the data: if 1000 bytes are given and 600 are taken, the
// loop goes on with the other 400. An interrupted call is repeated.
bool writeAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

} // namespace

ZipByteWriter::ZipByteWriter() : state_(std::make_unique<State>()) {}

ZipByteWriter::~ZipByteWriter()
{
    // Only releases resources. A stream that was not finalized loses what zlib still holds, and
    // its file stays incomplete.
    if (state_->isPrepared)
        deflateEnd(&state_->stream);
    state_->closeFile();
}

bool ZipByteWriter::prepareWritingToFile(const char* path)
{
    State& s = *state_;
    if (s.isPrepared) {
        // A second prepare abandons the stream that was being written.
        deflateEnd(&s.stream);
        s.closeFile();
        s.isPrepared = false;
    }
    if (!s.outBuffer)
        s.outBuffer.reset(new uint8_t[kBufferSize]);
    s.stream = z_stream{};
    if (deflateInit(&s.stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    // Opened after zlib has started, so a failure there leaves an existing file untruncated.
    s.outFile = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (s.outFile < 0) {
        deflateEnd(&s.stream);
        return false;
    }
    s.isPrepared = true;
    return true;
}

// Success means zlib took all the input, not that it reached the file. With shouldFlush the stream
// is ended, and no more data can follow.
bool ZipByteWriter::writeFromBuffer(const void* buffer, uint32_t length, bool shouldFlush)
{
    State& s = *state_;
    if (!s.isPrepared)
        return false;
    s.stream.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    s.stream.avail_in = length;
    int result = Z_OK;
    for (;;) {
        s.stream.next_out = s.outBuffer.get();
        s.stream.avail_out = kBufferSize;
        result = deflate(&s.stream, shouldFlush ? Z_FINISH : Z_NO_FLUSH);
        QV_ASSERT(result != Z_STREAM_ERROR, "Zlib state corrupted");
        if (result == Z_STREAM_ERROR)
            return false;
        const size_t produced = kBufferSize - s.stream.avail_out;
        // Common for small writes, which zlib merely collects. It also ends the extra round that
        // follows an exactly filled buffer.
        if (produced == 0)
            break;
        if (!writeAll(s.outFile, s.outBuffer.get(), produced))
            return false;
        // Leftover room means deflate has nothing more to give now, while a full buffer may hide
        // more: 2.5 MiB of output takes rounds of 1, 1 and 0.5 MiB.
        if (s.stream.avail_out != 0)
            break;
    }
    QV_ASSERT(s.stream.avail_in == 0, "Zlib input buffer must be finished");
    QV_ASSERT(!shouldFlush || result == Z_STREAM_END, "Zlib stream must be finished");
    // Repeats the asserted conditions as a result, so the caller learns of a failure even in a
    // build without assertions.
    return s.stream.avail_in == 0 && (!shouldFlush || result == Z_STREAM_END);
}

bool ZipByteWriter::writeUInt8(uint8_t value)
{
    return writeFromBuffer(&value, 1, false);
}

bool ZipByteWriter::writeUInt32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return writeFromBuffer(bytes, sizeof bytes, false);
}

bool ZipByteWriter::writeUInt64(uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return writeFromBuffer(bytes, sizeof bytes, false);
}

bool ZipByteWriter::writeXString(const uint8_t* xName)
{
    if (!xName)
        return false;
    const uint64_t size = XStringSize(xName);
    // The length parameter has 32 bits, so a larger name is refused rather than cut short.
    return size <= UINT32_MAX && writeFromBuffer(xName, uint32_t(size), false);
}

bool ZipByteWriter::finalizeWriting()
{
    State& s = *state_;
    if (!s.isPrepared)
        return true;
    // Empty input with the finish flag draws out everything zlib still holds; this must come
    // before deflateEnd, which would discard it.
    bool ok = writeFromBuffer(nullptr, 0, true);
    // The data is only safe once the file closed cleanly (a network file
    // system may report a failed write only here).
    if (::close(s.outFile) != 0)
        ok = false;
    // Cleared even when close failed, so the destructor cannot close a descriptor number that may
    // have been reused.
    s.outFile = -1;
    deflateEnd(&s.stream);
    s.isPrepared = false;
    return ok;
}

} // namespace qv
