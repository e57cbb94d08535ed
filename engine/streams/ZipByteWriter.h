#pragma once
// Writes a stream into a zlib-compressed file (zlib wrapper, default level)
// through a 1 MiB output buffer. prepareWritingToFile() opens the file,
// finalizeWriting() ends the compressed stream and closes it; every failure
// (cannot open, short write, full disk, close error) is reported as false.

#include "engine/streams/ByteWriterProtocol.h"

#include <memory>

namespace qv {

class ZipByteWriter final : public ByteWriterProtocol {
public:
    static constexpr size_t kBufferSize = 1 << 20;

    ZipByteWriter();
    ~ZipByteWriter() override;
    ZipByteWriter(const ZipByteWriter&) = delete;
    ZipByteWriter& operator=(const ZipByteWriter&) = delete;

    bool prepareWritingToFile(const char* path);
    bool finalizeWriting();

    bool writeUInt8(uint8_t value) override;
    bool writeUInt32(uint32_t value) override;
    bool writeUInt64(uint64_t value) override;
    bool writeXString(const uint8_t* xName) override;
    bool writeFromBuffer(const void* buffer, uint32_t length, bool shouldFlush);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qv
