/*
 * Turns call arguments and results into byte records and back, each write function paired with a
 * read function that takes the same fields in the same order. Larger records are built from the
 * small ones, so a change to the path or bool record changes the records that contain it. Readers
 * hold lengths and counts against a limit or the bytes left before making room for them, and
 * return false at the first value that doesn't fit. After a false the reader has moved on and some
 * outputs are partly filled, so the rest of the message can't be used.
 */
#include "engine/admin/AdminHelperWire.h"

#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qv::adminwire {
namespace {

// The flags byte of an identity.
constexpr uint8_t kIdentityFolder = 1;
constexpr uint8_t kIdentityHardLink = 2;

// Depth first, each child's name directly before its subtree. A null child is written as a node
// with no children and so reads back as an empty node, not as null.
void writeNode(MemoryByteWriter& writer, const FirmLinkNode& node)
{
    writer.writeUInt32(uint32_t(node.children.size()));
    for (const auto& [name, child] : node.children) {
        writePath(writer, name);
        writeNode(writer, child ? *child : FirmLinkNode());
    }
}

// `nodes` is one running count for the whole tree, while `depth` follows the current branch. The
// root is at depth 0, so a chain may reach depth 64 and a node at depth 65 is refused before its
// count is read, which bounds the recursion.
bool readNode(MemoryByteReader& reader, FirmLinkNode& node, int depth, uint64_t& nodes)
{
    if (depth > kMaxFirmLinkDepth || ++nodes > kMaxFirmLinkNodes)
        return false;
    uint32_t count = 0;
    // A child takes more than one byte, so a count above the bytes left can't be honest and is
    // refused before the loop.
    if (!reader.readUInt32(count) || count > reader.remaining())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        auto child = FirmLinkNodeCreate();
        if (!readPath(reader, name) || !readNode(reader, *child, depth + 1, nodes))
            return false;
        // The emplace fails when a sibling already has this name, so a repeated name refuses the
        // whole tree instead of dropping one of the two.
        if (!node.children.emplace(std::move(name), std::move(child)).second)
            return false;
    }
    return true;
}

// A path below a request's folder: one name or more joined by "/", nothing
// that leads above or beside it.
bool isRelativePathBelow(const std::string& path)
{
    if (path.empty())
        return true;
    size_t start = 0;
    // Runs while start equals the size too, so that a trailing slash is seen: for "a/" the second
    // round starts at 2, finds an empty name and refuses it. For "a/b" the names are "a" and "b",
    // then start is 4 and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view name(path.data() + start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The byte that says whether a deletion item's size is known, and why not.
constexpr uint8_t kSizeNotRead = 0;
constexpr uint8_t kSizeKnown = 1;
constexpr uint8_t kSizeMayHaveChanged = 2;

uint8_t sizeByte(const AdminDeletionItem& item)
{
    // A known size wins over the reason, which then isn't sent.
    if (item.sizeKnown)
        return kSizeKnown;
    return item.sizeNotKnownBecause == AdminSizeNotKnown::MayHaveChanged ? kSizeMayHaveChanged : kSizeNotRead;
}

bool readSizeByte(uint8_t byte, AdminDeletionItem& item)
{
    // The three values run from 0 to 2 without a gap, so one comparison refuses the others.
    if (byte > kSizeMayHaveChanged)
        return false;
    item.sizeKnown = byte == kSizeKnown;
    // A known size also gets ContentsNotRead here; the reason means something only while sizeKnown
    // is false.
    item.sizeNotKnownBecause
        = byte == kSizeMayHaveChanged ? AdminSizeNotKnown::MayHaveChanged : AdminSizeNotKnown::ContentsNotRead;
    return true;
}

} // namespace

void writeBool(MemoryByteWriter& writer, bool value)
{
    writer.writeUInt8(value ? 1 : 0);
}

void writeDouble(MemoryByteWriter& writer, double value)
{
    // Copies the bits rather than converting the number, so every value comes back exactly, NaN
    // and negative zero included.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writer.writeUInt64(bits);
}

void writePath(MemoryByteWriter& writer, const std::string& path)
{
    // The length leaves out the closing NUL: "ab" is written as 8 + 2 + 1 = 11 bytes.
    writer.writeUInt64(path.size());
    writer.writeBytes(path.data(), path.size());
    writer.writeUInt8(0);
}

void writeOptionalPath(MemoryByteWriter& writer, const std::optional<std::string>& path)
{
    writeBool(writer, path.has_value());
    if (path)
        writePath(writer, *path);
}

void writeData(MemoryByteWriter& writer, const AdminData& data)
{
    writeBool(writer, data.has_value());
    if (data) {
        writer.writeUInt64(data->size());
        writer.writeBytes(data->data(), data->size());
    }
}

