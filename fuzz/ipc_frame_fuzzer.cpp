// The helper connection's input side: bytes as a peer could send them are cut
// into frames by the decoder, and every call frame's payload is decoded by
// the helper's exported object (with a target that does nothing). Beyond "no
// crash": a frame that decodes re-encodes to exactly the bytes it came from,
// and a malformed stream stays malformed.

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteReader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Cuts the fuzz input into frames with one IpcFrameDecoder per input and hands each non-reply
// frame to an AdminHelperExport that lives as long as the process. The loop asks the decoder for a
// frame first and appends another piece only when it needs more, so several frames in one piece
// are drained before the next arrives. The export calls into IdleHelper, which answers inside the
// call and touches no files, so what gets exercised is the cutting into frames and the decoding of
// arguments.
class IdleHelper final : public qv::AdminHelperProtocol {
public:
    void startScanRequest(uint64_t, const std::string&, const qv::FirmLinkNodeRef&, uint64_t, bool, bool, double,
                          ScanReply reply) override
    {
        reply(std::nullopt, 0, 0);
    }
    void stopScanRequest(uint64_t) override {}
    void getProgressOfScanRequests(const std::vector<uint64_t>& ids, ProgressReply reply) override
    {
        // Both lists get one zeroed entry per identifier asked for, so a request for three
        // identifiers is answered with three counts and three fractions.
        reply(std::vector<uint64_t>(ids.size()), std::vector<double>(ids.size()), 0);
    }
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>&, bool, bool,
                          const qv::ScannedIdentity&, const qv::ScannedIdentity&, DeleteReply reply) override
    {
        // A std::string can carry a NUL, but a path handed on through c_str() ends there: "/a\0b"
        // would name "/a". Aborting makes it a finding when decoding lets one through.
        if (path.find('\0') != std::string::npos)
            std::abort();
        reply(0, false);
    }
    void startModelDeletionRequest(uint64_t, const std::string&, const qv::AdminData&, bool, bool, double, uint64_t,
                                   DeletionReply reply) override
    {
        reply(std::nullopt, 0, 0, 0, {});
    }
    void stopModelDeletionRequest(uint64_t) override {}
    void getProgressOfModelDeletionRequests(const std::vector<uint64_t>&, DeletionProgressReply reply) override
    {
        reply({}, {}, 0, {});
    }
    void startScanDeletionRequest(uint64_t, const std::string&, const qv::FirmLinkNodeRef&, const qv::AdminData&, bool,
                                  bool, double, uint64_t, DeletionReply reply) override
    {
        reply(std::nullopt, 0, 0, 0, {});
    }
    void stopScanDeletionRequest(uint64_t) override {}
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>&, DeletionProgressReply reply) override
    {
        reply({}, {}, 0, {});
    }
    void previewItemAtPath(const std::string&, qv::AdminRect, PreviewReply reply) override { reply(false); }
    void orderFrontPreviewPanel() override {}
    void getHardLinkCountAtPath(const std::string&, LinkCountReply reply) override { reply(0, {}); }
    void getCloneCountAtPath(const std::string&, LinkCountReply reply) override { reply(0, {}); }
    void isPackageAtPath(const std::string&, BoolReply reply) override { reply(false); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto exported = std::make_shared<qv::AdminHelperExport>(std::make_shared<IdleHelper>());
    if (size == 0)
        return 0;
    // The first byte sets how the rest arrives: in pieces of 1 to 256 bytes.
    const size_t piece = size_t(data[0]) + 1;
    ++data;
    --size;

    qv::IpcFrameDecoder decoder;
    size_t offset = 0;
    // Offset counts the bytes given to the decoder, consumed those covered by finished frames; the
    // gap between them is what the decoder still holds.
    size_t consumed = 0;
    bool malformed = false;
    for (;;) {
        qv::IpcFrame frame;
        const auto status = decoder.next(frame, nullptr);
        if (status == qv::IpcDecodeStatus::Malformed) {
            malformed = true;
            break;
        }
        if (status == qv::IpcDecodeStatus::NeedMore) {
            // Input that ends inside a frame is no error: the loop stops with malformed still
            // false.
            if (offset >= size)
                break;
            // The last piece may be shorter: with a size of 10 and pieces of 4, the decoder gets
            // 4, 4 and 2 bytes.
            const size_t length = std::min(piece, size - offset);
            decoder.append(data + offset, length);
            offset += length;
            continue;
        }
        const auto encoded =
            qv::encodeIpcFrame(frame.header.kind, frame.header.operation, frame.header.serial, frame.payload);
        // The length is compared first, so memcmp stays inside the input. The subtraction cannot
        // wrap, because consumed grows only by lengths that passed this test.
        if (encoded.size() > size - consumed || std::memcmp(encoded.data(), data + consumed, encoded.size()) != 0)
            std::abort();
        consumed += encoded.size();
        if (frame.header.kind != qv::IpcMessageKind::Reply) {
            qv::MemoryByteReader reader(frame.payload.data(), frame.payload.size());
            // Nothing here depends on how the call turns out: after a payload that does not
            // decode, the loop goes on with the next frame.
            exported->handleCall(frame.header.operation, reader,
                                 qv::IpcReply({}, frame.header.operation, frame.header.serial));
        }
    }
    if (malformed) {
        qv::IpcFrame frame;
        // No bytes were added since the failure, so a different answer would mean that the decoder
        // picked up again in the middle of a broken stream.
        if (decoder.next(frame, nullptr) != qv::IpcDecodeStatus::Malformed)
            std::abort();
    }
    return 0;
}
