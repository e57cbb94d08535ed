#pragma once
// How the arguments and results of AdminHelperProtocol are written into a
// message payload with the byte streams, and read back with every length and
// value checked (the helper reads what a client sent; the application reads
// what the helper sent).
//
//     integer   u32 or u64, little-endian; a signed value in its two's complement
//     bool      u8, 0 or 1
//     double    u64 holding the IEEE 754 bits
//     path      u64 length n, n bytes without NUL, then a NUL
//     optional  u8 presence (0 or 1), then the value when present
//     data      u64 length n, n bytes
//     array     u64 count n, n values
//     firm link u32 child count, then each child: its name (a path) and node
//     failures  u64 count n (at most kAdminMaxDeletionFailures), n times: u32
//               kind, the path below the request's folder (a path: relative,
//               no empty, "." or ".." component; empty for the folder), the
//               reason (a path, at most kAdminMaxFailureReasonLength bytes)
//     deletion  u64 count n (1 to kAdminMaxConsentItems), n times: the item's
//     items     path, its size (u64), and a u8 for whether that size is known
//               and why not: 1 known, 0 its contents were not read, 2 it may
//               have changed since it was read (AdminSizeNotKnown)
//     identity  u8 flags (1 a folder, 2 a hard link; no other bit, never both),
//               u64 file ID, i64 scan start time (not negative, 0 unknown;
//               0 too when the file ID is 0): a ScannedIdentity

#include "engine/admin/AdminHelperProtocol.h"

#include <string>

namespace qv {

class MemoryByteReader;
class MemoryByteWriter;

namespace adminwire {

constexpr uint64_t kMaxPathLength = 1 << 20;
constexpr int kMaxFirmLinkDepth = 64;
constexpr uint64_t kMaxFirmLinkNodes = 1 << 16;
// The bytes a firm-link tree may take in a call's arguments.
constexpr uint64_t kMaxFirmLinksLength = 4u << 20;
// The request identifiers one progress poll may name.
constexpr uint64_t kMaxPolledRequests = 1u << 20;
// The bytes of one identity.
constexpr uint64_t kScannedIdentityLength = 1 + 8 + 8;

void writeBool(MemoryByteWriter& writer, bool value);
void writeDouble(MemoryByteWriter& writer, double value);
void writePath(MemoryByteWriter& writer, const std::string& path);
void writeOptionalPath(MemoryByteWriter& writer, const std::optional<std::string>& path);
void writeData(MemoryByteWriter& writer, const AdminData& data);
// The bytes a reply carrying data adds around them: writeData's head (a
// bool and the length) and a scan's reply after it (its count and result).
constexpr size_t kScanReplyRoomAroundData = 1 + 8 + 8 + 8;
// A growing writer that begins with writeData's record of `data`, made in
// the data's own buffer when it keeps kScanReplyRoomAroundData bytes free
// past its end (the helper's scan writes its stream so): the stream is
// moved up by the head, never copied. Copied otherwise.
MemoryByteWriter writerWithData(AdminData data);
void writeIdentifiers(MemoryByteWriter& writer, const std::vector<uint64_t>& values);
void writeDoubles(MemoryByteWriter& writer, const std::vector<double>& values);
void writeFirmLinks(MemoryByteWriter& writer, const FirmLinkNodeRef& node);
void writeLinkKey(MemoryByteWriter& writer, const AdminLinkKey& key);
void writeFailures(MemoryByteWriter& writer, const std::vector<AdminDeletionFailure>& failures);
void writeDeletionItems(MemoryByteWriter& writer, const std::vector<AdminDeletionItem>& items);
void writeScannedIdentity(MemoryByteWriter& writer, const ScannedIdentity& identity);

bool readBool(MemoryByteReader& reader, bool& value);
bool readDouble(MemoryByteReader& reader, double& value);
bool readPath(MemoryByteReader& reader, std::string& path);
bool readOptionalPath(MemoryByteReader& reader, std::optional<std::string>& path);
bool readData(MemoryByteReader& reader, AdminData& data);
bool readIdentifiers(MemoryByteReader& reader, std::vector<uint64_t>& values);
bool readDoubles(MemoryByteReader& reader, std::vector<double>& values);
bool readFirmLinks(MemoryByteReader& reader, FirmLinkNodeRef& node);
bool readLinkKey(MemoryByteReader& reader, AdminLinkKey& key);
bool readFailures(MemoryByteReader& reader, std::vector<AdminDeletionFailure>& failures);
// The paths are read as paths only: whether they are clean is the helper's check.
bool readDeletionItems(MemoryByteReader& reader, std::vector<AdminDeletionItem>& items);
bool readScannedIdentity(MemoryByteReader& reader, ScannedIdentity& identity);

} // namespace adminwire
} // namespace qv