MemoryByteWriter writerWithData(AdminData data)
{
    // Needs 25 free bytes: data of 1000 bytes with a capacity of 1025 are reused, with 1024 they
    // are copied. Absent data also take this way and become a single 0 byte.
    if (!data || data->capacity() - data->size() < kScanReplyRoomAroundData) {
        MemoryByteWriter writer;
        writeData(writer, data);
        return writer;
    }
    // These 9 bytes must stay the same as what writeData puts before the data, since readData
    // reads both forms. The other 16 of the 25 stay free for what the caller appends.
    MemoryByteWriter head;
    writeBool(head, true);
    head.writeUInt64(data->size());
    // Within the capacity: no new buffer, the stream moves up in place.
    data->insert(data->begin(), head.data().begin(), head.data().end());
    return MemoryByteWriter::continuing(std::move(*data));
}

void writeIdentifiers(MemoryByteWriter& writer, const std::vector<uint64_t>& values)
{
    writer.writeUInt64(values.size());
    for (uint64_t value : values)
        writer.writeUInt64(value);
}

void writeDoubles(MemoryByteWriter& writer, const std::vector<double>& values)
{
    writer.writeUInt64(values.size());
    for (double value : values)
        writeDouble(writer, value);
}

void writeFirmLinks(MemoryByteWriter& writer, const FirmLinkNodeRef& node)
{
    writeBool(writer, node != nullptr);
    if (node)
        writeNode(writer, *node);
}

void writeLinkKey(MemoryByteWriter& writer, const AdminLinkKey& key)
{
    writer.writeUInt64(key.identifier);
    writer.writeUInt32(uint32_t(key.deviceID));
}

void writeFailures(MemoryByteWriter& writer, const std::vector<AdminDeletionFailure>& failures)
{
    // Failures past the limit are left out and the count written is the reduced one, because
    // readFailures refuses a larger count outright. The reason is cut for the same cause.
    const size_t count = std::min<size_t>(failures.size(), kAdminMaxDeletionFailures);
    writer.writeUInt64(count);
    for (size_t i = 0; i < count; ++i) {
        writer.writeUInt32(failures[i].kind);
        writePath(writer, failures[i].path);
        writePath(writer, failures[i].reason.substr(0, kAdminMaxFailureReasonLength));
    }
}

void writeDeletionItems(MemoryByteWriter& writer, const std::vector<AdminDeletionItem>& items)
{
    // Nothing is capped here: readDeletionItems refuses an empty list or one over
    // kAdminMaxConsentItems, so the caller has to keep within that.
    writer.writeUInt64(items.size());
    for (const AdminDeletionItem& item : items) {
        writePath(writer, item.path);
        writer.writeUInt64(item.size);
        writer.writeUInt8(sizeByte(item));
    }
}

void writeScannedIdentity(MemoryByteWriter& writer, const ScannedIdentity& identity)
{
    const uint8_t flags = (identity.isDirectory ? kIdentityFolder : 0) | (identity.isHardLink ? kIdentityHardLink : 0);
    writer.writeUInt8(flags);
    writer.writeUInt64(identity.fileID);
    writer.writeUInt64(uint64_t(identity.scanStartTime));
}

bool readScannedIdentity(MemoryByteReader& reader, ScannedIdentity& identity)
{
    uint8_t flags = 0;
    uint64_t fileID = 0, startTime = 0;
    if (!reader.readUInt8(flags) || !reader.readUInt64(fileID) || !reader.readUInt64(startTime))
        return false;
    // First refuses unknown bits, such as 4, then the value 3, which would be a folder and a hard
    // link at once.
    if ((flags & ~(kIdentityFolder | kIdentityHardLink)) != 0
        || (flags & (kIdentityFolder | kIdentityHardLink)) == (kIdentityFolder | kIdentityHardLink))
        return false;
    // A start time with the top bit set would turn negative, and one without a file ID has nothing
    // to belong to.
    if (int64_t(startTime) < 0 || (fileID == 0 && startTime != 0))
        return false;
    // Filled only after all checks, so a refused record leaves the caller's identity as it was.
    identity.isDirectory = (flags & kIdentityFolder) != 0;
    identity.isHardLink = (flags & kIdentityHardLink) != 0;
    identity.fileID = fileID;
    identity.scanStartTime = int64_t(startTime);
    return true;
}

bool readBool(MemoryByteReader& reader, bool& value)
{
    uint8_t byte = 0;
    if (!reader.readUInt8(byte) || byte > 1)
        return false;
    value = byte == 1;
    return true;
}

