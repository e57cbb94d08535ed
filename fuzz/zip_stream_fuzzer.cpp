// Feeds arbitrary bytes to ZipByteReader as a compressed file: corrupt,
// truncated or hostile zlib data must fail with a message, never crash, hang
// or read past a buffer. The decompressed bytes steer which values are read,
// so every read path (integers, names, raw blocks) meets every position.

#include "engine/streams/ZipByteReader.h"

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    static const int fd = memfd_create("qv-zip-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    // One reader for all inputs: preparing again reuses its 1 MiB buffer.
    static ZipByteReader reader;
    if (!reader.prepareReadingFromFile(path.c_str()))
        std::abort();
    uint8_t block[300];
    for (int step = 0; step < 4096; ++step) {
        uint8_t selector = 0;
        bool ok = reader.readUInt8(selector);
        if (ok) {
            switch (selector % 5) {
            case 0: { uint32_t v; ok = reader.readUInt32(v); break; }
            case 1: { uint64_t v; ok = reader.readUInt64(v); break; }
            case 2: { XStringBuffer name; ok = reader.readNewXString(name); break; }
            case 3: ok = reader.readBytesToBuffer(block, selector); break;
            default: break;
            }
        }
        if (!ok) {
            if (reader.error().empty())
                std::abort(); // every failure says why
            break;
        }
    }
    reader.finalizeReading();
    return 0;
}
