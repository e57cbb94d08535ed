/*
 * Inflates a zlib file piece by piece and decodes integers and names from the result. Preparing
 * opens the file and starts zlib; after that every typed read goes through readBytesToBuffer,
 * which refills the input buffer from the file whenever zlib has used it up. Input not yet
 * consumed stays in the zlib state between calls, which is what makes consecutive reads continue
 * seamlessly. Finalizing or destroying the reader releases both the file and the zlib state.
 */
#include "engine/streams/ZipByteReader.h"

#include "platform/core/Assert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace qv {

// isPrepared is true only while the inflate state and the file are both open, so it alone decides
// whether inflateEnd is due.
struct ZipByteReader::State {
    z_stream stream{};
    int inFile = -1;
    uint64_t inSize = 0;
    std::unique_ptr<uint8_t[]> inBuffer;
    bool isPrepared = false;

    void closeFile()
    {
        if (inFile >= 0)
            ::close(inFile);
        inFile = -1;
    }
};

ZipByteReader::ZipByteReader() : state_(std::make_unique<State>()) {}

ZipByteReader::~ZipByteReader()
{
    if (state_->isPrepared)
        inflateEnd(&state_->stream);
    state_->closeFile();
}

bool ZipByteReader::prepareReadingFromFile(const char* path)
{
    State& s = *state_;
    clearError();
    if (s.isPrepared) {
        inflateEnd(&s.stream);
        s.closeFile();
        s.isPrepared = false;
    }
    if (!s.inBuffer)
        s.inBuffer.reset(new uint8_t[kBufferSize]);
    // Zeroing selects zlib's default allocators and drops unread input of an earlier file, which
    // would otherwise be inflated as the start of this one.
    s.stream = z_stream{};
    if (inflateInit(&s.stream) != Z_OK)
        return fail("cannot start decompressing");
    s.inFile = ::open(path, O_RDONLY | O_CLOEXEC);
    if (s.inFile < 0) {
        // Saved at once, since the cleanup call may change errno before the message is built.
        const int error = errno;
        inflateEnd(&s.stream);
        return fail(std::string("cannot open ") + path + ": " + std::strerror(error));
    }
    struct stat status;
    // A failed fstat is not an error here: the size becomes 0, which the default item limit takes
    // as unknown.
    s.inSize = ::fstat(s.inFile, &status) == 0 ? uint64_t(status.st_size) : 0;
    s.isPrepared = true;
    return true;
}

uint64_t ZipByteReader::inputSize() const
{
    return state_->inSize;
}

bool ZipByteReader::finalizeReading()
{
    State& s = *state_;
    if (!s.isPrepared)
        return true;
    s.closeFile();
    inflateEnd(&s.stream);
    s.isPrepared = false;
    return true;
}

uint64_t ZipByteReader::position() const
{
    // Counts inflated bytes, not bytes of the file, and falls back to 0 once reading is finalized.
    return state_->isPrepared ? state_->stream.total_out : 0;
}

bool ZipByteReader::readBytesToBuffer(void* buffer, uint32_t length)
{
    State& s = *state_;
    if (!s.isPrepared)
        return fail("reader not prepared");
    s.stream.next_out = static_cast<Bytef*>(buffer);
    s.stream.avail_out = length;
    while (s.stream.avail_out > 0) {
        // Refills only when everything was consumed, because next_in points into this same buffer
        // and an early read would overwrite pending input.
        if (s.stream.avail_in == 0) {
            ssize_t count;
            do
                count = ::read(s.inFile, s.inBuffer.get(), kBufferSize);
            while (count < 0 && errno == EINTR);
            if (count < 0)
                return fail(std::string("cannot read the compressed file: ") + std::strerror(errno));
            // The caller is still owed bytes at this point, so the end of the file means a
            // truncated stream.
            if (count == 0)
                return fail("compressed file ends early");
            s.stream.next_in = s.inBuffer.get();
            s.stream.avail_in = uInt(count);
        }
        const int result = inflate(&s.stream, Z_NO_FLUSH);
        switch (result) {
        case Z_OK:
        case Z_BUF_ERROR: // no progress without more input: read more above
            break;
        case Z_STREAM_END:
            // Reaching the end is fine when this read was filled exactly; the next read of even
            // one byte then fails here.
            if (s.stream.avail_out > 0)
                return fail("stream ends early");
            break;
        case Z_NEED_DICT:
        case Z_DATA_ERROR:
            return fail("corrupt compressed data");
        case Z_MEM_ERROR:
            return fail("out of memory while decompressing");
        default:
            QV_ASSERT(false, "Zlib state corrupted");
            return fail("decompression failed");
        }
    }
    return true;
}

bool ZipByteReader::readUInt8(uint8_t& value)
{
    return readBytesToBuffer(&value, 1);
}

bool ZipByteReader::readUInt32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!readBytesToBuffer(bytes, sizeof bytes))
        return false;
    value = uint32_t(decodeLittleEndian(bytes, 4));
    return true;
}

bool ZipByteReader::readUInt64(uint64_t& value)
{
    uint8_t bytes[8];
    if (!readBytesToBuffer(bytes, sizeof bytes))
        return false;
    value = decodeLittleEndian(bytes, 8);
    return true;
}

bool ZipByteReader::readNewXString(XStringBuffer& xName)
{
    // Room for the prefix byte and up to eight length bytes.
    uint8_t header[9];
    if (!readBytesToBuffer(header, 1))
        return false;
    const int count = xStringLengthByteCount(header[0]);
    if (count < 0)
        return fail("name with an invalid length prefix");
    if (count > 0 && !readBytesToBuffer(header + 1, uint32_t(count)))
        return false;
    uint64_t storedLength = 0;
    const char* why = nullptr;
    if (!xStringStoredLength(header[0], header + 1, storedLength, why))
        return fail(why);
    const size_t total = 1 + count + storedLength;
    XStringBuffer copy(XStringAllocate(total));
    if (!copy)
        return fail("out of memory for a name");
    // The header has already left the stream, so it is copied in front and the rest is read right
    // behind it: with 2 length bytes, the header fills offsets 0 to 2 and the text starts at 3.
    std::memcpy(copy.get(), header, 1 + count);
    if (!readBytesToBuffer(copy.get() + 1 + count, uint32_t(storedLength)))
        return false;
    if (copy.get()[total - 1] != 0)
        return fail("name without its terminating NUL");
    // The caller's name is replaced only after all checks. On failure it is untouched, but the
    // bytes already read are not given back to the stream.
    xName = std::move(copy);
    return true;
}

} // namespace qv