bool readDouble(MemoryByteReader& reader, double& value)
{
    uint64_t bits = 0;
    if (!reader.readUInt64(bits))
        return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool readPath(MemoryByteReader& reader, std::string& path)
{
    uint64_t length = 0;
    // The length must be smaller than the bytes left, not equal, as the NUL follows: a length of 5
    // needs 6 bytes. Checked before the string is allocated.
    if (!reader.readUInt64(length) || length > kMaxPathLength || length >= reader.remaining())
        return false;
    std::string bytes(size_t(length), '\0');
    uint8_t terminator = 1;
    if (!reader.readBytes(bytes.data(), bytes.size()) || !reader.readUInt8(terminator) || terminator != 0)
        return false;
    // A NUL inside would end the path early wherever it is used as a C string, naming another item
    // than the full bytes do.
    if (bytes.find('\0') != std::string::npos)
        return false;
    path = std::move(bytes);
    return true;
}

bool readOptionalPath(MemoryByteReader& reader, std::optional<std::string>& path)
{
    bool present = false;
    if (!readBool(reader, present))
        return false;
    if (!present) {
        path.reset();
        return true;
    }
    std::string value;
    if (!readPath(reader, value))
        return false;
    path = std::move(value);
    return true;
}

bool readData(MemoryByteReader& reader, AdminData& data)
{
    bool present = false;
    if (!readBool(reader, present))
        return false;
    if (!present) {
        data.reset();
        return true;
    }
    uint64_t length = 0;
    // No limit of its own: the bytes left in the message bound the allocation. A length of 0 gives
    // present but empty data, distinct from absent.
    if (!reader.readUInt64(length) || length > reader.remaining())
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!reader.readBytes(bytes.data(), bytes.size()))
        return false;
    data = std::move(bytes);
    return true;
}

bool readIdentifiers(MemoryByteReader& reader, std::vector<uint64_t>& values)
{
    uint64_t count = 0;
    // Divides the bytes left instead of multiplying the count, which could overflow. With 20 bytes
    // left at most 2 values pass.
    if (!reader.readUInt64(count) || count > reader.remaining() / 8)
        return false;
    values.resize(size_t(count));
    for (auto& value : values)
        if (!reader.readUInt64(value))
            return false;
    return true;
}

bool readDoubles(MemoryByteReader& reader, std::vector<double>& values)
{
    uint64_t count = 0;
    if (!reader.readUInt64(count) || count > reader.remaining() / 8)
        return false;
    values.resize(size_t(count));
    for (auto& value : values)
        if (!readDouble(reader, value))
            return false;
    return true;
}

bool readFirmLinks(MemoryByteReader& reader, FirmLinkNodeRef& node)
{
    bool present = false;
    if (!readBool(reader, present))
        return false;
    // Cleared before the tree is read, so a tree refused halfway leaves null rather than an
    // earlier one.
    node.reset();
    if (!present)
        return true;
    auto root = FirmLinkNodeCreate();
    uint64_t nodes = 0;
    if (!readNode(reader, *root, 0, nodes))
        return false;
    node = std::move(root);
    return true;
}

bool readLinkKey(MemoryByteReader& reader, AdminLinkKey& key)
{
    uint32_t device = 0;
    if (!reader.readUInt64(key.identifier) || !reader.readUInt32(device))
        return false;
    // Undoes the cast in writeLinkKey: -1 travels as 0xFFFFFFFF and comes back as -1.
    key.deviceID = int32_t(device);
    return true;
}

bool readFailures(MemoryByteReader& reader, std::vector<AdminDeletionFailure>& failures)
{
    uint64_t count = 0;
    if (!reader.readUInt64(count) || count > kAdminMaxDeletionFailures)
        return false;
    failures.clear();
    failures.resize(size_t(count));
    // The reason is read as a path, which allows up to kMaxPathLength bytes, so its own smaller
    // limit is checked afterwards.
    for (AdminDeletionFailure& failure : failures)
        if (!reader.readUInt32(failure.kind) || !readPath(reader, failure.path) || !isRelativePathBelow(failure.path)
            || !readPath(reader, failure.reason) || failure.reason.size() > kAdminMaxFailureReasonLength)
            return false;
    return true;
}

bool readDeletionItems(MemoryByteReader& reader, std::vector<AdminDeletionItem>& items)
{
    // The smallest item is 8 + 1 + 8 + 1 = 18 bytes, so with 35 bytes left a count of 2 is refused
    // before the list is resized.
    uint64_t count = 0;
    // Each item takes at least a path's length, its NUL, a size and whether
    // it is known.
    if (!reader.readUInt64(count) || count == 0 || count > kAdminMaxConsentItems || count > reader.remaining() / 18)
        return false;
    items.clear();
    items.resize(size_t(count));
    for (AdminDeletionItem& item : items) {
        uint8_t size = 0;
        if (!readPath(reader, item.path) || !reader.readUInt64(item.size) || !reader.readUInt8(size)
            || !readSizeByte(size, item))
            return false;
    }
    return true;
}

} // namespace qv::adminwire
