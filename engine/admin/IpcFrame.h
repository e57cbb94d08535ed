#pragma once
// The frames of the helper connection: every message between the application
// and Varnholt is one frame, a fixed header followed by the payload that
// carries the message's arguments. The header's fields are written with the
// byte streams (little-endian, no padding):
//
//     offset  size  field
//          0     4  magic "VNLK" (0x4B4C4E56)
//          4     4  protocol version (1)
//          8     1  kind: 1 call awaiting a reply, 2 call without reply, 3 reply
//          9     4  operation (a reply repeats its call's)
//         13     8  serial: chosen by the caller, repeated by the reply; 0 for
//                   calls without reply
//         21     4  payload length in bytes, at most kMaxPayloadLength
//         25     …  payload
//
// Everything here is read from another process: each field is checked and a
// frame that breaks a rule is malformed, which ends the connection.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

enum class IpcMessageKind : uint8_t {
    Call = 1,
    OneWayCall = 2,
    Reply = 3,
};

struct IpcFrameHeader {
    static constexpr uint32_t kMagic = 0x4B4C4E56;
    // 2: item streams carry folders' own sizes (`S`, docs/ITEM_STREAM.md).
    // 3: a single removal (operation 4) carries what the scan read of the
    // entry and of its folder.
    // 4: each item of a deletion consent (operation 17) says whether its size
    // is known; a single removal answers ENOENT for an entry that was not
    // there, 0 only for one it removed.
    // 5: the progress replies of the deletion requests (operations 7 and 10)
    // end with what each request removed so far, entries and bytes.
    // 6: an item of a deletion consent whose size is not known says why
    // (its contents were not read, or it may have changed since).
    // 7: a scan (operation 1) of a tree nested deeper than the item stream
    // carries answers kAdminResultTooDeep, and every item stream carries
    // trees up to kMaxNestingDepth (100,000 levels, 4,096 before).
    static constexpr uint32_t kProtocolVersion = 7;
    static constexpr size_t kSize = 25;
    // Large enough for the item stream of a folder with millions of entries,
    // small enough that a lying length cannot exhaust memory.
    static constexpr uint32_t kMaxPayloadLength = 512u << 20;

    IpcMessageKind kind = IpcMessageKind::Call;
    uint32_t operation = 0;
    uint64_t serial = 0;
    uint32_t payloadLength = 0;
};

struct IpcFrame {
    IpcFrameHeader header;
    std::vector<uint8_t> payload;
};

// The header alone, for a payload sent behind it.
std::array<uint8_t, IpcFrameHeader::kSize> encodeIpcFrameHeader(IpcMessageKind kind, uint32_t operation, uint64_t serial,
                                                                uint32_t payloadLength);

// Header then payload, ready to send. The payload must not exceed the limit.
std::vector<uint8_t> encodeIpcFrame(IpcMessageKind kind, uint32_t operation, uint64_t serial,
                                    const std::vector<uint8_t>& payload);

// Decodes and checks the kSize bytes of a header. false with `error` set when
// a field is out of its range.
bool decodeIpcFrameHeader(const uint8_t* bytes, IpcFrameHeader& header, std::string* error);

enum class IpcDecodeStatus { Complete, NeedMore, Malformed };

// Takes whole frames off the front of a byte buffer: for input that arrives
// in pieces (and for the fuzzer). A frame's payload is read into a buffer
// that grows with the bytes that arrive (never past its header's length) and
// is handed over as it is.
class IpcFrameDecoder {
public:
    // The largest payload a frame with this header may carry (at most
    // kMaxPayloadLength): a frame over it is malformed from its header on,
    // before any of its payload is kept.
    using PayloadLimit = std::function<uint32_t(const IpcFrameHeader& header)>;
    void setPayloadLimit(PayloadLimit limit) { payloadLimit_ = std::move(limit); }

    void append(const uint8_t* bytes, size_t length);
    // Complete: `frame` holds the next frame, removed from the buffer.
    // NeedMore: the buffer holds no whole frame yet. Malformed: `error` says
    // why; the decoder stays malformed.
    IpcDecodeStatus next(IpcFrame& frame, std::string* error);
    size_t bufferedLength() const
    {
        return pending_.size() - consumed_ + (hasHeader_ ? IpcFrameHeader::kSize + payload_.size() : 0);
    }
    // The memory the decoder holds for what it has not handed over yet.
    size_t heldCapacity() const { return pending_.capacity() + payload_.capacity(); }

private:
    IpcDecodeStatus fail(std::string* error);
    void takePayload(const uint8_t* bytes, size_t length);
    PayloadLimit payloadLimit_;
    // Bytes not yet taken into a frame: a header's, and what follows a payload.
    std::vector<uint8_t> pending_;
    size_t consumed_ = 0;
    // The frame being read, once its header is in.
    bool hasHeader_ = false;
    IpcFrameHeader header_;
    std::vector<uint8_t> payload_;
    bool malformed_ = false;
    std::string error_;
};

} // namespace qv
